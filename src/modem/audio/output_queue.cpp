// The transmit audio waiting for the playback stream: demand, settling to the buffer, and the cap.
#include "modem/audio/output_queue.h"

#include <algorithm>
#include <cstddef>

std::size_t OutputQueue::demand(std::size_t writable, double deviceHz) const {
  const double room =
      std::max(0.0, static_cast<double>(writable) - static_cast<double>(m_queue.size()) - kMarginSamples);
  return static_cast<std::size_t>(room * m_modemHz / deviceHz);
}

void OutputQueue::push(const float* tx, std::size_t n, double deviceHz) {
  const std::vector<float>& converted = m_converter.run(tx, n, m_modemHz, deviceHz);
  m_queue.insert(m_queue.end(), converted.begin(), converted.end());
}

void OutputQueue::send(PlaybackStream& stream, bool settle) {
  const double deviceHz = stream.playbackRateHz();
  const std::size_t buffer = stream.playbackBuffer();
  const std::size_t room = stream.writable();
  // Only silence waits once the converter has let out a transmission's last samples.
  if (settle && std::all_of(m_queue.begin(), m_queue.end(), [](float v) { return v == 0.0f; }))
    settleTo(buffer, room, deviceHz);
  const std::size_t took = stream.write(m_queue.data(), m_queue.size());
  m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(took));
  const auto cap = static_cast<std::size_t>(kMaxSeconds * deviceHz);
  if (m_queue.size() > cap) m_queue.erase(m_queue.begin(), m_queue.end() - static_cast<std::ptrdiff_t>(cap));
}

void OutputQueue::settleTo(std::size_t buffer, std::size_t room, double deviceHz) {
  const double queued = static_cast<double>(buffer > room ? buffer - room : 0) + static_cast<double>(m_queue.size());
  const auto target = static_cast<double>(buffer);
  const double slack = kLeadSlackSeconds * deviceHz;
  if (queued > target + slack) {
    const auto extra = static_cast<std::size_t>(queued - target);
    m_queue.resize(m_queue.size() - std::min(extra, m_queue.size()));
  } else if (queued < target - slack) {
    m_queue.resize(m_queue.size() + static_cast<std::size_t>(target - queued), 0.0f);
  }
}

void OutputQueue::deviceLost() {
  m_queue.clear();
  m_converter.reset();
}
