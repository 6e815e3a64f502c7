// Wire format of the PTT link: command payloads, the acknowledgement test, reply bytes as label text.
#pragma once

#include <string>
#include <string_view>

/// The text protocol spoken with the SDR program, kept free of Qt so that plain unit tests and the
/// fuzzer cover it.
///
/// A command goes out as its ASCII text followed by one carriage return (0x0D): no line feed, no
/// length prefix, no terminating zero. A reply is any datagram; it acknowledges whatever is pending
/// when its bytes contain the three capital letters "ACK" anywhere.
namespace ptt_codec {

/// Command texts, without the carriage return that ends them on the wire.
inline constexpr std::string_view kStart = "Start";
inline constexpr std::string_view kStop = "Stop";
inline constexpr std::string_view kPttTrue = "PTT True";
inline constexpr std::string_view kPttFalse = "PTT False";
inline constexpr std::string_view kPing = "PING";

/// The byte that ends every command on the wire.
inline constexpr char kTerminator = '\r';

/// The three bytes whose presence in a reply makes it an acknowledgement (case-sensitive).
inline constexpr std::string_view kAckMark = "ACK";

/// Largest payload a UDP datagram over IPv4 can carry [bytes].
inline constexpr std::size_t kMaxDatagramBytes = 65507;

/// Payload of `command`: its bytes, then one carriage return.
std::string commandPayload(std::string_view command);

/// True when `payload` contains "ACK" at any position (case-sensitive; embedded NUL bytes are
/// ordinary bytes and do not end the search).
bool isAcknowledgement(std::string_view payload);

/// `payload` as the text a status label shows: one UTF-16 code unit per byte, the byte's value
/// (Latin-1), every byte kept, NUL and control bytes included.
std::u16string labelText(std::string_view payload);

}  // namespace ptt_codec
