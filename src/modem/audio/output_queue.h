// The transmit audio on its way to the sound card: converted to the device's rate, waiting for room.
#pragma once

#include <cstddef>
#include <vector>

#include "modem/audio/audio_streams.h"
#include "modem/audio/rate_converter.h"

/// Transmit audio [device rate] that the playback stream has not taken yet.
///
/// When the capture paces the chain, the output's demand differs from tick to tick (and by the
/// two devices' clocks): audio that does not fit now waits here instead of being lost. While the
/// transmitter is silent, what waits (here and in the stream's buffer) is brought back to the
/// stream's buffer size by adding or leaving out silence, so a transmission starts with the whole
/// buffer to ride over late ticks, and a burst of capture (at the start, after a device returns)
/// does not add its length to the delay for good. An output that stops taking audio without
/// failing never makes the queue hold more than kMaxSeconds.
class OutputQueue {
 public:
  /// Room left in the stream when the output's demand paces the chain, for what the converter
  /// holds back and lets out later [device samples].
  static constexpr double kMarginSamples = 32.0;
  /// Within this much of the stream's buffer size, silence that waits is left alone [s].
  static constexpr double kLeadSlackSeconds = 0.01;
  /// Transmit audio the queue holds at most [s]; the oldest goes first.
  static constexpr double kMaxSeconds = 2.0;

  /// @param modemHz the rate the transmitter runs at [Hz]
  explicit OutputQueue(double modemHz) : m_modemHz(modemHz) {}

  /// Samples [modem rate] the chain is to make now when the output paces it: what fills the
  /// stream's room (`writable`, [device samples] at `deviceHz`) less what already waits here and
  /// kMarginSamples, so that no transmit audio is ever dropped and the stream never runs dry.
  std::size_t demand(std::size_t writable, double deviceHz) const;

  /// Converts `n` samples of transmit audio [modem rate] to `deviceHz` and queues them.
  void push(const float* tx, std::size_t n, double deviceHz);
  /// Hands what waits to `stream` and keeps what it did not take (at most kMaxSeconds). With
  /// `settle` (the capture paces the chain and the transmitter is silent) and nothing but silence
  /// waiting, what waits is first brought back to the stream's buffer size.
  void send(PlaybackStream& stream, bool settle);
  /// The output does not take audio now (stalled or lost): what was on its way goes with it.
  void clear() { m_queue.clear(); }
  /// The device was lost or stalled: the transmission the loss cut off is dropped, what waits
  /// and what the converter holds, so that none of it comes out on the returning device.
  void deviceLost();

  /// What waits [device rate], oldest first.
  const std::vector<float>& waiting() const { return m_queue; }

 private:
  void settleTo(std::size_t buffer, std::size_t room, double deviceHz);

  double m_modemHz;
  RateConverter m_converter;
  std::vector<float> m_queue;
};
