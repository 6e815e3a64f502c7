// A sound file as the receiver's input at the modem's rate, in blocks of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modem/chain/wav_player.h"

namespace dsp {
class Resampler;
}

/// Reads a sound file (any rate, left channel) and converts it to `outRateHz`, handing over
/// exactly as many samples as each call asks for.
///
/// The converter's output count differs from call to call by a sample or so. Cutting or padding
/// each block to the size asked for would put a jump into the signal at every block (at 1300 Hz
/// one sample is 58 degrees of phase); what the converter lets out beyond the request waits here
/// for the next one instead. Past the end of the file the converter is fed silence, so the file's
/// last instant comes out too, and then silence follows.
class FileInput {
 public:
  explicit FileInput(double outRateHz);
  ~FileInput();
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;

  /// Opens `path`; false with a one-line reason in `error` when it cannot be read.
  bool open(const std::string& path, std::string* error);
  /// Rate of the file [Hz].
  int fileRateHz() const { return m_player.rateHz(); }
  /// Frames in the file [file rate], as its header says.
  std::int64_t fileFrames() const { return m_player.frames(); }
  /// True once the file's last frame has been read.
  bool atEnd() const { return m_player.atEnd(); }

  /// Replaces `out` with the next `n` samples at the output rate.
  void read(std::size_t n, std::vector<float>& out);

 private:
  double m_outRateHz;
  WavPlayer m_player;
  std::unique_ptr<dsp::Resampler> m_converter;
  std::vector<float> m_frames;     // file frames of one pass [file rate]
  std::vector<float> m_converted;  // one pass's converter output
  std::vector<float> m_waiting;    // converted, not yet handed over
  std::size_t m_waitingAt = 0;     // first sample of m_waiting not yet handed over
};
