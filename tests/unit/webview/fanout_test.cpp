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
    while (reads_ && !queue().empty()) received.push_back(*queue().take().bytes);
  }
  void drop() override { ++dropped; }

  std::vector<std::string> received;
  int dropped = 0;

 private:
  bool reads_;
};

// A video datagram: a piece of a picture, or the start of a key frame (SPS).
std::vector<uint8_t> video_frame(size_t bytes, bool key = false) {
  std::vector<uint8_t> payload(bytes, 0x65);
  if (key) payload[0] = 0, payload[1] = 0, payload[2] = 1, payload[3] = 0x67;
  return make_client_frame(payload, 1);
}

std::vector<uint8_t> settings_frame(uint8_t iso_code) {
  std::vector<uint8_t> payload(31);
  payload[0] = 2;
  payload[7] = 10;  // 1080p
  payload[8] = 3;   // 30 fps
  payload[16] = iso_code;
  return make_client_frame(payload);
}

const std::string kGap = R"({"t":"gap"})";

// 30 pictures a second, a key frame every second, 2 KB a picture: one browser
// reads everything, one has stopped reading (slow Wi-Fi) and catches up later.
TEST(Fanout, SlowBrowserSkipsToAKeyFrameInsteadOfFallingBehind) {
  Fanout fanout;
  FakeBrowser fast(true), slow(false);
  fanout.add(fast, 0);
  fanout.add(slow, 0);
  fast.received.clear();
  slow.queue().take();  // the replay marker
  uint32_t now = 0;
  size_t sent = 0;
  for (int picture = 0; picture < 95; ++picture, now += 33) {
    ASSERT_TRUE(fanout.relay(video_frame(2000, picture % 30 == 0), now));
    ++sent;
    // Whatever waits for the slow browser is never older than the bound.
    for (OutboundQueue copy = slow.queue(); !copy.empty();) {
      const OutboundMessage message = copy.take();
      if (message.binary) {
        EXPECT_LE(now - message.queued_ms, OutboundQueue::kVideoLagMs) << "picture " << picture;
      }
    }
  }
  EXPECT_EQ(fast.received.size(), sent);
  EXPECT_EQ(fast.received.front().size(), 2000u) << "the payload goes as it came, without the frame header";
  EXPECT_EQ(slow.dropped, 0) << "losing video is no reason to close a browser";
  EXPECT_GT(slow.queue().dropped_video(), 0u);

  // The slow browser's queue: a gap notice, then the latest key frame and what followed it.
  std::vector<std::string> queued;
  while (!slow.queue().empty()) queued.push_back(*slow.queue().take().bytes);
  ASSERT_GE(queued.size(), 2u);
  EXPECT_EQ(queued[0], kGap);
  EXPECT_EQ(queued[1].substr(0, 4), std::string("\0\0\1\x67", 4)) << "resumes at a key frame";
  EXPECT_EQ(queued.size(), 1u + (95 - 90)) << "the pictures since the key frame at 90";
}

TEST(Fanout, StateHasItsOwnLimitApartFromTheVideo) {
  Fanout fanout;
  FakeBrowser stuck(false);
  fanout.add(stuck, 0);
  stuck.queue().take();  // the replay marker
  // Video past its budget at one moment: dropped, the browser stays.
  for (int i = 0; i < 600; ++i) fanout.relay(video_frame(1316), 0);
  EXPECT_LE(stuck.queue().queued_video_bytes(), 512u * 1024);
  EXPECT_EQ(stuck.dropped, 0);
  // State is still queued beside it, up to 2 MiB of its own; past that the
  // browser is not reading at all and is closed.
  for (int i = 0; i < 20000 && stuck.dropped == 0; ++i) fanout.relay(settings_frame(5), 0);
  EXPECT_EQ(stuck.dropped, 1);
  EXPECT_LE(stuck.queue().queued_state_bytes(), 2u * 1024 * 1024);
  EXPECT_GT(stuck.queue().queued_state_bytes(), 2u * 1024 * 1024 - 1024) << "the waiting video did not count";
}

TEST(Fanout, JoiningBrowserGetsTheLatestStateOfEachKindAndNotesOnlyWhenTheyHappen) {
  Fanout fanout;
  fanout.relay(settings_frame(0), 0);
  fanout.relay(settings_frame(7), 0);
  fanout.relay(make_client_frame(std::vector<uint8_t>{99, 1, 2}), 0);  // an unknown type: a note
  fanout.relay(make_client_frame(std::vector<uint8_t>{5, 1, 2, 0, 0, 0, 0}), 0);  // video link up
  EXPECT_FALSE(fanout.relay(std::vector<uint8_t>{0x41, 0, 0}, 0));

  FakeBrowser late(true);
  fanout.add(late, 0);
  ASSERT_EQ(late.received.size(), 3u);
  EXPECT_THAT(late.received[0], HasSubstr(R"("iso":"1600")"));
  EXPECT_THAT(late.received[0], HasSubstr(R"("resolution":"1080p","fps":30)"));
  EXPECT_EQ(late.received[1], R"({"t":"link","source":"video","connected":true})");
  EXPECT_EQ(late.received[2], R"({"t":"replayed"})") << "the page counts what follows as live";
}

TEST(Fanout, KeyFrameStartsAreFoundWhereverTheDatagramCutsTheStream) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool key;
  };
  const Case kCases[] = {
      {{0x00, 0x00, 0x00, 0x01, 0x67, 0x42}, true},                    // SPS
      {{0xAA, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x00, 0x00, 0x01, 0x65, 0x88}, true},  // IDR, first slice
      {{0x00, 0x00, 0x01, 0x65, 0x08}, false},                         // IDR, a later slice
      {{0x00, 0x00, 0x01, 0x41, 0x9A}, false},                         // a P picture
      {{0x00, 0x00, 0x01, 0x67}, true},                                // SPS header at the very end
      {{0x00, 0x00, 0x01, 0x65}, false},                               // slice header cut off
      {{0x01, 0x67, 0x42}, false},                                     // start code cut by the previous datagram
      {{}, false},
  };
  for (const Case& c : kCases) EXPECT_EQ(starts_key_frame(c.bytes), c.key) << testing::PrintToString(c.bytes);
}

}  // namespace
