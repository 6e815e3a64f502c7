// The hump search: places a coded PSK demodulator on a hump it finds in the spectrum, turns one
// that sits a whole multiple of baud / order off it, and leaves noise and a near miss alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/rx/hump_search.h"

namespace {
constexpr double kBinHz = 4.0;  // the receiver's spectrum at 8000 Hz
constexpr std::size_t kBins = 1001;
constexpr double kBaud = 31.25;
constexpr int kOrder = 4;
constexpr double kAlias = kBaud / kOrder;  // offsets the demodulator cannot tell apart [Hz]
constexpr double kCarrier = 1000.0, kRange = 50.0;
constexpr unsigned kSettleFrames = 32;
constexpr double kFramesPerSecond = 16.0;
// A hump near the demodulator stands out this many frames in a row (48 symbols) before the
// search acts on it.
constexpr unsigned kMatureFrames = 25;

double rad(double hz) { return 2.0 * M_PI * hz / kBaud; }
double hz(double rad) { return rad * kBaud / (2.0 * M_PI); }

// Noise of 1 per bin and, `peak` over it, a PSK31 hump (cos² over ±1.5 baud) at `offHz` from the carrier.
std::vector<float> spectrum(double offHz, double peak) {
  std::vector<float> p(kBins, 1.0f);
  for (std::size_t k = 0; k < kBins; ++k) {
    const double x = static_cast<double>(k) * kBinHz - kCarrier - offHz;
    if (std::abs(x) < 1.5 * kBaud) p[k] += static_cast<float>(peak * std::pow(std::cos(M_PI * x / (3.0 * kBaud)), 2.0));
  }
  return p;
}

// Feeds `frames` frames; @return the frame (1-based) at which the search first set the rotation, 0 if none.
unsigned feed(dsp::HumpSearch& h, const std::vector<float>& p, unsigned frames, double rotationRad, double* set) {
  for (unsigned i = 1; i <= frames; ++i)
    if (h.step(p, kBinHz, 1.0, kCarrier, kRange, kBaud, kOrder, rotationRad, set)) return i;
  return 0;
}

struct PlaceCase {
  const char* name;
  double humpHz;      // the hump's offset from the carrier
  double rotationHz;  // the demodulator's
  bool moves;
};

class dspHumpSearchFirstLook : public ::testing::TestWithParam<PlaceCase> {};

// The first hump held over three frames after the average settled places the demodulator on its
// centre (to a quarter bin), unless the demodulator is already within half a multiple of it.
TEST_P(dspHumpSearchFirstLook, PlacesTheDemodulatorOnAFarHump) {
  const PlaceCase c = GetParam();
  dsp::HumpSearch h;
  h.configure(kBaud, kBinHz, kFramesPerSecond);
  h.reset();
  double set = 0.0;
  const unsigned at = feed(h, spectrum(c.humpHz, 10.0), 200, rad(c.rotationHz), &set);
  if (!c.moves) {
    EXPECT_EQ(at, 0u);
    return;
  }
  EXPECT_EQ(at, kSettleFrames + 3);
  EXPECT_NEAR(hz(set), c.humpHz, kBinHz / 4.0);
}

INSTANTIATE_TEST_SUITE_P(Humps, dspHumpSearchFirstLook,
                         ::testing::Values(PlaceCase{"TwentyHzUp", 20.0, 0.0, true},
                                           PlaceCase{"ThirtyHzDown", -30.0, 0.0, true},
                                           PlaceCase{"WithinHalfAMultiple", 2.0, 0.0, false},
                                           PlaceCase{"DemodulatorAlreadyThere", -17.0, -16.0, false}),
                         [](const ::testing::TestParamInfo<PlaceCase>& i) { return std::string(i.param.name); });

// Once placed, a demodulator that has slipped a whole number of multiples off the hump is turned
// by exactly that many; one less than three quarters of a multiple off is left to its own pull-in.
TEST(dspHumpSearch, TurnsBySlippedMultiples) {
  dsp::HumpSearch h;
  h.configure(kBaud, kBinHz, kFramesPerSecond);
  h.reset();
  const std::vector<float> p = spectrum(20.0, 10.0);
  double set = 0.0;
  ASSERT_EQ(feed(h, p, 100, 0.0, &set), kSettleFrames + 3);
  const double slipped = set - rad(2.0 * kAlias);
  double turned = 0.0;
  EXPECT_EQ(feed(h, p, 10, slipped, &turned), 3u);
  EXPECT_NEAR(turned, slipped + rad(2.0 * kAlias), 1e-9);
  EXPECT_EQ(feed(h, p, 50, set + rad(0.6 * kAlias), &turned), 0u);
}

// Flat noise and a faint hump (under twice the floor) set nothing, nor a hump near the
// demodulator that has only just come up out of the noise (a young signal's reads off in the
// average) until it has stood out for 48 symbols; reset() starts the settling again.
TEST(dspHumpSearch, NoiseAndAFaintHumpSetNothing) {
  dsp::HumpSearch h;
  h.configure(kBaud, kBinHz, kFramesPerSecond);
  h.reset();
  double set = 0.0;
  EXPECT_EQ(feed(h, spectrum(0.0, 0.0), 200, 0.0, &set), 0u);
  EXPECT_EQ(feed(h, spectrum(20.0, 0.5), 200, 0.0, &set), 0u);
  EXPECT_EQ(feed(h, spectrum(8.0, 10.0), kMatureFrames - 1, 0.0, &set), 0u);
  EXPECT_EQ(feed(h, spectrum(0.0, 0.0), 1, 0.0, &set), 0u);
  EXPECT_EQ(feed(h, spectrum(8.0, 10.0), kMatureFrames - 1, 0.0, &set), 0u);
  EXPECT_EQ(feed(h, spectrum(8.0, 10.0), 1, 0.0, &set), 1u);
  EXPECT_NEAR(hz(set), 8.0, kBinHz / 4.0);
  h.reset();
  EXPECT_EQ(feed(h, spectrum(20.0, 10.0), 100, 0.0, &set), kSettleFrames + 3);
}

}  // namespace
