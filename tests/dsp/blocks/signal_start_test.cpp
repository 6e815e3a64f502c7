// Where a signal began: at its preamble, after the noise before it (an uncoded mode), after the
// silence before it; and no further back than the look-back without a preamble.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dsp/rx/signal_start.h"

namespace {
using dsp::SymbolHistory;

// Symbols 1 .. 200: noise (quality 0, power 1) before `from`, then a signal (quality 1, power 1)
// that begins with `preamble` reversals; `silence` makes the noise silent (power 0).
void fill(SymbolHistory& h, std::uint64_t from, unsigned preamble, bool silence) {
  h.clear();
  for (std::uint64_t k = 1; k <= 200; ++k) {
    const bool signal = k >= from;
    const bool reversal = signal ? k < from + preamble : k % 2 == 0;  // noise's bits at random-ish
    h.put(k, {signal ? 1.0f : 0.0f, signal || !silence ? 1.0f : 0.0f, reversal, 0.0f, -1.0f, 1.0f, 0});
  }
}

struct Case {
  const char* name;
  unsigned preamble;
  bool silence, coded;
  std::uint64_t lookback;
  std::uint64_t start;  // expected
  bool hasPreamble;
};

class dspSignalStart : public ::testing::TestWithParam<Case> {};

// The signal begins at symbol 150; the receiver looks back over 100 symbols from symbol 200.
TEST_P(dspSignalStart, FindsTheStart) {
  const Case c = GetParam();
  static SymbolHistory h;
  fill(h, 150, c.preamble, c.silence);
  const dsp::SignalStart s = dsp::SignalStart::find(h, 200, 100, c.lookback, c.coded, 1.0f);
  EXPECT_EQ(s.symbol, c.start);
  EXPECT_EQ(s.preamble, c.hasPreamble);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, dspSignalStart,
    ::testing::Values(Case{"AtThePreamble", 16, false, false, 80, 150, true},
                      // The last noise-like window (143 to 150: one signal symbol), then 4 symbols of margin.
                      Case{"AfterTheNoise", 0, false, false, 80, 155, false},
                      // A coded mode's quality does not count: no further back than the look-back.
                      Case{"CodedNoPreamble", 0, false, true, 80, 121, false},
                      // Out of silence: two quiet symbols, then the margin.
                      Case{"AfterSilence", 0, true, true, 80, 154, false},
                      Case{"PreambleOutOfSilence", 16, true, false, 80, 154, true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A squelch that opened late: the preamble lies further back than the look-back, broken here and
// there by the noise, with seconds of the signal after it. Symbols 1 .. 200: noise (quality 0,
// power 1, every other symbol a reversal) before symbol 60, a preamble of 32 symbols with every
// seventh one not a reversal, then text of `textQuality` (no runs of reversals), but `gap`
// symbols of noise-like quality from symbol 140; the signal's symbols of power `power`, but
// `silent` symbols of none from symbol 100.
struct EarlierCase {
  const char* name;
  float textQuality;
  unsigned gap;
  float power;
  unsigned silent;
  bool preamble;  // expected: found
};

class dspSignalStartEarlier : public ::testing::TestWithParam<EarlierCase> {};

TEST_P(dspSignalStartEarlier, FindsAPreambleOnlyBeforeASignal) {
  const EarlierCase c = GetParam();
  static SymbolHistory h;
  h.clear();
  for (std::uint64_t k = 1; k <= 200; ++k) {
    const bool preamble = k >= 60 && k < 92;
    const bool text = k >= 92;
    const bool gap = k >= 140 && k < 140 + c.gap;
    const bool reversal = preamble ? (k - 60) % 7 != 6 : !text && k % 2 == 0;
    const float quality = preamble ? 0.6f : text && !gap ? c.textQuality : 0.0f;
    const bool silent = k >= 100 && k < 100 + c.silent;
    h.put(k, {quality, silent ? 0.0f : k >= 60 ? c.power : 1.0f, reversal, 0.0f, -1.0f, 1.0f, 0});
  }
  const dsp::SignalStart s = dsp::SignalStart::findEarlierPreamble(h, 200, 180, 1.0f);
  EXPECT_EQ(s.preamble, c.preamble);
  if (c.preamble) {
    // Its first reversal, or a few symbols of the noise before it (whose reversals it continues).
    EXPECT_LE(s.symbol, 60u);
    EXPECT_GE(s.symbol, 54u);
  }
  // The look-back of find() (44 symbols) does not reach it.
  EXPECT_FALSE(dsp::SignalStart::find(h, 200, 44, 32, false, 1.0f).preamble);
}

INSTANTIATE_TEST_SUITE_P(Signals, dspSignalStartEarlier,
                         ::testing::Values(EarlierCase{"WeakSignalAfter", 0.4f, 0, 2.0f, 0, true},
                                           // A second of noise after it: what followed was not that signal.
                                           EarlierCase{"NoiseAfter", 0.0f, 0, 2.0f, 0, false},
                                           EarlierCase{"NoiseWithinWhatFollows", 0.4f, 40, 2.0f, 0, false},
                                           // No stronger than the noise before it: no signal began there.
                                           EarlierCase{"NoRiseOutOfTheNoise", 0.4f, 0, 1.1f, 0, false},
                                           // The transmission before: silence after it, then another over.
                                           EarlierCase{"SilenceAfter", 0.4f, 0, 2.0f, 3, false},
                                           EarlierCase{"TwoFaintSymbolsAfter", 0.4f, 0, 2.0f, 2, true}),
                         [](const ::testing::TestParamInfo<EarlierCase>& i) { return std::string(i.param.name); });

// Noise alone (every other symbol a reversal, now and then a run of them) holds no preamble.
TEST(dspSignalStartEarlierNoise, NoneInNoise) {
  static SymbolHistory h;
  h.clear();
  for (std::uint64_t k = 1; k <= 200; ++k) h.put(k, {0.5f, 1.0f, k % 2 == 0 || k % 9 == 0, 0.0f, -1.0f, 1.0f, 0});
  EXPECT_FALSE(dsp::SignalStart::findEarlierPreamble(h, 200, 180, 1.0f).preamble);
}

}  // namespace
