// What of the text handed to the transmitter never reached the far end.
#include "modem/chain/unsent_text.h"

#include <vector>

namespace {
constexpr std::uint8_t kBs = 8;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCr = 13;
}  // namespace

UnsentText UnsentText::of(const std::uint8_t* codes, std::size_t n) {
  UnsentText u;
  std::vector<std::uint8_t> kept;  // the characters still standing, in order
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (codes[i] != kBs) {
      kept.push_back(codes[i]);
      continue;
    }
    if (kept.empty()) {
      ++u.backspaces;
      continue;
    }
    const bool lf = kept.back() == kLf;
    kept.pop_back();
    // A line break goes as a whole; an LF whose CR had reached the far end takes the CR there.
    if (lf) {
      if (!kept.empty() && kept.back() == kCr) {
        kept.pop_back();
      } else if (kept.empty()) {
        ++u.backspaces;
      }
    }
  }
  u.characters = static_cast<int>(kept.size());
  return u;
}
