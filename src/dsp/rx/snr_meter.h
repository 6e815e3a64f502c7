// The S/N reading of the signal on the receive carrier, from the receiver's averaged spectrum.
#pragma once

#include <cstddef>
#include <vector>

namespace dsp {

/// Reads a signal's power over the noise in one symbol rate's bandwidth from spectrum frames.
///
/// At 0 dB the signal's window holds about three times the signal's power in noise and the
/// reading is their difference, so it scatters by about 1 dB rms when averaged over 48 symbols:
/// that alone cannot be read to +/-1 dB. The reading is therefore the plain mean of the spectrum
/// over all frames since the signal last changed (up to 1024 symbols), whose scatter falls as the
/// signal lasts (0.3 to 0.4 dB rms after 1000 symbols at 0 dB).
///
/// A change (a new station, a fade, the end of one) is found by comparing the long mean with a
/// short average of the frames since the same start (48 symbols once it has that many): a
/// two-sided cumulative sum of their difference, in units of the short average's scatter, starts
/// both afresh when it grows too large (a small change, in a few seconds), as does a single
/// difference far beyond the scatter (a large one, at once). Until the long mean holds as many
/// frames as the short average is worth, the reading is the short average that is never
/// restarted (it also gives the AFC its noise floor). Never allocates once built.
class SnrMeter {
 public:
  /// `bins` of each frame, `binHz` apart from 0 Hz; `framesPerSecond` frames come a second.
  SnrMeter(std::size_t bins, double binHz, double framesPerSecond, double sampleRateHz);

  /// Takes one spectrum frame (`bins` powers). The signal sits on `carrierHz` at `baud`, its
  /// tones `spreadHz` either side of it (0 for one carrier). False while there is no reading
  /// (too little of the band around the carrier); the reading is then left as it was.
  bool update(const std::vector<float>& frame, double carrierHz, double baud, double spreadHz);

  /// Keeps the averages only around the carrier, not over the whole band (as built): over the
  /// bins the reading takes (readHz(), or `ownerHz` either side of the carrier if its owner reads
  /// shortPower() further) wherever the carrier goes within `wanderHz` of where they were placed
  /// (around the carrier of the next frame). There the reading is the whole band's to the bit.
  /// Where the carrier goes further, they are placed afresh around it: the bins still kept keep
  /// their averages, the others start at the noise per bin (the reading may then differ a little
  /// from the whole band's until their averages have filled). Outside the bins kept,
  /// shortPower() holds nothing of use. For many receivers over one band, each kept near its own
  /// signal: the whole band's averages were two fifths of the meter's cost.
  void keepNear(double wanderHz, double ownerHz = 0.0);
  /// How far either side of the carrier the reading takes the spectrum [Hz].
  static double readHz(double baud, double spreadHz, double binHz);

  /// The reading [dB], -20 to 60.
  double db() const { return m_db; }
  /// Noise per bin, from the short average (0 before the first reading).
  double noiseBin() const { return m_noiseBin; }
  /// The spectrum averaged over about 48 symbols.
  const std::vector<float>& shortPower() const { return m_short; }

 private:
  // Signal power over the noise in the signal's window, and the noise in one symbol rate's
  // bandwidth, both read from the averaged spectrum `power`.
  struct Parts {
    double signal = 0.0;     // power in the window less the noise there
    double noiseBin = 0.0;   // noise per bin
    double noiseBaud = 0.0;  // noise in a bandwidth equal to the symbol rate
    double windowHz = 0.0;   // width of the signal's window
  };
  // The bins the reading takes: the signal's window, the noise below and above it.
  struct Bins {
    int signal0, signal1, below0, below1, above0, above1;
  };
  Bins binsFor(double carrierHz, double baud, double spreadHz) const;
  bool measure(const std::vector<float>& power, const Bins& bins, double baud, Parts* out);

  // Places the bins kept around `carrierHz` if the reading at `baud` with `spreadHz` (or the
  // owner) would read beyond them.
  void seat(double carrierHz, double baud, double spreadHz);
  int binOf(double hz) const;

  double m_binHz;
  double m_framesPerSecond;
  double m_sampleRateHz;
  double m_wanderHz = -1.0;           // < 0: the whole band is kept
  double m_ownerHz = 0.0;             // how far from the carrier the owner reads shortPower()
  std::size_t m_lo = 0, m_hi = 0;     // the bins kept, m_lo to m_hi (the whole band as built)
  bool m_seated = false;              // ...placed since keepNear
  std::vector<float> m_short;         // the spectrum over about 48 symbols
  std::vector<float> m_long;          // ...and since the signal last changed, for the reading
  double m_longFrames = 0.0;          // frames in m_long
  std::vector<float> m_recent;        // ...and over the same frames, at most about 48 symbols
  double m_rise = 0.0, m_fall = 0.0;  // the change detector's sums
  std::vector<float> m_scratch;
  bool m_primed = false;
  double m_noiseBin = 0.0;
  double m_db = 0.0;
};

}  // namespace dsp
