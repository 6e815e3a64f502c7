// MFSK16 as a mode of the station: through the receive and transmit engines, as the window and
// keyline-modem run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/dsp_test_util.h"
#include "dsp/mfsk/mfsk_transmitter.h"
#include "dsp/modes.h"
#include "dsp/recording_files.h"
#include "dsp/rx_engine.h"
#include "dsp/sim_band.h"
#include "dsp/tx_engine.h"
#include "mfsk_test_util.h"

using mfsktest::cer;
using mfsktest::trimmed;

using namespace dsp;
using dsptest::kRate;

namespace {

const std::string kText = "CQ CQ DE DQ9XKL DQ9XKL K\nGX9QRP DE DQ9XKL UR RST 579 NAME HANNA QTH LAKESIDE 73\n";

// The station's receive path in MFSK16 over `audio`, then 4 s of silence.
std::string receive(const std::vector<float>& audio, double carrierHz, bool afc = true) {
  std::vector<float> a = audio;
  a.resize(a.size() + static_cast<std::size_t>(4 * kRate), 0.0f);
  return dsptest::receive(a, MfskTransmitter::kBaud, carrierHz, afc, 1, kRate, 1024, Mode::Mfsk16);
}

// The text a recording's sender typed, as its receiver shows it: line ends as LF, the other
// program's start and end marks (STX, EOT) left out.
std::string shown(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c == '\n' || static_cast<unsigned char>(c) >= 32) out.push_back(c);
  return out;
}

std::vector<float> transmit(const std::string& text, double carrierHz) {
  return dsptest::transmit(text, MfskTransmitter::kBaud, carrierHz, kRate, 512, Mode::Mfsk16);
}

// Noise at `snrDb` in 2500 Hz over the signal's own power, with 2 s of it before and after.
std::vector<float> noisy(const std::vector<float>& signal, double snrDb, std::uint32_t seed) {
  std::vector<float> a = dsptest::padded(signal, 2.0);
  dsptest::addNoise(a, dsptest::activePower(signal), snrDb, 2500.0, seed);
  return a;
}

// A transmitter whose owner hands over characters with their tags and stops or returns when told.
struct Sender : TxListener {
  explicit Sender(TxEngine& t) : tx(t) { tx.setListener(this); }
  void txState(int s) override { states.push_back(s); }
  void txCharRequest() override {
    if (next < text.size()) {
      tx.sendChar(static_cast<std::uint8_t>(text[next]), next + 1);
      ++next;
    } else if (returnAtEnd && !asked) {
      asked = true;
      tx.rxRequest();
    }
  }
  TxEngine& tx;
  std::string text;
  std::size_t next = 0;
  bool returnAtEnd = true, asked = false;
  std::vector<int> states;
};

// Runs `tx` until it is back in receive (at most `seconds`), the audio appended to `out`.
void run(TxEngine& tx, const Sender& s, std::vector<float>& out, double seconds) {
  std::vector<float> buf(400);
  for (int i = 0; i < static_cast<int>(seconds * kRate / 400); ++i) {
    tx.process(buf.data(), buf.size());
    out.insert(out.end(), buf.begin(), buf.end());
    if (!s.states.empty() && s.states.back() == 0) return;
  }
}

}  // namespace

TEST(dspMfskMode, TheRowOfTheModeList) {
  const ModeInfo& m = modeInfo(Mode::Mfsk16);
  EXPECT_STREQ(m.name, "MFSK16");
  EXPECT_STREQ(m.langName, "Varicode");
  EXPECT_EQ(modeAt(modeCount() - 1)->mode, Mode::Mfsk16);  // after the modes there were
  ASSERT_EQ(m.speedCount, 1u);
  EXPECT_EQ(m.speedsBaud[0], 15.625);
  EXPECT_EQ(m.defaultBaud, 15.625);
  // It runs its one speed only; the others still take any speed in range.
  EXPECT_TRUE(runsSpeed(Mode::Mfsk16, 15.625));
  EXPECT_FALSE(runsSpeed(Mode::Mfsk16, 31.25));
  EXPECT_TRUE(runsSpeed(Mode::Bpsk, 45.45));
  EXPECT_FALSE(runsSpeed(Mode::Bpsk, 5.0));
  // What the far end prints: every byte as it is, but NUL (the idle), which is left out.
  EXPECT_EQ(airCharacter(Mode::Mfsk16, 'a'), 'a');
  EXPECT_EQ(airCharacter(Mode::Mfsk16, 8), 8);
  EXPECT_EQ(airCharacter(Mode::Mfsk16, 0xE9), 0xE9);
  EXPECT_EQ(airCharacter(Mode::Mfsk16, 0), -1);
}

TEST(dspMfskMode, TheOtherProgramsRecordingThroughTheReceiver) {
  const std::string base = std::string(KEYLINE_TEST_DATA) + "/recordings/mfsk16_1500_other_program";
  std::string why;
  const std::vector<float> audio = dsptest::readSoundFile(base + ".flac", kRate, &why);
  ASSERT_FALSE(audio.empty()) << why;
  const std::string sent = dsptest::readTextFile(base + ".txt");
  ASSERT_FALSE(sent.empty());
  const std::string got = shown(receive(audio, 1500.0));
  EXPECT_LE(cer(shown(sent), got), 0.003) << got;
}

TEST(dspMfskMode, TheSameReceiverCopiesOurTransmitter) {
  // The receiver that copies the other program copies our signal with the same settings: what
  // ties our transmitter to the others' receivers.
  const std::vector<float> sig = transmit(kText, 1500.0);
  EXPECT_EQ(receive(dsptest::padded(sig, 2.0), 1500.0), kText);
  const std::string weak = receive(noisy(sig, -12.0, 2), 1500.0);
  EXPECT_LE(cer(kText, weak), 0.02) << weak;
  EXPECT_EQ(weak.back(), '\n');  // the tail carried the last character through
}

TEST(dspMfskMode, OffTheCarrierWithAfcTheCarrierFollows) {
  // 15 Hz above the receive carrier: the demodulator finds it, and while it copies the
  // receiver's carrier moves onto the signal.
  const std::vector<float> sig = noisy(transmit(kText + kText, 1515.0), -6.0, 3);
  RxEngine rx(kRate);
  dsptest::TextSink sink;
  rx.setListener(&sink);
  rx.setMode(Mode::Mfsk16);
  rx.setSpeed(MfskTransmitter::kBaud);
  rx.setCarrier(1500.0);
  rx.setAfc(true);
  rx.process(sig.data(), sig.size() - static_cast<std::size_t>(3 * kRate));  // to just before its end
  EXPECT_NEAR(rx.carrier(), 1515.0, 2.0);
  EXPECT_NE(sink.text.find(trimmed(kText)), std::string::npos) << sink.text;
}

TEST(dspMfskMode, BackspaceGoesOutAsTheCodeForBs) {
  // A backspace after the character it takes back has started erases it at the far end.
  const std::vector<float> sig = transmit("TEST\bX DE DQ9XKL\n", 1500.0);
  EXPECT_EQ(receive(dsptest::padded(sig, 2.0), 1500.0), "TEST\bX DE DQ9XKL\n");
}

TEST(dspMfskMode, ReturnAskedMidTextSendsTheRestAndTheLastCharacterPrints) {
  TxEngine tx(kRate);
  Sender s(tx);
  tx.setMode(Mode::Mfsk16);
  tx.setSpeed(MfskTransmitter::kBaud);
  tx.setCarrier(1200.0);
  tx.setTxOn(true);
  std::vector<float> audio;
  std::vector<float> buf(400);
  tx.process(buf.data(), buf.size());
  // All of it queued at once and the return asked for at once: the text goes out, then the tail.
  for (std::size_t i = 0; i < kText.size(); ++i) tx.sendChar(static_cast<std::uint8_t>(kText[i]), i + 1);
  tx.rxRequest();
  s.returnAtEnd = false;
  run(tx, s, audio, 120.0);
  EXPECT_EQ(s.states, std::vector<int>({1, 2, 0}));
  EXPECT_EQ(tx.airedTag(), kText.size());
  EXPECT_EQ(receive(dsptest::padded(audio, 1.0), 1200.0), kText);
}

TEST(dspMfskMode, TxOffCutsTheOverAndAiredTagIsWhatTheFarEndPrinted) {
  // A stop at several points of the text: what the transmitter says reached the far end is what
  // our receiver printed (its bits were spread by the interleaver and the decoder decides late).
  std::string text;
  while (text.size() < 120) text += kText;
  for (double stopS : {6.0, 9.3, 12.7, 17.1}) {
    TxEngine tx(kRate);
    Sender s(tx);
    s.text = text;
    tx.setMode(Mode::Mfsk16);
    tx.setSpeed(MfskTransmitter::kBaud);
    tx.setCarrier(1500.0);
    tx.setTxOn(true);
    std::vector<float> audio;
    std::vector<float> buf(400);
    for (int i = 0; i < static_cast<int>(stopS * kRate / 400); ++i) {
      tx.process(buf.data(), buf.size());
      audio.insert(audio.end(), buf.begin(), buf.end());
    }
    tx.setTxOn(false);
    run(tx, s, audio, 1.0);
    ASSERT_EQ(s.states.back(), 0) << stopS;
    const std::string got = receive(dsptest::padded(audio, 1.0), 1500.0);
    EXPECT_EQ(got, text.substr(0, tx.airedTag())) << "stop at " << stopS << " s";
    EXPECT_GT(tx.airedTag(), 0u);
  }
}

TEST(dspMfskMode, CwAndToneAsInEveryMode) {
  TxEngine tx(kRate);
  Sender s(tx);
  tx.setMode(Mode::Mfsk16);
  tx.setSpeed(MfskTransmitter::kBaud);
  tx.setCarrier(1500.0);
  tx.sendCw("TEST");
  tx.txStart(TxState::Cw);
  std::vector<float> audio;
  run(tx, s, audio, 30.0);
  EXPECT_EQ(s.states, std::vector<int>({1, 3, 0}));
  double power = 0.0;
  for (float v : audio) power += static_cast<double>(v) * v;
  EXPECT_GT(power, 0.0);
}

TEST(dspMfskMode, TheSimulatedBandHasAnMfsk16Station) {
  dsp::SimBand band(kRate, 1);
  std::vector<float> audio(static_cast<std::size_t>(45 * kRate));
  for (std::size_t i = 0; i < audio.size(); i += 160) band.process(nullptr, audio.data() + i, 160);
  const std::string text = dsptest::receive(audio, MfskTransmitter::kBaud, 2880.0, true, 1, kRate, 1024, Mode::Mfsk16);
  EXPECT_NE(text.find("CQ CQ de LA9MFK LA9MFK MFSK16 pse K"), std::string::npos) << text;
}

TEST(dspMfskMode, TheTuningDisplayShowsTheToneThatWon) {
  // Each symbol on the spoke of its tone (tone k at (k + 1/2) x 22.5 degrees), as far out as it
  // stands out from the other tones: in the burst that starts an over all on tone 0's spoke,
  // near the circle; on noise alone well inside it.
  const std::vector<float> sig = dsptest::padded(transmit(kText, 1500.0), 1.0);
  RxEngine rx(kRate);
  rx.setMode(Mode::Mfsk16);
  rx.setSpeed(MfskTransmitter::kBaud);
  rx.setCarrier(1500.0);
  RxDisplay d;
  rx.process(sig.data(), static_cast<std::size_t>(1.9 * kRate));  // 0.9 s into the 1.09 s burst
  rx.display(d);
  for (std::size_t i = d.symbols.size() - 8; i < d.symbols.size(); ++i) {
    EXPECT_NEAR(std::arg(d.symbols[i]), M_PI / 16.0, 1e-3);
    EXPECT_GT(std::abs(d.symbols[i]), 0.8f);
  }
  rx.process(sig.data() + static_cast<std::size_t>(1.9 * kRate), static_cast<std::size_t>(6 * kRate));  // text
  rx.display(d);
  std::vector<bool> spoke(16, false);
  for (const std::complex<float>& z : d.symbols) {
    const double k = std::arg(z) / (2.0 * M_PI / 16.0) - 0.5;
    const double whole = std::round(k < -0.5 ? k + 16.0 : k);
    EXPECT_NEAR(k < -0.5 ? k + 16.0 : k, whole, 1e-3);
    spoke[static_cast<std::size_t>(whole) % 16] = true;
  }
  EXPECT_GE(std::count(spoke.begin(), spoke.end(), true), 10);  // the text uses most of the tones
  std::vector<float> noise(static_cast<std::size_t>(5 * kRate));
  dsptest::addNoise(noise, 0.1, 0.0, 2500.0, 9);
  rx.process(noise.data(), noise.size());
  rx.display(d);
  float mean = 0.0f;
  for (const std::complex<float>& z : d.symbols) mean += std::abs(z) / static_cast<float>(d.symbols.size());
  EXPECT_LT(mean, 0.4f);
}

TEST(dspMfskMode, SignalNoiseInTheSymbolRateWithinTwoDecibels) {
  const std::vector<float> tx = transmit(kText + kText, 1500.0);
  for (double trueDb : {3.0, 12.0, 25.0}) {
    std::vector<float> a = tx;
    dsptest::addNoise(a, dsptest::activePower(tx), trueDb - 10.0 * std::log10(2500.0 / MfskTransmitter::kBaud), 2500.0,
                      5);
    RxEngine rx(kRate);
    rx.setMode(Mode::Mfsk16);
    rx.setSpeed(MfskTransmitter::kBaud);
    rx.setCarrier(1500.0);
    rx.process(a.data(), a.size() - static_cast<std::size_t>(7 * kRate));  // the tail's idle left out
    EXPECT_NEAR(rx.signalNoiseDb(), trueDb, 2.0) << trueDb << " dB";
  }
}

TEST(dspMfskMode, WrongSidebandAndNoisePrintNothingAndTheCarrierStays) {
  // A signal made from the mode's definition with its tones upside down (sent on LSB), then two
  // minutes of noise, AFC on: nothing prints, and the carrier stays where it was set (the
  // receiver's carrier follows only a signal being copied).
  const std::vector<std::string> varicode = mfsktest::publishedVaricode(KEYLINE_TEST_DATA "/mfsk_varicode.tsv");
  ASSERT_EQ(varicode.size(), 256u);
  const std::vector<int> tones = mfsktest::referenceTones(varicode, kText + kText, 17, 3, 60);
  std::vector<float> a = dsptest::padded(mfsktest::referenceAudio(tones, 1500.0, 0.5, true), 1.0);
  a.resize(a.size() + static_cast<std::size_t>(120 * kRate), 0.0f);
  dsptest::addNoise(a, 0.125, 0.0, 2500.0, 6);
  RxEngine rx(kRate);
  dsptest::TextSink sink;
  rx.setListener(&sink);
  rx.setMode(Mode::Mfsk16);
  rx.setSpeed(MfskTransmitter::kBaud);
  rx.setCarrier(1500.0);
  rx.setAfc(true);
  rx.process(a.data(), a.size());
  EXPECT_EQ(sink.text, "");
  EXPECT_EQ(rx.carrier(), 1500.0);
  EXPECT_FALSE(rx.locked());
}

TEST(dspMfskMode, TextHandedOverDuringTheTailStillGoesOut) {
  // Late text (typed while the tail runs) goes out after a little idle, and the over then ends
  // with a whole tail of its own: the far end prints both parts, the last character too.
  TxEngine tx(kRate);
  Sender s(tx);
  s.text = "CQ DE DQ9XKL";
  tx.setMode(Mode::Mfsk16);
  tx.setSpeed(MfskTransmitter::kBaud);
  tx.setCarrier(1500.0);
  tx.setTxOn(true);
  std::vector<float> audio, buf(400);
  bool late = false;
  for (int i = 0; i < static_cast<int>(120 * kRate / 400) && (s.states.empty() || s.states.back() != 0); ++i) {
    tx.process(buf.data(), buf.size());
    audio.insert(audio.end(), buf.begin(), buf.end());
    // 1 s into the tail.
    if (!late && s.asked && audio.size() > static_cast<std::size_t>(9 * kRate)) {
      late = true;
      for (char c : std::string(" K\n")) tx.sendChar(static_cast<std::uint8_t>(c), 100);
    }
  }
  ASSERT_TRUE(late);
  EXPECT_EQ(s.states, std::vector<int>({1, 2, 0}));
  EXPECT_EQ(receive(dsptest::padded(audio, 1.0), 1500.0), "CQ DE DQ9XKL K\n");
}
