// QPSK31's bit-to-symbol mapping: the K = 5 convolutional encoder and the phase table.
#pragma once

#include "dsp/modulator.h"
#include "dsp/qpsk_code.h"

namespace dsp {

/// Each data bit enters the encoder's register; the register's code symbol picks the phase
/// step. Zeros give 180° (idle and preamble are reversals, as in BPSK), ones 0° (steady carrier).
class QpskModulator : public Modulator {
 public:
  void reset() override { m_reg = 0; }
  std::complex<float> step(int bit) override {
    m_reg = ((m_reg << 1) | (bit ? 1u : 0u)) & qpsk::kRegisterMask;
    return qpsk::phaseStep(qpsk::codeSymbol(m_reg));
  }
  /// As many zeros as the preamble has reversals (32 at 31.25 Bd, about a second at any speed):
  /// more than any receiver's decision delay we know of, ours included.
  int flushBits(double baud) const override;
  unsigned reg() const { return m_reg; }

 private:
  unsigned m_reg = 0;
};

}  // namespace dsp
