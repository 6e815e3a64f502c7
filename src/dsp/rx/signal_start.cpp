// Where a PSK signal began: its preamble, the end of the noise before it, or the silence before it.
#include "dsp/rx/signal_start.h"

#include <algorithm>

namespace dsp {
namespace {
// The noise before a signal: a window of kQualityWindow symbols with a mean quality under
// kNoiseQuality. A preamble: a run of kPreambleRun reversals. kStartMargin symbols more for what
// the first symbols of a signal make with the noise ahead of them.
constexpr std::uint64_t kQualityWindow = 8;
constexpr float kNoiseQuality = 0.15f;
constexpr unsigned kPreambleRun = 8;
constexpr float kPreambleQuality = 0.2f;  // a preamble's mean quality, at least
constexpr std::uint64_t kStartMargin = 4;
// A preamble further back: kDenseReversals reversals within kDenseWindow symbols; and what follows
// it, in windows of about kFollowWindow symbols, each of a mean quality of at least kFollowQuality
// (a signal's near the decoding limit is 0.3 to 0.6 over such a window; noise's is 0, and over 32
// symbols rarely reaches 0.15, let alone in every window of a second or more). A signal's start
// rises out of the noise before it: kPowerStep times its power, at least (at -13 dB in 2500 Hz,
// 2 times rejected some overs' preambles; noise made one at 62.5 Bd, 11 characters in 10 hours).
constexpr std::uint64_t kDenseWindow = 16;
constexpr unsigned kDenseReversals = 13;
constexpr std::uint64_t kFollowWindow = 32;
constexpr float kFollowQuality = 0.15f;
constexpr float kPowerStep = 1.3f;
}  // namespace

constexpr float SignalStart::kQuietRatio;
constexpr unsigned SignalStart::kQuietRun;

SignalStart SignalStart::find(const SymbolHistory& history, std::uint64_t now, std::uint64_t span,
                              std::uint64_t lookback, bool coded, float level) {
  const std::uint64_t oldest = now + 1 - span;
  std::uint64_t start = oldest;
  // A transmission starts with a run of reversals (the preamble): what the detector made of
  // the noise and the first symbols before it is not text. The latest run long enough to be a
  // preamble, and of a signal's quality (noise makes such runs now and then, at noise's
  // quality), is the start.
  bool preamble = false;
  unsigned run = 0;
  for (std::uint64_t k = now + 1; k-- > oldest;) {
    if (!history.reversal(k)) {
      run = 0;
      continue;
    }
    if (++run < kPreambleRun) continue;
    std::uint64_t b = k;
    while (b > oldest && history.reversal(b - 1)) --b;
    std::uint64_t e = b;
    float quality = 0.0f;
    while (e <= now && history.reversal(e)) quality += history.quality(e++);
    start = b;
    preamble = quality >= kPreambleQuality * static_cast<float>(e - b);
    break;
  }
  // Without one, no further back than the characters that made the squelch open: before
  // them, what a coded mode's decoder made of the noise as it settled.
  if (!preamble) start = std::max(start, now + 1 - std::min<std::uint64_t>(lookback, now));
  // A coded mode's quality is too rough symbol by symbol for this; its decoder's own settling
  // and the power rule below find the start. Near the decoding limit a signal's own symbols
  // make a noise-like window now and then: after a preamble of a signal's quality this rule
  // has no say.
  float sum = 0.0f;
  for (std::uint64_t k = now + 1; !coded && !preamble && k-- > oldest;) {
    sum += history.quality(k);
    if (k + kQualityWindow <= now + 1) {
      if (k + kQualityWindow < now + 1) sum -= history.quality(k + kQualityWindow);
      if (sum < kNoiseQuality * kQualityWindow) {
        // The window straddles the start, and the first symbols of a signal (a preamble's)
        // make a word with the noise before them: keep a margin.
        start = std::max(start, k + kQualityWindow + kStartMargin);
        break;
      }
    }
  }
  // Out of silence or weak noise the start shows in the power too: after the last kQuietRun
  // symbols in a row far below the signal's level (fewer: near the decoding limit the noise
  // takes a signal's symbols that low now and then; two in a row cost one QPSK31 over in 30 at
  // -13 dB its first two words, in the middle of which it put the start).
  for (std::uint64_t k = now + 1; k-- > oldest + kQuietRun - 1;) {
    unsigned quiet = 0;
    while (quiet < kQuietRun && history.power(k - quiet) < kQuietRatio * level) ++quiet;
    if (quiet == kQuietRun) {
      start = std::max(start, k + 1 + kStartMargin);
      break;
    }
  }
  return {start, preamble};
}

SignalStart SignalStart::findEarlierPreamble(const SymbolHistory& history, std::uint64_t now, std::uint64_t span,
                                             float level) {
  if (span < kDenseWindow) return {};
  const std::uint64_t oldest = now + 1 - span;
  // The latest window of kDenseWindow symbols nearly all reversals (near the decoding limit the
  // noise breaks a preamble's run here and there, and the demodulator's first symbols after a
  // reset are of a poor quality; the symbols after it tell it from the noise's runs).
  unsigned count = 0;
  std::uint64_t end = 0;  // one past the window's newest symbol
  for (std::uint64_t k = now + 1; k-- > oldest;) {
    count += history.reversal(k) ? 1u : 0u;
    if (k + kDenseWindow <= now) count -= history.reversal(k + kDenseWindow) ? 1u : 0u;
    if (k + kDenseWindow <= now + 1 && count >= kDenseReversals) {
      end = k + kDenseWindow;
      break;
    }
  }
  if (end == 0) return {};
  // Its first symbol: the first reversal of the earliest such window in a row.
  std::uint64_t b = end - kDenseWindow;
  for (; b > oldest; --b) {
    count -= history.reversal(b + kDenseWindow - 1) ? 1u : 0u;
    count += history.reversal(b - 1) ? 1u : 0u;
    if (count < kDenseReversals) {
      count += history.reversal(b + kDenseWindow - 1) ? 1u : 0u;
      count -= history.reversal(b - 1) ? 1u : 0u;
      break;
    }
  }
  while (!history.reversal(b)) ++b;
  // A signal's preamble rises out of the noise before it: the dense window's power at least
  // kPowerStep times that of the symbols before the preamble (as far back as the span reaches, at
  // least kDenseWindow / 2 of them).
  const std::uint64_t beforeCount = std::min<std::uint64_t>(kDenseWindow, b - oldest);
  if (beforeCount < kDenseWindow / 2) return {};
  float before = 0.0f, within = 0.0f;
  for (std::uint64_t k = b - beforeCount; k < b; ++k) before += history.power(k);
  for (std::uint64_t k = end - kDenseWindow; k < end; ++k) within += history.power(k);
  if (within / static_cast<float>(kDenseWindow) < kPowerStep * before / static_cast<float>(beforeCount)) return {};
  std::uint64_t e = end;
  while (e > b && !history.reversal(e - 1)) --e;
  // Not one that silence followed (kQuietRun symbols in a row far below `level`): that was the
  // transmission before (a transmitter stopped short, then another over out of the silence).
  unsigned quiet = 0;
  for (std::uint64_t k = b; k <= now; ++k) {
    quiet = history.power(k) < kQuietRatio * level ? quiet + 1 : 0;
    if (quiet >= kQuietRun) return {};
  }
  // What follows it, window by window (about kFollowWindow symbols each), is of a signal's quality.
  const std::uint64_t after = now + 1 - e;
  const std::uint64_t windows = std::max<std::uint64_t>(1, after / kFollowWindow);
  for (std::uint64_t i = 0; i < windows && after > 0; ++i) {
    const std::uint64_t first = e + i * after / windows, last = e + (i + 1) * after / windows;
    float sum = 0.0f;
    for (std::uint64_t j = first; j < last; ++j) sum += history.quality(j);
    if (sum < kFollowQuality * static_cast<float>(last - first)) return {};
  }
  return {b, true};
}

}  // namespace dsp
