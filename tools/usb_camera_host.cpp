/*
 * Serves the emulated gadget as its USB host, one device after another, each known by the gadget's
 * generation number: a change in that number means the device went away, and every wait loop
 * checks it. run waits for descriptors, enumerate walks the requests through expect_answer, which
 * compares each answer with the expected descriptor, and stream then feeds the OUT endpoint and
 * drains the IN endpoint through take_commands until the device goes. start_ms_ bounds the whole
 * run through over(), while heartbeats_ and stream_start_ms_ are reset for each stream.
 */
#include "tools/usb_camera_host.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/little_endian.h"
#include "common/log.h"
#include "wire/gadget_wire.h"
#include "wire/usb_stream.h"

namespace {

// The stream loop sleeps this long on each pass, so reports, video and commands are handled at
// most about every 10 ms.
constexpr uint32_t kTickMs = 10;
// A device answers a request within a few of its 20 ms polls; no answer by
// then is taken as a stall (a zero-length transfer the file system cannot see).
constexpr uint32_t kAnswerTimeoutMs = 500;
// After SET_CONFIGURATION the device opens and configures its endpoints.
constexpr uint32_t kConfigureTimeoutMs = 2000;
constexpr uint32_t kVideoPeriodMs = 33;  // about 30 units a second
constexpr size_t kVideoUnitSize = 4000;
constexpr size_t kVideoPiece = 1500;
// A full bus holds the camera back: no more is queued beyond this.
constexpr size_t kOutBacklogLimit = 64 * 1024;

// The device's two fixed packets, written every 500 ms while the stream flows.
constexpr std::array<uint8_t, 30> kHeartbeat = {0x55, 0x0D, 0x04, 0x33, 0x02, 0x01, 0x66, 0x46, 0x00, 0x00,
                                                0x00, 0x74, 0x30, 0x55, 0x11, 0x04, 0x92, 0x02, 0x01, 0x6B,
                                                0x46, 0x40, 0x02, 0x8E, 0x00, 0x01, 0x02, 0x00, 0x2C, 0x24};

// The direction bit of bmRequestType in a standard USB setup request: set, the data stage flows
// from device to host.
constexpr uint8_t kDeviceToHost = 0x80;

// Eight tag bytes, the number little-endian at bytes 8 to 11, then filler that depends on the
// number: for unit 1, byte 12 holds 13 and byte 300 holds 301 mod 256, which is 45.
std::vector<uint8_t> video_unit(uint32_t number) {
  std::vector<uint8_t> unit(kVideoUnitSize);
  const char tag[] = "QPSIMVID";
  std::copy(tag, tag + 8, unit.begin());
  put_le32(unit.data() + 8, number);
  for (size_t i = 12; i < unit.size(); ++i) unit[i] = static_cast<uint8_t>(number + i);
  return unit;
}

}  // namespace

UsbCameraHost::UsbCameraHost(GadgetfsEmulator& gadget, UsbCameraOptions options)
    : gadget_(gadget), options_(options), start_ms_(now_ms()), camera_(start_ms_) {}

bool UsbCameraHost::over(uint32_t now) const {
  // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond clock;
  // run_seconds 0 never ends the run.
  return options_.run_seconds != 0 && now - start_ms_ >= options_.run_seconds * 1000;
}

void UsbCameraHost::run(const volatile std::sig_atomic_t& stop) {
  while (!stop && !over(now_ms())) {
    // The wait is bounded at 100 ms so that stop and the run time are checked again.
    if (!gadget_.wait_for_descriptors(100)) continue;
    const uint64_t device = gadget_.generation();
    if (options_.enumerate_after_ms != 0) {
      log_err("camera: enumerating in %u ms\n", options_.enumerate_after_ms);
      const uint32_t written = now_ms();
      while (!stop && gadget_.generation() == device && now_ms() - written < options_.enumerate_after_ms) sleep_ms(10);
      // The device changed or stop was set during the delay, so the loop starts again with the
      // next device's descriptors.
      if (stop || gadget_.generation() != device) continue;
    }
    if (enumerate()) {
      log_err("camera: device configured, streaming\n");
      stream(device, stop);
    } else {
      // A device that failed enumeration stays unused until it goes away.
      while (!stop && !over(now_ms()) && gadget_.generation() == device) sleep_ms(50);
    }
  }
}

bool UsbCameraHost::expect_answer(const char* what, const SetupRequest& setup, std::span<const uint8_t> expected) {
  const auto answer = gadget_.control_in(setup, kAnswerTimeoutMs);
  if (!answer) {
    log_err("camera: %s: stalled or not answered\n", what);
    return false;
  }
  // A host reads at most wLength bytes, so only that prefix is compared: the 9-byte request checks
  // just the start of the whole configuration. The four-iterator equal also fails an answer that
  // is shorter or longer than this.
  expected = expected.first(std::min<size_t>(expected.size(), setup.length));
  if (!std::equal(answer->begin(), answer->end(), expected.begin(), expected.end())) {
    log_err("camera: %s: wrong answer (%zu bytes)\n", what, answer->size());
    return false;
  }
  return true;
}

bool UsbCameraHost::enumerate() {
  gadget_.post_event(make_connect_event(kUsbHighSpeed));
  const uint16_t device = kDescriptorDevice << 8, configuration = kDescriptorConfiguration << 8,
                 string = kDescriptorString << 8;
  const std::vector<uint8_t> whole = expected_configuration(true);
  if (!expect_answer("device descriptor", {kDeviceToHost, kGetDescriptor, device, 0, 64},
                     expected_device_descriptor()) ||
      !expect_answer("configuration descriptor", {kDeviceToHost, kGetDescriptor, configuration, 0, 9}, whole) ||
      !expect_answer("configuration descriptor", {kDeviceToHost, kGetDescriptor, configuration, 0,
                                                  static_cast<uint16_t>(whole.size())},
                     whole) ||
      !expect_answer("languages", {kDeviceToHost, kGetDescriptor, string, 0, 255}, expected_string_descriptor(0))) {
    return false;
  }
  for (const auto& entry : expected_strings()) {
    const std::string what = "string " + std::to_string(entry.index);
    // The string index goes in the low byte of wValue, and the language in wIndex.
    if (!expect_answer(what.c_str(),
                       {kDeviceToHost, kGetDescriptor, static_cast<uint16_t>(string | entry.index), kBoxLanguage, 255},
                       expected_string_descriptor(entry.index))) {
      return false;
    }
  }
  // No data stage: the device acknowledges with a zero-length read, which
  // only shows as its endpoints being configured.
  gadget_.post_event(make_setup_event({0x00, kSetConfiguration, kBoxConfigurationValue, 0, 0}));
  std::vector<uint8_t> addresses;
  for (const auto& endpoint : expected_endpoints()) addresses.push_back(endpoint.address);
  if (!gadget_.wait_endpoints_configured(addresses, kConfigureTimeoutMs)) {
    log_err("camera: SET_CONFIGURATION: endpoints not configured\n");
    return false;
  }
  return true;
}

void UsbCameraHost::stream(uint64_t device, const volatile std::sig_atomic_t& stop) {
  const uint32_t configured = now_ms();
  uint32_t next_video = configured;
  uint32_t video_number = 0;
  bool streaming = true;
  // Takes a snapshot so that only changes during this stream stop it. Once streaming is false it
  // never turns back on for this device.
  const std::sig_atomic_t stops_seen = options_.stream_stops ? *options_.stream_stops : 0;
  heartbeats_ = 0;
  stream_start_ms_ = configured;
  while (!stop && gadget_.generation() == device) {
    const uint32_t now = now_ms();
    if (over(now)) return;
    const bool time_up = options_.stream_seconds != 0 && now - configured >= options_.stream_seconds * 1000;
    const bool stop_asked = options_.stream_stops != nullptr && *options_.stream_stops != stops_seen;
    if (streaming && (time_up || stop_asked)) {
      streaming = false;
      log_err("camera: stream stopped\n");
    }
    // Reports fall due whether or not the bus takes them; those that find it
    // full are lost, as a camera's would be.
    const auto reports = camera_.next_reports(now);
    if (streaming && gadget_.out_backlog() < kOutBacklogLimit) {
      for (const auto& report : reports) gadget_.send_out(make_usb_data_packet(report));
      // The signed difference keeps the due check right across a clock wrap.
      if (options_.video && static_cast<int32_t>(now - next_video) >= 0) {
        send_video_unit(video_number++);
        // A unit more than a second late restarts the schedule from now instead of sending a
        // burst: with next_video 1200 ms behind, the next unit falls due at now + 33. Otherwise
        // next_video + 33 keeps the 33 ms cadence.
        next_video = now - next_video > 1000 ? now + kVideoPeriodMs : next_video + kVideoPeriodMs;
      }
    }
    // Commands are still taken after the stream stops, so the device can still talk to the camera.
    take_commands(now);
    sleep_ms(kTickMs);
  }
  log_err("camera: device gone\n");
}

void UsbCameraHost::send_video_unit(uint32_t number) {
  gadget_.send_out(make_usb_unit(options_.clip ? options_.clip->unit(number) : video_unit(number), kVideoPiece));
}

void UsbCameraHost::take_commands(uint32_t now) {
  for (const auto& transfer : gadget_.take_in_transfers()) {
    // Only a transfer that matches the heartbeat bytes exactly is counted; anything else goes to
    // the camera as a command.
    if (std::equal(transfer.begin(), transfer.end(), kHeartbeat.begin(), kHeartbeat.end())) {
      if (options_.log_heartbeats) log_err("camera: heartbeat at %u ms\n", now - stream_start_ms_);
      if (heartbeats_++ == 0) log_err("camera: heartbeats arriving\n");
      continue;
    }
    const std::string line = camera_.handle_command(transfer, now);
    if (!line.empty()) log_out("camera: %s\n", line.c_str());
  }
}
