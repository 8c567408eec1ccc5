// iBus (FlySky receivers): a serial stream at 115200 baud 8N1 of 32-byte
// frames, one every 7 ms (the layout is in protocol/ibus.h): 0x20 0x40,
// 14 channels as little-endian 16-bit values in µs (1000-2000, 1500 centre),
// and a checksum, 0xFFFF minus the sum of the first 30 bytes. A frame passes
// its 14 values on only when its checksum is right; a byte that starts no good
// frame is dropped and the search goes on from the byte after it. A receiver
// in failsafe either stops sending (the input's silence rule reports the loss)
// or sends the failsafe positions set on the radio, which are sticks as far as
// the box can tell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/ibus.h"
#include "rxdecoder/rc_protocol.h"

class IbusDecoder : public RcProtocol {
 public:
  static constexpr size_t kChannelCount = kIbusChannelCount;
  // A frame takes 2.8 ms at 115200 baud; a frame begun longer ago than this
  // will not be completed by the bytes that come now.
  static constexpr uint32_t kStaleFrameUs = 5000;

  RcResult on_byte(uint8_t byte, uint32_t time_us) override;
  void reset() override;

 private:
  // Drops the first collected byte and what follows it up to the next
  // possible start of a frame.
  void resync(uint32_t time_us);

  std::array<uint8_t, kIbusFrameSize> bytes_{};
  size_t count_ = 0;
  uint32_t first_byte_time_ = 0;
  std::array<uint16_t, kChannelCount> channels_{};
};
