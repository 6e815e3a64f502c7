// The PSK squelch and its fade rules: when a signal opens and ends, and what in it is the noise of a fade.
#pragma once

#include <cstdint>

#include "dsp/demodulator.h"
#include "dsp/rx/symbol_history.h"

namespace dsp {

/// Opens on the mean quality of the symbols (DemodSymbol::quality, 0 on noise, 1 clean): a fast
/// average opens on a good signal within its preamble, a slow one on a weak signal; both must
/// fall to close it, or the signal ends (a postamble and then a faint or poor symbol, or the
/// signal gone for longer than a fade).
///
/// Follows the signal's level and, for an uncoded mode (BPSK), the noise on it, for the fade
/// rules: a faded symbol holds the AFC still; while the signal is gone the averages stand still;
/// a character made of the noise in a fade, or ended or cut by silence (a transmitter stopped
/// short), does not print. The receiver keeps the open state; this keeps the figures and rules.
class PskSquelch {
 public:
  /// What one symbol was, as the fade rules see it.
  struct Taken {
    bool watched = false;  ///< the fade rules are on (see take())
    bool faded = false;    ///< under the fade floor: the AFC stands still on it
    float across = 0.0f;   ///< share of its power across the decided phase (for the history)
  };

  /// A new signal or none: every average and estimate from the start.
  void reset();
  /// A replay starts: the quality averages and the short power average from the start.
  void restartAverages();
  /// The squelch has opened: the signal's level is the short power average's.
  void opened();
  /// The squelch has closed: the averages still remember the signal that went; they start afresh.
  void closed();

  /// Takes one symbol into the averages. `open`: the squelch is; `uncoded`: the mode's bits come
  /// out with their own symbols (the fade rules are for such a mode); `symbolsOpen`: symbols since
  /// it opened (the fade rules wait for some).
  Taken take(const DemodSymbol& d, bool open, bool uncoded, std::uint64_t symbolsOpen);
  /// Closed: the averages call for opening.
  bool opens() const;
  /// Open: one more symbol of the signal (after take()). @return true when the signal has ended
  bool ends(const DemodSymbol& d);

  /// The short average of the symbols' power [linear].
  float fastPower() const { return m_fastPower; }
  /// The signal's level while it is decoded, kept through fades and after its end [linear].
  float openPower() const { return m_openPower; }
  /// Power under which a symbol is in a fade: the noise in a symbol, at most a quarter of the signal's level.
  float fadeFloor() const;
  /// The noise in a symbol [linear]: what lies across the decided phase over the symbols' mean power.
  float noisePower() const { return m_noiseShare * m_meanPower; }
  /// The noise share (noise over the symbols' mean power): under 0.3 on a clean signal.
  float noiseShare() const { return m_noiseShare; }

  /// The noise estimate, started afresh on the symbols `signalStart` to `newest` of the signal the
  /// squelch has just opened on (as far back as `h` holds them).
  void restartNoise(const SymbolHistory& h, std::uint64_t signalStart, std::uint64_t newest);

  // The fade rules on the symbols `first` to `last` of a character (as far back as `h` holds
  // them): true where the character is not text.
  /// Its "00" (the last two symbols) lies under the silence level (a fade keeps the noise in it).
  bool endedBySilence(const SymbolHistory& h, std::uint64_t last) const;
  /// A symbol before its last lies under the silence level: a transmitter cut off in the middle of it.
  bool silentWithin(const SymbolHistory& h, std::uint64_t first, std::uint64_t last) const;
  /// The demodulator was on average unsure of its symbols (DemodSymbol::sureness); false where it
  /// does not say.
  bool unsure(const SymbolHistory& h, std::uint64_t first, std::uint64_t last) const;
  /// Its mean power lies under the fade floor and its mean quality is like noise's.
  bool noiseLike(const SymbolHistory& h, std::uint64_t first, std::uint64_t last) const;
  /// A coded mode's: its mean power lies far below the signal's level (its decoder made it of the
  /// noise after the signal).
  bool faint(const SymbolHistory& h, std::uint64_t first, std::uint64_t last) const;
  /// Every symbol after `k` up to `holdSymbols` later and `newest` lies under the silence level:
  /// the signal vanished right after it.
  bool vanishedAfter(const SymbolHistory& h, std::uint64_t k, std::uint64_t holdSymbols, std::uint64_t newest) const;
  /// The level under which a symbol is silence: -60 dB under the signal's.
  float silence() const;

 private:
  float m_fastQ = 0.0f, m_slowQ = 0.0f;
  float m_fastPower = 0.0f, m_openPower = 0.0f;
  int m_onesRun = 0;  // clean "no change" symbols in a row: the postamble
  bool m_postambleSeen = false;
  unsigned m_fadeRun = 0;     // symbols in a row with the signal gone
  float m_noiseShare = 1.0f;  // noise over the mean symbol power
  float m_meanPower = 0.0f;
  std::uint64_t m_noiseSymbols = 0;  // in the noise estimate since it started, up to its averaging
};

}  // namespace dsp
