// QPSK: the code and its phase table, the Viterbi decoder, and text through transmitter and receiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "dsp/blocks/fir_filter.h"
#include "dsp/blocks/nco.h"
#include "dsp/psk/qpsk_code.h"
#include "dsp/psk/qpsk_demodulator.h"
#include "dsp/psk/qpsk_modulator.h"
#include "dsp/rx_plan.h"
#include "dsp/psk/varicode.h"
#include "dsp/psk/viterbi.h"
#include "dsp/band_test_util.h"
#include "dsp_test_util.h"

using namespace dsptest;

namespace {
const std::string kText = "CQ CQ de DQ9XKL: The quick brown fox jumps over the lazy dog 0123456789.\r\n";
constexpr dsp::Mode kQpsk = dsp::Mode::Qpsk;

// Quarter turns (0 to 3, counter-clockwise) of a unit phase step.
int quarters(std::complex<float> step) { return static_cast<int>(std::lround(std::arg(step) / (M_PI / 2.0)) + 4) % 4; }

std::vector<float> transmitQpsk(const std::string& text, double baud, double hz) {
  return transmit(text, baud, hz, kRate, 512, kQpsk);
}

std::string receiveQpsk(const std::vector<float>& audio, double baud, double hz, bool afc = false,
                        std::size_t block = 1024) {
  return receive(audio, baud, hz, afc, 1, kRate, block, kQpsk);
}
}  // namespace

// --- The code --------------------------------------------------------------------------------

struct RegisterCase {
  const char* name;
  unsigned reg;  // newest bit rightmost
  int quarterTurns;
};

class dspQpskCode : public ::testing::TestWithParam<RegisterCase> {};

// The phase each register value gives, worked out by hand from the generators 0x17 and 0x19 and
// the table 0 → 180°, 1 → -90°, 2 → 0°, 3 → +90°.
TEST_P(dspQpskCode, RegisterGivesItsPhase) {
  const RegisterCase& c = GetParam();
  dsp::QpskModulator mod;
  mod.reset();
  std::complex<float> step;
  for (int i = 4; i >= 0; --i) step = mod.step(static_cast<int>((c.reg >> i) & 1u));  // oldest bit first
  EXPECT_EQ(mod.reg(), c.reg);
  EXPECT_EQ(quarters(step), c.quarterTurns);
}

INSTANTIATE_TEST_SUITE_P(Table, dspQpskCode,
                         ::testing::Values(RegisterCase{"r00000_180", 0x00, 2}, RegisterCase{"r00001_plus90", 0x01, 1},
                                           RegisterCase{"r00010_minus90", 0x02, 3}, RegisterCase{"r00011_0", 0x03, 0},
                                           RegisterCase{"r11111_0", 0x1F, 0}, RegisterCase{"r10000_plus90", 0x10, 1},
                                           RegisterCase{"r00100_minus90", 0x04, 3}, RegisterCase{"r01000_0", 0x08, 0}),
                         [](const ::testing::TestParamInfo<RegisterCase>& i) { return std::string(i.param.name); });

// --- The Viterbi decoder ---------------------------------------------------------------------

namespace {
// The quarter turn of each register value's code symbol, as the table above has it.
int stepQuarters(unsigned reg) {
  static const int kQuarter[4] = {2, 3, 0, 1};
  return kQuarter[dsp::qpsk::codeSymbol(reg & 0x1F)];
}

// The metric of a sequence: four start bits (the register before the block), the start phase
// and the data bits, against the received symbols.
double sequenceMetric(unsigned start4, int phase, std::uint32_t data, int n,
                      const std::vector<std::complex<float>>& r) {
  unsigned reg = start4;
  double m = 0.0;
  for (int k = 0; k < n; ++k) {
    reg = ((reg << 1) | ((data >> (n - 1 - k)) & 1u)) & 0x1F;
    phase = (phase + stepQuarters(reg)) & 3;
    float b[4];
    dsp::QpskDemodulator::branchMetrics(r[static_cast<std::size_t>(k)], false, b);
    m += b[phase];
  }
  return m;
}
}  // namespace

// On short noisy blocks the decoder's best path is the maximum-likelihood sequence that a search
// of every start state, start phase and data word finds.
TEST(dspViterbi, BestPathIsTheMaximumLikelihoodSequence) {
  std::mt19937 rng(11);
  std::normal_distribution<float> g(0.0f, 0.7f);  // about 0 dB per symbol: many wrong hard decisions
  constexpr int n = 10;
  int differentFromSent = 0;
  for (int block = 0; block < 40; ++block) {
    unsigned reg = rng() & 0xF;
    int phase = static_cast<int>(rng() & 3);
    const unsigned start4 = reg;
    const int startPhase = phase;
    std::uint32_t sent = 0;
    std::vector<std::complex<float>> r;
    for (int k = 0; k < n; ++k) {
      const unsigned bit = rng() & 1u;
      sent = (sent << 1) | bit;
      reg = ((reg << 1) | bit) & 0x1F;
      phase = (phase + stepQuarters(reg)) & 3;
      const std::complex<float> s = std::polar(1.0f, static_cast<float>(phase * M_PI / 2.0));
      r.push_back(s + std::complex<float>(g(rng), g(rng)));
    }
    (void)start4;
    (void)startPhase;
    double best = -1e30;
    std::uint32_t bestData = 0;
    for (unsigned s4 = 0; s4 < 16; ++s4)
      for (int p = 0; p < 4; ++p)
        for (std::uint32_t d = 0; d < (1u << n); ++d) {
          const double m = sequenceMetric(s4, p, d, n, r);
          if (m > best) {
            best = m;
            bestData = d;
          }
        }
    // The start phase is the one before the first symbol: the decoder's states hold the phase
    // after it, so it has to be handed one symbol ahead of the block. Give it a symbol that
    // carries no information (zero) first.
    dsp::Viterbi v(32);
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    v.step(none);
    for (const auto& x : r) {
      float b[4];
      dsp::QpskDemodulator::branchMetrics(x, false, b);
      v.step(b);
    }
    const std::uint32_t decided = static_cast<std::uint32_t>(v.bestPath() & ((1u << n) - 1u));
    EXPECT_EQ(decided, bestData) << "block " << block;
    EXPECT_NEAR(v.bestMetric(), best, 1e-3 * (1.0 + std::abs(best))) << "block " << block;
    if (bestData != sent) ++differentFromSent;
  }
  // The noise is strong enough that the likeliest sequence is often not the one sent: the
  // comparison above is not won by decoding clean blocks.
  EXPECT_GE(differentFromSent, 5);
}

// With no noise every bit comes out exactly `delay` steps after it went in, in any carrier phase.
TEST(dspViterbi, CleanSymbolsComeOutAfterTheDelay) {
  for (int delay : {8, 20, 32, 59}) {
    dsp::Viterbi v(delay);
    std::mt19937 rng(static_cast<unsigned>(delay));
    unsigned reg = 0;
    int phase = 3;
    std::vector<int> sent, got;
    for (int k = 0; k < 400; ++k) {
      const int bit = static_cast<int>(rng() & 1u);
      sent.push_back(bit);
      reg = ((reg << 1) | static_cast<unsigned>(bit)) & 0x1F;
      phase = (phase + stepQuarters(reg)) & 3;
      float b[4];
      dsp::QpskDemodulator::branchMetrics(std::polar(1.0f, static_cast<float>(phase * M_PI / 2.0)), false, b);
      got.push_back(v.step(b));
    }
    for (std::size_t k = static_cast<std::size_t>(delay) + 8; k < sent.size(); ++k)
      ASSERT_EQ(got[k], sent[k - static_cast<std::size_t>(delay)]) << "delay " << delay << ", step " << k;
  }
}

// The carrier reference slips a quarter turn (a fourth-power loop cannot tell), half a minute
// into an over: the decoder follows within a few dozen symbols instead of decoding garbage for
// as long again. Both a quarter turn either way and a half turn (the same half of the trellis).
TEST(dspViterbi, FollowsAQuarterTurnSlipOfTheCarrier) {
  for (int slip : {1, 2, 3}) {
    dsp::Viterbi v(24);
    std::mt19937 rng(static_cast<unsigned>(40 + slip));
    std::normal_distribution<float> g(0.0f, 0.3f);
    unsigned reg = 0;
    int phase = 0;
    std::vector<int> sent, got;
    constexpr int kSlipAt = 1000, kSteps = 1600;
    for (int k = 0; k < kSteps; ++k) {
      const int bit = static_cast<int>(rng() & 1u);
      sent.push_back(bit);
      reg = ((reg << 1) | static_cast<unsigned>(bit)) & 0x1F;
      phase = (phase + stepQuarters(reg)) & 3;
      const int seen = (phase + (k >= kSlipAt ? slip : 0)) & 3;
      const std::complex<float> r =
          std::polar(1.0f, static_cast<float>(seen * M_PI / 2.0)) + std::complex<float>(g(rng), g(rng));
      float b[4];
      dsp::QpskDemodulator::branchMetrics(r, false, b);
      got.push_back(v.step(b));
    }
    int wrong = 0;
    for (int k = kSlipAt + 100; k < kSteps; ++k)
      wrong += got[static_cast<std::size_t>(k)] != sent[static_cast<std::size_t>(k - 24)];
    EXPECT_EQ(wrong, 0) << "slip of " << slip << " quarter turns";
  }
}

// --- Text through transmitter and receiver -----------------------------------------------------

class dspQpskRoundTrip : public ::testing::TestWithParam<double> {};

TEST_P(dspQpskRoundTrip, CleanSignalGivesExactlyTheText) {
  const double baud = GetParam();
  EXPECT_EQ(receiveQpsk(padded(transmitQpsk(kText, baud, 1000.0), 1.0), baud, 1000.0), kText);
}

INSTANTIATE_TEST_SUITE_P(Speeds, dspQpskRoundTrip, ::testing::Values(31.25, 62.5, 125.0, 250.0, 15.625));

TEST(dspQpskRoundTrip, EveryByteValueGoesThrough) {
  std::string text;
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>((i * 97 + 13) % 256);
    if (c != 8) text.push_back(c);
  }
  EXPECT_EQ(receiveQpsk(padded(transmitQpsk(text, 125.0, 1500.0), 0.5), 125.0, 1500.0), text);
}

// The last character comes out of the far end's decoder before the over ends: the flush.
TEST(dspQpskRoundTrip, LastCharacterIsReleasedBeforeTheCarrierEnds) {
  const std::vector<float> audio = transmitQpsk("73 SK", 31.25, 1000.0);
  // No silence after the signal: the receiver has only what the transmitter sent.
  EXPECT_EQ(receiveQpsk(audio, 31.25, 1000.0), "73 SK");
}

// One large block or many random-sized ones: the same text, timing reports, carrier and display.
TEST(dspQpskBlocks, RandomBlockSizesGiveIdenticalOutput) {
  std::vector<float> audio = padded(transmitQpsk(kText + kText, 31.25, 1010.0), 1.0);
  addNoise(audio, activePower(audio), 8.0, 2500.0, 5);
  auto run = [&](bool random) {
    dsp::RxEngine rx(kRate);
    TextSink sink;
    rx.setListener(&sink);
    rx.setMode(kQpsk);
    rx.setCarrier(1000.0);
    rx.setAfc(true);
    std::mt19937 rng(3);
    for (std::size_t i = 0; i < audio.size();) {
      const std::size_t n = std::min<std::size_t>(random ? 1 + rng() % 700 : audio.size(), audio.size() - i);
      rx.process(audio.data() + i, n);
      i += n;
    }
    dsp::RxDisplay d;
    rx.display(d);
    return std::make_tuple(sink.text, sink.reports, rx.carrier(), d.symbols);
  };
  const auto one = run(false);
  const auto many = run(true);
  EXPECT_EQ(std::get<0>(many), std::get<0>(one));
  EXPECT_EQ(std::get<1>(many), std::get<1>(one));
  EXPECT_EQ(std::get<2>(many), std::get<2>(one));
  EXPECT_EQ(std::get<3>(many), std::get<3>(one));
  EXPECT_EQ(std::get<0>(one), kText + kText);
}

// --- Another station's QPSK31, from the description ------------------------------------------

namespace {
// The air bits of a QPSK transmission: `pre` zeros, the text in Varicode with "00", `flush`
// zeros and `post` ones.
std::vector<int> airBits(const std::string& text, int pre, int flush, int post) {
  std::vector<int> bits(static_cast<std::size_t>(pre), 0);
  const std::vector<int> word = dsptest::varicodeBits(text);
  bits.insert(bits.end(), word.begin(), word.end());
  bits.insert(bits.end(), static_cast<std::size_t>(flush), 0);
  bits.insert(bits.end(), static_cast<std::size_t>(post), 1);
  return bits;
}

// QPSK31 as the description gives it, independent of our transmitter: every bit enters a 5-bit
// register (newest in bit 0); parity with 0x17 plus twice parity with 0x19 picks the phase
// step 180°, -90°, 0° or +90° (`lower`: the ±90° swapped, as a signal on the other sideband);
// symbol k cross-fades the complex envelope from symbol k-1's phasor to its own with a raised
// cosine, the first rising from zero at phase 0, the last fading to zero.
std::vector<float> textbookQpsk(const std::vector<int>& bits, double baud, double hz, double phase, double startSamples,
                                double ratio, double amplitude, bool lower = false) {
  const double sps = kRate / baud * ratio;
  std::vector<std::complex<double>> a(bits.size() + 2, 0.0);  // a[0] = 0 before the first symbol
  unsigned reg = 0;
  std::complex<double> z(1.0, 0.0);
  for (std::size_t k = 0; k < bits.size(); ++k) {
    reg = ((reg << 1) | static_cast<unsigned>(bits[k])) & 0x1F;
    auto parity = [](unsigned v) {
      int p = 0;
      for (; v; v >>= 1) p ^= static_cast<int>(v & 1u);
      return p;
    };
    const int d = parity(reg & 0x17) + 2 * parity(reg & 0x19);
    const double degrees[4] = {180.0, -90.0, 0.0, 90.0};
    const double turn = (lower ? -1.0 : 1.0) * degrees[d] * M_PI / 180.0;
    if (k > 0) z *= std::polar(1.0, turn);  // the first symbol is the rise itself
    a[k + 1] = z;
  }
  const std::size_t n = static_cast<std::size_t>(startSamples + (bits.size() + 2) * sps);
  std::vector<float> out(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = (static_cast<double>(i) - startSamples) / sps;
    if (t < 0.0) continue;
    const std::size_t k = static_cast<std::size_t>(t);
    if (k + 1 >= a.size()) break;
    const double f = t - static_cast<double>(k);
    const std::complex<double> env =
        a[k] * (0.5 + 0.5 * std::cos(M_PI * f)) + a[k + 1] * (0.5 - 0.5 * std::cos(M_PI * f));
    const double w = 2.0 * M_PI * hz * static_cast<double>(i) / (kRate * ratio) + phase;
    out[i] = static_cast<float>(amplitude * (env.real() * std::cos(w) - env.imag() * std::sin(w)));
  }
  return out;
}
}  // namespace

// Our transmitter sends the description's signal: 32 zeros of preamble (the rise and 31
// reversals), the text, 40 zeros to flush the far end's decoder, 32 ones of carrier, the fade.
TEST(dspQpskInterop, TransmitterSendsTheTextbookSignal) {
  const std::string text = "QPSK31 de DQ9XKL\r\n";
  const std::vector<float> ours = transmitQpsk(text, 31.25, 1000.0);
  const std::vector<float> ref = textbookQpsk(airBits(text, 32, 40, 32), 31.25, 1000.0, 0.0, 0.0, 1.0, 0.708);
  ASSERT_GE(ours.size(), ref.size());
  double worst = 0.0;
  for (std::size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(static_cast<double>(ours[i]) - ref[i]));
  EXPECT_LT(worst, 2e-3);
  for (std::size_t i = ref.size(); i < ours.size(); ++i) ASSERT_EQ(ours[i], 0.0f);
}

// Another station's QPSK31 at an odd start time, carrier phase and clock, with a shorter
// preamble, a 20-zero flush and no carrier after it, in some noise, decodes exactly.
TEST(dspQpskInterop, TextbookSignalFromAnotherStationDecodes) {
  const std::string text = "VK0ZZT de GX9QRP: UR 599 599, name Alan. Rig 50 W, ant dipole. BTU KN\r\n";
  for (double baud : {31.25, 62.5, 125.0}) {
    std::vector<float> audio = textbookQpsk(airBits(text, 24, 20, 0), baud, 1234.5, 2.1, 123.37, 1.00007, 0.3);
    audio = padded(audio, 1.0);
    addNoise(audio, 0.3 * 0.3 * 0.375, 10.0, 2500.0, 3);
    EXPECT_EQ(receiveQpsk(audio, baud, 1234.5), text) << baud;
  }
}

// A signal on the other sideband: the receiver finds it out within a line or two of text and
// prints the rest exactly; on the right sideband it never changes its mind.
TEST(dspQpskSideband, MirroredSignalIsFoundOutAndDecodes) {
  const std::string text = kText + kText + kText;
  for (bool lower : {false, true}) {
    std::vector<float> audio = textbookQpsk(airBits(text, 32, 32, 32), 31.25, 1000.0, 0.4, 17.0, 1.0, 0.3, lower);
    audio = padded(audio, 1.0);
    addNoise(audio, 0.3 * 0.3 * 0.375, 5.0, 2500.0, 9);
    const std::string got = receiveQpsk(audio, 31.25, 1000.0);
    if (lower) {
      const std::string tail = kText + kText;
      EXPECT_NE(got.find(tail), std::string::npos) << got;
      EXPECT_LE(got.size(), text.size() + 20) << got;
    } else {
      EXPECT_EQ(got, text);
    }
  }
}

// --- Noise, squelch, AFC, display ------------------------------------------------------------

// Near the decoding limit (-11 dB in 2500 Hz on the carrier, 8.0 dB Es/N0) the text still
// comes through, over several seeds.
TEST(dspQpskNoise, CharacterErrorRateNearTheLimit) {
  const std::string text = kText + kText + kText;
  double sum = 0.0;
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    std::vector<float> audio = transmitQpsk(text, 31.25, 1000.0);
    const double p = activePower(audio);
    audio = padded(audio, 1.0);
    addNoise(audio, p, -11.0, 2500.0, seed);
    sum +=
        static_cast<double>(editDistance(text, receiveQpsk(audio, 31.25, 1000.0))) / static_cast<double>(text.size());
  }
  EXPECT_LT(sum / 4.0, 0.02);
}

// Near the decoding limit (-12.5 dB in 2500 Hz, on the carrier) the squelch opens within the
// first seconds and, once the over is under way, stays open to its end (two minutes): the
// code's fit tells the signal from the noise far better than its phase does.
TEST(dspQpskSquelch, HoldsThroughAnOverNearTheLimit) {
  std::string text;
  while (text.size() < 420) text += kText;
  for (std::uint32_t seed : {51u, 52u, 53u}) {
    std::vector<float> audio = transmitQpsk(text, 31.25, 1000.0);
    const double p = activePower(audio);
    const std::size_t start = static_cast<std::size_t>(kRate), end = start + audio.size();
    audio = padded(audio, 1.0);
    addNoise(audio, p, -12.5, 2500.0, seed);
    dsp::RxEngine rx(kRate);
    TextSink sink;
    rx.setListener(&sink);
    rx.setMode(kQpsk);
    rx.setCarrier(1000.0);
    std::size_t opened = 0, closes = 0;
    bool was = false;
    constexpr std::size_t kBlock = 512;
    for (std::size_t i = 0; i + kBlock <= audio.size(); i += kBlock) {
      rx.process(audio.data() + i, kBlock);
      if (rx.locked() && !was && opened == 0) opened = i + kBlock;
      const bool underWay =
          i > start + static_cast<std::size_t>(10.0 * kRate) && i + kBlock < end - static_cast<std::size_t>(kRate);
      if (!rx.locked() && was && underWay) ++closes;
      was = rx.locked();
    }
    EXPECT_GT(opened, 0u) << "seed " << seed;
    EXPECT_LT(opened, start + static_cast<std::size_t>(3.0 * kRate)) << "seed " << seed;
    EXPECT_EQ(closes, 0u) << "seed " << seed;
    EXPECT_LE(editDistance(text, sink.text), text.size() / 50) << "seed " << seed;
  }
}

TEST(dspQpskSquelch, PureNoisePrintsAlmostNothing) {
  std::vector<float> audio(static_cast<std::size_t>(180.0 * kRate), 0.0f);
  addNoise(audio, 1e-3, 0.0, 2500.0, 77);
  for (bool afc : {false, true}) {
    const std::string got = receiveQpsk(audio, 31.25, 1000.0, afc);
    EXPECT_LE(got.size(), 6u) << "AFC " << afc << ": [" << got << "]";  // 2 a minute
  }
}

// In noise alone the demodulator's pull-in now and then takes a noise line for a signal's and
// moves a few hertz off; a strong over that begins then prints from its first word all the same,
// AFC on or off (it used to decode garbage for 3 s, the first line lost, in one over in twenty).
TEST(dspQpskSquelch, AnOverAfterLongNoisePrintsFromItsFirstWord) {
  const std::string text = "The rig is running 40 watts into an end fed wire.";
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::vector<float> band(static_cast<std::size_t>(24.0 * kRate), 0.0f);
    bandtest::addWhiteNoise(band, 0.02, seed);
    bandtest::addStation(band, {dsp::Mode::Qpsk, 31.25, 416.0, 10.0, 4.72, text}, 0.02);
    for (bool afc : {false, true}) {
      const std::string got = receive(band, 31.25, 416.0, afc, 1, kRate, 1024, dsp::Mode::Qpsk);
      EXPECT_EQ(got.rfind("The rig", 0), 0u) << "seed " << seed << ", AFC " << afc << ": [" << got << "]";
    }
  }
}

// An over out of long noise at moderate S/N prints from its first word, AFC on and off. Each seed
// lost its start before: the hump search set the demodulator 4 to 10 Hz off on the average of a
// signal only 0.66 s old, which with AFC on stayed (the line on the carrier was left to the
// detector's tracking); or a pull the demodulator made on the noise 3 Hz off stayed when the
// signal began (its scaled symbols hid the start).
struct StartCase {
  std::uint32_t seed;
  double snrDb;
};

class dspQpskOverStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(dspQpskOverStart, PrintsFromTheFirstWordAfterLongNoise) {
  const StartCase c = GetParam();
  const std::string text = "The rig is running 40 watts into an end fed wire. CQ CQ CQ de DQ9XKL DQ9XKL DQ9XKL";
  std::vector<float> band(static_cast<std::size_t>(16.0 * kRate), 0.0f);
  bandtest::addWhiteNoise(band, 0.02, c.seed);
  bandtest::addStation(band, {dsp::Mode::Qpsk, 31.25, 416.0, c.snrDb, 4.72, text}, 0.02);
  for (bool afc : {true, false}) {
    const std::string got = receive(band, 31.25, 416.0, afc, 1, kRate, 1024, dsp::Mode::Qpsk);
    EXPECT_EQ(got.rfind("The rig", 0), 0u) << "AFC " << afc << ": [" << got << "]";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, dspQpskOverStart,
                         ::testing::Values(StartCase{4, -8.0}, StartCase{29, -8.0}, StartCase{31, -8.0},
                                           StartCase{54, -8.0}, StartCase{36, -10.0}, StartCase{50, -10.0}),
                         [](const ::testing::TestParamInfo<StartCase>& i) {
                           return "Seed" + std::to_string(i.param.seed) + "At" +
                                  std::to_string(static_cast<int>(-i.param.snrDb)) + "dBUnder";
                         });

// AFC pulls a QPSK signal in from well outside what the carrier loop could: from its preamble
// at good S/N, from the spectrum otherwise.
TEST(dspQpskAfc, PullsInFromTwentyHertz) {
  const std::string text = kText + kText + kText;
  for (double snr : {10.0, -8.0}) {
    std::vector<float> audio = transmitQpsk(text, 31.25, 1020.0);
    const double p = activePower(audio);
    audio = padded(audio, 1.0);
    addNoise(audio, p, snr, 2500.0, 21);
    const std::string got = receiveQpsk(audio, 31.25, 1000.0, true);
    EXPECT_NE(got.find(kText + kText), std::string::npos) << snr << " dB: [" << got << "]";
  }
}

// Near the decoding limit (-11 dB in 2500 Hz) and 20 Hz off, the receiver takes some seconds to
// pull in; the squelch then opens and the words sent meanwhile print too, from the first.
TEST(dspQpskAfc, FirstWordsPrintWhenPulledInFromTwentyHertz) {
  const std::string text = kText + kText;
  for (std::uint32_t seed : {31u, 32u, 33u}) {
    std::vector<float> audio = transmitQpsk(text, 31.25, 1020.0);
    const double p = activePower(audio);
    audio = padded(audio, 1.0);
    addNoise(audio, p, -11.0, 2500.0, seed);
    const std::string got = receiveQpsk(audio, 31.25, 1000.0, true);
    EXPECT_LE(editDistance(text, got), 4u) << "seed " << seed << ": [" << got << "]";
  }
}

// A signal a quarter turn a symbol off (baud/4) looks on frequency to the fourth power, but
// not to the code: the demodulator finds the quarter turn itself, and the code fits again.
// (Which way it is the code cannot tell: a half turn a symbol only inverts the bits. The
// receiver's look at the spectrum settles that.)
TEST(dspQpskAfc, DemodulatorFindsAQuarterTurnASymbol) {
  const dsp::RxPlan plan = dsp::RxPlan::make(kRate, 31.25, 1);
  std::vector<float> audio = transmitQpsk(kText + kText, 31.25, 1000.0 + 31.25 / 4.0);
  addNoise(audio, activePower(audio), 10.0, 2500.0, 8);
  dsp::Nco nco(kRate, 1000.0);
  std::vector<std::complex<float>> mixed(audio.size()), base(audio.size());
  nco.mixDown(audio.data(), mixed.data(), audio.size());
  dsp::FirDecimator decimator(kRate, plan.decimation, plan.decimatorCutoffHz, plan.decimatorTransitionHz, 70.0);
  const std::size_t n = decimator.process(mixed.data(), base.data(), audio.size());
  dsp::FirFilter bpf(plan.bpfTaps);
  dsp::QpskDemodulator demod(plan);
  std::vector<float> quality;
  for (std::size_t i = 0; i < n; ++i) {
    dsp::DemodSymbol s;
    if (demod.step(bpf.step(base[i]), &s)) quality.push_back(s.quality);
  }
  EXPECT_NEAR(std::abs(demod.rotation()), M_PI / 2.0, 0.02);
  ASSERT_GT(quality.size(), 600u);
  double last = 0.0;  // the quality over the last 300 symbols
  for (std::size_t i = quality.size() - 300; i < quality.size(); ++i) last += quality[i] / 300.0;
  EXPECT_GT(last, 0.8);
}

// The phase scope shows four points, a quarter turn apart.
TEST(dspQpskDisplay, PhaseScopeShowsFourPoints) {
  std::vector<float> audio = transmitQpsk(kText + kText, 31.25, 1000.0);
  audio.resize(audio.size() / 2);  // stop in the middle of the text
  dsp::RxEngine rx(kRate);
  rx.setMode(kQpsk);
  rx.setCarrier(1000.0);
  rx.process(audio.data(), audio.size());
  dsp::RxDisplay d;
  rx.display(d);
  int seen[4] = {0, 0, 0, 0};
  for (const std::complex<float>& z : d.symbols) {
    ASSERT_GT(std::abs(z), 0.5f);
    const double a = std::arg(z) / (M_PI / 2.0);
    EXPECT_NEAR(a, std::round(a), 0.1) << z;
    ++seen[(static_cast<int>(std::lround(a)) + 4) % 4];
  }
  for (int q = 0; q < 4; ++q) EXPECT_GT(seen[q], 3) << "quarter " << q;
  EXPECT_TRUE(d.locked);
}
