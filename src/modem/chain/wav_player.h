// A WAV (or other libsndfile) file as the receiver's input, read at the file's own rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

/// libsndfile's message ("System error : No space left on device.") as words that can end a
/// sentence of ours ("No space left on device"), on one line.
std::string plainSoundFileError(const char* message);

/// Reads the left channel (the only one of a mono file) of a sound file block by block.
///
/// The station (`--play`) and keyline-modem (`decode`) open their input here, so both take the
/// same files and refuse the same ones with the same words.
class WavPlayer {
 public:
  /// Rates a file may have [Hz]. Below, there is no room for the band; far above, the converter
  /// to the modem's rate would need a filter of millions of taps (a header claiming 2 GHz is a
  /// damaged file, not a recording).
  static constexpr int kMinRateHz = 4000;
  static constexpr int kMaxRateHz = 768000;

  WavPlayer() = default;
  ~WavPlayer();
  WavPlayer(const WavPlayer&) = delete;
  WavPlayer& operator=(const WavPlayer&) = delete;

  /// Opens `path`; false with a one-line reason in `error` when libsndfile cannot read it, when
  /// it holds no audio, or when its rate is outside kMinRateHz to kMaxRateHz.
  bool open(const std::string& path, std::string* error);
  bool isOpen() const { return m_file != nullptr; }
  /// Rate of the file [Hz] and its channel count.
  int rateHz() const { return m_rateHz; }
  int channels() const { return m_channels; }
  /// Frames in the file, as its header says.
  std::int64_t frames() const { return m_framesInFile; }
  /// True once the last frame has been read.
  bool atEnd() const { return m_atEnd; }

  /// Appends up to `frames` samples of the left channel to `out`.
  /// @return the number appended (fewer than asked only at the end of the file)
  std::size_t read(std::size_t frames, std::vector<float>& out);

  /// Checks that libsndfile can read `path` and that it holds sound we play; false with a reason.
  static bool check(const std::string& path, std::string* error);
  /// Whether a file of this rate [Hz], channel count and length [frames] can be played; false
  /// with a one-line reason.
  static bool acceptable(int rateHz, int channels, std::int64_t frames, std::string* error);

 private:
  void close();

  SNDFILE* m_file = nullptr;
  int m_rateHz = 0;
  int m_channels = 0;
  std::int64_t m_framesInFile = 0;
  bool m_atEnd = false;
  std::vector<float> m_frames;
};
