// Morse table lookups.
#include "dsp/morse.h"

namespace dsp {
namespace {

const char* const kSigns[256] = {
#include "tables/morse_table.inc"
};

}  // namespace

const char* Morse::sign(std::uint8_t c) { return kSigns[c]; }

}  // namespace dsp
