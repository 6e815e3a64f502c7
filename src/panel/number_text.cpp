// Number texts of the front panel: decimal with a period in every locale, half to even, 15 digits.
#include "panel/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace NumberText {

namespace {

constexpr int kSignificantDigits = 15;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> toDouble(std::string_view text) {
  std::string_view s = trimmed(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int digits = 0;
  int points = 0;
  for (char c : s) {
    if (isDigit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;
  // from_chars reads the C form regardless of the locale; the grammar above has been checked, so
  // only the range can still fail.
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

double roundHalfEven(double v) {
  if (!std::isfinite(v)) return v;
  const double lower = std::floor(v);
  const double diff = v - lower;  // exact for every double
  if (diff < 0.5) return lower;
  if (diff > 0.5) return lower + 1.0;
  return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

std::optional<std::int16_t> toInt16(std::string_view text) {
  const std::optional<double> v = toDouble(text);
  if (!v) return std::nullopt;
  const double r = roundHalfEven(*v);
  if (r < std::numeric_limits<std::int16_t>::min() || r > std::numeric_limits<std::int16_t>::max()) return std::nullopt;
  return static_cast<std::int16_t>(r);
}

std::optional<std::int16_t> roundToInt16Clamped(double v) {
  if (std::isnan(v)) return std::nullopt;
  return saturateInt16(roundHalfEven(v));
}

std::string fromInt(std::int64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string fromDouble(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0.0) return "0";  // also -0: the operator has no use for a signed zero
  // Round to 15 significant digits once, in scientific form ("-d.dddddddddddddde+XX"), then lay
  // the digits out in plain decimal form: no exponent ever reaches a control.
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, kSignificantDigits - 1);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string_view mantissa = sci.substr(0, sci.find('e'));
  int exponent = 0;
  const std::string_view exp = sci.substr(sci.find('e') + 1);
  std::from_chars(exp.data() + (exp.front() == '+' ? 1 : 0), exp.data() + exp.size(), exponent);

  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (isDigit(c)) digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  const int before = exponent + 1;  // digits before the period
  if (before <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-before), '0');
    out += digits;
  } else if (before >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(before - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(before));
    out += '.';
    out.append(digits, static_cast<std::size_t>(before), std::string::npos);
  }
  return out;
}

std::string signBlank(double v) {
  const std::string s = fromDouble(v);
  return s.front() == '-' ? s : ' ' + s;
}

std::string signBlankInt(std::int64_t v) { return v < 0 ? fromInt(v) : ' ' + fromInt(v); }

}  // namespace NumberText
