// QPSK31's demodulator: matched filter, symbol timing, differential detection and Viterbi decoding.
#pragma once

#include <cstdint>

#include "dsp/demodulator.h"
#include "dsp/blocks/fir_filter.h"
#include "dsp/psk/psk_detector.h"
#include "dsp/blocks/symbol_sync.h"
#include "dsp/psk/viterbi.h"

namespace dsp {

struct RxPlan;

/// QPSK31's receiver from the band-passed baseband to data bits. The front end is BPSK's
/// (matched filter, square-law timing, the detector's equaliser and frequency tracking) with four
/// phases. The carrier phase comes from the symbols raised to the fourth power (no decisions, so
/// no errors to feed back), good but for a quarter turn; the symbols against it, as soft values,
/// feed the Viterbi decoder, which resolves the quarter turn itself.
///
/// Sideband. A signal received on the other sideband has its ±90° steps swapped, and every
/// QPSK31 decoder makes garbage of it. This one runs a second decoder on the mirrored steps and
/// keeps whichever path metric grows faster: the code fits the right sideband and not the
/// other. Reversals and steady carrier look the same either way, so idle changes nothing; a
/// line or two of text decides (the choice needs kSwitchMargin per symbol, averaged).
///
/// Frequency. The fourth power pulls in within ±baud/8 and cannot tell offsets baud/4 apart; a
/// third decoder, on the symbols turned back a quarter turn more each symbol, tells a quarter
/// turn a symbol off (baud/4) from on frequency, and the receiver's look at the spectrum the
/// half turns (baud/2, which only inverts the bits). The squelch's quality is the code's fit.
class QpskDemodulator : public Demodulator {
 public:
  /// Decision delay of the Viterbi decoder [symbols]: five constraint lengths. Measured
  /// (bench/dsp, `qpsk`), 8 to 48 symbols decode alike within the scatter of 2000 characters at
  /// -11 to -13 dB; 24 keeps the text's lag short (0.8 s at 31.25 Bd) with room to spare.
  static constexpr int kDefaultDelay = 24;

  explicit QpskDemodulator(const RxPlan& plan, int delay = kDefaultDelay);

  void reset() override;
  bool step(std::complex<float> x, DemodSymbol* s) override;
  int order() const override { return 4; }
  bool lineSearch() const override { return true; }
  bool humpSearch() const override { return true; }
  void setEqualiser(const std::vector<float>& taps) override;
  double rotation() const override { return m_freq - m_pendingRad; }
  void shiftRotation(double rad) override;
  void setRotation(double rad) override {
    m_freq = rad + m_pendingRad;
    m_pullUnsure = 0.0;
  }
  std::complex<float> referencePhasor() const override { return m_detector.referencePhasor(); }
  double timing() const override { return m_sync.timing(); }
  double unwrappedTiming() const override { return m_sync.unwrappedTiming(); }
  double samplesPerSymbol() const override { return m_sync.samplesPerSymbol(); }
  /// It takes some seconds to pull in from far off at the decoding limit (bench/dsp).
  double lookBackSymbols() const override { return kLookBackSymbols; }
  static constexpr double kLookBackSymbols = 320.0;

  /// True while the signal is taken as sent on the other sideband.
  bool mirrored() const { return m_mirrored; }

  /// The branch metrics of one symbol `c` against the carrier (|c| ~ 1): its correlation with
  /// each of the four carrier phases j^a, on the upper sideband or, `mirrored`, the lower.
  static void branchMetrics(std::complex<float> c, bool mirrored, float out[4]);

 private:
  static constexpr std::size_t kPullSymbols = 64;
  static constexpr std::size_t kMaxPending = 16;
  /// `w`: the symbol as the detector scales it; `rawPower`: its power ahead of that scaling.
  void pullIn(std::complex<float> w, float rawPower);

  FirFilter m_matched;
  SymbolSync m_sync;
  PskDetector m_detector;
  float m_beta;
  Viterbi m_upper, m_lower;
  Viterbi m_odd;                 // on the symbols turned back a quarter turn more each symbol
  float m_oddPreference = 0.0f;  // mean of (its gain - the gain of the decoder in use) per symbol
  unsigned m_oddTurn = 0;
  double m_freq = 0.0;  // the carrier's rotation [rad per symbol]
  // Moves of the receiver's oscillator reach this far behind it only after its filters' delay:
  // until then they wait here, so that the rotation taken off and the signal's agree.
  struct Pending {
    std::uint64_t due;  // input sample at which the move arrives
    double rad;
  };
  Pending m_pending[kMaxPending];
  std::size_t m_pendingCount = 0;
  double m_pendingRad = 0.0;              // their sum
  std::uint64_t m_samples = 0;            // input samples since the reset
  unsigned m_delaySamples = 0;            // the filters' delay [channel samples]
  double m_carrierRad = 0.0;              // and its phase [rad]
  std::complex<float> m_mix{1.0f, 0.0f};  // takes the tracked rotation off the input
  unsigned m_mixCount = 0;
  float m_preference = 0.0f;  // mean of (upper gain - lower gain) per symbol
  bool m_mirrored = false;
  unsigned m_symbols = 0;
  float m_fitPower = 0.0f;  // mean power of the detector's symbols
  unsigned m_fitCount = 0;
  float m_fitMean = 0.0f;  // the quality, averaged over about 64 symbols  // since the reset, up to the decoder's first
                           // decision worth having
  std::complex<float> m_pullRing[kPullSymbols];  // the last symbols to the fourth power
  std::size_t m_pullPos = 0, m_pullFill = 0, m_pullSince = 0;
  double m_pullLast = 1e9;  // the last estimate [rad per symbol]
  // Pulls made on no signal the code fitted, and the mean power of the symbols they were made
  // on; the power of the last few symbols, to see a signal begin after them.
  double m_pullUnsure = 0.0;
  float m_pullPower[kPullSymbols] = {};
  float m_pulledOnPower = 0.0f;
  float m_recentPower = 0.0f;
};

}  // namespace dsp
