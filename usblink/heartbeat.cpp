/*
 * Builds a PeriodicTask with period kTickMs whose callback writes all of kHeartbeatPackets through
 * the given IN write action, ignoring its result.
 */
#include "usblink/heartbeat.h"

#include <utility>

#include "usblink/usblink_constants.h"

Heartbeat::Heartbeat(InWriteAction write_in, SleepAction sleep)
    : write_in_(std::move(write_in)),
      task_(kTickMs, [this](uint32_t) { write_in_(kHeartbeatPackets, sizeof kHeartbeatPackets); }, std::move(sleep)) {}
