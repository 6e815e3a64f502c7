// One signal's receiver over the band's shared stage: mixer, decimator, demodulator, AFC, squelch, text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/mode.h"
#include "dsp/rx_engine.h"

namespace dsp {

class FftPower;

/// Everything the receiver does for one signal once the band's shared work is done: it mixes
/// the band audio (after the notches) down at its carrier, decimates it to the channel rate,
/// and runs the mode's demodulator, the AFC, the squelch and the text decoder on it. Many run
/// over one band: `RxEngine` is the band stage and one of these; the signal browser runs one a
/// signal.
///
/// The band stage hands in its audio in chunks that end at multiples of kChunk samples of the
/// whole input (`takeAudio`, saying where a chunk starts: carrier moves reach the mixer there),
/// and `takeFrame` after a chunk that completed a frame of its spectrum, which the receiver reads
/// (the S/N, the AFC's noise floor, the QPSK hump). Not thread-safe: one thread calls everything.
class ChannelReceiver {
 public:
  static constexpr std::size_t kChunk = 256;  ///< the band stage's chunk [samples]

  /// @param sampleRateHz rate of the band audio [Hz]
  /// @param spectrum the band's spectrum (RxFrontEnd's: 4 Hz bins, 16 frames a second); it must
  ///        outlive the receiver
  ChannelReceiver(double sampleRateHz, const FftPower& spectrum);
  ~ChannelReceiver();
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;

  void setListener(RxListener* listener);
  /// A new mode drops what the receiver was decoding; the same mode again changes nothing.
  void setMode(Mode mode);
  Mode mode() const;
  /// [Bd], 10 to 300; returns false (and keeps the speed) outside that range.
  bool setSpeed(double baud);
  double speed() const;
  /// [Hz]; clamped to 100 Hz inside either edge of the band. A new carrier is a new signal.
  void setCarrier(double hz);
  /// The carrier in force, moved by AFC [Hz].
  double carrier() const;
  void setAfc(bool on);
  bool afc() const;
  /// At most `hz` either side for the AFC's capture range (0, the default: the mode's own, 50 Hz
  /// at 31.25 Bd). A receiver among many keeps to its own signal so. Drops what it was decoding.
  void setAfcLimit(double hz);
  /// The receiver's owner keeps its carrier within about `wanderHz` of where it was when the
  /// first frame came (setting it again where it strays, as the skimmer does): its S/N meter
  /// then keeps its averages over the bins around the carrier only (see SnrMeter::keepNear), not
  /// over the whole band as the main receiver's does (its carrier goes anywhere).
  void keepNearCarrier(double wanderHz);
  /// 0 widest .. 3 narrowest; other values are ignored.
  void setBpf(int index);
  int bpf() const;
  /// See RxEngine::setSquelch.
  void setSquelch(bool automatic);
  bool squelch() const;
  /// True while a signal is being decoded (the squelch is open).
  bool locked() const;
  /// See RxEngine::signalNoiseDb [dB].
  double signalNoiseDb() const;

  /// Takes `n` samples of band audio after the notches, all within one chunk; `chunkStart`:
  /// the first of them begins a chunk. Never allocates.
  void takeAudio(const float* audio, std::size_t n, bool chunkStart);
  /// The band's spectrum has a new frame: `framePower` (FftPower::framePower(); the browser hands
  /// in older ones when a new receiver goes back over the band's recent past).
  void takeFrame(const std::vector<float>& framePower);

  /// Fills the channel's part of the display data: symbols, waveform, AFC, band-pass, lock.
  void display(RxDisplay& out) const;

 private:
  struct Impl;
  Impl* m_impl;
};

}  // namespace dsp
