#include "webview/fanout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "wire/client_wire.h"

using testing::HasSubstr;

namespace {

// A browser whose socket takes everything at once, or one that never reads.
class FakeBrowser : public Browser {
 public:
  explicit FakeBrowser(bool reads) : reads_(reads) {}
  void wake() override {
    while (reads_ && !queue().empty()) {
      received.push_back(*queue().front().bytes);
      queue().pop();
    }
  }
  void drop() override { dropped = true; }

  std::vector<std::string> received;
  bool dropped = false;

 private:
  bool reads_;
};

std::vector<uint8_t> video_frame(size_t bytes) { return make_client_frame(std::vector<uint8_t>(bytes, 0x65), 1); }

std::vector<uint8_t> settings_frame(uint8_t iso_code) {
  std::vector<uint8_t> payload(31);
  payload[0] = 2;
  payload[7] = 10;  // 1080p
  payload[8] = 3;   // 30 fps
  payload[16] = iso_code;
  return make_client_frame(payload);
}

TEST(Fanout, SlowBrowserLosesVideoWithinItsBudgetWhileTheOthersGetEverything) {
  Fanout fanout;
  FakeBrowser fast(true), slow(false);
  fanout.add(fast);
  fanout.add(slow);
  const size_t datagram = 1316, count = 1000;  // 1.3 MB, more than the video budget
  for (size_t i = 0; i < count; ++i) ASSERT_TRUE(fanout.relay(video_frame(datagram)));

  EXPECT_EQ(fast.received.size(), count);
  EXPECT_EQ(fast.received.front().size(), datagram) << "the payload goes as it came, without the frame header";
  EXPECT_LE(slow.queue().queued_bytes(), OutboundQueue::kVideoBudget);
  EXPECT_GT(slow.queue().dropped_video(), 0u);
  EXPECT_FALSE(slow.dropped) << "losing video is no reason to close a browser";

  // State still reaches the slow browser; once it reads again it is told of the gap first.
  fanout.relay(settings_frame(5));
  std::vector<std::string> texts;
  while (!slow.queue().empty()) {
    if (!slow.queue().front().binary) texts.push_back(*slow.queue().front().bytes);
    slow.queue().pop();
  }
  ASSERT_FALSE(texts.empty());
  EXPECT_THAT(texts.back(), HasSubstr(R"("iso":"400")"));
  fanout.relay(video_frame(datagram));
  ASSERT_FALSE(slow.queue().empty());
  EXPECT_EQ(*slow.queue().front().bytes, R"({"t":"gap"})");
}

TEST(Fanout, BrowserThatNeverReadsIsDroppedOnceItsStateQueueIsFull) {
  Fanout fanout;
  FakeBrowser stuck(false);
  fanout.add(stuck);
  for (int i = 0; i < 100000 && !stuck.dropped; ++i) fanout.relay(settings_frame(5));
  EXPECT_TRUE(stuck.dropped);
  EXPECT_LE(stuck.queue().queued_bytes(), OutboundQueue::kStateLimit);
}

TEST(Fanout, JoiningBrowserGetsTheLatestStateOfEachKindAndNotesOnlyWhenTheyHappen) {
  Fanout fanout;
  fanout.relay(settings_frame(0));
  fanout.relay(settings_frame(7));
  fanout.relay(make_client_frame(std::vector<uint8_t>{99, 1, 2}));  // an unknown type: a note
  fanout.relay(make_client_frame(std::vector<uint8_t>{5, 1, 2, 0, 0, 0, 0}));  // video link up
  EXPECT_FALSE(fanout.relay(std::vector<uint8_t>{0x41, 0, 0}));

  FakeBrowser late(true);
  fanout.add(late);
  ASSERT_EQ(late.received.size(), 2u);
  EXPECT_THAT(late.received[0], HasSubstr(R"("iso":"1600")"));
  EXPECT_THAT(late.received[0], HasSubstr(R"("resolution":"1080p","fps":30)"));
  EXPECT_EQ(late.received[1], R"({"t":"link","source":"video","connected":true})");
}

}  // namespace
