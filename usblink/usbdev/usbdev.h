// The USB device layer over gadgetfs: turns a static description of a device
// into a working device. It finds the device controller's file in the gadgetfs
// folder, writes the descriptors to it, answers the host's standard control
// requests on ep0, opens the endpoint files when the host selects the
// configuration, and reports endpoint and connection events to one callback.
//
// No locks: ep0 events are handled on the caller's thread; endpoint reads and
// writes may run on other threads, as long as the caller keeps OUT reads and
// ep0 handling apart. Failures return null, -1 or -EINVAL (errno EINVAL where
// a caller gave something invalid); a failed control request is stalled and
// the device stays usable.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "usblink/usbdev/gadget_files.h"

inline constexpr const char* kGadgetFolder = "/dev/gadget";

// The device controllers whose gadgetfs file the layer looks for, in this
// order of preference within a directory listing (Pi 4, Pi 1/Zero, Pi 2/3,
// and the musb controllers of other boards).
inline constexpr const char* kUdcNames[] = {"fe980000.usb", "20980000.usb", "3f980000.usb", "musb-hdrc"};

// One string of the device: id and UTF-8 text; text null ends a table.
struct GadgetString {
  int id;
  const char* text;
};

struct GadgetStrings {
  uint16_t language;              // 0x0409: English (United States)
  const GadgetString* strings;    // ended by an entry whose text is null
};

// A static description of the device, owned by the caller for the life of the
// context. Each descriptor starts with its own length byte.
struct GadgetDevice {
  const uint8_t* device_descriptor;      // 18 bytes
  const uint8_t* const* full_speed;      // null-terminated, a configuration first
  const uint8_t* const* high_speed;      // same form; null when absent
  const GadgetStrings* strings;          // null when the device has none
};

struct GadgetContext;

struct GadgetEndpoint {
  std::string name;                          // the endpoint file's name
  const uint8_t* full_speed = nullptr;       // endpoint descriptor (7 bytes)
  const uint8_t* high_speed = nullptr;       // endpoint descriptor; null when absent
  GadgetContext* context = nullptr;
  // -1 while closed; written on close while another thread may be about to
  // read or write it, so read and written whole.
  std::atomic<int> fd{-1};
};

enum GadgetEventType : int {
  kGadgetEndpointEnabled = 0,
  kGadgetEndpointDisabled = 1,
  kGadgetConnected = 2,
  kGadgetDisconnected = 3,
  kGadgetSuspended = 4,
  // The endpoint's file is about to close (the host unconfigured the device or
  // selected the configuration again): whoever reads or writes it must be
  // done before the callback returns. An open file of gadgetfs stays busy
  // while a transfer holds it, and a closed descriptor number can be reused
  // by the next open under a thread still using it.
  kGadgetEndpointClosing = 5,
};

struct GadgetEvent {
  int type;     // a GadgetEventType
  int number;   // endpoint number for the endpoint events, else 0
};

using GadgetEventCallback = void (*)(GadgetContext* context, const GadgetEvent& event, void* user_data);

// gadgetfs's speed numbers as a connect event reports them.
inline constexpr int kGadgetHighSpeed = 3;

// Most UTF-16 characters of a string descriptor, and its largest size.
inline constexpr int kStringCharactersMax = 126;
inline constexpr size_t kStringDescriptorMax = 2 + 2 * kStringCharactersMax;

struct GadgetContext {
  GadgetFiles& files;
  std::string folder;
  const GadgetDevice& device;
  // ep0: named after the controller's file.
  GadgetEndpoint ep0;
  // Open endpoints, newest first.
  std::vector<GadgetEndpoint*> open_endpoints;
  // Every endpoint the host ever had opened, alive until usbdev_close, so that
  // a caller's pointer to a closed endpoint reads as closed, never as freed
  // memory. A file opened again reuses its endpoint.
  std::vector<std::unique_ptr<GadgetEndpoint>> endpoints;
  GadgetEventCallback callback = nullptr;
  void* user_data = nullptr;
  // As the last connect reported it; 0 after a disconnect. Written on the ep0
  // thread, read by endpoint transfers on others.
  std::atomic<int> speed{0};

  GadgetContext(GadgetFiles& gadget_files, std::string gadget_folder, const GadgetDevice& gadget_device)
      : files(gadget_files), folder(std::move(gadget_folder)), device(gadget_device) {}
};

// Finds the controller in folder, opens its ep0 file and writes the
// descriptors. Null (errno EINVAL when the device, its device descriptor or
// its full-speed list is missing) when that fails.
GadgetContext* usbdev_open(const GadgetDevice* device, GadgetFiles& files, const char* folder = kGadgetFolder);
// Closes ep0 and every endpoint and releases the context: 0, or -1 (EINVAL)
// for a missing context.
int usbdev_close(GadgetContext* context);

void usbdev_set_event_cb(GadgetContext* context, GadgetEventCallback callback, void* user_data);
// The layer's own "usbdev: " lines are written at level 2 and above; the
// level is the log seam's, one for the process.
void usbdev_set_debug_level(GadgetContext* context, int level);
// ep0's file descriptor, for polling through the same GadgetFiles.
int usbdev_control_fd(const GadgetContext* context);
// 0 gives ep0; otherwise the first open endpoint with that number, or null.
GadgetEndpoint* usbdev_endpoint(GadgetContext* context, int number);

// Whether an endpoint file's name fits the endpoint descriptor. gadgetfs
// names endpoint files "ep", a number, an optional direction "in" or "out" and
// an optional transfer type "-bulk", "-iso" or "-int" ("ep2out", "ep1in-bulk");
// a name whose third character is not a digit ("ep-a") fits any endpoint.
bool usbdev_endpoint_name_fits(std::string_view name, const uint8_t* descriptor);

// Reads the pending ep0 events (up to five) and answers or reports each.
void usbdev_handle_control_event(GadgetContext* context);

// One transfer of at most the endpoint's packet size at the current speed:
// the byte count, or -1 (EINVAL for a closed endpoint or a length above the
// packet size). The time-out is not used: gadgetfs transfers block.
int usbdev_endpoint_read(GadgetEndpoint* endpoint, uint8_t* buffer, size_t length, int timeout_ms);
int usbdev_endpoint_write(GadgetEndpoint* endpoint, const uint8_t* data, size_t length, int timeout_ms);
// Closes the endpoint's file and takes it off the open list; closing a closed
// endpoint does nothing more. A null endpoint is an assertion failure.
void usbdev_endpoint_close(GadgetEndpoint* endpoint);

// Builds string descriptor index of the table into output (room for
// kStringDescriptorMax bytes): its length, or -EINVAL when the index is not in
// the table or its text is not UTF-8 of the Basic Multilingual Plane.
int usbdev_get_string(const GadgetStrings* strings, int index, uint8_t* output);
