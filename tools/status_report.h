// The shared status block as text for a person: every field decoded, grouped
// as the block is (links, camera, display switches, RC receiver, mailbox).
#pragma once

#include <cstdint>
#include <string>

#include "common/status_block.h"

// `now` (the same millisecond clock as the block's times) turns the time
// fields into ages; the text ends with a newline.
std::string format_status_block(const StatusBlock& block, uint32_t now);

// The receiver's own report on its link, as the viewers show it beside the
// RC state: "RSSI -67 dBm  LQ 100 %" (the better antenna's RSSI); empty
// while there is no report, or the last one is over 1.5 s old.
std::string rc_link_text(const StatusBlock& block, uint32_t now);
