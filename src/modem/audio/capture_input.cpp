// The sound card's capture as the receiver's input: read, then converted to the modem's rate.
#include "modem/audio/capture_input.h"

std::size_t CaptureInput::read(CaptureStream& stream, std::vector<float>& out) {
  out.clear();
  m_device.clear();
  const std::size_t got = stream.read(m_device);
  if (got > 0) {
    const std::vector<float>& converted =
        m_converter.run(m_device.data(), m_device.size(), stream.captureRateHz(), m_modemHz);
    out.assign(converted.begin(), converted.end());
  }
  return got;
}
