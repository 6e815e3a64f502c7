// Unit tests of the PTT link's wire format: command payloads, the acknowledgement rule, label text.
#include "link/ptt_codec.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

// Suite names start with "link" so that `ctest -R link` picks them up with the link's other tests.

struct CommandCase {
  std::string_view command;
  std::vector<unsigned char> wire;  // bytes the SDR program must see
};

// Short names in test listings instead of byte dumps.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.command; }

class linkCodecCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(linkCodecCommands, PayloadIsAsciiTextThenOneCarriageReturn) {
  const CommandCase& c = GetParam();
  const std::string payload = ptt_codec::commandPayload(c.command);
  ASSERT_EQ(payload.size(), c.wire.size());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    EXPECT_EQ(static_cast<unsigned char>(payload[i]), c.wire[i]) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wire, linkCodecCommands,
    ::testing::Values(CommandCase{ptt_codec::kStart, {0x53, 0x74, 0x61, 0x72, 0x74, 0x0D}},
                      CommandCase{ptt_codec::kStop, {0x53, 0x74, 0x6F, 0x70, 0x0D}},
                      CommandCase{ptt_codec::kPttTrue, {0x50, 0x54, 0x54, 0x20, 0x54, 0x72, 0x75, 0x65, 0x0D}},
                      CommandCase{ptt_codec::kPttFalse, {0x50, 0x54, 0x54, 0x20, 0x46, 0x61, 0x6C, 0x73, 0x65, 0x0D}},
                      CommandCase{ptt_codec::kPing, {0x50, 0x49, 0x4E, 0x47, 0x0D}}));

struct ReplyCase {
  const char* name;
  std::string payload;
  bool acknowledges;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

std::string bigReply(bool withAck) {
  std::string s(ptt_codec::kMaxDatagramBytes, 'A');  // "AAAA..." alone holds no "ACK"
  if (withAck) s.replace(s.size() - 3, 3, "ACK");    // only at the very end
  return s;
}

class linkCodecReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(linkCodecReplies, AcknowledgementAndLabelText) {
  const ReplyCase& c = GetParam();
  EXPECT_EQ(ptt_codec::isAcknowledgement(c.payload), c.acknowledges);

  const std::u16string text = ptt_codec::labelText(c.payload);
  ASSERT_EQ(text.size(), c.payload.size()) << "every byte, NUL included, is one character";
  for (std::size_t i = 0; i < text.size(); ++i) {
    ASSERT_EQ(text[i], static_cast<char16_t>(static_cast<unsigned char>(c.payload[i]))) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, linkCodecReplies,
    ::testing::Values(ReplyCase{"AckWithCr", "ACK\r", true}, ReplyCase{"AckEndsWord", "xACK", true},
                      ReplyCase{"AckInsideWord", "NACKED", true}, ReplyCase{"SmallLetters", "ack", false},
                      ReplyCase{"MixedCase", "Ack\r", false}, ReplyCase{"Split", "AC K", false},
                      ReplyCase{"TwoHalves", "AC\rK", false}, ReplyCase{"Empty", "", false},
                      ReplyCase{"AckAfterNul", "\0\0ACK"s, true}, ReplyCase{"NulInsideMark", "AC\0K"s, false},
                      ReplyCase{"HighBytes", "\xC1\xC3K\xFF\x80"s, false}, ReplyCase{"Markup", "<b>ACK</b>", true},
                      ReplyCase{"Largest", bigReply(true), true}, ReplyCase{"LargestNoAck", bigReply(false), false}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(linkCodec, LabelTextMapsEveryByteValueToItsLatin1Character) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string text = ptt_codec::labelText(all);
  ASSERT_EQ(text.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(static_cast<int>(text[b]), b);
}

TEST(linkCodec, CommandsThemselvesAreNoAcknowledgement) {
  // The link must never be able to acknowledge itself through an echo of its own command.
  for (std::string_view c :
       {ptt_codec::kStart, ptt_codec::kStop, ptt_codec::kPttTrue, ptt_codec::kPttFalse, ptt_codec::kPing}) {
    EXPECT_FALSE(ptt_codec::isAcknowledgement(ptt_codec::commandPayload(c))) << c;
  }
}

}  // namespace
