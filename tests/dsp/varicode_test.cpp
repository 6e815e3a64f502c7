// Varicode and Morse tables: every code round-trips, the table keeps the Varicode rules.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dsp/morse.h"
#include "dsp/varicode.h"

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
