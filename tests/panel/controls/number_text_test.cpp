// Number texts of the front panel: reading and writing decimals, rounding, the sign-blank form.
#include "panel/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "comma_locale.h"

using namespace NumberText;

namespace {

// Both overloads turn an optional into a string, so a refusal compares equal only to "nothing" and
// failures print readably. The double form goes through fromDouble, which hides differences past
// the 15th significant digit and the sign of zero.
std::string show(const std::optional<double>& v) { return v ? fromDouble(*v) : "nothing"; }
std::string show(const std::optional<std::int16_t>& v) { return v ? std::to_string(*v) : "nothing"; }

// What the operator may find in or type into a combo box, and what the panel makes of it.
struct DoubleCase {
  const char* text;
  // std::nullopt means the text must be refused as a whole, not read up to its first bad
  // character.
  std::optional<double> expected;
};
// Blanks around the number, one leading sign and a missing digit group on one side of the point
// are accepted. Exponents, commas, inner blanks, hex and the words inf and nan are refused.
const DoubleCase kDoubleCases[] = {
    {"45.45", 45.45},
    {"15.625", 15.625},
    {"125.0", 125.0},
    {"31.25", 31.25},
    {" 62.5\t", 62.5},
    {"+250", 250.0},
    {"-0.25", -0.25},
    {"5.", 5.0},
    {".5", 0.5},
    {"1500", 1500.0},
    {"007", 7.0},
    {"-0", 0.0},
    {"abc", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {".", std::nullopt},
    {"-", std::nullopt},
    {"+-1", std::nullopt},
    {"1e3", std::nullopt},
    {"1E3", std::nullopt},
    {"45,45", std::nullopt},
    {"1,500", std::nullopt},
    {"1.2.3", std::nullopt},
    {"1 500", std::nullopt},
    {"12abc", std::nullopt},
    {"0x10", std::nullopt},
    {"inf", std::nullopt},
    {"nan", std::nullopt},
    {"\xef\xbc\x91", std::nullopt},  // a full-width digit one: not an ASCII decimal
};

TEST(NumberTextTest, TextToDouble) {
  for (const DoubleCase& c : kDoubleCases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    EXPECT_EQ(show(toDouble(c.text)), show(c.expected));
    if (c.expected) {
      // Needed besides the text comparison above, which would let through a value that differs
      // only after 15 digits. For "-0" either sign of zero passes, since -0.0 == 0.0.
      EXPECT_EQ(*toDouble(c.text), *c.expected);  // exactly the nearest double
    }
  }
}

TEST(NumberTextTest, TextBeyondTheRangeOfADoubleIsNoNumber) {
  // 1e400 lies above the largest double, about 1.8e308, and must be refused rather than become
  // infinity. The 301-digit text after it still fits, so length alone is no ground for refusal.
  EXPECT_FALSE(toDouble("1" + std::string(400, '0')));
  EXPECT_EQ(toDouble("1" + std::string(300, '0')), 1e300);
}

struct Int16Case {
  const char* text;
  std::optional<std::int16_t> expected;
};
// The range is checked after rounding, so the two ends differ: 32767.5 ties to the even 32768 and
// is refused, while -32768.5 ties to the even -32768 and fits. -32768.6 rounds to -32769 and is
// refused.
const Int16Case kInt16Cases[] = {
    {"1500", 1500},
    {"1500.4", 1500},
    {"1500.5", 1500},
    {"1501.5", 1502},
    {"1500.6", 1501},
    {"0.5", 0},
    {"1.5", 2},
    {"2.5", 2},
    {"-2.5", -2},
    {"-3.5", -4},
    {"-0.5", 0},
    {"32767", 32767},
    {"32767.4", 32767},
    {"32767.5", std::nullopt},
    {"-32768", -32768},
    {"-32768.5", -32768},
    {"-32768.6", std::nullopt},
    {"-32769", std::nullopt},
    {"32768", std::nullopt},
    {"99999", std::nullopt},
    {"abc", std::nullopt},
    {"", std::nullopt},
    {"1e3", std::nullopt},
    {"1,5", std::nullopt},
};

TEST(NumberTextTest, TextToInt16RoundsHalfToEvenAndRefusesWhatDoesNotFit) {
  for (const Int16Case& c : kInt16Cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    EXPECT_EQ(show(toInt16(c.text)), show(c.expected));
  }
}

TEST(NumberTextTest, EveryInt16ReadsBackFromItsText) {
  // The counter is an int because an int16_t could never pass 32767, and the loop would not end.
  for (int i = std::numeric_limits<std::int16_t>::min(); i <= std::numeric_limits<std::int16_t>::max(); ++i) {
    const std::optional<std::int16_t> back = toInt16(fromInt(i));
    ASSERT_TRUE(back) << i;
    ASSERT_EQ(*back, i);
  }
}

// In contrast to toInt16, a value out of range is held at the nearest end, infinities included;
// only NaN gives nothing.
TEST(NumberTextTest, SignalToNoiseRoundsHalfToEvenAndClamps) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    std::optional<std::int16_t> expected;
  } cases[] = {
      {12, 12},         {-3, -3},
      {12.5, 12},       {13.5, 14},
      {12.4999, 12},    {-0.5, 0},
      {-1.5, -2},       {0.49, 0},
      {32767.5, 32767}, {40000, 32767},
      {-1e9, -32768},   {inf, 32767},
      {-inf, -32768},   {std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(show(roundToInt16Clamped(c.v)), show(c.expected));
  }
  // A rounded -0.5 must not come out as a negative zero that some formatter writes as "-0".
  EXPECT_FALSE(std::signbit(roundHalfEven(-0.5)));
}

TEST(NumberTextTest, DoubleToTextWithAtMostFifteenSignificantDigits) {
  const struct {
    double v;
    const char* expected;
  } cases[] = {
      {125, "125"},
      {125.0, "125"},
      {15.625, "15.625"},
      {45.45, "45.45"},
      {31.25, "31.25"},
      {62.5, "62.5"},
      {250, "250"},
      {0, "0"},
      {-0.0, "0"},
      {-2.5, "-2.5"},
      {0.01, "0.01"},
      {1e-7, "0.0000001"},
      {1e20, "100000000000000000000"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {-2.0 / 3, "-0.666666666666667"},
      {123456789012345678.0, "123456789012346000"},
      {99999.99999999999, "100000"},  // rounding to 15 digits carries into a new digit
      {1234 * 0.01, "12.34"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(fromDouble(c.v), c.expected);
  }
}

TEST(NumberTextTest, TextsThePanelWritesReadBackToTheSameText) {
  // The fixed seed makes a failing value come up again on the next run.
  std::mt19937_64 rng(20261221);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  for (int i = 0; i < 20000; ++i) {
    const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    const std::string text = fromDouble(v);
    const std::optional<double> back = toDouble(text);
    ASSERT_TRUE(back) << text;
    // The texts are compared, not the doubles, because 15 digits cannot tell all doubles apart and
    // back may differ slightly from v.
    ASSERT_EQ(fromDouble(*back), text);
    // Rounding to 15 significant digits shifts a value by at most 5e-15 of its size, so 1e-14
    // leaves room for the rounding on reading back.
    ASSERT_LE(std::abs(*back - v), std::abs(v) * 1e-14) << text;
  }
}

TEST(NumberTextTest, IntegerTexts) {
  EXPECT_EQ(fromInt(1500), "1500");
  EXPECT_EQ(fromInt(-1500), "-1500");
  EXPECT_EQ(fromInt(0), "0");
  EXPECT_EQ(fromInt(-32768), "-32768");
  // The smallest 64-bit number has no positive counterpart, so writing it by negating it first
  // would overflow.
  EXPECT_EQ(fromInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

// A blank stands where the minus sign would be, so zero and positive values start with a space.
// Negative zero counts as zero here.
TEST(NumberTextTest, SignBlankForm) {
  EXPECT_EQ(signBlank(12.34), " 12.34");
  EXPECT_EQ(signBlank(12.0), " 12");
  EXPECT_EQ(signBlank(-2.5), "-2.5");
  EXPECT_EQ(signBlank(0.0), " 0");
  EXPECT_EQ(signBlank(-0.0), " 0");
  EXPECT_EQ(signBlank(0.5), " 0.5");
  EXPECT_EQ(signBlank(-0.5), "-0.5");
  EXPECT_EQ(signBlankInt(5), " 5");
  EXPECT_EQ(signBlankInt(-3), "-3");
  EXPECT_EQ(signBlankInt(0), " 0");
}

// The timing report is a count of 0.01 ms; value * 0.01 written with 15 digits must always be the
// exact quotient: at most two decimals, none for a whole result.
std::string exactHundredths(std::int64_t value) {
  // The 64-bit parameter matters: negating the 32-bit minimum, which the test below passes in,
  // would overflow in 32 bits.
  const std::int64_t a = value < 0 ? -value : value;
  // The sign comes from value, not from the quotient: for -50 the quotient is 0, yet the text must
  // be "-0.5".
  std::string s = (value < 0 ? "-" : " ") + std::to_string(a / 100);
  const int frac = int(a % 100);
  if (frac != 0) {
    s += '.';
    // The tenths digit is written even when it is 0, but a hundredths digit of 0 is dropped: 7
    // gives " 0.07" and -250 gives "-2.5".
    s += char('0' + frac / 10);
    if (frac % 10 != 0) s += char('0' + frac % 10);
  }
  return s;
}

TEST(NumberTextTest, MillisecondsAreTheValueDividedByAHundredExactly) {
  // ASSERT_EQ returns only from the lambda, so the loops below carry on after a failure and report
  // each bad value.
  auto check = [](std::int32_t v) { ASSERT_EQ(signBlank(double(v) * 0.01), exactHundredths(v)) << v; };
  // Goes through every count from -2000 ms to 2000 ms; the wider 32-bit range is covered by its
  // two ends and random samples.
  for (std::int32_t v = -200000; v <= 200000; ++v) check(v);
  check(std::numeric_limits<std::int32_t>::max());
  check(std::numeric_limits<std::int32_t>::min());
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
  for (int i = 0; i < 200000; ++i) check(any(rng));
}

TEST(NumberTextTest, CommaDecimalLocaleChangesNothing) {
  CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale could be loaded on this machine";
  // The locale is really in force: the C library now writes a comma.
  ASSERT_EQ(CommaLocale::printfOf4545(), "45,45");
  // A reader that followed the locale would stop at the point and yield 45; "45,45" must stay
  // refused even though the locale itself writes numbers that way.
  EXPECT_EQ(toDouble("45.45"), 45.45);
  EXPECT_EQ(toDouble("15.625"), 15.625);
  EXPECT_FALSE(toDouble("45,45"));
  EXPECT_EQ(show(toInt16("1500.5")), "1500");
  // The writing side must likewise keep the point, also in the sign-blank form, which the timing
  // label shows.
  EXPECT_EQ(fromDouble(15.625), "15.625");
  EXPECT_EQ(fromDouble(45.45), "45.45");
  EXPECT_EQ(fromDouble(1e-7), "0.0000001");
  EXPECT_EQ(signBlank(-2.5), "-2.5");
  EXPECT_EQ(signBlank(1234 * 0.01), " 12.34");
}

}  // namespace
