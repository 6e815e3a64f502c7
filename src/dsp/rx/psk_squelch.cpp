// The PSK squelch and its fade rules.
#include "dsp/rx/psk_squelch.h"

#include <algorithm>

namespace dsp {
namespace {
// The quality averages, and where they open and close.
constexpr float kFastAlpha = 1.0f / 12.0f;
constexpr float kSlowAlpha = 1.0f / 48.0f;
constexpr float kFastOpen = 0.62f, kSlowOpen = 0.34f;
constexpr float kFastClose = 0.25f, kSlowClose = 0.22f;

// Level of the signal while the squelch is open (for the end of a transmission and the look-back).
constexpr float kPowerAlpha = 1.0f / 6.0f;
constexpr float kOpenPowerAlpha = 1.0f / 32.0f;
// More steady carrier in a row than any text holds (the longest run of ones in a Varicode word
// is 11): a postamble, whatever its length in the sender's program.
constexpr int kPostambleBits = 12;

// A coded mode's character made of symbols this far below the signal's level is what its decoder
// made of the noise after the signal (it decides some symbols late, and the squelch closes later).
constexpr float kFaintRatio = 0.3f;
// BPSK through fades, on a signal decoded for kFadeAfterSymbols with noise under kCleanShare of
// its power (so not on noise the squelch opened on, nor next to a stronger neighbour):
// - a symbol under the fade floor (kFadeMargin times the noise, at most kFadeMaxRatio of the
//   signal's level) is faded: the AFC stands still on it;
// - while the short average of the power lies under kGoneMargin times the noise, the signal is
//   gone: the squelch's averages and the noise estimate stand still, up to kFadeHoldSymbols in
//   a row; past that (a transmitter cut off with no postamble) the squelch closes;
// - a character whose symbols the demodulator was on average less sure of than kSureMin
//   (DemodSymbol::sureness), or whose mean power lies under the fade floor with a mean quality
//   under kFadeQuality, is what it made of the noise in a fade: it does not print. (A character
//   from a partial fade often decodes right: those print. The second rule alone also held back
//   some of those; it still catches some of what a much stronger neighbour leaves after a
//   signal's end.)
// The noise estimate starts afresh on the signal's own symbols when the squelch opens, as a
// plain mean until it has kNoiseSymbols: the noise before the signal would otherwise
// hold the fade floor near the signal's own level for seconds, and a character in an early
// fade 10 dB down, decoded right, would not print.
// A character ended by silence (its "00" under kCutRatio of the signal's level) is the filters'
// tail after a transmitter stopped short: it does not print either.
constexpr float kFadeMargin = 1.0f;
constexpr float kFadeMaxRatio = 0.25f;
constexpr unsigned kFadeHoldSymbols = 80;
constexpr float kGoneMargin = 2.0f;
constexpr std::uint64_t kFadeAfterSymbols = 48;
constexpr float kCleanShare = 0.3f;
constexpr float kSureMin = 3.0f;  // |log-likelihood ratio|: a symbol about one in twenty wrong
constexpr float kFadeQuality = 0.3f;
constexpr std::uint64_t kNoiseSymbols = 32;  // the noise estimate's averaging [symbols]
// Silence: -60 dB under the signal's level (a transmitter stopped short; a fade keeps the noise in it).
constexpr float kCutRatio = 1e-6f;
}  // namespace

void PskSquelch::reset() {
  m_fastQ = m_slowQ = 0.0f;
  m_fastPower = m_openPower = 0.0f;
  m_onesRun = 0;
  m_fadeRun = 0;
  m_noiseShare = 1.0f;
  m_meanPower = 0.0f;
  m_noiseSymbols = 0;
}

void PskSquelch::restartAverages() {
  m_fastQ = m_slowQ = 0.0f;
  m_fastPower = 0.0f;
}

void PskSquelch::opened() {
  m_openPower = m_fastPower;
  m_onesRun = 0;
  m_postambleSeen = false;
}

void PskSquelch::closed() { m_fastQ = m_slowQ = 0.0f; }

PskSquelch::Taken PskSquelch::take(const DemodSymbol& d, bool open, bool uncoded, std::uint64_t symbolsOpen) {
  Taken t;
  const float power = d.power;
  m_fastPower += kPowerAlpha * (power - m_fastPower);
  t.watched = open && uncoded && symbolsOpen >= kFadeAfterSymbols && m_noiseShare < kCleanShare;
  t.faded = t.watched && power < fadeFloor();
  const bool gone = t.watched && m_fastPower < kGoneMargin * noisePower();
  m_fadeRun = gone ? m_fadeRun + 1 : 0;
  if (!gone) {
    m_fastQ += kFastAlpha * (d.quality - m_fastQ);
    m_slowQ += kSlowAlpha * (d.quality - m_slowQ);
  }
  t.across = 2.0f * d.phasor.imag() * d.phasor.imag();
  if (!gone) {
    if (m_noiseSymbols < kNoiseSymbols) ++m_noiseSymbols;
    const float alpha = 1.0f / static_cast<float>(m_noiseSymbols);
    m_noiseShare += alpha * (t.across - m_noiseShare);
    m_meanPower += alpha * (power - m_meanPower);
  }
  return t;
}

bool PskSquelch::opens() const { return m_fastQ > kFastOpen || m_slowQ > kSlowOpen; }

bool PskSquelch::ends(const DemodSymbol& d) {
  const float power = d.power;
  // The signal's level: followed while it is there, kept through fades and after the end.
  if (power > 0.5f * m_openPower) m_openPower += kOpenPowerAlpha * (power - m_openPower);
  // A run of steady carrier is the postamble: the transmission is ending, and the first
  // symbol that is faint or poor after it closes the squelch.
  if (d.quality > 0.5f) m_onesRun = d.line == LinePattern::Steady ? m_onesRun + 1 : 0;
  if (m_onesRun >= kPostambleBits) m_postambleSeen = true;
  // Power alone does not close it otherwise: on a fading path the signal drops 10 dB for a
  // moment every few seconds and comes back, and the text with it.
  const bool ended = (m_postambleSeen && (power < 0.25f * m_openPower || d.quality < 0.0f || m_fastQ < 0.5f)) ||
                     m_fadeRun > kFadeHoldSymbols;
  return (m_fastQ < kFastClose && m_slowQ < kSlowClose) || ended;
}

float PskSquelch::fadeFloor() const { return std::min(kFadeMaxRatio * m_openPower, kFadeMargin * noisePower()); }

float PskSquelch::silence() const { return kCutRatio * m_openPower; }

void PskSquelch::restartNoise(const SymbolHistory& h, std::uint64_t signalStart, std::uint64_t newest) {
  const std::uint64_t first = SymbolHistory::oldest(std::max<std::uint64_t>(signalStart, 1), newest);
  if (first > newest) return;
  double across = 0.0, power = 0.0;
  for (std::uint64_t k = first; k <= newest; ++k) {
    across += h.across(k);
    power += h.power(k);
  }
  const std::uint64_t n = newest - first + 1;
  m_noiseShare = static_cast<float>(across / static_cast<double>(n));
  m_meanPower = static_cast<float>(power / static_cast<double>(n));
  m_noiseSymbols = std::min(n, kNoiseSymbols);
}

bool PskSquelch::endedBySilence(const SymbolHistory& h, std::uint64_t last) const {
  if (last < 1) return false;
  const float silent = silence();
  return h.power(last) < silent && h.power(last - 1) < silent;
}

bool PskSquelch::silentWithin(const SymbolHistory& h, std::uint64_t first, std::uint64_t last) const {
  const float silent = silence();
  for (std::uint64_t k = SymbolHistory::oldest(first, last); k < last; ++k)
    if (h.power(k) < silent) return true;
  return false;
}

bool PskSquelch::unsure(const SymbolHistory& h, std::uint64_t first, std::uint64_t last) const {
  first = SymbolHistory::oldest(first, last);
  float sum = 0.0f;
  for (std::uint64_t k = first; k <= last; ++k) {
    const float u = h.sureness(k);
    if (u < 0.0f) return false;
    sum += u;
  }
  return sum < kSureMin * static_cast<float>(last - first + 1);
}

bool PskSquelch::noiseLike(const SymbolHistory& h, std::uint64_t first, std::uint64_t last) const {
  first = SymbolHistory::oldest(first, last);
  float sum = 0.0f, quality = 0.0f;
  for (std::uint64_t k = first; k <= last; ++k) {
    sum += h.power(k);
    quality += h.quality(k);
  }
  const float n = static_cast<float>(last - first + 1);
  return sum < fadeFloor() * n && quality < kFadeQuality * n;
}

bool PskSquelch::faint(const SymbolHistory& h, std::uint64_t first, std::uint64_t last) const {
  if (!(m_openPower > 0.0f) || last < first) return false;
  first = SymbolHistory::oldest(first, last);
  float sum = 0.0f;
  for (std::uint64_t k = first; k <= last; ++k) sum += h.power(k);
  return sum < kFaintRatio * m_openPower * static_cast<float>(last - first + 1);
}

bool PskSquelch::vanishedAfter(const SymbolHistory& h, std::uint64_t k, std::uint64_t holdSymbols,
                               std::uint64_t newest) const {
  for (std::uint64_t j = k + 1; j <= k + holdSymbols && j <= newest; ++j)
    if (!(h.power(j) < kCutRatio * m_openPower)) return false;
  return true;
}

}  // namespace dsp
