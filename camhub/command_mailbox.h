// The status block's JSON command mailbox: the one entry for JSON commands.
// Any thread or program posts a text; camhub's mailbox thread takes it out.
// Byte 0 marks a waiting command: a post clears it first and writes it last
// with release order, and the take reads it with acquire order, so a taker
// never sees a half-copied text.
#pragma once

#include <string_view>

#include "common/status_block.h"

// Copies the text (up to its first NUL) into the mailbox. A text that does not
// fit with its NUL (kMailboxSize bytes or more) is dropped whole and false is
// returned: cut short it would no longer be the command that was sent. An
// empty text posts nothing either (false).
bool post_mailbox_text(StatusBlock& status, std::string_view text);

// Copies a waiting text into text (always NUL-terminated) and empties the
// mailbox. Returns false, with text empty, when nothing waits.
bool take_mailbox_text(StatusBlock& status, char (&text)[kMailboxSize]);

// Empties the mailbox (done by the RC decoder at its start).
void clear_mailbox(StatusBlock& status);
