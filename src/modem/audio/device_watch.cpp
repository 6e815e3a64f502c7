// One sound device followed as it comes, goes and stalls; the operator's lines about it.
#include "modem/audio/device_watch.h"

#include <cstdio>
#include <utility>

namespace {

// How the operator's lines name a device: `audio input "NAME"`, or `the default audio input`.
std::string deviceLabel(const std::string& name, const char* kind) {
  return name.empty() ? std::string("the default ") + kind : std::string(kind) + " \"" + name + "\"";
}

// A duration for the operator: "1 s", "0.3 s".
std::string seconds(std::chrono::milliseconds d) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(d.count()) / 1000.0);
  return text;
}

}  // namespace

DeviceWatch DeviceWatch::capture(const std::string& name, bool wanted, Notice notice) {
  return DeviceWatch(deviceLabel(name, "audio input"), "the receiver hears silence", "nothing came", wanted,
                     std::move(notice));
}

DeviceWatch DeviceWatch::playback(const std::string& name, bool wanted, Notice notice) {
  return DeviceWatch(deviceLabel(name, "audio output"), "the transmitter writes nowhere", "it took no audio", wanted,
                     std::move(notice));
}

DeviceWatch::DeviceWatch(std::string label, const char* without, const char* idle, bool wanted, Notice notice)
    : m_label(std::move(label)), m_without(without), m_idle(idle), m_wanted(wanted), m_notice(std::move(notice)) {}

void DeviceWatch::start(bool ready, const std::string& error, Clock::time_point now) {
  m_up = m_wanted && ready;
  m_lastActive = now;
  if (m_wanted && !m_up) {
    m_notice(m_label + " is not available (" + error + "): " + m_without + " until it is");
    m_announced = true;
  }
}

DeviceWatch::Change DeviceWatch::follow(bool ready, const std::string& error, Clock::time_point now) {
  const bool upNow = m_wanted && ready;
  Change change = Change::None;
  if (m_up && !upNow) {
    m_notice(m_label + " was lost (" + error + "): " + m_without + " until it returns");
    m_announced = true;
    change = Change::Lost;
  } else if (!m_up && upNow) {
    if (m_announced) m_notice(m_label + " is back");
    m_announced = false;
    m_lastActive = now;
    change = Change::Back;
  }
  m_up = upNow;
  return change;
}

bool DeviceWatch::stalled(Clock::time_point now) {
  if (!m_up || now - m_lastActive < kLostAfter) return false;
  m_notice(m_label + " stalled (" + m_idle + " for " + seconds(kLostAfter) + "): " + m_without + " until it returns");
  m_announced = true;
  m_up = false;
  return true;
}
