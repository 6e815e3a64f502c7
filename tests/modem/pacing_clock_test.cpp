// The modem's clock when no device paces it, on simulated time: no drift however the ticks fall,
// a bounded catch-up after a hold-up, and a fresh count after a restart.
#include "modem/audio/pacing_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>

namespace {

using Clock = PacingClock::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr double kRateHz = 8000.0;
const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

// Samples in `d`, rounded down, in integer arithmetic.
std::int64_t samplesIn(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() * 8000 / 1000000000;
}

}  // namespace

struct TickCase {
  const char* name;
  std::function<microseconds(std::mt19937&)> next;  // spacing of the ticks
};
// Names the case in the test list.
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class PacingClockTicks : public ::testing::TestWithParam<TickCase> {};

// Over 20 s of ticks the samples handed out stay within one of time times rate at every tick:
// no rounding piles up, whether the ticks come evenly, unevenly or far faster than samples.
TEST_P(PacingClockTicks, NoDriftHoweverTheTicksFall) {
  std::mt19937 rng(11);
  PacingClock clock(kRateHz, 0.25, kStart);
  Clock::time_point now = kStart;
  std::int64_t total = 0;
  while (now - kStart < std::chrono::seconds(20)) {
    now += GetParam().next(rng);
    total += static_cast<std::int64_t>(clock.due(now));
    const std::int64_t exact = samplesIn(now - kStart);
    ASSERT_LE(std::abs(total - exact), 1) << "after " << (now - kStart).count() << " ticks of the clock";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spacings, PacingClockTicks,
    ::testing::Values(TickCase{"Every10ms", [](std::mt19937&) { return microseconds(10000); }},
                      TickCase{"Every7ms", [](std::mt19937&) { return microseconds(7000); }},
                      TickCase{"Uneven1To40ms", [](std::mt19937& r) { return microseconds(1000 + r() % 39000); }},
                      TickCase{"Every37us", [](std::mt19937&) { return microseconds(37); }},
                      TickCase{"JitterAround10ms",
                               [](std::mt19937& r) { return microseconds(10000 + r() % 2001 - 1000); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Held up for 5 s (a suspended machine): 0.25 s are caught up, the rest let go, and the next
// tick is at pace again.
TEST(PacingClock, HoldUpCatchesUpAQuarterSecondOnly) {
  PacingClock clock(kRateHz, 0.25, kStart);
  EXPECT_EQ(clock.due(kStart + milliseconds(10)), 80u);
  EXPECT_EQ(clock.due(kStart + milliseconds(5010)), 2000u);
  EXPECT_EQ(clock.due(kStart + milliseconds(5020)), 80u);
  EXPECT_EQ(clock.due(kStart + milliseconds(5020)), 0u);  // no time, no samples
}

// While another clock paced the chain, restarts keep this one from owing samples: it counts
// from the last restart, never from its start.
TEST(PacingClock, RestartCountsFromNow) {
  PacingClock clock(kRateHz, 0.25, kStart);
  for (int i = 1; i <= 300; ++i) clock.restart(kStart + milliseconds(10 * i));  // 3 s of capture
  EXPECT_EQ(clock.due(kStart + milliseconds(3000)), 0u);
  EXPECT_EQ(clock.due(kStart + milliseconds(3010)), 80u);
  EXPECT_EQ(clock.due(kStart + milliseconds(3015)), 40u);
}
