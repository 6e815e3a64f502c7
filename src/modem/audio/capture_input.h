// The sound card's capture as the receiver's input, at the modem's rate.
#pragma once

#include <cstddef>
#include <vector>

#include "modem/audio/audio_streams.h"
#include "modem/audio/rate_converter.h"

/// Reads what a capture stream has delivered since the last call and converts it to the modem's
/// rate, the blocks joined without a seam (the converter's state carries over between calls).
class CaptureInput {
 public:
  /// @param modemHz the rate the receiver runs at [Hz]
  explicit CaptureInput(double modemHz) : m_modemHz(modemHz) {}

  /// Replaces `out` with what `stream` delivered, at the modem's rate (empty when nothing came).
  /// @return the device samples read; 0 when nothing came
  std::size_t read(CaptureStream& stream, std::vector<float>& out);
  /// The device was lost or stalled: what the converter still holds of the audio before is
  /// dropped, so that it never comes out ahead of the returning device's.
  void deviceLost() { m_converter.reset(); }

 private:
  double m_modemHz;
  RateConverter m_converter;
  std::vector<float> m_device;  // one read [device rate]
};
