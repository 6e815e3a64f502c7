// The receiver: filters, notches, demodulator, AFC, squelch, decoded text and the display data.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/mode.h"

namespace dsp {

/// What the receiver tells its owner. Called from inside RxEngine::process().
class RxListener {
 public:
  virtual ~RxListener() = default;
  /// One decoded byte (Latin-1); CR, LF and backspace (8) come like any other.
  virtual void rxChar(std::uint8_t c) = 0;
  /// About once a second while a signal is decoded: clock offset [ppm] (flag 0) or, before the
  /// estimate settles, symbol-timing offset [0.01 ms] (flag 1).
  virtual void timingReport(std::int32_t value, int flag) = 0;
};

/// Everything the display controls show, copied out by RxEngine::display().
struct RxDisplay {
  double binHz = 0.0;                        ///< spacing of spectrumDb [Hz]; bin 0 at 0 Hz
  std::vector<float> spectrumDb;             ///< power spectrum after the notches [dB]
  std::uint64_t frameSerial = 0;             ///< +1 per new spectrum frame (10 to 20 a second)
  std::vector<std::complex<float>> symbols;  ///< recent symbol phasors, oldest first, |z| ~ 1
  std::vector<float> waveform;               ///< recent samples after the band-pass filter, oldest first
  float levelDb = -120.0f;                   ///< input level [dBFS]
  float afcErrorHz = 0.0f;                   ///< frequency error of the signal being tracked [Hz]
  float afcRangeHz = 50.0f;                  ///< capture range either side [Hz]
  double bpfWidthHz = 0.0;                   ///< the band-pass filter's width about the carrier [Hz]
  bool locked = false;                       ///< a signal is being decoded
};

/// Receive chain for one channel. Not thread-safe: one thread calls everything.
class RxEngine {
 public:
  /// @param sampleRateHz internal rate of the receive audio [Hz]
  explicit RxEngine(double sampleRateHz);
  ~RxEngine();
  RxEngine(const RxEngine&) = delete;
  RxEngine& operator=(const RxEngine&) = delete;

  void setListener(RxListener* listener);

  /// A new mode drops what the receiver was decoding; the same mode again changes nothing.
  void setMode(Mode mode);
  Mode mode() const;
  /// [Bd], 10 to 300; returns false (and keeps the speed) outside that range.
  bool setSpeed(double baud);
  double speed() const;
  /// [Hz]; clamped to 100 Hz inside either edge of the band.
  void setCarrier(double hz);
  /// The carrier in force, moved by AFC [Hz].
  double carrier() const;
  void setAfc(bool on);
  bool afc() const;
  /// 0 widest .. 3 narrowest; other values are ignored.
  void setBpf(int index);
  int bpf() const;
  /// [Hz]; returns false when the notches are full (32 fit).
  bool addNotch(double hz);
  /// Removes notch `index` (0-based); -1 removes all; other values do nothing.
  void deleteNotch(int index);
  const std::vector<double>& notches() const;

  /// True (default): the automatic squelch decides what prints. False prints every character
  /// the detector makes, noise included (for measurements and for digging in the noise).
  void setSquelch(bool automatic);
  bool squelch() const;
  /// True while a signal is being decoded (the squelch is open).
  bool locked() const;

  /// S/N of the signal being decoded, in a bandwidth equal to the symbol rate [dB], -20 to 60.
  /// Averaged since the signal at the carrier last changed (up to 1024 symbols, 33 s at
  /// 31.25 Bd): at 0 dB it reads to 0.8 dB rms after 6 s and 0.3 dB rms after 30 s; a change of
  /// a strong signal by 10 dB shows within about 4 s.
  double signalNoiseDb() const;

  /// Feeds `n` samples of receive audio. Never allocates.
  /// @return n
  std::size_t process(const float* in, std::size_t n);

  /// Copies the newest display data into `out` (keeps its capacity).
  void display(RxDisplay& out) const;

 private:
  struct Impl;
  Impl* m_impl;
};

}  // namespace dsp
