// What a mode's modulator gives the transmitter: the phase step of each symbol for its data bits.
#pragma once

#include <complex>

namespace dsp {

class RttyModulator;

/// A mode's bit-to-symbol mapping. The transmitter shapes the symbols (PskShaper) and runs the
/// preamble, text and postamble; the mapping decides the phase step each data bit makes.
class Modulator {
 public:
  virtual ~Modulator() = default;
  /// Start of a transmission (an encoder's register cleared).
  virtual void reset() = 0;
  /// The phase step of the symbol that carries `bit` (0 or 1), as a unit phasor.
  virtual std::complex<float> step(int bit) = 0;
  /// Zeros to send after the last character so that every receiver's decoder lets it out.
  virtual int flushBits(double baud) const = 0;
  /// A frequency-keyed mode (RTTY) makes its own envelope from whole characters instead of
  /// phase steps; the PSK modes are not one.
  virtual RttyModulator* asRtty() { return nullptr; }
};

}  // namespace dsp
