// BPSK modulator: one bit per symbol to the shaped complex envelope of a PSK31-family signal.
#pragma once

#include <complex>

namespace dsp {

/// Differential BPSK with the PSK31 envelope: bit 0 reverses the phase, bit 1 keeps it; on a
/// reversal the amplitude is cross-faded from the old sign to the new one with a raised cosine
/// over the whole symbol, so it passes through zero in mid-symbol. An amplitude of 0 before the
/// first symbol (or after the last) gives a raised-cosine start (or end) of the same shape.
///
/// The symbol clock is a phase accumulator, so any rate works, also one that does not divide
/// the sample rate.
class PskModulator {
 public:
  /// @param sampleRateHz [Hz]; @param baud [Bd], 0 < baud < sampleRateHz / 4
  PskModulator(double sampleRateHz, double baud);

  /// Takes effect at the next symbol.
  void setBaud(double baud);
  double baud() const { return m_baud; }
  void reset();  ///< envelope 0, no symbol in progress

  /// True when the next step() starts a new symbol: call beginSymbol() first.
  bool needSymbol() const { return m_needSymbol; }
  /// Starts the next symbol. @param target its envelope at the end: +1, -1, or 0 (fade out)
  void beginSymbol(float target);
  /// Starts the next symbol by a bit: 0 reverses, 1 keeps the sign (from 0: starts at +1).
  void beginBit(int bit);
  /// Envelope of the next sample (real, -1 to 1).
  float step();

  /// Fraction of the current symbol already sent, 0 to 1.
  double symbolPosition() const { return m_pos; }
  double samplesPerSymbol() const { return m_sampleRateHz / m_baud; }
  /// Sign the envelope ends the current symbol at (+1, -1, 0).
  float target() const { return m_to; }

 private:
  double m_sampleRateHz;
  double m_baud;
  double m_inc;
  double m_pos = 0.0;
  bool m_needSymbol = true;
  float m_from = 0.0f, m_to = 0.0f;
  float m_lastSign = 1.0f;
};

}  // namespace dsp
