// BPSK's demodulator: matched filter, symbol timing and decision-feedback differential detection.
#pragma once

#include <array>

#include "dsp/demodulator.h"
#include "dsp/blocks/fir_filter.h"
#include "dsp/psk/psk_detector.h"
#include "dsp/blocks/symbol_sync.h"
#include "dsp/psk/varicode_soft.h"

namespace dsp {

struct RxPlan;

/// PSK31's receiver from the band-passed baseband to bits: the matched filter (the PSK31 pulse),
/// square-law symbol timing, and the differential detector, one bit per symbol; then each
/// symbol weighed against the carrier as its neighbours on both sides show it, and the bits
/// settled by Varicode's rules from those weights (SoftVaricodeDecoder), each symbol given out
/// with its bit 17 symbols after it came in at 31.25 Bd and faster (5 of look-ahead and 12 of
/// decoding: 0.54 s at 31.25 Bd); slower, the decoding takes 0.4 s.
class BpskDemodulator : public Demodulator {
 public:
  explicit BpskDemodulator(const RxPlan& plan);

  void reset() override;
  /// Its soft decoding starts at once where the noise share allows it (see kSoftNoiseOn), and
  /// that share, where lower, decides it until the demodulator's own has settled.
  void restart(float noiseShare) override;
  bool step(std::complex<float> x, DemodSymbol* s) override;
  int order() const override { return 2; }
  bool lineSearch() const override { return true; }
  bool lineOnText() const override { return true; }
  void setEqualiser(const std::vector<float>& taps) override;
  double rotation() const override { return m_detector.rotation(); }
  void shiftRotation(double rad) override { m_detector.shiftRotation(rad); }
  void setRotation(double rad) override { m_detector.setRotation(rad); }
  std::complex<float> referencePhasor() const override { return m_detector.referencePhasor(); }
  /// The symbol timing as it was at the symbol last given out (they come out some symbols late).
  double timing() const override { return m_timing; }
  double unwrappedTiming() const override { return m_unwrapped; }
  double samplesPerSymbol() const override { return m_sync.samplesPerSymbol(); }

 private:
  // The carrier's phasor at a symbol, from its neighbours on both sides with their decided
  // phase taken off (see step()): windows of these half widths, the one that has predicted best
  // lately chosen. (Up to 8 either side gained a little near the decoding limit, at -13 dB in
  // 2500 Hz 0.2 % less CER, but the last character of an over came out 0.1 s later.)
  static constexpr int kHalfWidths[] = {1, 2, 3, 5};
  static constexpr int kWindows = sizeof kHalfWidths / sizeof kHalfWidths[0];
  static constexpr int kAhead = kHalfWidths[kWindows - 1];  // symbols the reference looks ahead
  static constexpr int kSpan = 2 * kAhead + 1;
  // The bits as the text's rules read them, m_lateSymbols after their own symbol: kLate, or
  // as many as come in 0.4 s. A character is about 9 symbols long: its rules have settled a
  // doubtful symbol once the words on both sides of it have come (with 6, 5 to 8 % more
  // characters were lost on fading paths). At the slowest speeds a signal's postamble would
  // end before the last character's symbols came out.
  static constexpr int kLate = 12;
  struct Late {
    DemodSymbol symbol;
    double timing = 0.0, unwrapped = 0.0;
  };
  struct Around {
    std::complex<float> z;        // the equalised symbol, the carrier's tracked turning taken off
    std::complex<float> matched;  // ...and as the matched filter gave it, with its neighbours' share
    std::complex<float> carrier;  // ...and its decided phase: the carrier's phasor, if decided right
    Late late;
  };
  // What the text's rules get of a symbol: its phase's log-likelihood ratio, the cost of the
  // carrier turning over before it, and whether the carrier is in a fade.
  struct Weight {
    float llr = 0.0f, slip = 0.0f;
    bool fading = false;
  };
  Weight weigh(const Around& centre);

  FirFilter m_matched;
  SymbolSync m_sync;
  PskDetector m_detector;
  float m_beta;
  std::vector<float> m_powers;                     // |z|² of the last symbols, newest first, to the equaliser's middle
  std::vector<std::complex<float>> m_matchedHist;  // ...and z itself
  // The share of its neighbours one and two symbols away in a matched-filter symbol (the pulse
  // the equaliser undoes, see setEqualiser()).
  std::array<float, 2> m_isi{};
  void setIsi(const std::vector<float>& equaliser);
  int m_lateSymbols;
  SoftVaricodeDecoder m_soft;
  bool m_softOn = false;  // the soft decoding's bits are given out (see kSoftNoiseOn)
  float m_noiseShare = 1.0f;
  float m_toldShare = -1.0f;    // the noise share restart() was told (-1: none)
  float m_noise = 0.0f;         // noise power on the symbols
  float m_carrierPower = 0.0f;  // the carrier's mean power
  std::array<float, kWindows> m_windowError{};
  int m_window = kWindows - 1;
  int m_sign = 1;         // the phase decided for the newest symbol: +1 the first's, -1 the opposite
  double m_turned = 0.0;  // the carrier's tracked turning since the first symbol [rad]
  std::array<Around, kSpan> m_around{};
  std::size_t m_aroundPos = 0;  // the oldest
  static constexpr unsigned kCounted = 4096 + kAhead;
  unsigned m_count = 0;  // symbols since reset, to kCounted
  std::array<Late, kLate + 1> m_late{};
  std::size_t m_latePos = 0;
  double m_timing = 0.0, m_unwrapped = 0.0;
};

}  // namespace dsp
