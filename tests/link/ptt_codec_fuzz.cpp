// Fuzzer for the PTT link's reply handling: any bytes the SDR program (or anyone) sends us.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "link/ptt_codec.h"

using namespace std::string_literals;

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// The acknowledgement rule written out the slow way, byte by byte.
bool containsAckSlowly(std::string_view s) {
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 'A' && s[i + 1] == 'C' && s[i + 2] == 'K') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);

  const std::u16string text = ptt_codec::labelText(reply);
  check(text.size() == size, "label text keeps every byte");
  for (std::size_t i = 0; i < size; ++i) check(text[i] == data[i], "label character equals its byte");

  const bool ack = ptt_codec::isAcknowledgement(reply);
  check(ack == containsAckSlowly(reply), "acknowledgement means \"ACK\" somewhere");

  // Whatever surrounds an acknowledgement, it stays one.
  if (ack) {
    std::string wrapped = "\0<b>"s + std::string(reply) + "\r\xFF";
    check(ptt_codec::isAcknowledgement(wrapped), "surrounding bytes keep an acknowledgement");
  }
  // In small letters nothing acknowledges.
  std::string lower(reply);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  check(!ptt_codec::isAcknowledgement(lower), "small letters never acknowledge");

  // The carriage return of a command can neither create nor hide the mark.
  const std::string payload = ptt_codec::commandPayload(reply);
  check(payload.size() == size + 1 && payload.back() == '\r' && payload.compare(0, size, reply) == 0,
        "command payload is the text and one carriage return");
  check(ptt_codec::isAcknowledgement(payload) == ack, "terminator does not change the decision");
  return 0;
}
