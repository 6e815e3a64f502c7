// The decimator against liquid-dsp's (the filter it replaced) to the bit, fed in pieces of every size.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <liquid/liquid.h>

#include "dsp/blocks/fir_filter.h"

namespace {

struct DecimatorCase {
  const char* name;
  double rateHz;
  unsigned factor;
  double cutoffHz, transitionHz, stopDb;
};

void PrintTo(const DecimatorCase& c, std::ostream* os) { *os << c.name; }

class dspFirDecimator : public ::testing::TestWithParam<DecimatorCase> {};

// The receivers' and the finder's designs. Pieces of 1 to 700 samples, so that groups straddle
// the calls and the history is moved back many times; after a reset it starts as new. A sum taken
// in another order, or a window off by a sample, differs in the last bits at once.
TEST_P(dspFirDecimator, SameOutputsAsLiquidDspToTheBit) {
  const DecimatorCase c = GetParam();
  dsp::FirDecimator ours(c.rateHz, c.factor, c.cutoffHz, c.transitionHz, c.stopDb);
  std::vector<float> taps = ours.taps();
  firdecim_crcf theirs = firdecim_crcf_create(c.factor, taps.data(), static_cast<unsigned>(taps.size()));
  std::mt19937 rng(5);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::uniform_int_distribution<std::size_t> piece(1, 700);
  std::vector<std::complex<float>> expected, got;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::complex<float>> group(c.factor);
    std::size_t filled = 0;
    for (int p = 0; p < 300; ++p) {
      std::vector<std::complex<float>> in(piece(rng));
      for (auto& x : in) x = {g(rng), g(rng)};
      std::vector<std::complex<float>> out(in.size() / c.factor + 1);
      got.insert(got.end(), out.begin(),
                 out.begin() + static_cast<std::ptrdiff_t>(ours.process(in.data(), out.data(), in.size())));
      for (const auto& x : in) {
        group[filled++] = x;
        if (filled < c.factor) continue;
        filled = 0;
        std::complex<float> y;
        firdecim_crcf_execute(theirs, group.data(), &y);
        expected.push_back(y);
      }
    }
    ASSERT_EQ(got.size(), expected.size());
    ours.reset();
    firdecim_crcf_reset(theirs);
  }
  firdecim_crcf_destroy(theirs);
  EXPECT_GT(expected.size(), 1000u);
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(got[0])), 0);
}

INSTANTIATE_TEST_SUITE_P(Designs, dspFirDecimator,
                         ::testing::Values(DecimatorCase{"Bpsk31", 8000.0, 16, 62.5, 50.0, 70.0},
                                           DecimatorCase{"Bpsk250", 8000.0, 2, 1000.0, 800.0, 70.0},
                                           DecimatorCase{"FinderFirstStage", 8000.0, 8, 150.0, 100.0, 50.0},
                                           DecimatorCase{"FinderBranch", 1000.0, 2, 22.0, 12.0, 50.0},
                                           DecimatorCase{"ShorterThanItsGroup", 8000.0, 40, 2000.0, 3000.0, 20.0}),
                         [](const ::testing::TestParamInfo<DecimatorCase>& i) { return std::string(i.param.name); });

}  // namespace
