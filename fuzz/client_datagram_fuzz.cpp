// The client endpoint's datagram handling: hello, goodbye, gimbal speed, JSON
// command and anything else, from a few senders, with time-outs and
// broadcasts in between. Input: records of [sender][flags][length u16][bytes].
// The hub's only writes to the status block are the client count and the
// mailbox; a posted JSON command is the datagram's text up to its first NUL.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "camhub/net/clients.h"
#include "fuzz/fuzz_support.h"

namespace {

DiscardLog discard_log;

constexpr const char* kAddresses[] = {"192.168.4.2", "192.168.4.3", "10.0.0.1", "127.0.0.1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StatusGuard guard = [] {
    StatusGuard made;
    FUZZ_ALLOW(made, client_count);
    FUZZ_ALLOW(made, mailbox);
    return made;
  }();
  guard.reset();
  StatusBlock& status = guard.block;
  status.mailbox[0] = '\0';
  guard.snapshot();

  ClientHub hub{status, [](uint8_t, int16_t, int16_t, int16_t) {}, 0};
  FuzzInput input(data, size);
  uint32_t now = 50000;
  while (!input.empty()) {
    const uint8_t sender = input.byte();
    const uint8_t flags = input.byte();
    const auto [bytes, length] = input.bytes(input.le16());
    std::vector<uint8_t> datagram(bytes, bytes + length);
    now += (flags & 0x3F) * 150u;
    const char* address = kAddresses[sender % std::size(kAddresses)];
    const uint16_t port = static_cast<uint16_t>(40000 + (sender >> 2));

    char mailbox_before[kMailboxSize];
    std::memcpy(mailbox_before, status.mailbox, kMailboxSize);
    hub.handle_client_datagram(datagram.data(), datagram.size(), address, port, now);
    if (std::memcmp(mailbox_before, status.mailbox, kMailboxSize) != 0) {
      FUZZ_CHECK(length > kFrameHeaderSize && datagram[0] == 0x42 && datagram[kFrameHeaderSize] == '{');
      std::string_view sent(reinterpret_cast<const char*>(datagram.data()) + kFrameHeaderSize,
                            length - kFrameHeaderSize);
      sent = sent.substr(0, sent.find('\0'));
      FUZZ_CHECK(sent == std::string_view(status.mailbox));
    }
    FUZZ_CHECK(terminated(status.mailbox));
    if (flags & 0x40) hub.expire_clients(now);
    if (flags & 0x80) hub.broadcast(datagram.data(), datagram.size(), 0);
  }
  hub.expire_clients(now);
  FUZZ_CHECK(status.client_count <= kClientTableSize);
  guard.check();
  return 0;
}
