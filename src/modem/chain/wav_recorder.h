// The transmit audio recorded to a WAV file, written on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <sndfile.h>

/// Opens a writer for 16-bit PCM audio on the open descriptor `fd` (which stays the caller's to
/// close, after sf_close). Samples beyond full scale are clipped, and the header is brought up to
/// date after every write, so the file can be read while it grows and survives an abrupt end.
///
/// `mayPass4GiB`: the audio may grow past the 4 GiB that a WAV header can count. The file is then
/// RF64 (EBU Tech 3306), which libsndfile keeps a plain WAV file (with a spare chunk for the
/// larger sizes) until it passes 4 GiB; else it is a plain WAV file from the start.
/// @return nullptr with a one-line reason in `error` when the file cannot be started
SNDFILE* openWavWriter(int fd, int rateHz, int channels, bool mayPass4GiB, std::string* error);
/// The same on libsndfile's virtual I/O (`user` is handed to its callbacks).
SNDFILE* openWavWriter(SF_VIRTUAL_IO* io, void* user, int rateHz, int channels, bool mayPass4GiB, std::string* error);

/// Writes mono audio to a WAV file (see openWavWriter; the recording may grow past 4 GiB, which
/// is about 75 hours at 8000 Hz).
///
/// write() never waits for the disk: it hands the samples to the recorder's own thread through a
/// bounded queue, so a slow or stuck disk never holds up the modem. When writing fails (a full
/// disk), one line on standard error says so, the recording stops, and the file is left a valid
/// WAV file of what reached it. close() waits a few seconds at most for the thread.
class WavRecorder {
 public:
  WavRecorder() = default;
  ~WavRecorder();
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  /// Whether `path` can take a recording, without changing it: a file (existing or new) in a
  /// folder that can be written, or a device that takes writes (/dev/null). Pipes, sockets,
  /// folders, /proc and /sys, a device or disk that refuses writes, a file that another
  /// recorder holds are refused. A symbolic link to a file still to be made is judged by the
  /// place it points to. A file the check creates is removed again.
  /// @return false with a one-line reason in `error`
  static bool check(const std::string& path, std::string* error);

  /// Creates (or replaces) `path` for audio at `rateHz` and starts the writing thread; false with
  /// a one-line reason. Never waits for a reader (a pipe is refused). A file stays locked (flock)
  /// while it records: a file that another recorder holds is refused, and left as it is; check()
  /// refuses it too.
  bool open(const std::string& path, int rateHz, std::string* error);
  bool isOpen() const { return m_shared != nullptr; }
  /// Queues `n` samples (full scale ±1, clipped beyond). Never blocks on the disk.
  void write(const float* samples, std::size_t n);
  /// Writes what is queued, completes the header and closes the file.
  void close();

  /// Samples the queue holds at most (30 s at 8000 Hz); a disk that falls further behind loses
  /// the newest audio, and one line says so.
  static constexpr std::size_t kMaxQueued = 240000;
  /// How long close() waits for the thread to finish the file [ms].
  static constexpr int kCloseWaitMs = 3000;

 private:
  static bool checkPath(const std::string& path, std::string* error, int depth);

  struct Shared;
  std::shared_ptr<Shared> m_shared;
  std::thread m_thread;
};
