// The PSK squelch and its fade rules: opens fast on a clean signal and slowly on a weak one, never
// on noise; a postamble and then a faint symbol end the signal; a deep fade holds the AFC; and the
// rules over a character's symbols tell silence, fades and noise from text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "dsp/rx/psk_squelch.h"

namespace {

dsp::DemodSymbol symbol(float quality, float power, dsp::LinePattern line = dsp::LinePattern::Other,
                        float acrossShare = 0.0f) {
  dsp::DemodSymbol d;
  d.quality = quality;
  d.power = power;
  d.line = line;
  // A phasor |z| = 1 with `acrossShare` of its power across the decided phase (twice imag²).
  const float im = std::sqrt(acrossShare / 2.0f);
  d.phasor = {std::sqrt(1.0f - im * im), im};
  return d;
}

// Symbols until the squelch opens on `quality`, or 0 within `limit`.
unsigned openAfter(dsp::PskSquelch& q, float quality, unsigned limit) {
  for (unsigned i = 1; i <= limit; ++i) {
    q.take(symbol(quality, 1.0f), false, true, 0);
    if (q.opens()) return i;
  }
  return 0;
}

TEST(dspPskSquelch, OpensOnSignalsNotOnNoise) {
  dsp::PskSquelch clean, weak, noise;
  clean.reset();
  weak.reset();
  noise.reset();
  const unsigned fast = openAfter(clean, 1.0f, 1000);
  EXPECT_GT(fast, 5u);
  EXPECT_LE(fast, 16u);  // within a preamble
  const unsigned slow = openAfter(weak, 0.4f, 1000);
  EXPECT_GT(slow, 40u);
  EXPECT_LT(slow, 200u);
  std::mt19937 rng(3);
  std::normal_distribution<float> n(0.0f, 0.3f);
  for (int i = 0; i < 5000; ++i) {
    noise.take(symbol(n(rng), 1.0f), false, true, 0);
    ASSERT_FALSE(noise.opens()) << i;
  }
}

// Open on a clean signal: a faint symbol alone (a fade) does not end it; after a postamble (twelve
// clean steady symbols) it does. A run of poor symbols ends it with no postamble.
TEST(dspPskSquelch, PostambleThenFaintEnds) {
  dsp::PskSquelch q;
  q.reset();
  ASSERT_GT(openAfter(q, 1.0f, 100), 0u);
  q.opened();
  EXPECT_FLOAT_EQ(q.openPower(), q.fastPower());
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(q.ends(symbol(1.0f, 1.0f)));
  EXPECT_FALSE(q.ends(symbol(1.0f, 0.1f)));
  for (int i = 0; i < 12; ++i) ASSERT_FALSE(q.ends(symbol(1.0f, 1.0f, dsp::LinePattern::Steady)));
  EXPECT_TRUE(q.ends(symbol(1.0f, 0.1f)));

  dsp::PskSquelch p;
  p.reset();
  ASSERT_GT(openAfter(p, 1.0f, 100), 0u);
  p.opened();
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    p.take(symbol(0.0f, 1.0f), true, true, 0);
    ended = p.ends(symbol(0.0f, 1.0f));
  }
  EXPECT_TRUE(ended);
}

// The fade rules wait 48 symbols after the open, and only watch a clean uncoded signal; then a
// symbol under the fade floor (a quarter of the level at most) is faded.
TEST(dspPskSquelch, DeepFadeIsFadedOnceWatched) {
  dsp::PskSquelch q;
  q.reset();
  for (int i = 0; i < 64; ++i) q.take(symbol(1.0f, 1.0f, dsp::LinePattern::Other, 0.05f), false, true, 0);
  q.opened();
  EXPECT_FALSE(q.take(symbol(1.0f, 0.01f), true, true, 10).watched);
  EXPECT_FALSE(q.take(symbol(1.0f, 0.01f), true, false, 100).watched);  // a coded mode
  const dsp::PskSquelch::Taken t = q.take(symbol(1.0f, 0.01f), true, true, 100);
  EXPECT_TRUE(t.watched);
  EXPECT_TRUE(t.faded);
  EXPECT_LE(q.fadeFloor(), 0.25f * q.openPower());
  EXPECT_FALSE(q.take(symbol(1.0f, 1.0f), true, true, 100).faded);
}

// The rules over a character's symbols, on a history of a signal at level 1 (opened there):
// symbols 1-20 the signal, 21-22 silence, 23-30 a deep fade of noise-like quality, 31-40 faint.
TEST(dspPskSquelch, CharacterRules) {
  static dsp::SymbolHistory h;
  h.clear();
  for (std::uint64_t k = 1; k <= 40; ++k) {
    float power = 1.0f, quality = 1.0f, sure = 10.0f;
    if (k == 21 || k == 22) power = 1e-8f;
    if (k >= 23 && k <= 30) power = 0.001f, quality = 0.05f, sure = 0.5f;
    if (k >= 31) power = 0.1f;
    h.put(k, {quality, power, false, 0.02f, sure, 1.0f, 0});
  }
  dsp::PskSquelch q;
  q.reset();
  for (int i = 0; i < 64; ++i) q.take(symbol(1.0f, 1.0f, dsp::LinePattern::Other, 0.02f), false, true, 0);
  q.opened();
  q.restartNoise(h, 1, 20);
  EXPECT_NEAR(q.noiseShare(), 0.02f, 1e-6);
  EXPECT_FALSE(q.endedBySilence(h, 20));
  EXPECT_TRUE(q.endedBySilence(h, 22));
  EXPECT_FALSE(q.silentWithin(h, 10, 21));  // its last symbol is silent: that is endedBySilence's
  EXPECT_TRUE(q.silentWithin(h, 15, 25));
  EXPECT_TRUE(q.vanishedAfter(h, 20, 2, 40));
  EXPECT_FALSE(q.vanishedAfter(h, 20, 4, 40));
  EXPECT_TRUE(q.unsure(h, 23, 30));
  EXPECT_FALSE(q.unsure(h, 1, 20));
  EXPECT_TRUE(q.noiseLike(h, 23, 30));
  EXPECT_FALSE(q.noiseLike(h, 1, 20));
  EXPECT_TRUE(q.faint(h, 31, 40));
  EXPECT_FALSE(q.faint(h, 11, 20));
}

}  // namespace
