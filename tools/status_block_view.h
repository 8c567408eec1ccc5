// The shared status block seen from a tool, read-only: the block is opened
// and mapped for reading and never created, as the on-screen display does.
#pragma once

#include <string>

#include "common/status_block.h"

// Null when the object is missing, unreadable or too small to be a status
// block (reading past its end would fault); `why` then says which.
const StatusBlock* map_status_block_read_only(const char* name, std::string& why);
