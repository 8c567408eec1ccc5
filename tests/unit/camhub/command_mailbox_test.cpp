#include "camhub/command_mailbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Viewers and local programs post; camhub's mailbox thread takes. A text that
// cannot be held whole with its NUL is never cut into another command.
TEST(CommandMailbox, PostsWholeTextsOrNothing) {
  struct Case {
    const char* what;
    std::string posted;
    bool accepted;
    std::string taken;
  };
  const Case cases[] = {
      {"command", R"({"cmd":"record","param":"start"})", true, R"({"cmd":"record","param":"start"})"},
      {"ends at a NUL", std::string("{\"cmd\":\"shot\"}\0junk", 19), true, R"({"cmd":"shot"})"},
      {"511 bytes fit", std::string(511, 'a'), true, std::string(511, 'a')},
      {"512 bytes do not", std::string(512, 'a'), false, ""},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) {
    StatusBlock status{};
    EXPECT_EQ(post_mailbox_text(status, c.posted), c.accepted) << c.what;
    char text[kMailboxSize];
    EXPECT_EQ(take_mailbox_text(status, text), c.accepted) << c.what;
    EXPECT_EQ(std::string(text), c.taken) << c.what;
    EXPECT_FALSE(take_mailbox_text(status, text)) << c.what << ": taken once";
  }
}

// A shorter command posted over a longer one must not carry the longer one's
// tail.
TEST(CommandMailbox, ShorterTextReplacesALongerOneWhole) {
  StatusBlock status{};
  post_mailbox_text(status, R"({"cmd":"tracking","param":"start"})");
  post_mailbox_text(status, R"({"cmd":"shot"})");
  char text[kMailboxSize];
  ASSERT_TRUE(take_mailbox_text(status, text));
  EXPECT_EQ(std::string(text), R"({"cmd":"shot"})");
}

}  // namespace
