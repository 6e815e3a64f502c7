// RTTY's character rhythm: holds a weak sender's starts far closer than their crossings, learns
// its period and its clock, tells a sender that keeps no rhythm, and takes other stop bits.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dsp/rtty/rtty_rhythm.h"

namespace {
constexpr double kSps = 16.0;  // the receiver's channel samples per bit

struct Sender {
  double bit = kSps;     // the sender's bit [samples]
  double bits = 7.5;     // start to start [its bits]
  double idleBits = 0;   // up to this much mark between characters, at random
  double noiseBits = 0;  // rms error of the measured starts [bits]
};

struct Framed {
  double rmsBits = 0.0;  // of the starts taken, about the true ones, over the second half
  int inRhythm = 0;      // characters the rhythm took
  bool irregular = false;
  double periodBits = 0.0;  // the rhythm's period at the end [the sender's bits]
};

// Frames `chars` characters of `sender` as the demodulator does: each measured start either
// pulled onto the rhythm or, outside it, taken as measured.
Framed frame(dsp::RttyRhythm& rhythm, const Sender& sender, int chars, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sender.noiseBits * kSps);
  std::uniform_real_distribution<double> idle(0.0, sender.idleBits * sender.bit);
  const double measuredVar = sender.noiseBits * sender.noiseBits * kSps * kSps;
  double truth = 100.0, prev = truth;
  double sum = 0.0;
  int n = 0;
  Framed r;
  for (int k = 1; k <= chars; ++k) {
    truth += sender.bits * sender.bit + (sender.idleBits > 0.0 ? idle(rng) : 0.0);
    double start = truth + noise(rng);
    double own = 1.0;
    if (rhythm.follow(start - prev, kSps, 4, measuredVar, &start, &own)) {
      ++r.inRhythm;
    } else {
      rhythm.restart();
    }
    if (k > chars / 2) {
      sum += (start - truth) * (start - truth);
      ++n;
    }
    prev = start;
  }
  r.rmsBits = std::sqrt(sum / n) / kSps;
  r.irregular = rhythm.irregular();
  r.periodBits = rhythm.period() / sender.bit;
  return r;
}

TEST(RttyRhythm, HoldsAWeakSendersStartsCloserThanTheirCrossings) {
  // Starts measured to 0.14 bit rms, as at the decoding limit; stop bits of 1.5, 1 and 2 bits,
  // the sender's clock 0.5 % slow: the rhythm holds them to about half that, over 5 seeds (a
  // sender whose phase jumps at each change of tone loses much to a start a tenth of a bit off).
  const Sender senders[] = {{kSps, 7.5, 0.0, 0.14}, {kSps, 7.0, 0.0, 0.14}, {kSps * 1.005, 8.0, 0.0, 0.14}};
  for (const Sender& s : senders) {
    double rms = 0.0;
    for (unsigned seed = 1; seed <= 5; ++seed) {
      dsp::RttyRhythm rhythm;
      rhythm.reset(kSps);
      // The first two characters of another period set it; the rest are the rhythm's.
      const Framed r = frame(rhythm, s, 200, seed);
      rms += r.rmsBits / 5.0;
      EXPECT_GE(r.inRhythm, 170) << s.bits << " bits, seed " << seed;
      EXPECT_FALSE(r.irregular) << s.bits << " bits, seed " << seed;
      EXPECT_NEAR(r.periodBits, s.bits, 0.04) << s.bits << " bits, seed " << seed;
    }
    EXPECT_LT(rms, 0.075) << s.bits << " bits";
  }
}

TEST(RttyRhythm, ASenderIdlingBetweenCharactersIsIrregular) {
  // Up to a third of a bit of mark between characters, the starts clean: each is taken from its
  // own crossings.
  dsp::RttyRhythm rhythm;
  rhythm.reset(kSps);
  const Framed r = frame(rhythm, {kSps, 7.5, 0.33, 0.01}, 60, 3);
  EXPECT_TRUE(r.irregular);
  EXPECT_LT(r.rmsBits, 0.02);
}

TEST(RttyRhythm, OtherStopBitsAreANewRhythmAfterTwoGaps) {
  dsp::RttyRhythm rhythm;
  rhythm.reset(kSps);
  frame(rhythm, {kSps, 7.5, 0.0, 0.01}, 20, 1);
  EXPECT_NEAR(rhythm.period() / kSps, 7.5, 0.01);
  // 8 bits start to start: 0.5 bit outside the window; the second gap that agrees sets it.
  double start = 1000.0, own = 1.0;
  EXPECT_FALSE(rhythm.follow(8.0 * kSps, kSps, 4, 0.01, &start, &own));
  EXPECT_NEAR(rhythm.period() / kSps, 7.5, 0.01);
  EXPECT_FALSE(rhythm.follow(8.0 * kSps, kSps, 4, 0.01, &start, &own));
  EXPECT_NEAR(rhythm.period() / kSps, 8.0, 1e-9);
  EXPECT_NEAR(rhythm.nominal(kSps, kSps) / kSps, 8.0, 1e-9);
  // ...and the next one is in it.
  EXPECT_TRUE(rhythm.follow(8.0 * kSps, kSps, 4, 0.01, &start, &own));
}

}  // namespace
