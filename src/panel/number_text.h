// How the front panel reads numbers from its controls and writes numbers into them (no Qt, any locale).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Number texts of the front panel: the combo boxes, the S/N label and the timing label.
///
/// The lists of the combos are written with a period ("45.45"), and operators type what they see
/// there, so a decimal number is read and written with a period whatever the locale of the
/// machine: nothing here looks at the C locale or at the Qt default locale.
///
/// What counts as a decimal number: optional blanks, an optional sign ("+" or "-"), digits with at
/// most one period among or around them (at least one digit in all: "5", "5.", ".5", "-0.25"), then
/// optional blanks. Nothing else: no exponent ("1e3"), no comma (in a carrier box "1,500" could mean
/// 1500 or 1.5), no grouping, no "inf" or "nan", no empty text. The panel writes only this form, so
/// every text it shows reads back to the same value.
namespace NumberText {

/// `v` held to -32768 .. 32767, never wrapped: a wild value shows as the nearest one a 16-bit
/// number can hold. `v` must not be NaN.
constexpr std::int16_t saturateInt16(double v) {
  if (v <= -32768.0) return INT16_MIN;
  if (v >= 32767.0) return INT16_MAX;
  return static_cast<std::int16_t>(v);
}

/// The text as a decimal number, or nothing if it is not one (or out of the range of a double).
std::optional<double> toDouble(std::string_view text);

/// The text as a decimal number brought to the nearest integer, an exact half to the even
/// neighbour ("2.5" gives 2, "3.5" gives 4); nothing if it is not a decimal number or the
/// result lies outside -32768 .. 32767 ("99999").
std::optional<std::int16_t> toInt16(std::string_view text);

/// `v` brought to the nearest integer, an exact half to the even neighbour. Infinities and NaN
/// are returned unchanged.
double roundHalfEven(double v);

/// `v` rounded half to even and held at the ends of the 16-bit range (a wild reading shows as
/// -32768 or 32767, never wrapped); nothing for NaN, which is no reading at all.
std::optional<std::int16_t> roundToInt16Clamped(double v);

/// Decimal digits, a leading "-" for a negative value, no blank, no grouping: 1500 gives "1500".
std::string fromInt(std::int64_t v);

/// Plain decimal form with at most 15 significant digits, trailing zeros and a trailing period
/// dropped, no exponent and no leading blank: 125 gives "125", 15.625 "15.625", 45.45 "45.45",
/// 1e-7 "0.0000001". A zero of either sign gives "0". Not finite: "inf", "-inf" or "nan".
std::string fromDouble(double v);

/// The sign-blank form: fromDouble with one leading blank for zero and positive values ("-2.5",
/// " 12.34", " 0"). A value between -1 and 1 keeps its zero before the period (" 0.5", "-0.5").
std::string signBlank(double v);
/// The sign-blank form of an integer: " 5", "-3", " 0".
std::string signBlankInt(std::int64_t v);

}  // namespace NumberText
