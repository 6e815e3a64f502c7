// Where a PSK signal the squelch has just opened on began, from the record of its last symbols.
#pragma once

#include <cstdint>

#include "dsp/rx/symbol_history.h"

namespace dsp {

/// The first symbol of a signal, and whether it began with a preamble.
struct SignalStart {
  /// Out of silence or weak noise the start shows in the power: after the last kQuietRun symbols
  /// in a row this far below the signal's level.
  static constexpr float kQuietRatio = 0.05f;
  static constexpr unsigned kQuietRun = 3;

  std::uint64_t symbol = 0;
  bool preamble = false;  ///< a run of reversals of a signal's quality began it

  /// Looks back over the symbols `now` + 1 - `span` to `now` of `h` (span <= now). The signal
  /// began at its preamble, where they hold one; otherwise no further back than `lookback`
  /// symbols, and, for an uncoded mode, after the last stretch of symbols whose mean quality was
  /// noise-like. Either way not before the last kQuietRun symbols in a row far below `level` (the
  /// short average of the symbols' power: silence before the signal).
  static SignalStart find(const SymbolHistory& h, std::uint64_t now, std::uint64_t span, std::uint64_t lookback,
                          bool coded, float level);
  /// A preamble further back than find() looks, for a squelch that opened late on a weak signal:
  /// the latest run of reversals of a signal's quality in the symbols `now` + 1 - `span` to `now`,
  /// when it rose out of the noise before it (stronger) and every stretch of the symbols from it
  /// to `now` is of a signal's mean quality too (noise makes a preamble-like run now and then,
  /// but not seconds of a signal after it), with no silence after it (as find(), against `level`).
  /// `preamble` false: none.
  static SignalStart findEarlierPreamble(const SymbolHistory& h, std::uint64_t now, std::uint64_t span, float level);
};

}  // namespace dsp
