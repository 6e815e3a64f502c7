// Test stand-ins for the sound server's streams, and a tone to push through them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <vector>

#include "modem/audio/audio_streams.h"

namespace audiotest {

/// `n` samples of a tone at `hz` sampled at `rateHz`, starting at sample `from`.
inline std::vector<float> tone(std::size_t n, double hz, double rateHz, std::size_t from = 0) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(from + i) / rateHz));
  return out;
}

/// A capture stream that hands over the blocks queued in it, one per read().
struct FakeCapture : CaptureStream {
  int rateHz = 48000;
  std::deque<std::vector<float>> blocks;
  int captureRateHz() const override { return rateHz; }
  std::size_t read(std::vector<float>& left) override {
    if (blocks.empty()) return 0;
    left.insert(left.end(), blocks.front().begin(), blocks.front().end());
    const std::size_t n = blocks.front().size();
    blocks.pop_front();
    return n;
  }
};

/// A playback stream with a buffer of `buffer` samples that holds `filled` of them; it takes
/// what fits, and nothing while `frozen` (a server that stopped answering).
struct FakePlayback : PlaybackStream {
  int rateHz = 8000;
  std::size_t buffer = 640;
  std::size_t filled = 0;
  bool frozen = false;
  std::vector<float> written;  // all it ever took, in order
  int playbackRateHz() const override { return rateHz; }
  std::size_t writable() override { return frozen ? 0 : buffer - filled; }
  std::size_t playbackBuffer() override { return buffer; }
  std::size_t write(const float* mono, std::size_t n) override {
    const std::size_t took = std::min(n, writable());
    written.insert(written.end(), mono, mono + took);
    filled += took;
    return took;
  }
  /// The device plays `n` samples out of its buffer.
  void play(std::size_t n) { filled -= std::min(n, filled); }
};

}  // namespace audiotest
