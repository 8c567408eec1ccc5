/*
 * CRSF's CRC-8 through Boost: polynomial 0xD5, initial value 0, no final xor, no reflection.
 */
#include "protocol/crsf.h"

#include <boost/crc.hpp>

uint8_t crsf_crc8(std::span<const uint8_t> bytes) {
  boost::crc_optimal<8, 0xD5, 0, 0, false, false> crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return static_cast<uint8_t>(crc.checksum());
}
