// FIR filters on complex baseband (Kaiser designs by liquid-dsp; its firfilt, and a decimator of our own).
#include "dsp/blocks/fir_filter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include <liquid/liquid.h>

namespace dsp {
namespace firdesign {

namespace {
// A design once made, by its parameters.
struct Design {
  double rateHz, cutoffHz, transitionHz, stopDb;
  std::vector<float> taps;
};
// Designs kept per thread (no lock), at most this many: the modes, their speeds and filters.
constexpr std::size_t kKeptDesigns = 64;
}  // namespace

std::vector<float> lowpass(double sampleRateHz, double cutoffHz, double transitionHz, double stopDb) {
  const double fc = cutoffHz / sampleRateHz;
  const double df = transitionHz / sampleRateHz;
  if (!(fc > 0.0 && fc < 0.5) || !(df > 0.0 && df < 0.5)) {
    throw std::invalid_argument("firdesign::lowpass: cutoff or transition out of range");
  }
  // The Kaiser window's Bessel function is slow (a sixth of the skimmer's time on two minutes
  // of a crowded band, where every receiver it starts asks for the same few designs): a design
  // asked for again is the one made before.
  thread_local std::vector<Design> kept;
  for (const Design& d : kept)
    if (d.rateHz == sampleRateHz && d.cutoffHz == cutoffHz && d.transitionHz == transitionHz && d.stopDb == stopDb)
      return d.taps;
  unsigned n = estimate_req_filter_len(static_cast<float>(df), static_cast<float>(stopDb));
  n |= 1u;  // odd: a whole-sample delay
  std::vector<float> h(n);
  liquid_firdes_kaiser(n, static_cast<float>(fc), static_cast<float>(stopDb), 0.0f, h.data());
  const double sum = std::accumulate(h.begin(), h.end(), 0.0);
  for (float& t : h) t = static_cast<float>(t / sum);
  if (kept.size() == kKeptDesigns) kept.erase(kept.begin());
  kept.push_back({sampleRateHz, cutoffHz, transitionHz, stopDb, h});
  return h;
}

double magnitude(const std::vector<float>& h, double sampleRateHz, double hz) {
  std::complex<double> acc = 0.0;
  const double w = 2.0 * M_PI * hz / sampleRateHz;
  for (std::size_t i = 0; i < h.size(); ++i) acc += static_cast<double>(h[i]) * std::polar(1.0, -w * i);
  return std::abs(acc);
}

}  // namespace firdesign

namespace {
// Four floats the processor adds at once (SSE, NEON); GCC's and Clang's vector type, whose
// arithmetic rounds each lane as the plain float arithmetic does.
typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles2 __attribute__((vector_size(16)));

// Samples a and b (re, im each) side by side in one vector: two 8-byte loads.
inline Floats4 pair(const float* a, const float* b) {
  double da, db;
  std::memcpy(&da, a, sizeof da);
  std::memcpy(&db, b, sizeof db);
  const Doubles2 d = {da, db};
  Floats4 v;
  std::memcpy(&v, &d, sizeof v);
  return v;
}
// Four floats from memory, wherever they lie.
inline Floats4 load(const float* p) {
  Floats4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

FirFilter::FirFilter(const std::vector<float>& taps) : m_taps(taps) {
  if (m_taps.empty()) throw std::invalid_argument("FirFilter: no taps");
  m_length = (m_taps.size() + 3) / 4 * 4;  // 2 * length floats: a multiple of 8
  m_taps2.assign(2 * m_length, 0.0f);
  // Oldest sample first in the window: tap n-1 meets it.
  const std::size_t pad = m_length - m_taps.size();
  for (std::size_t i = 0; i < m_taps.size(); ++i) {
    const float t = m_taps[m_taps.size() - 1 - i];
    m_taps2[2 * (pad + i)] = t;
    m_taps2[2 * (pad + i) + 1] = t;
  }
  m_history.assign(4 * m_length, 0.0f);
}

FirFilter::FirFilter(double sampleRateHz, double cutoffHz, double transitionHz, double stopDb)
    : FirFilter(firdesign::lowpass(sampleRateHz, cutoffHz, transitionHz, stopDb)) {}

FirFilter::~FirFilter() = default;

void FirFilter::reset() {
  std::fill(m_history.begin(), m_history.end(), 0.0f);
  m_pos = 0;
}

std::complex<float> FirFilter::step(std::complex<float> x) {
  // Write the sample into both copies; the window of the last m_length samples then always
  // lies in one piece, starting at m_pos + 1.
  float* h = m_history.data();
  const std::size_t n2 = 2 * m_length;
  h[2 * m_pos] = h[2 * m_pos + n2] = x.real();
  h[2 * m_pos + 1] = h[2 * m_pos + 1 + n2] = x.imag();
  m_pos = (m_pos + 1 == m_length) ? 0 : m_pos + 1;
  const float* w = h + 2 * m_pos;
  const float* t = m_taps2.data();
  // Eight running sums (the re and im parts of every fourth tap each), in two vectors that stay
  // in registers.
  Floats4 lo = {}, hi = {};
  for (std::size_t j = 0; j < n2; j += 8) {
    lo += load(t + j) * load(w + j);
    hi += load(t + j + 4) * load(w + j + 4);
  }
  return {lo[0] + lo[2] + hi[0] + hi[2], lo[1] + lo[3] + hi[1] + hi[3]};
}

std::size_t FirFilter::process(const std::complex<float>* in, std::complex<float>* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = step(in[i]);
  return n;
}

namespace {
// Outputs computed together: independent running sums, so that each addition need not wait for
// the one before it.
constexpr std::size_t kLanes = 8;
// Room in the history for this many samples past the window, before it is moved back.
constexpr std::size_t kRoom = 256;
}  // namespace

FirDecimator::FirDecimator(double sampleRateHz, unsigned factor, double cutoffHz, double transitionHz, double stopDb)
    : m_factor(factor < 1 ? 1 : factor), m_taps(firdesign::lowpass(sampleRateHz, cutoffHz, transitionHz, stopDb)) {
  if (m_factor == 1) {
    m_filter = firfilt_crcf_create(m_taps.data(), static_cast<unsigned>(m_taps.size()));
    return;
  }
  while (m_taps.size() < m_factor) m_taps.push_back(0.0f);
  m_reversed.assign(m_taps.rbegin(), m_taps.rend());
  m_history.assign(2 * (m_taps.size() - 1 + kRoom), 0.0f);
  reset();
}

FirDecimator::~FirDecimator() {
  if (m_filter) firfilt_crcf_destroy(m_filter);
}

void FirDecimator::reset() {
  if (m_filter) firfilt_crcf_reset(m_filter);
  std::fill(m_history.begin(), m_history.end(), 0.0f);
  m_held = m_taps.size() - 1;
  m_fill = 0;
}

void FirDecimator::outputs(std::size_t first, std::size_t count, std::complex<float>* out) const {
  const std::size_t len = m_reversed.size();
  const float* h = m_reversed.data();
  const std::size_t step = 2 * static_cast<std::size_t>(m_factor);
  std::size_t k = 0;
  for (; k + kLanes <= count; k += kLanes) {
    const float* x = m_history.data() + 2 * (first + k * m_factor);
    const float *x0 = x, *x1 = x0 + step, *x2 = x1 + step, *x3 = x2 + step, *x4 = x3 + step, *x5 = x4 + step,
                *x6 = x5 + step, *x7 = x6 + step;
    // Two outputs a vector (re, im, re, im); named, not an array, so that they stay in registers.
    Floats4 a01 = {}, a23 = {}, a45 = {}, a67 = {};
    for (std::size_t i = 0; i < len; ++i) {
      const Floats4 t = {h[i], h[i], h[i], h[i]};
      const std::size_t j = 2 * i;
      a01 += t * pair(x0 + j, x1 + j);
      a23 += t * pair(x2 + j, x3 + j);
      a45 += t * pair(x4 + j, x5 + j);
      a67 += t * pair(x6 + j, x7 + j);
    }
    const Floats4* sums[] = {&a01, &a23, &a45, &a67};
    for (std::size_t l = 0; l < kLanes / 2; ++l) {
      out[k + 2 * l] = {(*sums[l])[0], (*sums[l])[1]};
      out[k + 2 * l + 1] = {(*sums[l])[2], (*sums[l])[3]};
    }
  }
  for (; k < count; ++k) {
    const float* x = m_history.data() + 2 * (first + k * m_factor);
    float re = 0.0f, im = 0.0f;
    for (std::size_t i = 0; i < len; ++i) {
      re += h[i] * x[2 * i];
      im += h[i] * x[2 * i + 1];
    }
    out[k] = {re, im};
  }
}

std::size_t FirDecimator::process(const std::complex<float>* in, std::complex<float>* out, std::size_t n) {
  std::size_t produced = 0;
  if (m_filter) {
    for (std::size_t i = 0; i < n; ++i) {
      firfilt_crcf_push(m_filter, in[i]);
      firfilt_crcf_execute(m_filter, &out[produced++]);
    }
    return produced;
  }
  const std::size_t window = m_taps.size() - 1;  // samples before a group's first in its window
  const std::size_t capacity = m_history.size() / 2;
  for (std::size_t done = 0; done < n;) {
    // The group begun last (or, if none is, the next) starts at `start`: what lies before its
    // window is no longer needed.
    const std::size_t start = m_held - m_fill;
    if (m_held == capacity) {
      std::copy(m_history.begin() + static_cast<std::ptrdiff_t>(2 * (start - window)),
                m_history.begin() + static_cast<std::ptrdiff_t>(2 * m_held), m_history.begin());
      m_held -= start - window;
      continue;
    }
    const std::size_t m = std::min(n - done, capacity - m_held);
    float* h = m_history.data() + 2 * m_held;
    for (std::size_t i = 0; i < m; ++i) {
      h[2 * i] = in[done + i].real();
      h[2 * i + 1] = in[done + i].imag();
    }
    m_held += m;
    done += m;
    // The groups completed now, the first of them begun at `start`.
    const std::size_t total = m_fill + m;
    const std::size_t groups = total / m_factor;
    m_fill = static_cast<unsigned>(total % m_factor);
    outputs(start - window, groups, out + produced);
    produced += groups;
  }
  return produced;
}

}  // namespace dsp
