// BPSK's demodulator: matched filter, symbol timing and decision-feedback differential detection.
#pragma once

#include "dsp/demodulator.h"
#include "dsp/fir_filter.h"
#include "dsp/psk_detector.h"
#include "dsp/symbol_sync.h"

namespace dsp {

struct RxPlan;

/// PSK31's receiver from the band-passed baseband to bits: the matched filter (the PSK31 pulse),
/// square-law symbol timing, and the differential detector, one bit per symbol with no delay.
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
  double timing() const override { return m_sync.timing(); }
  double unwrappedTiming() const override { return m_sync.unwrappedTiming(); }
  double samplesPerSymbol() const override { return m_sync.samplesPerSymbol(); }

 private:
  FirFilter m_matched;
  SymbolSync m_sync;
  PskDetector m_detector;
  float m_beta;
  std::vector<float> m_powers;  // |z|² of the last symbols, newest first, to the equaliser's middle
};

}  // namespace dsp
