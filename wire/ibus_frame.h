// The receiver's side of iBus (FlySky): frames as a receiver sends them (the
// layout is in protocol/ibus.h). Shared by the RC simulator, the tests and the
// benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocol/ibus.h"

using IbusFrame = std::array<uint8_t, kIbusFrameSize>;

// One frame carrying the channels; missing ones are 0.
IbusFrame make_ibus_frame(std::span<const uint16_t> channels);
