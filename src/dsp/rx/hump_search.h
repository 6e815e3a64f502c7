// The hump search: which multiple of baud / order a PSK signal lies off its demodulator, from the spectrum.
#pragma once

#include <vector>

namespace dsp {

/// A coded PSK mode's text (QPSK) squares to no line, so past the preamble the line search is
/// blind to it; its spectrum still shows where it is, though only to a few hertz (4 Hz bins, and
/// the text makes the spectrum a little lopsided). That is enough for what such a demodulator
/// cannot tell itself: it pulls in to within ±baud / (2 order) on its own, but not which multiple
/// of baud / order off the signal is (a turn of 2π / order per symbol more or less looks the same
/// to it). Each spectrum frame: the centre of the strongest PSK-shaped hump within the capture
/// range, in the spectrum averaged over about 48 symbols; a centre that holds over three frames
/// and lies a multiple of baud / order off the demodulator's rotation turns the rotation by that
/// multiple (the AFC then moves the carrier after it). A hump near the rotation (within one and a
/// half multiples) waits until it has stood out for those 48 symbols: a signal that has just
/// begun reads a few hertz off in the average, and the demodulator may be decoding it already.
class HumpSearch {
 public:
  /// Makes room for the template at `baud` on a spectrum of `binHz` bins (it is made at its
  /// first use, so step() does not allocate), the spectrum averaged afresh `framesPerSecond`.
  void configure(double baud, double binHz, double framesPerSecond);
  /// A new signal: the spectrum's average starts again, and the first hump found places the
  /// demodulator.
  void reset();

  /// One spectrum frame. `power`: the spectrum's short average per bin (bin 0 at 0 Hz, `binHz`
  /// apart); `noiseFloorBin` its noise per bin; the search looks within ±`rangeHz` of
  /// `carrierHz`. `rotationRad` is the demodulator's tracked rotation [rad per symbol] at `baud`;
  /// `order` its constellation's phases.
  /// @return true when the demodulator's rotation is to be set to `*newRotationRad`
  bool step(const std::vector<float>& power, double binHz, double noiseFloorBin, double carrierHz, double rangeHz,
            double baud, int order, double rotationRad, double* newRotationRad);

 private:
  double m_lastOffset = 1e9, m_lastOffset2 = 1e9;  // the strong centres of the last two frames [Hz]
  std::vector<float> m_weights;                    // the template, per quarter-bin centre (made once per speed)
  double m_weightsBaud = 0.0;
  unsigned m_frames = 0;        // spectrum frames since the last reset
  unsigned m_strongRun = 0;     // ...in a row with a strong hump
  unsigned m_matureFrames = 1;  // ...before the average holds mostly the hump's signal
  bool m_placed = false;        // the hump has set the demodulator's rotation since then
};

}  // namespace dsp
