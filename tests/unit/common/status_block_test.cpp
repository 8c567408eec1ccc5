#include "common/status_block.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

// Each test uses its own object name, so nothing of the machine's "/hud_mem" is touched.
class StatusBlockTest : public ::testing::Test {
 protected:
  std::string name_ = "/qp-status-test-" + std::to_string(getpid());
  void TearDown() override { shm_unlink(name_.c_str()); }
};

TEST_F(StatusBlockTest, NewBlockIsZeroFilledAndSecondOpenKeepsContents) {
  shm_unlink(name_.c_str());
  StatusBlock* first = open_status_block(name_.c_str());
  ASSERT_NE(first, nullptr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(first);
  EXPECT_TRUE(std::all_of(bytes, bytes + kStatusBlockSize, [](uint8_t b) { return b == 0; }));

  first->rc_input_state = kRcActive;
  first->channel_values[31] = 1500;
  StatusBlock* second = open_status_block(name_.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->rc_input_state, kRcActive);
  EXPECT_EQ(second->channel_values[31], 1500);
  munmap(first, kStatusBlockSize);
  munmap(second, kStatusBlockSize);
}

// The other program has created the object but not sized it yet.
TEST_F(StatusBlockTest, ObjectNotYetSizedIsGrownBeforeUse) {
  shm_unlink(name_.c_str());
  int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  StatusBlock* block = open_status_block(name_.c_str());
  ASSERT_NE(block, nullptr);
  struct stat object {};
  ASSERT_EQ(fstat(fd, &object), 0);
  close(fd);
  ASSERT_EQ(object.st_size, static_cast<off_t>(kStatusBlockSize));
  block->mailbox[kMailboxSize - 1] = 'x';  // the last pages are backed: no SIGBUS
  EXPECT_EQ(block->rc_input_state, 0);
  munmap(block, kStatusBlockSize);
}
