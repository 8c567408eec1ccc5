// CRSF (Crossfire, ExpressLRS receivers): a serial stream at 420000 baud 8N1
// of frames [address][length][type][payload][crc] (the layout is in
// protocol/crsf.h). Frames to the flight controller (address 0xC8) whose
// length and CRC-8 (polynomial 0xD5 over type and payload) are right are
// taken: RC channels (type 0x16) pass their 16 values of 11 bits on (172-1811,
// 992 centre, as SBus), link statistics (0x14) the receiver's report on its
// link; other types are skipped. A byte that starts no good frame (a bad
// length, a bad CRC, a stray byte, a reader joining mid-frame) is dropped and
// the search goes on from the byte after it, so no frame failing its CRC is
// ever passed on. A receiver in failsafe stops sending channel frames: the
// input's silence rule reports the loss.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/crsf.h"
#include "rxdecoder/rc_protocol.h"

class CrsfDecoder : public RcProtocol {
 public:
  static constexpr size_t kChannelCount = kCrsfChannelCount;
  // A frame takes at most 1.6 ms at 420000 baud; a frame begun longer ago
  // than this will not be completed by the bytes that come now.
  static constexpr uint32_t kStaleFrameUs = 5000;

  RcResult on_byte(uint8_t byte, uint32_t time_us) override;
  void reset() override;

 private:
  // The frame at the front of the bytes collected, once whole; drops the
  // bytes that start none.
  RcResult take_frames(uint32_t time_us);
  RcResult decode(uint8_t type, const uint8_t* payload, size_t size);

  std::array<uint8_t, kCrsfLongestFrame> bytes_{};
  size_t count_ = 0;
  uint32_t first_byte_time_ = 0;
  std::array<uint16_t, kChannelCount> channels_{};
};
