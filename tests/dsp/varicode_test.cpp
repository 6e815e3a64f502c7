// Varicode and Morse tables: every code round-trips, the table keeps the Varicode rules.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dsp/morse.h"
#include "dsp/varicode.h"
#include "dsp/varicode_soft.h"

using dsp::Varicode;
using dsp::VaricodeDecoder;

namespace {
// Feeds the air bits of a word ("00" included) into the decoder; returns what it made of them.
std::vector<int> feedWord(VaricodeDecoder& d, std::uint8_t c) {
  std::vector<int> out;
  const dsp::VaricodeWord w = Varicode::encode(c);
  for (int i = w.length - 1; i >= 0; --i) {
    const int r = d.step((w.bits >> i) & 1);
    if (r >= 0) out.push_back(r);
  }
  for (int i = 0; i < 2; ++i) {
    const int r = d.step(0);
    if (r >= 0) out.push_back(r);
  }
  return out;
}
}  // namespace

TEST(dspVaricode, EveryCodeRoundTripsThroughTheBitDecoder) {
  VaricodeDecoder d;
  d.step(0);
  d.step(0);  // in step with the words from here
  for (int c = 0; c < 256; ++c) {
    const std::vector<int> got = feedWord(d, static_cast<std::uint8_t>(c));
    ASSERT_EQ(got.size(), 1u) << "code " << c;
    EXPECT_EQ(got[0], c);
  }
}

TEST(dspVaricode, TableKeepsTheWordRules) {
  std::set<std::pair<int, int>> seen;
  for (int c = 0; c < 256; ++c) {
    const dsp::VaricodeWord w = Varicode::encode(static_cast<std::uint8_t>(c));
    ASSERT_GE(w.length, 1);
    ASSERT_LE(w.length, Varicode::kMaxLength);
    EXPECT_EQ((w.bits >> (w.length - 1)) & 1, 1) << "code " << c << " must start with 1";
    EXPECT_EQ(w.bits & 1, 1) << "code " << c << " must end with 1";
    for (int i = 0; i + 1 < w.length; ++i) {
      EXPECT_FALSE(((w.bits >> i) & 3) == 0) << "code " << c << " holds 00";
    }
    EXPECT_TRUE(seen.insert({w.bits, w.length}).second) << "code " << c << " repeats a word";
    EXPECT_EQ(Varicode::decode(w.bits, w.length), c);
  }
  // A few words everyone knows (G3PLX's table).
  EXPECT_EQ(Varicode::encode(' ').bits, 0b1);
  EXPECT_EQ(Varicode::encode('e').bits, 0b11);
  EXPECT_EQ(Varicode::encode('E').bits, 0b1110111);
  EXPECT_EQ(Varicode::encode(13).bits, 0b11111);
  EXPECT_EQ(Varicode::encode(10).bits, 0b11101);
  EXPECT_EQ(Varicode::encode(8).bits, 0b1011111111);
}

TEST(dspVaricode, NothingPrintsBeforeTheFirstSeparator) {
  // A reset decoder does not know where a word begins: "1 00" is not a space yet.
  VaricodeDecoder d;
  EXPECT_EQ(d.step(1), -1);
  EXPECT_EQ(d.step(0), -1);
  EXPECT_EQ(d.step(0), -1);
  // From the first "00" on it is in step.
  EXPECT_EQ(d.step(1), -1);
  EXPECT_EQ(d.step(0), -1);
  EXPECT_EQ(d.step(0), ' ');
  d.reset();
  EXPECT_EQ(d.step(1), -1);
  EXPECT_EQ(d.step(1), -1);
  EXPECT_EQ(d.step(0), -1);
  EXPECT_EQ(d.step(0), -1);  // "e", but cut off by the reset
}

TEST(dspVaricode, IdleZerosAndOverlongWordsPrintNothing) {
  VaricodeDecoder d;
  for (int i = 0; i < 50; ++i) EXPECT_EQ(d.step(0), -1);
  // Thirteen ones and "00": longer than any word, so noise.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(d.step(1), -1);
  EXPECT_EQ(d.step(0), -1);
  EXPECT_EQ(d.step(0), -1);
  // The decoder is ready for the next word straight after.
  const std::vector<int> got = feedWord(d, 'a');
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], 'a');
  // A valid-looking word that is not in the table (twelve bits, unused) prints nothing either.
  EXPECT_EQ(Varicode::decode(0b111111111111, 12), -1);
}

TEST(dspMorse, SignsFromTheTable) {
  EXPECT_STREQ(dsp::Morse::sign('A'), ".-");
  EXPECT_STREQ(dsp::Morse::sign('a'), ".-");
  EXPECT_STREQ(dsp::Morse::sign('7'), "--...");
  EXPECT_STREQ(dsp::Morse::sign('3'), "...--");
  EXPECT_STREQ(dsp::Morse::sign(':'), "---...");
  EXPECT_STREQ(dsp::Morse::sign('/'), "-..-.");
  EXPECT_STREQ(dsp::Morse::sign(0xC9), "..-..");  // É
  EXPECT_STREQ(dsp::Morse::sign(0xE9), "..-..");  // é
  EXPECT_STREQ(dsp::Morse::sign('*'), "");
  EXPECT_STREQ(dsp::Morse::sign(' '), "");
  for (int c = 'A'; c <= 'Z'; ++c) EXPECT_STRNE(dsp::Morse::sign(static_cast<std::uint8_t>(c)), "") << char(c);
}

// The soft decoder (BPSK's bits are settled with it): on sure bits it reads what the plain
// decoder reads; a doubtful bit whose plain reading breaks Varicode's rules is read by them.
struct SoftCase {
  const char* name;
  int flip;  // air bit taken the wrong way, weakly: -1 none; else its index in the text's bits
};

class dspSoftVaricode : public ::testing::TestWithParam<SoftCase> {};

TEST_P(dspSoftVaricode, DoubtfulBitAgainstTheRulesIsReadByThem) {
  // Two of the table's longest words between short ones: a separator of theirs taken for a 1
  // merges them into a word longer than any in the table.
  std::uint8_t longest[2] = {0, 0};
  for (int c = 1, n = 0; c < 256 && n < 2; ++c)
    if (Varicode::encode(static_cast<std::uint8_t>(c)).length == 10) longest[n++] = static_cast<std::uint8_t>(c);
  ASSERT_NE(longest[1], 0);
  const std::string text = std::string("de ") + static_cast<char>(longest[0]) + static_cast<char>(longest[1]) + " k";
  std::vector<int> bits(8, 0);  // a little idle ahead
  std::size_t separator = 0;
  for (char ch : text) {
    const dsp::VaricodeWord w = Varicode::encode(static_cast<std::uint8_t>(ch));
    for (int i = w.length - 1; i >= 0; --i) bits.push_back((w.bits >> i) & 1);
    if (static_cast<std::uint8_t>(ch) == longest[0]) separator = bits.size();
    bits.push_back(0);
    bits.push_back(0);
  }
  bits.insert(bits.end(), 40, 0);
  const SoftCase c = GetParam();
  const std::size_t flip = c.flip < 0 ? bits.size() : separator + static_cast<std::size_t>(c.flip);
  if (c.flip >= 0) {
    ASSERT_EQ(bits[flip], 0);
  }

  VaricodeDecoder plain;
  dsp::SoftVaricodeDecoder soft(12, 3.0f);
  std::string gotPlain, gotSoft;
  for (std::size_t k = 0; k < bits.size(); ++k) {
    const bool wrong = k == flip;
    const int heard = wrong ? 1 - bits[k] : bits[k];
    const float llr = (heard ? 1.0f : -1.0f) * (wrong ? 0.5f : 8.0f);
    int ch = plain.step(heard);
    if (ch >= 0) gotPlain.push_back(static_cast<char>(ch));
    soft.step(llr, &ch);
    if (ch >= 0) gotSoft.push_back(static_cast<char>(ch));
  }
  EXPECT_EQ(gotSoft, text);
  if (c.flip >= 0) EXPECT_NE(gotPlain, text) << "the plain reading should break the rules";
  else EXPECT_EQ(gotPlain, text);
}

INSTANTIATE_TEST_SUITE_P(Cases, dspSoftVaricode,
                         ::testing::Values(SoftCase{"SureBits", -1}, SoftCase{"FirstZeroOfTheSeparator", 0},
                                           SoftCase{"SecondZeroOfTheSeparator", 1}),
                         [](const ::testing::TestParamInfo<SoftCase>& i) { return std::string(i.param.name); });
