// MFSK16's transmitter and receiver: the other program's recording, a signal made from the
// mode's definition, our own signal, the wrong sideband, noise, and a carrier off frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "dsp/dsp_test_util.h"
#include "dsp/mfsk/mfsk_modulator.h"
#include "dsp/mfsk/mfsk_receiver.h"
#include "dsp/recording_files.h"
#include "mfsk_test_util.h"

using mfsktest::cer;
using mfsktest::trimmed;

using namespace dsp;

namespace {

constexpr double kFs = 8000.0;

struct Printed : MfskSink {
  std::string text;
  bool wrongSideband = false;
  int symbols = 0, firstAt = -1;
  void character(std::uint8_t c) override {
    if (firstAt < 0) firstAt = symbols;
    // CR LF line ends and the other program's start and end marks (STX, EOT) as plain text.
    if (c == '\n' || (c >= 32 && c < 127)) text.push_back(static_cast<char>(c));
  }
  void symbol(const MfskSymbol& s) override {
    ++symbols;
    wrongSideband = wrongSideband || s.wrongSideband;
  }
};

// Our receiver over `audio`, in blocks as the sound card delivers them, then 3 s of silence.
Printed receive(const std::vector<float>& audio, double carrierHz, bool afc = true, MfskReceiver* keep = nullptr) {
  MfskReceiver own(kFs);
  MfskReceiver& rx = keep ? *keep : own;
  Printed p;
  rx.setCarrier(carrierHz);
  rx.setAfc(afc);
  rx.setSink(&p);
  for (std::size_t i = 0; i < audio.size(); i += 1000)
    rx.process(audio.data() + i, std::min<std::size_t>(1000, audio.size() - i));
  std::vector<float> quiet(static_cast<std::size_t>(3 * kFs), 0.0f);
  rx.process(quiet.data(), quiet.size());
  rx.setSink(nullptr);
  return p;
}

std::vector<float> transmit(const std::string& text, double carrierHz) {
  MfskModulator m(kFs);
  for (char c : text) m.sendChar(static_cast<std::uint8_t>(c));
  m.finish();
  std::vector<float> out, buf(1024);
  while (!m.done()) {
    const std::size_t n = m.audio(buf.data(), buf.size(), carrierHz);
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(n));
  }
  return out;
}

// Seeded white noise at `snrDb` in 2500 Hz for a signal of mean power `power`, with `padSeconds`
// of it before and after.
std::vector<float> noisy(const std::vector<float>& signal, double snrDb, std::uint32_t seed, double padSeconds = 2.0) {
  const std::size_t pad = static_cast<std::size_t>(padSeconds * kFs);
  std::vector<float> a(pad, 0.0f);
  a.insert(a.end(), signal.begin(), signal.end());
  a.insert(a.end(), pad, 0.0f);
  double power = 0.0;
  for (float v : signal) power += static_cast<double>(v) * v;
  power /= static_cast<double>(signal.size());
  const double sigma = std::sqrt(power / std::pow(10.0, snrDb / 10.0) * (kFs / 2.0) / 2500.0);
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, static_cast<float>(sigma));
  for (float& v : a) v += g(rng);
  return a;
}

const std::string kText = "CQ CQ DE DQ9XKL DQ9XKL K\nGX9QRP DE DQ9XKL UR RST 579 NAME HANNA QTH LAKESIDE 73\n";

}  // namespace

TEST(MfskReceiver, CopiesTheOtherProgramsRecording) {
  const std::string base = std::string(KEYLINE_TEST_DATA) + "/recordings/mfsk16_1500_other_program";
  std::string why;
  const std::vector<float> audio = dsptest::readSoundFile(base + ".flac", kFs, &why);
  ASSERT_FALSE(audio.empty()) << why;
  const std::string sent = dsptest::readTextFile(base + ".txt");
  ASSERT_FALSE(sent.empty());
  const Printed p = receive(audio, 1500.0);
  EXPECT_LE(cer(sent, p.text), 0.003) << p.text;
  // With noise at -12 dB (the other program copies it without an error down to there).
  const Printed q = receive(noisy(audio, -12.0, 11), 1500.0);
  EXPECT_LE(cer(sent, q.text), 0.02) << q.text;
}

TEST(MfskReceiver, CopiesASignalMadeFromTheModesDefinition) {
  const std::vector<std::string> varicode = mfsktest::publishedVaricode(KEYLINE_TEST_DATA "/mfsk_varicode.tsv");
  ASSERT_EQ(varicode.size(), 256u);
  // At 1000 Hz, 6 Hz above where the receiver is set, in noise at -10 dB.
  const std::vector<int> tones = mfsktest::referenceTones(varicode, kText, 17, 3, 60);
  const Printed p = receive(noisy(mfsktest::referenceAudio(tones, 1006.0, 0.5), -10.0, 4), 1000.0);
  EXPECT_LE(cer(kText, p.text), 0.01) << p.text;
}

TEST(MfskModulator, OurSignalIsTheModesDefinition) {
  // The same text from our transmitter and from the definition: the same tones, symbol by symbol.
  const std::vector<std::string> varicode = mfsktest::publishedVaricode(KEYLINE_TEST_DATA "/mfsk_varicode.tsv");
  ASSERT_EQ(varicode.size(), 256u);
  const std::vector<int> tones =
      mfsktest::referenceTones(varicode, kText, MfskModulator::kPreambleSymbols, MfskModulator::kLeadIdle, 0);
  MfskModulator m(kFs);
  for (char c : kText) m.sendChar(static_cast<std::uint8_t>(c));
  m.finish();
  const int sps = static_cast<int>(m.samplesPerSymbol());
  std::size_t s = 0;
  for (int n = 0; !m.done() && s < tones.size(); ++n) {
    m.envelope();
    if (n % sps == 0) {
      ASSERT_EQ(m.currentTone(), tones[s]) << "symbol " << s;
      ++s;
    }
  }
  EXPECT_EQ(s, tones.size());
}

TEST(MfskModulator, ConstantAmplitudeContinuousPhaseAndItStops) {
  MfskModulator m(kFs);
  m.sendChar('e');
  m.finish();
  std::complex<float> last(1.0f, 0.0f);
  long n = 0;
  double worstStep = 0.0;
  for (; !m.done() && n < 100000; ++n) {
    const std::complex<float> e = m.envelope();
    if (m.done()) break;
    ASSERT_NEAR(std::abs(e), 1.0, 1e-4);
    // The tones lie within ±117.2 Hz: the phase moves less than 0.093 rad a sample, never jumps.
    worstStep = std::max(worstStep, static_cast<double>(std::abs(std::arg(e * std::conj(last)))));
    last = e;
  }
  EXPECT_LT(worstStep, 2.0 * M_PI * 117.2 / kFs + 1e-3);
  ASSERT_TRUE(m.done());
  // Burst, two idles, "e", the tail: about 17 + 11 + 2 + 96 symbols.
  EXPECT_NEAR(static_cast<double>(n) / m.samplesPerSymbol(), 17 + 11 + 2 + MfskModulator::kTailSymbols, 3.0);
  EXPECT_EQ(m.envelope(), std::complex<float>(0.0f, 0.0f));
}

TEST(MfskModulator, TheBurstIsTheLowestTone) {
  MfskModulator m(kFs);
  std::vector<float> a(static_cast<std::size_t>(kFs));  // 1 s, inside the 1.09 s burst
  m.audio(a.data(), a.size(), 1500.0);
  const std::vector<double> p = dsptest::welchPower(a, 4096);
  std::size_t peak = 0;
  for (std::size_t i = 1; i < p.size(); ++i)
    if (p[i] > p[peak]) peak = i;
  EXPECT_NEAR(static_cast<double>(peak) * kFs / 4096.0, 1500.0 - 7.5 * 15.625, 2.0);
}

TEST(MfskReceiver, CopiesOurTransmitterWithTheSameSettings) {
  const std::vector<float> sig = transmit(kText, 1500.0);
  const Printed clean = receive(noisy(sig, 60.0, 1), 1500.0);
  EXPECT_EQ(trimmed(clean.text), trimmed(kText));
  const Printed weak = receive(noisy(sig, -12.0, 2), 1500.0);
  EXPECT_LE(cer(kText, weak.text), 0.02) << weak.text;
  // The last character comes out before the tail ends: the tail we send is long enough.
  EXPECT_EQ(weak.text.back(), '\n');
}

TEST(MfskReceiver, FirstCharactersPrintWithinTenSecondsAtMinus10Db) {
  const std::vector<float> sig = transmit(kText, 1500.0);
  const Printed p = receive(noisy(sig, -10.0, 3), 1500.0);
  ASSERT_GE(p.firstAt, 0);
  const double seconds = p.firstAt / MfskModulator::kBaud - 2.0;  // after the 2 s of noise before
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(p.text.substr(0, 5), "CQ CQ");
}

TEST(MfskReceiver, AWrongSidebandSignalIsNamedAndPrintsNothing) {
  const std::vector<std::string> varicode = mfsktest::publishedVaricode(KEYLINE_TEST_DATA "/mfsk_varicode.tsv");
  ASSERT_EQ(varicode.size(), 256u);
  const std::vector<int> tones = mfsktest::referenceTones(varicode, kText + kText, 17, 3, 60);
  const Printed p = receive(noisy(mfsktest::referenceAudio(tones, 1500.0, 0.5, true), 0.0, 5), 1500.0);
  EXPECT_TRUE(p.wrongSideband);
  EXPECT_EQ(p.text, "");
}

TEST(MfskReceiver, NoiseAlonePrintsNothing) {
  std::vector<float> noise(static_cast<std::size_t>(120 * kFs));
  std::mt19937 rng(6);
  std::normal_distribution<float> g(0.0f, 0.1f);
  for (float& v : noise) v = g(rng);
  MfskReceiver rx(kFs);
  const Printed p = receive(noise, 1500.0, true, &rx);
  EXPECT_EQ(p.text, "");
  EXPECT_FALSE(rx.demodulator().squelchOpen());
  EXPECT_LE(std::abs(rx.demodulator().offsetHz()), MfskDemodulator::kAfcRangeHz);
}

TEST(MfskReceiver, AfcFindsAndFollowsASignalOffTheCarrier) {
  // From 25 Hz below to 18 Hz above where the receiver is set: within half a tone spacing and
  // 20 Hz, more than one tone off at either end.
  for (double off : {-25.0, -12.0, 9.0, 18.0}) {
    MfskReceiver rx(kFs);
    const Printed p = receive(noisy(transmit(kText + kText, 1500.0 + off), -6.0, 7), 1500.0, true, &rx);
    // The start may be lost while the AFC finds it; the rest prints.
    const std::string tail = trimmed(kText + kText).substr(kText.size());
    EXPECT_NE(p.text.find(tail.substr(0, 40)), std::string::npos) << off << " Hz: " << p.text;
  }
}

TEST(MfskReceiver, AfcFollowsADriftingSignalWithoutJumpingATone) {
  // 20 Hz in a minute (the most the mode's designers allow for), at -10 dB: the AFC follows it
  // tone for tone, so the text keeps printing and the offset ends where the signal went.
  const std::vector<std::string> varicode = mfsktest::publishedVaricode(KEYLINE_TEST_DATA "/mfsk_varicode.tsv");
  ASSERT_EQ(varicode.size(), 256u);
  std::string text;
  while (text.size() < 240) text += kText;
  const std::vector<int> tones = mfsktest::referenceTones(varicode, text, 17, 3, 40);
  const std::vector<float> audio = mfsktest::referenceAudio(tones, 1500.0, 0.5, false, 20.0 / 60.0);
  MfskReceiver rx(kFs);
  const double seconds = static_cast<double>(audio.size()) / kFs;
  Printed p;
  rx.setCarrier(1500.0);
  rx.setSink(&p);
  const std::vector<float> a = noisy(audio, -10.0, 8, 0.0);
  rx.process(a.data(), a.size());
  EXPECT_LE(cer(text, p.text), 0.02) << p.text;
  EXPECT_NEAR(rx.demodulator().offsetHz(), 20.0 / 60.0 * seconds, 3.0);
  rx.setSink(nullptr);
}
