#include "camhub/command_mailbox.h"

#include <atomic>

#include "common/shared_field.h"

bool post_mailbox_text(StatusBlock& status, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.size() >= kMailboxSize) return false;
  if (text.empty()) return false;
  char* mailbox = status.mailbox;
  // The taker reads and clears the same bytes meanwhile, so each byte is
  // written whole.
  store_field(mailbox[0], '\0');
  for (size_t i = 1; i < kMailboxSize; ++i) store_field(mailbox[i], i < text.size() ? text[i] : '\0');
  std::atomic_ref<char>(mailbox[0]).store(text[0], std::memory_order_release);
  return true;
}

bool take_mailbox_text(StatusBlock& status, char (&text)[kMailboxSize]) {
  text[0] = '\0';
  if (std::atomic_ref<char>(status.mailbox[0]).load(std::memory_order_acquire) == '\0') return false;
  // A writer may post again meanwhile: read each byte once, and never past the
  // mailbox, whether or not the text ends inside it.
  size_t length = 0;
  while (length < kMailboxSize - 1) {
    const char c = load_field(status.mailbox[length]);
    if (c == '\0') break;
    text[length++] = c;
  }
  text[length] = '\0';
  clear_mailbox(status);
  return true;
}

void clear_mailbox(StatusBlock& status) {
  for (char& byte : status.mailbox) store_field(byte, '\0');
}
