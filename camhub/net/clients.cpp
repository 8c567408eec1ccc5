/*
 * Keeps the viewer table, fed by the client endpoint's receive thread through
 * handle_client_datagram, which registers, removes or acts on each frame by its type byte. The
 * main loop's expire_clients drops silent entries. broadcast frames each payload once and sends it
 * to every live entry. table_mutex_ guards the table and the driver and is held only briefly,
 * never while logging or calling the gimbal action. broadcast_mutex_ serialises framing and
 * numbering. When the driver leaves or times out, one zero app speed is applied.
 */
#include "camhub/net/clients.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/clock.h"
#include "common/little_endian.h"
#include "common/shared_field.h"
#include "common/text.h"
#include "camhub/command_mailbox.h"
#include "common/log.h"

namespace {

constexpr uint8_t kMagic = 0x42;
constexpr uint8_t kHello = 0;
constexpr uint8_t kGoodbye = 1;
constexpr uint8_t kGimbalSpeed = 5;
constexpr uint8_t kJsonCommand = '{';
// The only speed mode that moves the gimbal.
constexpr uint8_t kAppSpeedMode = 1;

}  // namespace

ClientHub::ClientHub(StatusBlock& status, GimbalSpeedAction gimbal_speed, uint32_t pause_ms,
                     CommandPosted command_posted)
    : status_(status),
      gimbal_speed_(std::move(gimbal_speed)),
      pause_ms_(pause_ms),
      command_posted_(std::move(command_posted)) {}

// The receive callback is installed before open because open starts the receive thread, and no
// datagram may arrive with no handler set.
int ClientHub::init_network(uint16_t port, const char* bind_address) {
  {
    std::lock_guard lock(broadcast_mutex_);
    sequence_number_ = 0;
  }
  log_err("Init network... ");
  endpoint_.on_data = [this](const uint8_t* buffer, size_t length, const char* address, uint16_t peer_port) {
    handle_client_datagram(buffer, length, address, peer_port, now_ms());
  };
  if (endpoint_.open(port, bind_address) != 0) {
    log_err("fail\n");
    return -1;
  }
  log_err("done\n");
  return 0;
}

// The first pass refreshes an entry that matches both the port and the address text, so a repeated
// hello never takes a second slot. Only after that is the first free entry (port 0) taken. When
// all entries are taken, the client is silently not registered.
int ClientHub::register_client(const char* address, uint16_t port, bool only_data, uint32_t now) {
  std::lock_guard lock(table_mutex_);
  for (Client& client : clients_) {
    if (client.port == port && std::strcmp(client.address, address) == 0) {
      client.only_data = only_data;
      client.last_heard_ms = now;
      return 0;
    }
  }
  for (Client& client : clients_) {
    if (client.port == 0) {
      copy_text(client.address, address);
      client.port = port;
      client.only_data = only_data;
      client.last_heard_ms = now;
      return 1;
    }
  }
  return 0;
}

bool ClientHub::Peer::is(const char* other_address, uint16_t other_port) const {
  return port != 0 && port == other_port && std::strcmp(address, other_address) == 0;
}

// The log lines are written after the table is released: a slow standard
// error must not hold up every broadcast and the main loop.
void ClientHub::remove_client(const char* address, uint16_t port) {
  // The entry is copied out under the lock so that the log line can use it after release; a zero
  // port means no entry matched.
  Client removed{};
  {
    std::lock_guard lock(table_mutex_);
    for (Client& client : clients_) {
      if (client.port == port && std::strcmp(client.address, address) == 0) {
        removed = client;
        client = Client{};
        break;
      }
    }
  }
  if (removed.port != 0) log_err("Client %s:%d removed\n", removed.address, static_cast<int>(removed.port));
  // The driver check runs even when no entry matched, since any sender can set a speed without a
  // hello; its goodbye still stops the gimbal.
  Client leaving{};
  copy_text(leaving.address, address);
  leaving.port = port;
  stop_if_driver_left(leaving);
}

void ClientHub::stop_if_driver_left(const Client& client) {
  {
    std::lock_guard lock(table_mutex_);
    if (!driver_.is(client.address, static_cast<uint16_t>(client.port))) return;
    // The driver is cleared before the call, so a second leave by the same client applies no
    // further zero speed.
    driver_ = Peer{};
  }
  // The action is called after the table lock is released, so it never runs while holding the
  // table.
  if (gimbal_speed_) gimbal_speed_(kAppSpeedMode, 0, 0, 0);
}

void ClientHub::expire_clients(uint32_t now) {
  // Lost entries are copied out, at most one per slot, so that logging and the driver check happen
  // after the lock is released.
  Client lost[kClientTableSize] = {};
  size_t lost_count = 0;
  uint8_t remaining = 0;
  {
    std::lock_guard lock(table_mutex_);
    for (Client& client : clients_) {
      if (client.port == 0) continue;
      // The limit is strict: an entry exactly kClientTimeoutMs old stays for this pass.
      if (elapsed_ms(client.last_heard_ms, now) > kClientTimeoutMs) {
        lost[lost_count++] = client;
        client = Client{};
      } else {
        ++remaining;
      }
    }
  }
  // The count is published on every pass and counts only the entries left after this scan.
  store_field(status_.client_count, remaining);
  for (size_t i = 0; i < lost_count; ++i) {
    log_err("Client %s:%d lost\n", lost[i].address, static_cast<int>(lost[i].port));
    stop_if_driver_left(lost[i]);
  }
}

void ClientHub::handle_client_datagram(const uint8_t* buffer, size_t length, const char* address, uint16_t port,
                                       uint32_t now) {
  // Bytes past the end of a short datagram read as 0, so a lone "B" is a hello
  // from a full client.
  auto byte_at = [&](size_t index) -> uint8_t { return index < length ? buffer[index] : 0; };
  // A frame that does not start with the magic byte is ignored without a reply.
  if (byte_at(0) != kMagic) return;
  // Our own broadcasts, should the endpoint ever list itself as a client.
  if (port == local_port() && std::strcmp(address, "127.0.0.1") == 0) return;

  // Incoming frames carry the same 12-byte header, and the type sits at byte 12. A lone "B" reads
  // byte 12 as 0, so it is a hello.
  const size_t payload = kFrameHeaderSize;
  switch (byte_at(payload)) {
    case kHello: {
      // Only the value 1 marks a data-only client; any other byte, or a missing one, registers a
      // full client.
      bool only_data = byte_at(payload + 1) == 1;
      if (register_client(address, port, only_data, now) == 1) {
        log_err("New client connected from %s:%d %s\n", address, static_cast<int>(port),
                     only_data ? "(only data)" : " ");
      }
      break;
    }
    case kGoodbye:
      remove_client(address, port);
      break;
    case kGimbalSpeed: {
      uint8_t speeds[6];
      // Pan, tilt and roll sit at bytes 14-19 as signed little-endian words, so bytes 0A 00 give
      // pan 10. Missing bytes read 0, so a truncated message means zero speed.
      for (size_t i = 0; i < sizeof speeds; ++i) speeds[i] = byte_at(payload + 2 + i);
      take_gimbal_speed(byte_at(payload + 1), get_le16s(speeds), get_le16s(speeds + 2), get_le16s(speeds + 4), address,
                        port);
      break;
    }
    case kJsonCommand:
      // This case is reached only when byte 12 exists and is '{'. So length exceeds the header and
      // the subtraction cannot wrap, and the brace is passed on with the text.
      take_json_command(buffer + payload, length - payload);
      break;
    default:
      break;
  }
}

void ClientHub::take_gimbal_speed(uint8_t mode, int16_t pan, int16_t tilt, int16_t dutch, const char* address,
                                  uint16_t port) {
  // Only app-mode messages touch the driver. A non-zero speed makes the sender the driver, and a
  // zero speed from anyone clears it, so a later leave sends no extra stop.
  if (mode == kAppSpeedMode) {
    std::lock_guard lock(table_mutex_);
    driver_ = Peer{};
    if (pan != 0 || tilt != 0 || dutch != 0) {
      copy_text(driver_.address, address);
      driver_.port = port;
    }
  }
  // Every speed message reaches the action, whatever its mode.
  if (gimbal_speed_) gimbal_speed_(mode, pan, tilt, dutch);
}

void ClientHub::take_json_command(const uint8_t* text, size_t length) {
  // The text ends at the first NUL or at the end of the datagram.
  if (post_mailbox_text(status_, {reinterpret_cast<const char*>(text), length}) && command_posted_) command_posted_();
}

void ClientHub::broadcast(const uint8_t* payload, size_t length, uint8_t flag) {
  // The lock is held for the whole send loop, so concurrent broadcasts never interleave frames or
  // overwrite frame_ mid-send.
  std::lock_guard broadcast_lock(broadcast_mutex_);
  // An oversized payload would not fit the frame; cutting it would corrupt a
  // video piece or a JSON text, so it is dropped.
  if (length <= kMaxBroadcastPayload) {
    // This clears bytes 2-3 and 8-11, which stay zero; byte 1 then gets the flag and bytes 4-7 the
    // number.
    std::memset(frame_, 0, kFrameHeaderSize);
    frame_[0] = kMagic;
    frame_[1] = flag;
    put_le32(frame_ + 4, sequence_number_);
    if (length != 0) std::memcpy(frame_ + kFrameHeaderSize, payload, length);
    const size_t frame_length = kFrameHeaderSize + length;

    // Each entry is copied under the table lock, which is released before sending, so receives and
    // expiry wait only for one copy. An entry removed mid-loop may still get this frame.
    for (size_t i = 0; i < kClientTableSize; ++i) {
      Client client;
      {
        std::lock_guard table_lock(table_mutex_);
        client = clients_[i];
      }
      if (client.port == 0) continue;
      // Send errors are ignored: the client stays until its hello time-out.
      endpoint_.send_to(frame_, frame_length, client.address, static_cast<uint16_t>(client.port));
      // The pause is taken once per live client while the broadcast lock is held, so it delays
      // every waiting broadcast as well.
      if (pause_ms_ != 0) sleep_ms(pause_ms_);
    }
  }
  // The number is counted even for a dropped payload, so receivers see a skipped number.
  ++sequence_number_;
}
