// The fixed names, addresses and periods of usblink on the box. The gadgetfs
// folder is the device layer's kGadgetFolder ("/dev/gadget").
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/ports.h"
#include "usblink/usbdev/usbdev.h"

// camhub's data source (kDataPort there): every flush of the data buffer is
// one datagram there.
inline constexpr const char* kControllerAddress = "127.0.0.1";

// Heartbeats and watchdog ticks.
inline constexpr uint32_t kTickMs = 500;
// The main thread serves ep0 at this pace while no stream flows.
inline constexpr uint32_t kMainLoopMs = 20;
inline constexpr int kEp0PollMs = 10;
// The data sender flushes at most this often.
inline constexpr uint32_t kDataFlushMs = 1;
// The USB read thread waits this long after the endpoints open before its first read.
inline constexpr uint32_t kFirstReadPauseMs = 1000;
// The longest wait for the IN writes under way before the IN file closes: a
// write that the host does not take in that time is left to the file's close.
inline constexpr uint32_t kInWritesWaitMs = 500;
// The largest datagram from the controller.
inline constexpr size_t kCommandBufferSize = 65000;

// Two camera packets (13 and 17 bytes) written as one IN transfer every
// 500 ms while the stream flows: they keep the camera streaming.
inline constexpr uint8_t kHeartbeatPackets[30] = {
    0x55, 0x0D, 0x04, 0x33, 0x02, 0x01, 0x66, 0x46, 0x00, 0x00, 0x00, 0x74, 0x30, 0x55, 0x11,
    0x04, 0x92, 0x02, 0x01, 0x6B, 0x46, 0x40, 0x02, 0x8E, 0x00, 0x01, 0x02, 0x00, 0x2C, 0x24};
