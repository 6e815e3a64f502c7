// The sound server's two streams as the worker's input and output paths see them.
#pragma once

#include <cstddef>
#include <vector>

/// A capture stream: PulseAudio's, or a test's stand-in.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  /// Device rate of the open stream [Hz]; 0 when none is open.
  virtual int captureRateHz() const = 0;
  /// Appends whatever audio has arrived to `left` [device rate]. @return the count appended
  virtual std::size_t read(std::vector<float>& left) = 0;
};

/// A playback stream: PulseAudio's, or a test's stand-in.
class PlaybackStream {
 public:
  virtual ~PlaybackStream() = default;
  /// Device rate of the open stream [Hz]; 0 when none is open.
  virtual int playbackRateHz() const = 0;
  /// Samples [device rate] the stream takes now without dropping.
  virtual std::size_t writable() = 0;
  /// Size of the stream's buffer [device samples]; what waits there is playbackBuffer() - writable().
  virtual std::size_t playbackBuffer() = 0;
  /// Writes `n` mono samples [device rate]. @return the count accepted
  virtual std::size_t write(const float* mono, std::size_t n) = 0;
};
