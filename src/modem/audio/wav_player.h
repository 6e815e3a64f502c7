// A WAV (or other libsndfile) file as the receiver's input, read at the file's own rate.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

/// Reads the left channel (the only one of a mono file) of a sound file block by block.
class WavPlayer {
 public:
  WavPlayer() = default;
  ~WavPlayer();
  WavPlayer(const WavPlayer&) = delete;
  WavPlayer& operator=(const WavPlayer&) = delete;

  /// Opens `path`; false with a one-line reason in `error` when libsndfile cannot read it.
  bool open(const std::string& path, std::string* error);
  bool isOpen() const { return m_file != nullptr; }
  /// Rate of the file [Hz] and its channel count.
  int rateHz() const { return m_rateHz; }
  int channels() const { return m_channels; }
  /// True once the last frame has been read.
  bool atEnd() const { return m_atEnd; }

  /// Appends up to `frames` samples of the left channel to `out`.
  /// @return the number appended (fewer than asked only at the end of the file)
  std::size_t read(std::size_t frames, std::vector<float>& out);

  /// Checks that libsndfile can read `path` and that it holds sound; false with a reason.
  static bool check(const std::string& path, std::string* error);

 private:
  SNDFILE* m_file = nullptr;
  int m_rateHz = 0;
  int m_channels = 0;
  bool m_atEnd = false;
  std::vector<float> m_frames;
};
