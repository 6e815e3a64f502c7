// What of the text handed to the transmitter never reached the far end, as the window counts it.
#include "modem/chain/unsent_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct Case {
  const char* name;
  std::string after;  // the codes handed over after the last one the far end has ("\b" a backspace)
  int backspaces;
  int characters;
};

class UnsentTextCase : public ::testing::TestWithParam<Case> {};

TEST_P(UnsentTextCase, CountsWhatTheWindowKeepsAndWhatIsOwed) {
  const Case& c = GetParam();
  const auto* codes = reinterpret_cast<const std::uint8_t*>(c.after.data());
  const UnsentText u = UnsentText::of(codes, c.after.size());
  EXPECT_EQ(u.backspaces, c.backspaces);
  EXPECT_EQ(u.characters, c.characters);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsentTextCase,
    ::testing::Values(Case{"nothing", "", 0, 0}, Case{"letters cut off", "ABC", 0, 3},
                      Case{"a letter taken back", "AB\b", 0, 1}, Case{"backspaces never sent", "\b\b", 2, 0},
                      Case{"erasures then new text", "\b\bXY", 2, 2}, Case{"more erased than handed", "A\b\b", 1, 0},
                      Case{"a line break as one", "A\r\n\b", 0, 1},
                      Case{"the break whose CR the far end has", "\n\b", 1, 0},
                      Case{"the CR alone taken back", "\r\b", 0, 0}, Case{"typed over", "AB\b\bCD", 0, 2}),
    [](const ::testing::TestParamInfo<Case>& i) {
      std::string n = i.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
