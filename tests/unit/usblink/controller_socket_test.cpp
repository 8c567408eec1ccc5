/*
 * Checks that ControllerSocket sends to its controller from a socket already bound to the
 * loopback, and passes on only datagrams whose sender is on the loopback. It also checks that
 * wake_receive ends a receive that is blocked. TestSocket stands in for the controller and for a
 * sender elsewhere on the network, each bound to a port the kernel picks. outside_address looks
 * for a sender address off the loopback; without one, the second half of the first test is
 * skipped.
 */
#include "usblink/controller_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

// A UDP socket bound to address (port 0), closed at the end of the test.
struct TestSocket {
  // The descriptor is created in the member initializer, so it exists before the constructor body
  // binds it.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  explicit TestSocket(in_addr_t address) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    // The port is left at zero, so the kernel chooses a free one; local() reads it back.
    bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
  }
  ~TestSocket() { close(fd); }
  sockaddr_in local() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // getsockname reports the port the kernel chose at bind time, in network byte order.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return address;
  }
  void send_to(uint16_t port, const std::string& text) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
};

// An IPv4 address of this machine outside 127.0.0.0/8, or 0 when it has none.
in_addr_t outside_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  in_addr_t found = 0;
  // The loop ends at the first match, because found is then nonzero.
  for (ifaddrs* entry = list; entry != nullptr && found == 0; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const in_addr_t address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    if ((ntohl(address) >> 24) != 127) found = address;
  }
  freeifaddrs(list);
  return found;
}

TEST(ControllerSocket, SendsFromTheLoopbackAndRelaysOnlyLoopbackSenders) {
  TestSocket controller(htonl(INADDR_LOOPBACK));
  ControllerSocket socket;
  // The destination is the controller's kernel-chosen port, converted to host order.
  ASSERT_EQ(socket.open("127.0.0.1", ntohs(controller.local().sin_port)), 0);

  // Bound before the first send, to the loopback only: the return address is
  // known, and nothing from the box's network reaches the socket.
  EXPECT_NE(socket.local_port(), 0);
  EXPECT_EQ(socket.local_address(), htonl(INADDR_LOOPBACK));
  const uint8_t payload[] = {0x55, 0x0E};
  ASSERT_EQ(socket.send_data(payload, sizeof payload), 2);
  uint8_t received[16];
  sockaddr_in sender{};
  socklen_t sender_size = sizeof sender;
  ASSERT_EQ(recvfrom(controller.fd, received, sizeof received, 0, reinterpret_cast<sockaddr*>(&sender), &sender_size),
            2);
  // A matching source port shows that the datagram left through the socket bound above.
  EXPECT_EQ(ntohs(sender.sin_port), socket.local_port());

  const in_addr_t outside = outside_address();
  if (outside == 0) GTEST_SKIP() << "no address outside the loopback to send from";
  TestSocket stranger(outside);
  stranger.send_to(socket.local_port(), "from the network");
  controller.send_to(socket.local_port(), "command");
  // This is an empty datagram, queued after the command.
  controller.send_to(socket.local_port(), "");

  uint8_t buffer[64];
  ssize_t length = socket.receive_command(buffer, sizeof buffer);
  // The stranger's datagram was queued first, yet "command" is the first thing returned.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(length)), "command");
  // The empty datagram comes back as a length of 0.
  EXPECT_EQ(socket.receive_command(buffer, sizeof buffer), 0);
}

// The command relay's stop: a receive under way ends with 0.
TEST(ControllerSocket, WakeEndsTheReceive) {
  ControllerSocket socket;
  // Nothing is sent in this test, so any destination port will do.
  ASSERT_EQ(socket.open("127.0.0.1", 9), 0);
  auto receive = std::async(std::launch::async, [&] {
    uint8_t buffer[16];
    return socket.receive_command(buffer, sizeof buffer);
  });
  // Still pending after 50 ms means the receive is blocked.
  EXPECT_EQ(receive.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  socket.wake_receive();
  EXPECT_EQ(receive.get(), 0);
}

}  // namespace
