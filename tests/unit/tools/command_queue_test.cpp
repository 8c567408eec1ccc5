#include "tools/command_queue.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandQueue, SendsOneCommandPerSpacing) {
  CommandQueue queue;
  queue.camhub_answered();
  EXPECT_EQ(queue.until_due(1000), CommandQueue::kNothingWaiting);
  EXPECT_FALSE(queue.take_due(1000));

  queue.push("a");
  queue.push("b");
  EXPECT_EQ(queue.take_due(1000), "a");  // the first goes at once
  EXPECT_EQ(queue.until_due(1100), CommandQueue::kSpacingMs - 100);
  EXPECT_FALSE(queue.take_due(1100));
  EXPECT_EQ(queue.take_due(1000 + CommandQueue::kSpacingMs), "b");

  queue.push("c");  // pushed long after the last send: due at once
  EXPECT_EQ(queue.take_due(5000), "c");
  EXPECT_EQ(queue.until_due(5000), CommandQueue::kNothingWaiting);
}

// A command sent before camhub answers the hello may be lost while the
// viewer says it was sent.
TEST(CommandQueue, NothingLeavesBeforeCamhubAnswers) {
  CommandQueue queue;
  queue.push("a");
  EXPECT_EQ(queue.until_due(1000), CommandQueue::kNothingWaiting);
  EXPECT_FALSE(queue.take_due(1000));
  EXPECT_FALSE(queue.take_due(60000));
  queue.camhub_answered();
  EXPECT_EQ(queue.take_due(60001), "a");
}

TEST(CommandQueue, SpacingSurvivesTheClockWrapping) {
  CommandQueue queue;
  queue.camhub_answered();
  queue.push("a");
  queue.push("b");
  EXPECT_EQ(queue.take_due(UINT32_MAX - 50), "a");
  EXPECT_FALSE(queue.take_due(100));  // 151 ms later
  EXPECT_EQ(queue.take_due(CommandQueue::kSpacingMs - 51), "b");
}

}  // namespace
