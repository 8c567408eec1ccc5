// The receiver's report on its radio link, published in the status block
// (offsets 2372-2385) for the on-screen display and the viewers, and taken
// back when the signal is lost or rxdecoder starts.
#pragma once

#include <cstdint>

#include "common/status_block.h"
#include "rxdecoder/rc_protocol.h"

void publish_link(StatusBlock& status, const RcLinkStatistics& link, uint32_t now);
void clear_link(StatusBlock& status);
