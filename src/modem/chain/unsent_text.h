// What of the text handed to the transmitter never reached the far end, as the window counts it.
#pragma once

#include <cstddef>
#include <cstdint>

/// The codes handed over after the last one that reached the far end, taken together as the
/// transmitter takes them: a backspace takes back the character before it (a line break, CR and
/// LF, as one), and one with nothing before it to take back erases a character the far end has.
struct UnsentText {
  int backspaces = 0;  ///< the far end shows this many characters the operator had erased
  int characters = 0;  ///< the last characters handed over that the far end never got

  /// @param codes Latin-1 bytes, 8 for a backspace, in the order they were handed over
  static UnsentText of(const std::uint8_t* codes, std::size_t n);
};
