// The S/N meter on spectra made by hand: the reading, the change detector, and what it will not read.
#include "dsp/rx/snr_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBins = 1001;  // 0 to 4000 Hz in 4 Hz bins
constexpr double kBinHz = 4.0;
constexpr double kFrames = 16.0;
constexpr double kRate = 8000.0;

// A frame: noise of `noisePerBin` in every bin (scattered as a periodogram's bins are, when
// `rng` is given), and a signal of `signal` spread evenly over the bins within `halfHz` of `hz`.
std::vector<float> frame(double noisePerBin, double signal, double hz, double halfHz, std::mt19937* rng = nullptr) {
  std::vector<float> p(kBins);
  std::exponential_distribution<double> scatter(1.0);
  int inside = 0;
  for (std::size_t k = 0; k < kBins; ++k) inside += std::abs(static_cast<double>(k) * kBinHz - hz) <= halfHz;
  for (std::size_t k = 0; k < kBins; ++k) {
    const double n = rng ? noisePerBin * scatter(*rng) : noisePerBin;
    const bool in = std::abs(static_cast<double>(k) * kBinHz - hz) <= halfHz;
    p[k] = static_cast<float>(n + (in ? signal / inside : 0.0));
  }
  return p;
}

struct SnrCase {
  const char* name;
  double snrDb;  // in the symbol rate's bandwidth
  double baud;
  double spreadHz;  // RTTY: the tones either side
};

class dspSnrMeter : public ::testing::TestWithParam<SnrCase> {};

// A steady signal reads its S/N in the symbol rate's bandwidth, with noise scattered as a real
// spectrum's is, once the mean has had its frames.
TEST_P(dspSnrMeter, SteadySignalReadsItsRatio) {
  const SnrCase c = GetParam();
  const double noisePerBin = 1e-6;
  const double signal = std::pow(10.0, c.snrDb / 10.0) * noisePerBin * c.baud / kBinHz;
  dsp::SnrMeter meter(kBins, kBinHz, kFrames, kRate);
  std::mt19937 rng(7);
  for (int i = 0; i < 30 * static_cast<int>(kFrames); ++i)
    ASSERT_TRUE(
        meter.update(frame(noisePerBin, signal, 1500.0, c.spreadHz + c.baud / 2.0, &rng), 1500.0, c.baud, c.spreadHz));
  EXPECT_NEAR(meter.db(), c.snrDb, 0.5);
  EXPECT_NEAR(meter.noiseBin(), noisePerBin, 0.1 * noisePerBin);
}

INSTANTIATE_TEST_SUITE_P(Signals, dspSnrMeter,
                         ::testing::Values(SnrCase{"Psk31At0dB", 0.0, 31.25, 0.0},
                                           SnrCase{"Psk31At20dB", 20.0, 31.25, 0.0},
                                           SnrCase{"Psk250At10dB", 10.0, 250.0, 0.0},
                                           SnrCase{"RttyAt10dB", 10.0, 45.45, 85.0}),
                         [](const ::testing::TestParamInfo<SnrCase>& i) { return std::string(i.param.name); });

// A signal that jumps 10 dB is read at its new level within a few seconds, not after the long
// mean's half a minute; another station a little way off does not count as noise.
TEST(dspSnrMeterChange, FollowsAStepAndLeavesOutANeighbour) {
  const double noisePerBin = 1e-6, baud = 31.25;
  const double at10 = 10.0 * noisePerBin * baud / kBinHz;
  dsp::SnrMeter meter(kBins, kBinHz, kFrames, kRate);
  auto run = [&](double signal, int frames) {
    for (int i = 0; i < frames; ++i) {
      std::vector<float> p = frame(noisePerBin, signal, 1500.0, baud / 2.0);
      for (std::size_t k = 0; k < kBins; ++k)  // a strong neighbour 200 Hz up
        if (std::abs(static_cast<double>(k) * kBinHz - 1700.0) <= 16.0) p[k] += static_cast<float>(100.0 * noisePerBin);
      meter.update(p, 1500.0, baud, 0.0);
    }
  };
  run(at10, 40 * static_cast<int>(kFrames));
  EXPECT_NEAR(meter.db(), 10.0, 0.3);
  run(10.0 * at10, 4 * static_cast<int>(kFrames));
  EXPECT_NEAR(meter.db(), 20.0, 0.5);
}

// Digital silence (no sound card yet, a muted input) has no noise to read a signal against: no
// reading rather than a division by 0, until there is noise.
TEST(dspSnrMeterChange, SilenceGivesNoReading) {
  dsp::SnrMeter meter(kBins, kBinHz, kFrames, kRate);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(meter.update(frame(0.0, 0.0, 1500.0, 16.0), 1500.0, 31.25, 0.0));
  EXPECT_EQ(meter.db(), 0.0);
  EXPECT_EQ(meter.noiseBin(), 0.0);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(meter.update(frame(1e-6, 1e-4, 1500.0, 16.0), 1500.0, 31.25, 0.0));
  EXPECT_GT(meter.db(), 5.0);
}

// Kept near the carrier (keepNear), the meter reads what the whole band's reads, to the bit,
// while the carrier wanders (as the AFC moves it) within the wander it was given, at every
// speed and tone spread (each reads its own span of the band), with other stations in the
// noise around it; and its short average is the whole band's as far as its owner reads it.
struct KeptCase {
  const char* name;
  double baud, spreadHz, ownerHz;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class dspSnrMeterKept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(dspSnrMeterKept, ReadsAsTheWholeBandWhileTheCarrierWandersWithinReach) {
  const KeptCase c = GetParam();
  const double noisePerBin = 1e-6, wanderHz = 40.0;
  dsp::SnrMeter whole(kBins, kBinHz, kFrames, kRate), kept(kBins, kBinHz, kFrames, kRate);
  kept.keepNear(wanderHz, c.ownerHz);
  std::mt19937 rng(3);
  for (int i = 0; i < 60 * static_cast<int>(kFrames); ++i) {
    // The carrier swings 39 Hz either side of 1500 Hz, over 20 s; the signal fades in and out.
    const double carrierHz = 1500.0 + 39.0 * std::sin(2.0 * M_PI * i / (20.0 * kFrames));
    const double signal = (i / 200) % 2 ? 1e-4 : 2e-5;
    std::vector<float> p = frame(noisePerBin, signal, carrierHz, c.spreadHz + c.baud / 2.0, &rng);
    for (double other : {900.0, 1200.0, 1800.0, 2100.0})  // stations in the noise span
      for (std::size_t k = 0; k < kBins; ++k)
        if (std::abs(static_cast<double>(k) * kBinHz - other) <= 12.0) p[k] += static_cast<float>(50.0 * noisePerBin);
    ASSERT_EQ(whole.update(p, carrierHz, c.baud, c.spreadHz), kept.update(p, carrierHz, c.baud, c.spreadHz));
    ASSERT_EQ(whole.db(), kept.db()) << "frame " << i;
    ASSERT_EQ(whole.noiseBin(), kept.noiseBin()) << "frame " << i;
    for (std::size_t k = 0; k < kBins; ++k) {
      if (std::abs(static_cast<double>(k) * kBinHz - carrierHz) > c.ownerHz) continue;
      ASSERT_EQ(whole.shortPower()[k], kept.shortPower()[k]) << "frame " << i << ", bin " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, dspSnrMeterKept,
                         ::testing::Values(KeptCase{"Psk31", 31.25, 0.0, 0.0},
                                           KeptCase{"Qpsk31Hump", 31.25, 0.0, 400.0},
                                           KeptCase{"Psk250", 250.0, 0.0, 0.0}, KeptCase{"Rtty", 45.45, 85.0, 0.0}),
                         [](const ::testing::TestParamInfo<KeptCase>& i) { return std::string(i.param.name); });

// A carrier that goes further (a signal drifting 300 Hz, then a jump of 1 kHz): the bins kept
// are placed afresh around it, and the reading stays within half a dB of the whole band's.
TEST(dspSnrMeterKeptMoving, PlacedAfreshWhereTheCarrierGoesFurther) {
  const double noisePerBin = 1e-6, baud = 31.25;
  const double at10 = 10.0 * noisePerBin * baud / kBinHz;
  dsp::SnrMeter whole(kBins, kBinHz, kFrames, kRate), kept(kBins, kBinHz, kFrames, kRate);
  kept.keepNear(20.0);
  std::mt19937 rng(9);
  double worst = 0.0;
  for (int i = 0; i < 90 * static_cast<int>(kFrames); ++i) {
    const double t = i / kFrames;
    const double carrierHz = t < 60.0 ? 1000.0 + 5.0 * t : 2300.0;
    std::vector<float> p = frame(noisePerBin, at10, carrierHz, baud / 2.0, &rng);
    ASSERT_TRUE(whole.update(p, carrierHz, baud, 0.0));
    ASSERT_TRUE(kept.update(p, carrierHz, baud, 0.0));
    if (t > 10.0 && (t < 60.0 || t > 75.0)) worst = std::max(worst, std::abs(kept.db() - whole.db()));
  }
  EXPECT_LT(worst, 0.5) << "dB";
  EXPECT_NEAR(kept.db(), 10.0, 0.5);
  EXPECT_NEAR(kept.noiseBin(), noisePerBin, 0.1 * noisePerBin);
}

}  // namespace
