// BPSK's demodulator: matched filter, symbol timing and decision-feedback differential detection.
#pragma once

#include <array>

#include "dsp/demodulator.h"
#include "dsp/fir_filter.h"
#include "dsp/psk_detector.h"
#include "dsp/symbol_sync.h"
#include "dsp/varicode_soft.h"

namespace dsp {

struct RxPlan;

/// PSK31's receiver from the band-passed baseband to bits: the matched filter (the PSK31 pulse),
/// square-law symbol timing, and the differential detector, one bit per symbol; the bits settled
/// by Varicode's rules (SoftVaricodeDecoder), each symbol given out with its bit about 0.3 s
/// after it came in (9 symbols at 31.25 Bd; 2 to 12).
class BpskDemodulator : public Demodulator {
 public:
  explicit BpskDemodulator(const RxPlan& plan);

  void reset() override;
  bool step(std::complex<float> x, DemodSymbol* s) override;
  int order() const override { return 2; }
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
  FirFilter m_matched;
  SymbolSync m_sync;
  PskDetector m_detector;
  float m_beta;
  std::vector<float> m_powers;  // |z|² of the last symbols, newest first, to the equaliser's middle
  // The bits as the text's rules read them (see step()), m_lateSymbols after their own (up to
  // kLate): the text waits about 0.3 s more for them, the symbols here.
  static constexpr int kLate = 12;
  int m_lateSymbols;
  SoftVaricodeDecoder m_soft;
  float m_noiseShare = 1.0f;
  struct Late {
    DemodSymbol symbol;
    double timing = 0.0, unwrapped = 0.0;
  };
  std::array<Late, kLate + 1> m_late{};
  std::size_t m_latePos = 0;
  double m_timing = 0.0, m_unwrapped = 0.0;
};

}  // namespace dsp
