// The transmit audio recorded to a WAV file.
#pragma once

#include <cstddef>
#include <string>

typedef struct sf_private_tag SNDFILE;

/// Writes mono audio to a 16-bit PCM WAV file whose header stays valid after every block, so
/// the file can be read while it grows and survives an abrupt end of the program.
class WavRecorder {
 public:
  WavRecorder() = default;
  ~WavRecorder();
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  /// Creates (or replaces) `path` for audio at `rateHz`; false with a one-line reason.
  bool open(const std::string& path, int rateHz, std::string* error);
  bool isOpen() const { return m_file != nullptr; }
  /// Appends `n` samples (full scale ±1, clipped beyond).
  void write(const float* samples, std::size_t n);
  void close();

 private:
  SNDFILE* m_file = nullptr;
};
