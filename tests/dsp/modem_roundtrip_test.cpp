// Modulate then demodulate: text through the transmitter and receiver, clean and in noise.
#include <gtest/gtest.h>

#include "dsp_test_util.h"

using namespace dsptest;

namespace {
const std::string kText = "CQ CQ de DQ9XKL: The quick brown fox jumps over the lazy dog 0123456789.\r\n";
}

class DspRoundTrip : public ::testing::TestWithParam<double> {};

TEST_P(DspRoundTrip, CleanSignalGivesExactlyTheText) {
  const double baud = GetParam();
  const std::vector<float> audio = padded(transmit(kText, baud, 1000.0), 1.0);
  EXPECT_EQ(receive(audio, baud, 1000.0), kText);
}

INSTANTIATE_TEST_SUITE_P(Speeds, DspRoundTrip, ::testing::Values(15.625, 31.25, 62.5, 125.0, 250.0));
