// The chain's event queue: first in, first out, through wrap-arounds and growth.
#include "modem/chain/ring_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pushes and pops in a pattern that wraps the ring many times and makes it grow twice (a reader
// that falls behind): every item comes out once, in order, with its contents.
TEST(RingQueue, KeepsOrderThroughWrapsAndGrowth) {
  RingQueue<std::string> q(4);
  int pushed = 0, popped = 0;
  std::string item;
  const int pattern[][2] = {{3, 2}, {3, 3}, {9, 1}, {2, 6}, {20, 5}, {1, 20}};  // push n, then pop m
  for (int round = 0; round < 50; ++round) {
    for (const auto& step : pattern) {
      for (int i = 0; i < step[0]; ++i) q.push("event " + std::to_string(pushed++));
      for (int i = 0; i < step[1] && q.pop(&item); ++i) EXPECT_EQ(item, "event " + std::to_string(popped++));
    }
  }
  while (q.pop(&item)) EXPECT_EQ(item, "event " + std::to_string(popped++));
  EXPECT_EQ(popped, pushed);
  EXPECT_TRUE(q.empty());
  EXPECT_FALSE(q.pop(&item));
  EXPECT_GE(q.capacity(), 16u);  // it grew when the reader fell behind, and kept the room
}

}  // namespace
