// The transmit audio waiting for the playback stream: the output's demand, order kept over
// partial takes, a stream that ran dry or ran ahead brought back to its buffer while the
// transmitter is silent, the cap for a frozen stream, and the cut after a loss.
#include "modem/audio/output_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "modem/audio_test_streams.h"

namespace {

constexpr double kModemHz = 8000.0;

// Audio 1, 2, 3 ... (never silent), so that order and loss show.
std::vector<float> counting(std::size_t n, float from = 1.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

}  // namespace

struct DemandCase {
  const char* name;
  std::size_t writable;  // [device samples]
  std::size_t waiting;   // [device samples] in the queue
  double deviceHz;
  std::size_t expected;  // [modem samples]
};
// Names the case in the test list.
void PrintTo(const DemandCase& c, std::ostream* os) { *os << c.name; }

class OutputQueueDemand : public ::testing::TestWithParam<DemandCase> {};

// What fills the stream's room less what already waits and the margin, at the modem's rate.
TEST_P(OutputQueueDemand, FillsTheRoomLessWhatWaits) {
  const DemandCase& c = GetParam();
  OutputQueue queue(kModemHz);
  // Queued at the modem's rate, so that the queue holds exactly `waiting`.
  const std::vector<float> audio = counting(c.waiting);
  queue.push(audio.data(), audio.size(), kModemHz);
  ASSERT_EQ(queue.waiting().size(), c.waiting);
  EXPECT_EQ(queue.demand(c.writable, c.deviceHz), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputQueueDemand,
                         ::testing::Values(DemandCase{"EmptyBufferAt48k", 3840, 0, 48000.0, (3840 - 32) / 6},
                                           DemandCase{"EmptyBufferAt44k1", 3528, 0, 44100.0, 634},
                                           DemandCase{"SameRate", 640, 0, 8000.0, 608},
                                           DemandCase{"WaitingAudioCounts", 640, 400, 8000.0, 208},
                                           DemandCase{"RoomWithinTheMargin", 20, 0, 48000.0, 0},
                                           DemandCase{"MoreWaitsThanFits", 640, 700, 8000.0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream that takes part of what waits: it gets the oldest first, and the rest follows at the
// next send, nothing lost and nothing twice.
TEST(OutputQueue, PartialTakesKeepTheOrder) {
  OutputQueue queue(kModemHz);
  audiotest::FakePlayback stream;
  stream.buffer = 100;
  const std::vector<float> audio = counting(300);
  queue.push(audio.data(), audio.size(), kModemHz);
  queue.send(stream, false);
  EXPECT_EQ(stream.written, counting(100));
  EXPECT_EQ(queue.waiting(), counting(200, 101.0f));
  stream.play(100);
  queue.send(stream, false);
  stream.play(100);
  queue.send(stream, false);
  EXPECT_EQ(stream.written, audio);
  EXPECT_TRUE(queue.waiting().empty());
}

struct SettleCase {
  const char* name;
  std::size_t filled;   // [device samples] in the stream's buffer of 640
  std::size_t waiting;  // [device samples] in the queue
  bool silent;          // what waits is silence
  bool settle;          // the capture paces the chain and the transmitter is silent
  std::size_t lead;     // expected: what waits in the stream and the queue after the send
};
// Names the case in the test list.
void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class OutputQueueSettle : public ::testing::TestWithParam<SettleCase> {};

// The lead (stream's buffer plus queue) goes back to the buffer size only when nothing but
// silence waits and settling is asked for; within 10 ms (80 samples) of it, it is left alone.
TEST_P(OutputQueueSettle, SilenceBroughtBackToTheBuffer) {
  const SettleCase& c = GetParam();
  OutputQueue queue(kModemHz);
  audiotest::FakePlayback stream;
  stream.filled = c.filled;
  const std::vector<float> audio = c.silent ? std::vector<float>(c.waiting, 0.0f) : counting(c.waiting);
  queue.push(audio.data(), audio.size(), kModemHz);
  queue.send(stream, c.settle);
  EXPECT_EQ(stream.filled + queue.waiting().size(), c.lead);
  if (!c.silent) {
    EXPECT_EQ(stream.written, counting(640 - c.filled));  // nothing dropped or added
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputQueueSettle,
                         ::testing::Values(SettleCase{"RanDryGetsAFullBuffer", 0, 0, true, true, 640},
                                           SettleCase{"ShortIsPaddedWithSilence", 100, 200, true, true, 640},
                                           SettleCase{"BurstIsCutBack", 0, 3000, true, true, 640},
                                           SettleCase{"BurstOnAFullStreamIsCutBack", 640, 500, true, true, 640},
                                           SettleCase{"WithinTheSlackAbove", 600, 110, true, true, 710},
                                           SettleCase{"WithinTheSlackBelow", 500, 70, true, true, 570},
                                           SettleCase{"TransmissionIsNeverCut", 0, 3000, false, true, 3000},
                                           SettleCase{"NotAskedToSettle", 0, 3000, true, false, 3000},
                                           SettleCase{"NotAskedToSettleWhenDry", 0, 0, true, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream that takes nothing (a frozen server) never makes the queue hold more than 2 s; what
// stays is the newest audio.
TEST(OutputQueue, FrozenStreamKeepsTheNewestTwoSeconds) {
  for (const int deviceHz : {8000, 48000}) {
    SCOPED_TRACE(deviceHz);
    OutputQueue queue(kModemHz);
    audiotest::FakePlayback stream;
    stream.rateHz = deviceHz;
    stream.frozen = true;
    const std::size_t cap = static_cast<std::size_t>(OutputQueue::kMaxSeconds * deviceHz);
    const std::vector<float> audio = counting(4 * 8000);     // 4 s
    for (std::size_t at = 0; at < audio.size(); at += 80) {  // 10 ms ticks
      queue.push(audio.data() + at, 80, deviceHz);
      queue.send(stream, true);
      ASSERT_LE(queue.waiting().size(), cap);
    }
    EXPECT_EQ(queue.waiting().size(), cap);
    EXPECT_TRUE(stream.written.empty());
    if (deviceHz == 8000) {
      EXPECT_EQ(queue.waiting(), counting(cap, static_cast<float>(audio.size() - cap + 1)));
    }
    // The newest is still on its way once the stream takes audio again.
    stream.frozen = false;
    stream.buffer = cap;
    queue.send(stream, false);
    EXPECT_EQ(stream.written.size(), cap);
  }
}

// After a loss, the transmission it cut off is gone: what waited, and what the converter held,
// never reach the returning device.
TEST(OutputQueue, DeviceLostDropsTheTransmission) {
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "lost" : "not lost");
    OutputQueue queue(kModemHz);
    const std::vector<float> toneOut = audiotest::tone(800, 1000.0, kModemHz);
    queue.push(toneOut.data(), toneOut.size(), 48000.0);
    const std::size_t before = lost ? 0 : queue.waiting().size();
    if (lost) {
      queue.deviceLost();
      EXPECT_TRUE(queue.waiting().empty());
    }
    const std::vector<float> silence(800, 0.0f);
    queue.push(silence.data(), silence.size(), 48000.0);
    const std::vector<float>& w = queue.waiting();
    float peak = 0.0f;
    for (std::size_t i = before; i < w.size(); ++i) peak = std::max(peak, std::fabs(w[i]));
    if (lost) EXPECT_EQ(peak, 0.0f);
    else EXPECT_GT(peak, 0.05f);  // the tail of the tone, held by the converter
  }
}
