// The S/N reading: a short average, a mean since the signal last changed, and a change detector.
#include "dsp/rx/snr_meter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dsp {
namespace {

constexpr double kShortSymbols = 48.0;      // time constant of the short average
constexpr double kLongSymbols = 1024.0;     // the long mean's length at most
constexpr double kShortIndependence = 1.3;  // independent symbols per symbol of tau (measured)
constexpr double kSignalWander = 0.04;      // the signal's own power over tau moves with the text
constexpr double kJump = 5.0;               // a change: the short average this far off at once...
constexpr double kAllowance = 1.5;          // ...or more than this far off on one side,
constexpr double kDrift = 40.0;             // summed over frames to this

// The noise either side of the signal: this far out from the carrier [Hz]...
double noiseGapHz(double baud, double spreadHz, double binHz) { return spreadHz + 3.0 * baud + 3.0 * binHz; }
// ...over this much of the band.
double noiseSpanHz(double baud) { return std::clamp(8.0 * baud, 100.0, 300.0); }

}  // namespace

SnrMeter::SnrMeter(std::size_t bins, double binHz, double framesPerSecond, double sampleRateHz)
    : m_binHz(binHz),
      m_framesPerSecond(framesPerSecond),
      m_sampleRateHz(sampleRateHz),
      m_hi(bins - 1),
      m_short(bins, 0.0f),
      m_long(bins, 0.0f),
      m_recent(bins, 0.0f) {
  m_scratch.reserve(bins);
}

double SnrMeter::readHz(double baud, double spreadHz, double binHz) {
  return noiseGapHz(baud, spreadHz, binHz) + noiseSpanHz(baud);
}

int SnrMeter::binOf(double hz) const {
  return std::clamp(static_cast<int>(std::lround(hz / m_binHz)), 0, static_cast<int>(m_short.size()) - 1);
}

void SnrMeter::keepNear(double wanderHz, double ownerHz) {
  if (m_wanderHz < 0.0) m_seated = false;  // placed at the next frame
  m_wanderHz = std::max(0.0, wanderHz);
  m_ownerHz = ownerHz;
}

void SnrMeter::seat(double carrierHz, double baud, double spreadHz) {
  // A bin more than the reading takes: it rounds its own way.
  const double reach = std::max(readHz(baud, spreadHz, m_binHz), m_ownerHz) + m_binHz;
  const std::size_t need0 = static_cast<std::size_t>(binOf(carrierHz - reach));
  const std::size_t need1 = static_cast<std::size_t>(binOf(carrierHz + reach));
  if (m_seated && need0 >= m_lo && need1 <= m_hi) return;
  const std::size_t lo = static_cast<std::size_t>(binOf(carrierHz - reach - m_wanderHz));
  const std::size_t hi = static_cast<std::size_t>(binOf(carrierHz + reach + m_wanderHz));
  // The whole band's averages (before the first keepNear) are all there.
  if (m_primed) {
    // Bins newly kept start at the noise per bin (the averages there were not kept).
    const float noise = static_cast<float>(m_noiseBin);
    for (std::size_t k = lo; k <= hi; ++k) {
      if (k >= m_lo && k <= m_hi) continue;
      m_short[k] = m_recent[k] = m_long[k] = noise;
    }
  }
  m_lo = lo;
  m_hi = hi;
  m_seated = true;
}

SnrMeter::Bins SnrMeter::binsFor(double carrierHz, double baud, double spreadHz) const {
  const double bin = m_binHz;
  const double half = spreadHz + 1.2 * baud + 2.0 * bin;  // the signal's main lobe, with the window's spread
  const double gap = noiseGapHz(baud, spreadHz, bin);
  const double span = noiseSpanHz(baud);
  const int lo = binOf(50.0), hi = binOf(m_sampleRateHz / 2.0 - 50.0);
  Bins b;
  b.signal0 = binOf(carrierHz - half);
  b.signal1 = binOf(carrierHz + half);
  b.below0 = std::max(lo, binOf(carrierHz - gap - span));
  b.below1 = binOf(carrierHz - gap);
  b.above0 = binOf(carrierHz + gap);
  b.above1 = std::min(hi, binOf(carrierHz + gap + span));
  return b;
}

bool SnrMeter::measure(const std::vector<float>& power, const Bins& bins, double baud, Parts* out) {
  const double bin = m_binHz;
  double signal = 0.0;
  for (int k = bins.signal0; k <= bins.signal1; ++k) signal += power[static_cast<std::size_t>(k)];
  const int nSignal = bins.signal1 - bins.signal0 + 1;

  m_scratch.clear();
  for (int k = bins.below0; k <= bins.below1; ++k) m_scratch.push_back(power[static_cast<std::size_t>(k)]);
  for (int k = bins.above0; k <= bins.above1; ++k) m_scratch.push_back(power[static_cast<std::size_t>(k)]);
  if (m_scratch.size() < 4) return false;
  // Noise per bin: a mean that leaves out other signals (bins far above the median).
  auto mid = m_scratch.begin() + static_cast<std::ptrdiff_t>(m_scratch.size() / 2);
  std::nth_element(m_scratch.begin(), mid, m_scratch.end());
  const double median = *mid;
  double sum = 0.0;
  int count = 0;
  for (float v : m_scratch) {
    if (v <= 3.0 * median) {
      sum += v;
      ++count;
    }
  }
  const double noisePerBin = count ? sum / count : median;
  if (!(noisePerBin > 0.0)) return false;
  out->signal = signal - nSignal * noisePerBin;
  out->noiseBin = noisePerBin;
  out->noiseBaud = noisePerBin * baud / bin;
  out->windowHz = nSignal * bin;
  return true;
}

bool SnrMeter::update(const std::vector<float>& p, double carrierHz, double baud, double spreadHz) {
  const double tau = std::max(1.0, kShortSymbols / baud);
  const double aShort = std::min(0.3, 1.0 / (m_framesPerSecond * tau));
  const float a = m_primed ? static_cast<float>(aShort) : 1.0f;
  m_primed = true;
  const double longCap = std::max(1.0, kLongSymbols / baud * m_framesPerSecond);
  m_longFrames = std::min(m_longFrames + 1.0, longCap);
  const float b = static_cast<float>(1.0 / m_longFrames);
  const float r = static_cast<float>(std::max(aShort, 1.0 / m_longFrames));
  // Only around the carrier (see keepNear): placed afresh where it went too far.
  if (m_wanderHz >= 0.0) seat(carrierHz, baud, spreadHz);
  for (std::size_t i = m_lo; i <= m_hi; ++i) {
    m_short[i] += a * (p[i] - m_short[i]);
    m_recent[i] += r * (p[i] - m_recent[i]);
    m_long[i] += b * (p[i] - m_long[i]);
  }

  const Bins bins = binsFor(carrierHz, baud, spreadHz);
  Parts shortTerm, recent, longTerm;
  if (!measure(m_short, bins, baud, &shortTerm)) return false;
  m_noiseBin = shortTerm.noiseBin;
  const Parts* reading = &shortTerm;
  const double shortFrames = (2.0 - aShort) / aShort;  // plain frames the short average is worth
  if (measure(m_recent, bins, baud, &recent) && measure(m_long, bins, baud, &longTerm)) {
    if (m_longFrames >= std::min(shortFrames, longCap)) reading = &longTerm;
    // Scatter of the short average's signal power: the signal beating with the noise under
    // it, and the noise in the window with itself, over the symbols it spans; and the
    // signal's own power, which moves a little with the text.
    const double rho = std::max(longTerm.signal, 0.0) / longTerm.noiseBaud;
    const double spanSeconds = std::min(tau, m_longFrames / m_framesPerSecond);
    const double spanned = kShortIndependence * spanSeconds * baud;
    const double scatter = longTerm.noiseBaud * std::sqrt((2.0 * rho + longTerm.windowHz / baud) / spanned) +
                           kSignalWander * std::max(longTerm.signal, 0.0);
    const double z = (recent.signal - longTerm.signal) / scatter;
    m_rise = std::max(0.0, m_rise + z - kAllowance);
    m_fall = std::max(0.0, m_fall - z - kAllowance);
    if (std::abs(z) > kJump || m_rise > kDrift || m_fall > kDrift) {
      m_longFrames = 0.0;  // the next frame fills both
      m_rise = m_fall = 0.0;
      reading = &shortTerm;
    }
  }
  m_db = std::clamp(10.0 * std::log10(std::max(reading->signal, 1e-12) / reading->noiseBaud), -20.0, 60.0);
  return true;
}

}  // namespace dsp
