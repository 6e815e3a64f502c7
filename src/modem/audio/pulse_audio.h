// The sound card through the sound server (PulseAudio's API, which PipeWire also serves).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "modem/audio/audio_streams.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

/// An input or output of the sound server.
struct AudioDeviceInfo {
  std::string name;         ///< what --audio-in / --audio-out take
  std::string description;  ///< for people
  int rateHz = 0;
  int channels = 0;
  bool monitor = false;  ///< an input that only repeats an output (a sink's monitor)
};

/// What the sound server offers.
struct AudioDeviceList {
  bool reachable = false;
  std::string error;          ///< why the server could not be reached
  std::string serverName;     ///< e.g. "PulseAudio (on PipeWire 0.3.65)"
  std::string defaultInput;   ///< name of the default source; may be empty
  std::string defaultOutput;  ///< name of the default sink; may be empty
  std::vector<AudioDeviceInfo> inputs;
  std::vector<AudioDeviceInfo> outputs;
};

/// One connection to the sound server with at most one capture and one playback stream.
///
/// Every method is called from one thread (the modem's worker); libpulse's own thread runs the
/// protocol. Nothing here blocks for long: connecting and opening streams start the work and
/// `service()` follows it up, so a device that comes and goes never stalls the caller. Only
/// `waitUntilSettled()` and `devices()` wait, and then for a bounded time.
///
/// Capture hands back the left channel (channel 0 of a mono device) at the device's rate;
/// playback writes one mono signal to every channel at the device's rate.
class PulseAudio : public CaptureStream, public PlaybackStream {
 public:
  /// The state of one direction.
  enum class Link { Off, Opening, Ready, Lost };

  PulseAudio();
  ~PulseAudio() override;
  PulseAudio(const PulseAudio&) = delete;
  PulseAudio& operator=(const PulseAudio&) = delete;

  /// Starts connecting to the server (never autospawns one).
  void connect();
  /// Waits until the connection and the wanted streams are up or have failed, at most `timeout`.
  void waitUntilSettled(std::chrono::milliseconds timeout);
  /// Lists the server's devices (connects first if needed); waits at most `timeout`.
  AudioDeviceList devices(std::chrono::milliseconds timeout);

  /// Wants a capture stream from `device` (empty: the default input, following it when it moves).
  void wantCapture(const std::string& device);
  /// Wants a playback stream to `device` (empty: the default output).
  void wantPlayback(const std::string& device);

  /// Closes the capture / playback stream and opens it afresh at the next service(), for a stream
  /// that stalled without failing. Its link reads Lost until the new stream is Ready.
  void reopenCapture();
  void reopenPlayback();

  /// Follows up connection and streams; reopens what was lost every `retry` or so, and makes the
  /// connection afresh when the server has not answered it or a stream for 5 s. Call often.
  void service(std::chrono::milliseconds retry = std::chrono::milliseconds(2000));

  Link captureLink() const { return m_capture.link; }
  Link playbackLink() const { return m_playback.link; }
  /// Why the last stream or connection failed, for the operator.
  const std::string& lastError() const { return m_lastError; }
  /// Device rate of the open capture / playback stream [Hz]; 0 when none is open.
  int captureRateHz() const override { return m_capture.rateHz; }
  int playbackRateHz() const override { return m_playback.rateHz; }

  /// Appends the left channel of whatever capture audio has arrived to `left` [device rate];
  /// audio the server lost comes as silence of the same length.
  /// @return the number of samples appended
  std::size_t read(std::vector<float>& left) override;
  /// Writes `n` mono samples [device rate]; what does not fit the server's buffer is dropped.
  /// @return the number of samples accepted
  std::size_t write(const float* mono, std::size_t n) override;
  /// Samples [device rate] the playback stream takes now without dropping.
  std::size_t writable() override;
  /// Size of the playback stream's buffer [device samples] (the server's target fill); 0 when
  /// no stream is open. What is queued there and not yet played is playbackBuffer() - writable().
  std::size_t playbackBuffer() override;

 private:
  struct Direction {
    bool wanted = false;
    std::string device;
    pa_stream* stream = nullptr;
    Link link = Link::Off;
    int rateHz = 0;
    int channels = 0;
    int leftIndex = 0;
    std::chrono::steady_clock::time_point nextTry{};
    std::chrono::steady_clock::time_point openedAt{};  ///< when the stream was last requested
  };

  void lock();
  void unlock();
  void dropContext();             // lock held
  void dropStream(Direction& d);  // lock held
  void reopen(Direction& d);
  void openStream(Direction& d, bool capture);  // lock held
  void followStream(Direction& d);              // lock held

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  bool m_contextReady = false;
  std::chrono::steady_clock::time_point m_nextConnect{};
  std::chrono::steady_clock::time_point m_connectedAt{};  ///< when the connection was last started
  Direction m_capture;
  Direction m_playback;
  std::string m_lastError;
  std::vector<float> m_interleaved;
};
