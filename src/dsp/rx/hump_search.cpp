// The hump search: the centre of the strongest PSK-shaped hump in the spectrum, held over three frames.
#include "dsp/rx/hump_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace dsp {
namespace {
constexpr double kHumpStrength = 2.0;       // the hump's mean over the noise floor
constexpr int kHumpSteps = 4;               // ...looked for at quarter-bin steps
constexpr unsigned kHumpSettleFrames = 32;  // ...once the average holds 2 s of frames
constexpr double kHumpTurnShare = 0.75;     // ...and more than this many multiples of baud/order off
constexpr double kHumpPlaceShare = 0.5;     // ...or, the first time, this many
// A signal that has just begun (out of the noise) stands out of the average well before it fills
// it: the average still holds mostly noise, or the preamble's two lines, and the hump's centre
// reads a few hertz off, up to 10 Hz at 31.25 Bd. A hump nearer the demodulator's rotation than
// kHumpYoungReach multiples must have stood out for the average's time constant in a row first:
// acting 0.66 s (20 symbols) after the start put a QPSK31 signal on the carrier 4 to 10 Hz off
// in 3 overs of 60 at -8 dB in 2500 Hz, their first words lost while the receiver found its way
// back. One further off is a signal the demodulator cannot decode where it is: it moves at once
// (waiting for every hump cost QPSK31 overs found 20 Hz off their first words: at -13 dB over
// 24 seeds, CER 0.82 -> 1.20 %).
constexpr double kHumpMatureSymbols = 48.0;
constexpr double kHumpYoungReach = 1.5;

int reachBins(double baud, double binHz) { return static_cast<int>(std::ceil(1.5 * baud / binHz)); }
}  // namespace

void HumpSearch::configure(double baud, double binHz, double framesPerSecond) {
  m_matureFrames = static_cast<unsigned>(std::max(1.0, std::ceil(kHumpMatureSymbols / baud * framesPerSecond)));
  m_weights.reserve(static_cast<std::size_t>(kHumpSteps * (2 * reachBins(baud, binHz) + 1)));
}

void HumpSearch::reset() {
  m_lastOffset = m_lastOffset2 = 1e9;
  m_frames = 0;
  m_strongRun = 0;
  m_placed = false;
}

bool HumpSearch::step(const std::vector<float>& power, double bin, double noiseFloorBin, double carrierHz,
                      double rangeHz, double baud, int order, double rotationRad, double* newRotationRad) {
  // The spectrum's average must hold more than its first frames: noise alone makes humps that
  // stand out of a few frames and stay put while the average is young.
  if (m_frames < kHumpSettleFrames) {
    ++m_frames;
    return false;
  }
  const int last = static_cast<int>(power.size()) - 1;
  double bestOff = 0.0, bestRatio = 0.0;
  // Centres a quarter bin apart; the template's weights for each quarter are made once.
  const double step = bin / kHumpSteps;
  const int reach = reachBins(baud, bin);
  if (m_weights.empty() || m_weightsBaud != baud) {
    m_weightsBaud = baud;
    m_weights.assign(static_cast<std::size_t>(kHumpSteps * (2 * reach + 1)), 0.0f);
    for (int q = 0; q < kHumpSteps; ++q)
      for (int j = -reach; j <= reach; ++j) {
        const double x = j * bin - q * step;  // bin minus centre
        const double w = std::abs(x) < 1.5 * baud ? std::pow(std::cos(M_PI * x / (3.0 * baud)), 2.0) : 0.0;
        m_weights[static_cast<std::size_t>(q * (2 * reach + 1) + j + reach)] = static_cast<float>(w);
      }
  }
  const long first = std::lround(std::floor((carrierHz - rangeHz) / step));
  const long end = std::lround(std::ceil((carrierHz + rangeHz) / step));
  for (long s = first; s <= end; ++s) {
    const long base = s >= 0 ? s / kHumpSteps : -((-s + kHumpSteps - 1) / kHumpSteps);
    const int q = static_cast<int>(s - base * kHumpSteps);
    const float* w = &m_weights[static_cast<std::size_t>(q * (2 * reach + 1))];
    double sum = 0.0, weights = 0.0;
    for (int j = -reach; j <= reach; ++j) {
      const long k = base + j;
      if (k < 0 || k > last) continue;
      sum += w[j + reach] * power[static_cast<std::size_t>(k)];
      weights += w[j + reach];
    }
    const double off = s * step - carrierHz;
    const double ratio = weights > 0.0 ? sum / (weights * noiseFloorBin) : 0.0;
    if (ratio > bestRatio) {
      bestRatio = ratio;
      bestOff = off;
    }
  }
  const double alias = baud / order;
  const bool strong = bestRatio > kHumpStrength;
  m_strongRun = strong ? m_strongRun + 1 : 0;
  const bool held =
      strong && std::abs(bestOff - m_lastOffset) <= 0.25 * alias && std::abs(bestOff - m_lastOffset2) <= 0.25 * alias;
  m_lastOffset2 = m_lastOffset;
  m_lastOffset = strong ? bestOff : 1e9;
  if (!held) return false;
  const double rotationHz = rotationRad * baud / (2.0 * M_PI);
  // A young hump near the demodulator (which may well be decoding the signal already) waits.
  if (m_strongRun < m_matureFrames && std::abs(bestOff - rotationHz) < kHumpYoungReach * alias) return false;
  // The first look since the reset: the demodulator has nothing of its own to go by yet, and
  // pulls in best from close by; put it on the hump's centre.
  if (!m_placed) {
    m_placed = true;
    if (std::abs(bestOff - rotationHz) > kHumpPlaceShare * alias) {
      *newRotationRad = 2.0 * M_PI * bestOff / baud;
      m_lastOffset = m_lastOffset2 = 1e9;
      return true;
    }
  }
  // Less than a multiple and a half off: the demodulator's own pull-in, which finds the
  // offset within one multiple far more closely than the hump, has the rest (turned by one
  // multiple now, it would be as far off on the other side, and back again the next time).
  if (std::abs(bestOff - rotationHz) < kHumpTurnShare * alias) return false;
  const long turns = std::lround((bestOff - rotationHz) / alias);
  if (turns == 0) return false;
  *newRotationRad = rotationRad + 2.0 * M_PI * static_cast<double>(turns) * alias / baud;
  m_lastOffset = m_lastOffset2 = 1e9;
  return true;
}

}  // namespace dsp
