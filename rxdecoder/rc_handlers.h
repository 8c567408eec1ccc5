// How the decoders hand their results on: every decoded frame goes to the
// frame handler, a lost signal to the lost handler. Both may be called on the
// GPIO delivery thread, the UART reading thread or the main thread (time-outs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Source 0 is RC1 (PWM or PPM), source 1 is RC2 (PPM, SBus, CRSF or iBus).
using RcFrameHandler = std::function<void(uint8_t source, const uint16_t* values, size_t count)>;
using RcLostHandler = std::function<void(uint8_t source)>;
// A receiver's report on its radio link (CRSF); called whether or not frames
// are passed on, so a failing link shows while it fails.
struct RcLinkStatistics;
using RcLinkHandler = std::function<void(uint8_t source, const RcLinkStatistics& link)>;

// The millisecond clock (now_ms) that stamps edges and bytes as they arrive.
using MillisecondClock = std::function<uint32_t()>;
