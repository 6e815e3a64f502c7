// The AFC's line acquisition: the line search's estimates weighed, and what they call for.
#include "dsp/rx/line_acquisition.h"

#include <algorithm>
#include <cmath>

namespace dsp {
namespace {
constexpr double kSearchStrength = 7.0;  // line over the mean of the range, held over three estimates
constexpr double kSearchSure = 25.0;     // ...or once
}  // namespace

LineAcquisition::LineAcquisition(std::size_t bins) : m_quickPower(bins, 0.0f) {}

LineAcquisition::~LineAcquisition() = default;

void LineAcquisition::configure(double channelRateHz, double rangeHz, double baud) {
  m_search = std::make_unique<AfcSearch>(channelRateHz, rangeHz, 32.0 / baud);
  m_rangeHz = rangeHz;
  m_baud = baud;
}

void LineAcquisition::reset() {
  m_search->reset();
  m_lastOffset = m_lastOffset2 = 1e9;
}

void LineAcquisition::takeSpectrum(const std::vector<float>& p) {
  const float q = m_quickPrimed ? 0.25f : 1.0f;
  m_quickPrimed = true;
  for (std::size_t i = 0; i < p.size(); ++i) m_quickPower[i] += q * (p[i] - m_quickPower[i]);
}

LineAcquisition::Action LineAcquisition::decide(bool open, bool afcOn, double rotationRad, int order, bool lineOnText,
                                                double carrierHz, double binHz, double noiseFloorBin) {
  const double baud = m_baud;
  const double off = m_search->offsetHz();
  const double strength = m_search->strength();
  const bool strong = strength > kSearchStrength && std::abs(off) <= m_rangeHz;
  const double agree = std::max(1.0, 0.04 * baud);
  // A line must hold its place over three estimates that average at least three frames
  // (noise lines do not), unless it is so strong that it cannot be noise.
  const bool held = strong && m_search->frames() >= 3 && std::abs(off - m_lastOffset) <= agree &&
                    std::abs(off - m_lastOffset2) <= agree;
  // ...and there must be a signal there in the spectrum: squaring also makes lines halfway
  // between two signals (their cross product), where there is nothing to decode.
  const bool sure = (held || (strong && strength > kSearchSure)) && signalAt(off, carrierHz, binHz, noiseFloorBin);
  m_lastOffset2 = m_lastOffset;
  m_lastOffset = strong ? off : 1e9;
  Action a;
  if (!sure) return a;
  a.found = true;
  a.offHz = off;
  const double rotationHz = rotationRad * baud / (2.0 * M_PI);
  // The detector cannot tell offsets baud / order apart (half the symbol rate for BPSK).
  const double alias = baud / order;
  const bool mismatch = std::abs(off - rotationHz) > 0.4 * alias;
  // Open on an alias, or on a line that is not there: the strong line is the signal.
  // (Not for a mode whose text shows no squared line at all: the hump search checks it.)
  const bool falseLock = open && mismatch && lineOnText && m_search->strengthAt(rotationHz) < 3.0;
  if (open && !falseLock) return a;
  const bool onAlias =
      mismatch && std::abs(off) < 0.75 * baud && std::abs(std::remainder(off - rotationHz, alias)) < alias / 4.0;
  if (afcOn && (std::abs(off) > 0.01 * baud || falseLock)) {
    a.kind = Action::MoveCarrier;
  } else if (afcOn) {
    // On the carrier already, the detector's tracking covers what is left; but a detector on an
    // alias of it (the hump search put it there on a young signal) is put right, as with AFC off.
    if (onAlias) a.kind = Action::SetRotation;
  } else if (onAlias) {
    // AFC off: the carrier stays, but a detector on an alias of the signal is put right.
    a.kind = Action::SetRotation;
    a.closeSquelch = falseLock;
  }
  return a;
}

// Is there a signal in the spectrum at `offHz` from the carrier? Its power within ±0.6 baud
// must be at least twice the noise there (3 dB).
bool LineAcquisition::signalAt(double offHz, double carrierHz, double bin, double noiseFloorBin) const {
  if (noiseFloorBin <= 0.0) return true;  // no reading yet
  const double half = std::max(0.6 * m_baud, bin);
  const int last = static_cast<int>(m_quickPower.size()) - 1;
  const int k0 = std::clamp(static_cast<int>(std::lround((carrierHz + offHz - half) / bin)), 0, last);
  const int k1 = std::clamp(static_cast<int>(std::lround((carrierHz + offHz + half) / bin)), 0, last);
  double sum = 0.0;
  for (int k = k0; k <= k1; ++k) sum += m_quickPower[static_cast<std::size_t>(k)];
  return sum > 2.0 * (k1 - k0 + 1) * noiseFloorBin;
}

}  // namespace dsp
