// A spare connection to rigctld that carries one thing only: PTT off, at the station's end.
#pragma once

#include <string>

#include "rig/rig_target.h"

/// A connection of its own to rigctld, opened while rigctld answers and kept idle, on which the
/// station hands over PTT off when it ends. rigctld serves each connection on its own, so a
/// rigctld that froze after the line was opened reads the release on it as soon as it runs again,
/// whatever its other connections wait for, and even when it has stopped accepting new ones (its
/// queue of connections not yet accepted holds only a handful). Qt-free and without hamlib; the
/// caller guards it (it is used from more than one thread).
class ReleaseLine {
 public:
  ReleaseLine() = default;
  ~ReleaseLine() { close(); }
  ReleaseLine(const ReleaseLine&) = delete;
  ReleaseLine& operator=(const ReleaseLine&) = delete;
  ReleaseLine(ReleaseLine&& other) noexcept : m_fd(other.m_fd), m_vfoMode(other.m_vfoMode) { other.m_fd = -1; }
  ReleaseLine& operator=(ReleaseLine&& other) noexcept {
    if (this != &other) {
      close();
      m_fd = other.m_fd;
      m_vfoMode = other.m_vfoMode;
      other.m_fd = -1;
    }
    return *this;
  }

  /// Connects to rigctld at `target` within `timeoutMs` [ms]; `vfoMode` for a rigctld that takes
  /// a VFO with every command. Closes any line open before. @return true when connected
  bool open(const RigTarget& target, bool vfoMode, int timeoutMs);
  bool isOpen() const { return m_fd >= 0; }
  void close();

  /// Writes PTT off on the line without waiting for the answer. False when the line is not open
  /// or rigctld has closed its end (a rigctld that was restarted): the release is not handed over.
  bool sendRelease();

  /// Writes PTT off on a new connection within `timeoutMs` [ms] and closes it, when no line
  /// could be kept. @return true when it was handed to the system
  static bool sendReleaseOnce(const RigTarget& target, bool vfoMode, int timeoutMs);

 private:
  int m_fd = -1;
  bool m_vfoMode = false;
};
