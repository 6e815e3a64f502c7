// One sound device followed as it comes, goes and stalls, with a line for the operator at each turn.
#pragma once

#include <chrono>
#include <functional>
#include <string>

/// Follows the link of one stream (the capture or the playback) and whether audio moves on it.
///
/// A device that fails is told once ("was lost"), and once more when it returns ("is back"). A
/// device that stalls without failing (a sound server that froze: it answers nothing and the
/// stream stays open) stops being live after kStallAfter, so that the modem runs on the clock
/// and the window's commands still act; after kLostAfter it is told and handled as lost, and the
/// caller opens its stream afresh. Time comes in from the caller, so the watch runs on any clock.
class DeviceWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Notice = std::function<void(const std::string&)>;

  /// A device that moved no audio for this long no longer paces the chain.
  static constexpr std::chrono::milliseconds kStallAfter{300};
  /// A device that moved no audio for this long is handled as lost.
  static constexpr std::chrono::milliseconds kLostAfter{1000};

  /// What a tick's link brought.
  enum class Change { None, Lost, Back };

  /// The receiver's input: `name` as --audio-in gave it (empty: the default input).
  static DeviceWatch capture(const std::string& name, bool wanted, Notice notice);
  /// The transmitter's output: `name` as --audio-out gave it (empty: the default output).
  static DeviceWatch playback(const std::string& name, bool wanted, Notice notice);

  bool wanted() const { return m_wanted; }
  /// The stream is open and ready (as of the last start(), follow() or stalled()).
  bool up() const { return m_up; }
  /// Up, and audio moved within kStallAfter: the device may pace the chain.
  bool live(Clock::time_point now) const { return m_up && now - m_lastActive < kStallAfter; }

  /// The streams have settled at start: `ready` is the stream's link, `error` why it failed.
  void start(bool ready, const std::string& error, Clock::time_point now);
  /// Each tick, with the stream's link now; says the loss or the return once.
  Change follow(bool ready, const std::string& error, Clock::time_point now);
  /// Audio moved (the capture delivered, or the server asked the playback for more).
  void active(Clock::time_point now) { m_lastActive = now; }
  /// True once an up device has moved no audio for kLostAfter: it is told, and down until its
  /// link is ready again; the caller opens its stream afresh.
  bool stalled(Clock::time_point now);

 private:
  DeviceWatch(std::string label, const char* without, const char* idle, bool wanted, Notice notice);

  std::string m_label;    // `audio input "NAME"`, or `the default audio input`
  const char* m_without;  // what the modem does meanwhile: "the receiver hears silence"
  const char* m_idle;     // what a stall looks like: "nothing came"
  bool m_wanted;
  Notice m_notice;
  bool m_up = false;
  bool m_announced = false;  // a loss was told and not yet its return
  Clock::time_point m_lastActive{};
};
