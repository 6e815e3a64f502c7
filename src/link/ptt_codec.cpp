// Wire format of the PTT link: command payloads, the acknowledgement test, reply bytes as label text.
#include "link/ptt_codec.h"

namespace ptt_codec {

std::string commandPayload(std::string_view command) {
  std::string payload;
  payload.reserve(command.size() + 1);
  payload.append(command);
  payload.push_back(kTerminator);
  return payload;
}

bool isAcknowledgement(std::string_view payload) { return payload.find(kAckMark) != std::string_view::npos; }

std::u16string labelText(std::string_view payload) {
  std::u16string text(payload.size(), u'\0');
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // Through unsigned char: bytes 0x80..0xFF are Latin-1 letters, not negative numbers.
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(payload[i]));
  }
  return text;
}

}  // namespace ptt_codec
