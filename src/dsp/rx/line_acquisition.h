// The AFC's line acquisition: when the squared signal's line says the receiver is off a PSK signal, and by how much.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "dsp/rx/afc_search.h"

namespace dsp {

/// Runs the line search (AfcSearch) on the channel signal and decides what its estimates call
/// for: a line must hold its place over three estimates (noise lines do not) or be so strong that
/// it cannot be noise, and the spectrum must show a signal there (squaring also makes lines
/// halfway between two signals, their cross product, where there is nothing to decode). Then,
/// squelch closed, the carrier moves to it (AFC on, unless it is on the carrier already) or a
/// demodulator on an alias of it is put right (AFC off, or a line on the carrier); squelch open,
/// only a demodulator on an alias of a line that shows on text (a false lock) is.
class LineAcquisition {
 public:
  /// What an estimate calls for.
  struct Action {
    enum Kind { None, MoveCarrier, SetRotation } kind = None;
    bool found = false;         ///< a sure line: the signal lies `offHz` off the carrier
    double offHz = 0.0;         ///< the line's offset [Hz]
    bool closeSquelch = false;  ///< the squelch was open on an alias (SetRotation only)
  };

  /// @param spectrumBins bins of the receiver's spectrum
  explicit LineAcquisition(std::size_t spectrumBins);
  ~LineAcquisition();
  LineAcquisition(const LineAcquisition&) = delete;
  LineAcquisition& operator=(const LineAcquisition&) = delete;

  /// A new search for a channel rate, capture range ± `rangeHz` and speed (allocates).
  void configure(double channelRateHz, double rangeHz, double baud);
  /// A new signal: the search and the estimates it held start again (the spectrum goes on).
  void reset();

  /// Each spectrum frame (linear power per bin): its quarter-second average shows where signals are.
  void takeSpectrum(const std::vector<float>& framePower);
  /// Feeds one channel sample. @return true when a new estimate is ready for decide()
  bool step(std::complex<float> x) { return m_search->step(x); }

  /// What the newest estimate calls for. `open`: the squelch is open; `afcOn`; the demodulator's
  /// tracked rotation [rad per symbol] and order, and whether its signal's line shows on text
  /// (Demodulator::lineOnText()); the carrier [Hz], the spectrum's bin [Hz] and noise per bin
  /// (0: no reading yet).
  Action decide(bool open, bool afcOn, double rotationRad, int order, bool lineOnText, double carrierHz, double binHz,
                double noiseFloorBin);

 private:
  bool signalAt(double offHz, double carrierHz, double binHz, double noiseFloorBin) const;

  std::unique_ptr<AfcSearch> m_search;
  double m_rangeHz = 50.0, m_baud = 31.25;
  double m_lastOffset = 1e9, m_lastOffset2 = 1e9;  // the last two strong lines [Hz]
  std::vector<float> m_quickPower;                 // the spectrum over a quarter second
  bool m_quickPrimed = false;
};

}  // namespace dsp
