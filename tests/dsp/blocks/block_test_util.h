// Helpers for the tests of single DSP blocks: a PSK31 baseband made from its formula, noise,
// the matched filter, a least-squares slope, and names for parameterised cases.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace blocktest {

using cf = std::complex<float>;

/// The complex envelope of a PSK signal from its textbook definition: over symbol k the
/// envelope cross-fades from a[k-1] to a[k] with 0.5 + 0.5·cos(π t / T); a[-1] = 0 (the rise).
/// Symbol k starts at `startSamples` + k·sps (any fraction); sps may be any real number.
inline std::vector<cf> pskEnvelope(const std::vector<cf>& a, double sps, double startSamples,
                                   std::size_t extraSamples = 0) {
  const std::size_t n = static_cast<std::size_t>(startSamples + static_cast<double>(a.size()) * sps) + extraSamples;
  std::vector<cf> out(n, cf(0.0f, 0.0f));
  for (std::size_t i = 0; i < n; ++i) {
    const double t = (static_cast<double>(i) - startSamples) / sps;
    if (t < 0.0) continue;
    const std::size_t k = static_cast<std::size_t>(t);
    if (k >= a.size()) {
      out[i] = a.back();  // the last symbol held
      continue;
    }
    const double f = t - static_cast<double>(k);
    const double w = 0.5 + 0.5 * std::cos(M_PI * f);
    const std::complex<double> from = k == 0 ? std::complex<double>(0.0, 0.0) : std::complex<double>(a[k - 1]);
    const std::complex<double> v = from * w + std::complex<double>(a[k]) * (1.0 - w);
    out[i] = cf(static_cast<float>(v.real()), static_cast<float>(v.imag()));
  }
  return out;
}

/// Symbols of differential BPSK for `bits` (0 reverses) from the phasor `start`.
inline std::vector<cf> dbpskSymbols(const std::vector<int>& bits, cf start = {1.0f, 0.0f}) {
  std::vector<cf> a;
  cf s = start;
  for (int b : bits) {
    if (b == 0) s = -s;
    a.push_back(s);
  }
  return a;
}

/// Random bits with a fixed seed.
inline std::vector<int> randomBits(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int> b(n);
  for (int& v : b) v = static_cast<int>(rng() & 1u);
  return b;
}

/// Adds complex white Gaussian noise of total power `power` (both parts together).
inline void addComplexNoise(std::vector<cf>& x, double power, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, static_cast<float>(std::sqrt(power / 2.0)));
  for (cf& v : x) v += cf(g(rng), g(rng));
}

/// The PSK31 pulse as a matched filter: sin²(π t / 2T) over two symbols, unity DC gain.
inline std::vector<float> matchedTaps(double sps) {
  const int len = static_cast<int>(std::lround(2.0 * sps));
  std::vector<float> h(static_cast<std::size_t>(len));
  double sum = 0.0;
  for (int i = 0; i < len; ++i) {
    const double t = (i + 0.5) / len;
    h[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(std::sin(M_PI * t), 2.0));
    sum += h[static_cast<std::size_t>(i)];
  }
  for (float& v : h) v = static_cast<float>(v / sum);
  return h;
}

/// Least-squares slope of y against x.
inline double slope(const std::vector<double>& x, const std::vector<double>& y) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = static_cast<double>(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  return (sxy - sx * sy / n) / (sxx - sx * sx / n);
}

/// Name generator for INSTANTIATE_TEST_SUITE_P over a struct with a `const char* name`.
struct CaseName {
  template <typename P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return info.param.name;
  }
};

}  // namespace blocktest
