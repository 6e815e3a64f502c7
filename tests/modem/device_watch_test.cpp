// One sound device followed on simulated time: each loss and return told once, in the operator's
// words; a stall stops pacing after 0.3 s and is handled as a loss after 1 s.
#include "modem/audio/device_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Clock = DeviceWatch::Clock;
using std::chrono::milliseconds;

const Clock::time_point kT0 = Clock::time_point() + std::chrono::hours(1);

struct Lines {
  std::vector<std::string> said;
  DeviceWatch::Notice sink() {
    return [this](const std::string& l) { said.push_back(l); };
  }
};

}  // namespace

struct WordingCase {
  const char* name;
  bool capture;
  const char* device;  // as the option gave it; "" the default
  // The lines, in order: not available at start, back, lost, back, stalled, back.
  std::vector<std::string> expected;
};
// Names the case in the test list.
void PrintTo(const WordingCase& c, std::ostream* os) { *os << c.name; }

class DeviceWatchWording : public ::testing::TestWithParam<WordingCase> {};

// The whole life of a device, and the line for each turn, named the way the operator chose it.
TEST_P(DeviceWatchWording, EachTurnToldOnceInTheOperatorsWords) {
  const WordingCase& c = GetParam();
  Lines lines;
  DeviceWatch w = c.capture ? DeviceWatch::capture(c.device, true, lines.sink())
                            : DeviceWatch::playback(c.device, true, lines.sink());
  Clock::time_point t = kT0;
  w.start(false, "No such entity", t);
  EXPECT_FALSE(w.up());
  EXPECT_EQ(w.follow(false, "No such entity", t += milliseconds(10)), DeviceWatch::Change::None);
  EXPECT_EQ(w.follow(true, "", t += milliseconds(10)), DeviceWatch::Change::Back);
  EXPECT_EQ(w.follow(true, "", t += milliseconds(10)), DeviceWatch::Change::None);
  EXPECT_EQ(w.follow(false, "Connection terminated", t += milliseconds(10)), DeviceWatch::Change::Lost);
  EXPECT_EQ(w.follow(false, "Connection terminated", t += milliseconds(10)), DeviceWatch::Change::None);
  EXPECT_EQ(w.follow(true, "", t += milliseconds(10)), DeviceWatch::Change::Back);
  EXPECT_TRUE(w.stalled(t += DeviceWatch::kLostAfter));
  EXPECT_EQ(w.follow(false, "", t += milliseconds(10)), DeviceWatch::Change::None);  // the reopened stream
  EXPECT_EQ(w.follow(true, "", t += milliseconds(10)), DeviceWatch::Change::Back);
  EXPECT_EQ(lines.said, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceWatchWording,
    ::testing::Values(
        WordingCase{"NamedInput",
                    true,
                    "keyline_test.monitor",
                    {"audio input \"keyline_test.monitor\" is not available (No such entity): the receiver "
                     "hears silence until it is",
                     "audio input \"keyline_test.monitor\" is back",
                     "audio input \"keyline_test.monitor\" was lost (Connection terminated): the receiver hears "
                     "silence until it returns",
                     "audio input \"keyline_test.monitor\" is back",
                     "audio input \"keyline_test.monitor\" stalled (nothing came for 1 s): the receiver hears "
                     "silence until it returns",
                     "audio input \"keyline_test.monitor\" is back"}},
        WordingCase{"DefaultOutput",
                    false,
                    "",
                    {"the default audio output is not available (No such entity): the transmitter writes "
                     "nowhere until it is",
                     "the default audio output is back",
                     "the default audio output was lost (Connection terminated): the transmitter writes "
                     "nowhere until it returns",
                     "the default audio output is back",
                     "the default audio output stalled (it took no audio for 1 s): the transmitter writes "
                     "nowhere until it returns",
                     "the default audio output is back"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Open at start and moving audio: nothing to say, and it stays live.
TEST(DeviceWatch, ReadyAtStartSaysNothing) {
  Lines lines;
  DeviceWatch w = DeviceWatch::capture("", true, lines.sink());
  w.start(true, "", kT0);
  for (int i = 1; i <= 500; ++i) {
    const Clock::time_point t = kT0 + milliseconds(10 * i);
    EXPECT_EQ(w.follow(true, "", t), DeviceWatch::Change::None);
    w.active(t);
    ASSERT_TRUE(w.live(t));
    ASSERT_FALSE(w.stalled(t));
  }
  EXPECT_TRUE(lines.said.empty());
}

// A device that moves no audio: live until 0.3 s, told and down at 1 s (once), and live again
// as soon as its new stream is ready, counted from its return.
TEST(DeviceWatch, StallStopsPacingThenCountsAsLost) {
  Lines lines;
  DeviceWatch w = DeviceWatch::playback("keyline_test", true, lines.sink());
  w.start(true, "", kT0);
  w.active(kT0 + milliseconds(200));
  EXPECT_TRUE(w.live(kT0 + milliseconds(499)));
  EXPECT_FALSE(w.live(kT0 + milliseconds(500)));
  EXPECT_TRUE(w.up());
  EXPECT_FALSE(w.stalled(kT0 + milliseconds(1199)));
  EXPECT_TRUE(lines.said.empty());
  EXPECT_TRUE(w.stalled(kT0 + milliseconds(1200)));
  EXPECT_FALSE(w.up());
  EXPECT_FALSE(w.stalled(kT0 + milliseconds(1300)));
  ASSERT_EQ(lines.said.size(), 1u);
  EXPECT_NE(lines.said[0].find("stalled"), std::string::npos);
  const Clock::time_point back = kT0 + milliseconds(9000);
  EXPECT_EQ(w.follow(true, "", back), DeviceWatch::Change::Back);
  EXPECT_TRUE(w.live(back + milliseconds(299)));
  EXPECT_FALSE(w.stalled(back + milliseconds(999)));
  EXPECT_EQ(lines.said.size(), 2u);
}

// A direction nobody asked for is never up, whatever its link reads, and never told.
TEST(DeviceWatch, NotWantedIsNeverUpNorTold) {
  Lines lines;
  DeviceWatch w = DeviceWatch::capture("", false, lines.sink());
  w.start(false, "No such entity", kT0);
  EXPECT_EQ(w.follow(true, "", kT0 + milliseconds(10)), DeviceWatch::Change::None);
  EXPECT_FALSE(w.up());
  EXPECT_FALSE(w.live(kT0 + milliseconds(10)));
  EXPECT_FALSE(w.stalled(kT0 + milliseconds(5000)));
  EXPECT_TRUE(lines.said.empty());
}
