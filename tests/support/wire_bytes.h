// The PTT link's commands as the datagrams the SDR program receives, taken from the link's own codec.
#pragma once

#include <QByteArray>
#include <string>
#include <string_view>

#include "link/ptt_codec.h"

/// What a test that plays the SDR program expects to hear, byte for byte, so that the tests follow
/// the wire format wherever the codec defines it.
namespace wire {

/// `command` as one datagram: its text and the carriage return that ends it on the wire.
inline QByteArray datagram(std::string_view command) {
  const std::string payload = ptt_codec::commandPayload(command);
  return QByteArray(payload.data(), static_cast<qsizetype>(payload.size()));
}

inline const QByteArray kStart = datagram(ptt_codec::kStart);
inline const QByteArray kStop = datagram(ptt_codec::kStop);
inline const QByteArray kPttTrue = datagram(ptt_codec::kPttTrue);
inline const QByteArray kPttFalse = datagram(ptt_codec::kPttFalse);

}  // namespace wire
