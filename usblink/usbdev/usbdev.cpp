/*
 * Runs the gadgetfs device layer: usbdev_open finds a controller file from kUdcNames, writes the
 * tagged full- and high-speed descriptor lists plus the device descriptor to it, and keeps the
 * GadgetContext. The caller then passes ep0 readiness to usbdev_handle_control_event, which parses
 * 12-byte events, tracks the connection speed and answers standard setup requests.
 * SET_CONFIGURATION closes the open endpoint files and opens one file per endpoint descriptor,
 * chosen by matching directory names. Endpoint transfers check the open state and the
 * speed-dependent packet size before going through GadgetFiles, and endpoint objects stay in the
 * context until usbdev_close.
 */
#include "usblink/usbdev/usbdev.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/little_endian.h"
#include "common/log.h"

namespace {

// The layer's own lines are written from this level up.
constexpr int kDebugLines = 2;

// gadgetfs ep0 events: an 8-byte part (the setup request, or the speed of a
// connect) and a 32-bit type.
constexpr size_t kEventSize = 12;
// A single ep0 read has room for this many events; a shorter read yields fewer, and a trailing
// partial event is dropped by the integer division in usbdev_handle_control_event.
constexpr size_t kEventsPerRead = 5;
// Values of the 32-bit type field at bytes 8-11 of each event; any other type is ignored.
enum Ep0EventType : uint32_t { kEventNothing = 0, kEventConnect = 1, kEventDisconnect = 2, kEventSetup = 3, kEventSuspend = 4 };

// The tags that start what is written to the ep0 file and to an endpoint file.
constexpr uint32_t kEp0ConfigTag = 0;
// Each configuration write starts with this little-endian 32-bit tag: 0 for ep0, followed by the
// lists and the device descriptor, and 1 for an endpoint, followed by one or two 7-byte endpoint
// descriptors.
constexpr uint32_t kEndpointConfigTag = 1;

// Descriptor type codes, compared with byte 1 of a descriptor or with the high byte of a
// GET_DESCRIPTOR wValue.
constexpr uint8_t kDescriptorDevice = 1;
constexpr uint8_t kDescriptorConfiguration = 2;
constexpr uint8_t kDescriptorString = 3;
constexpr uint8_t kDescriptorEndpoint = 5;
constexpr size_t kDeviceDescriptorSize = 18;

// bRequestType: bit 7 device-to-host, bits 5-6 the request kind (0 standard).
constexpr uint8_t kDirectionIn = 0x80;
constexpr uint8_t kRequestKindMask = 0x60;
// Standard bRequest codes that handle_setup answers; every other code is stalled.
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kSetConfiguration = 9;
constexpr uint8_t kGetInterface = 10;
constexpr uint8_t kSetInterface = 11;

// UTF-16 surrogate range: these code points cannot stand alone in a BMP-only string, so
// usbdev_get_string rejects them.
constexpr int kSurrogateFirst = 0xD800;
constexpr int kSurrogateLast = 0xDFFF;

// A broken invariant of the caller's device description or of the layer:
// the process ends, as an assert() would.
[[noreturn]] void assertion_failed(const char* expression, const char* function) {
  log_err("usblink/usbdev/usbdev.cpp: %s: Assertion `%s' failed.\n", function, expression);
  std::abort();
}

// Byte 2 is bEndpointAddress, and its low four bits are the number, so 0x86 gives 6 and 0x02 gives
// 2.
int endpoint_number(const uint8_t* descriptor) { return descriptor[2] & 0x0F; }

void notify(GadgetContext& context, int type, int number) {
  if (context.callback != nullptr) context.callback(&context, GadgetEvent{type, number}, context.user_data);
}

// Appends a descriptor list (each descriptor copied by its own length byte)
// with the configuration's total length set to the list's length. False when
// the list does not begin with a configuration descriptor.
bool append_descriptor_list(const uint8_t* const* list, std::vector<uint8_t>& out) {
  // Requiring byte 0 to be at least 4 guarantees that the total-length field at bytes 2-3 exists
  // before it is overwritten.
  if (list == nullptr || list[0] == nullptr || list[0][0] < 4 || list[0][1] != kDescriptorConfiguration) return false;
  const size_t start = out.size();
  for (const uint8_t* const* descriptor = list; *descriptor != nullptr; ++descriptor) {
    out.insert(out.end(), *descriptor, *descriptor + (*descriptor)[0]);
  }
  const size_t length = out.size() - start;
  if (length > 0xFFFF) return false;
  // The total is written into the copy, not into the caller's constant list. Example: 9 + 9 + 7 +
  // 7 = 32 bytes gives 0x20 0x00.
  put_le16(&out[start + 2], static_cast<uint16_t>(length));
  return true;
}

std::string path_of(const GadgetContext& context, const std::string& name) { return context.folder + "/" + name; }

void remove_from_open_list(GadgetContext& context, GadgetEndpoint* endpoint) {
  auto& open = context.open_endpoints;
  open.erase(std::remove(open.begin(), open.end(), endpoint), open.end());
}

void close_ep(GadgetEndpoint* endpoint) {
  if (endpoint == nullptr) assertion_failed("ep", "close_ep");
  // Removal from the open list comes first, so closing an already closed endpoint changes nothing
  // except leaving fd at -1.
  remove_from_open_list(*endpoint->context, endpoint);
  if (endpoint->fd >= 0) endpoint->context->files.close(endpoint->fd);
  endpoint->fd = -1;
}

// Closes every open endpoint, reporting each as closing before and as
// disabled after.
void close_open_endpoints(GadgetContext& context) {
  // Takes the front on each pass instead of iterating, because close_ep erases the entry from the
  // vector being walked.
  while (!context.open_endpoints.empty()) {
    GadgetEndpoint* endpoint = context.open_endpoints.front();
    notify(context, kGadgetEndpointClosing, endpoint_number(endpoint->full_speed));
    close_ep(endpoint);
    // The number comes from full_speed, which close_ep leaves in place, so it is still readable
    // after the close.
    notify(context, kGadgetEndpointDisabled, endpoint_number(endpoint->full_speed));
  }
}

int open_ep0(GadgetContext& context) {
  const GadgetDevice& device = context.device;
  std::vector<uint8_t> config(4);
  put_le32(config.data(), kEp0ConfigTag);
  // A missing or malformed list fails the open with EINVAL before any file is touched.
  if (!append_descriptor_list(device.full_speed, config) ||
      (device.high_speed != nullptr && !append_descriptor_list(device.high_speed, config))) {
    errno = EINVAL;
    return -1;
  }
  config.insert(config.end(), device.device_descriptor, device.device_descriptor + kDeviceDescriptorSize);

  const int fd = context.files.open(path_of(context, context.ep0.name));
  if (fd < 0) return -1;
  // A short write counts as a failure, and the descriptor is closed rather than kept
  // half-configured.
  if (context.files.write(fd, config.data(), config.size()) != static_cast<ssize_t>(config.size())) {
    log_debug(kDebugLines, "usbdev: open_ep0: can't write config\n");
    context.files.close(fd);
    return -1;
  }
  // fd is stored only after a complete write, so ep0.fd stays -1 on every failure path.
  context.ep0.fd = fd;
  return 0;
}

bool is_open_name(const GadgetContext& context, const std::string& name) {
  return std::any_of(context.open_endpoints.begin(), context.open_endpoints.end(),
                     [&](const GadgetEndpoint* endpoint) { return endpoint->name == name; });
}

// The first entry of the folder that is a free endpoint file fitting the
// descriptor; false when there is none or the folder can't be read.
bool find_ep(const GadgetContext& context, const uint8_t* descriptor, std::string& found) {
  if (context.ep0.name.empty()) assertion_failed("handle->ep0", "find_ep");
  std::vector<std::string> names;
  if (context.files.list_directory(context.folder, names) < 0) return false;
  for (const std::string& name : names) {
    // Skips the controller file, names not starting with "ep" (such as "." and ".."), and files
    // already held by an open endpoint, so two descriptors never share a file.
    if (name == context.ep0.name || !name.starts_with("ep") || is_open_name(context, name)) continue;
    // The first fitting name in directory order wins, so the listing order decides between several
    // candidates.
    if (usbdev_endpoint_name_fits(name, descriptor)) {
      found = name;
      return true;
    }
  }
  return false;
}

int open_ep(GadgetEndpoint& endpoint) {
  GadgetContext& context = *endpoint.context;
  // Room for the tag and up to two endpoint descriptors: 11 bytes without a high-speed partner, 18
  // with one.
  uint8_t config[4 + 7 + 7];
  size_t length = 4 + 7;
  put_le32(config, kEndpointConfigTag);
  std::copy_n(endpoint.full_speed, 7, config + 4);
  if (endpoint.high_speed != nullptr) {
    std::copy_n(endpoint.high_speed, 7, config + length);
    length += 7;
  }
  const int fd = context.files.open(path_of(context, endpoint.name));
  if (fd < 0) return -1;
  if (context.files.write(fd, config, length) != static_cast<ssize_t>(length)) {
    log_debug(kDebugLines, "usbdev: open_ep: can't write config\n");
    context.files.close(fd);
    return -1;
  }
  endpoint.fd = fd;
  return 0;
}

// The high-speed descriptor of the same endpoint (number and direction), or
// null when the device has no high-speed list or no such endpoint in it.
const uint8_t* high_speed_partner(const GadgetDevice& device, const uint8_t* full_speed) {
  if (device.high_speed == nullptr) return nullptr;
  for (const uint8_t* const* descriptor = device.high_speed; *descriptor != nullptr; ++descriptor) {
    // Matching on the whole bEndpointAddress pairs endpoints by number and direction, so a
    // full-speed 0x86 pairs with a high-speed 0x86 and never with 0x02.
    if ((*descriptor)[1] == kDescriptorEndpoint && (*descriptor)[2] == full_speed[2]) return *descriptor;
  }
  return nullptr;
}

// A closed endpoint of that file is reused, so that pointers a caller kept
// stay valid and memory does not grow with every configuration.
GadgetEndpoint& endpoint_named(GadgetContext& context, const std::string& name) {
  // Lookup is by file name; since find_ep never offers the name of an open file, an entry found
  // here is not on the open list.
  for (auto& endpoint : context.endpoints) {
    if (endpoint->name == name) return *endpoint;
  }
  auto& endpoint = context.endpoints.emplace_back(std::make_unique<GadgetEndpoint>());
  endpoint->name = name;
  endpoint->context = &context;
  return *endpoint;
}

int set_config(GadgetContext& context) {
  for (const uint8_t* const* descriptor = context.device.full_speed; *descriptor != nullptr; ++descriptor) {
    // Only endpoint descriptors are acted on; the configuration and interface descriptors in the
    // list are skipped.
    if ((*descriptor)[1] != kDescriptorEndpoint) continue;
    const int number = endpoint_number(*descriptor);
    if (number == 0) assertion_failed("number", "set_config");

    std::string name;
    if (!find_ep(context, *descriptor, name)) {
      log_debug(kDebugLines, "usbdev: set_config: find_ep failed\n");
      return -1;
    }
    GadgetEndpoint& endpoint = endpoint_named(context, name);
    endpoint.full_speed = *descriptor;
    endpoint.high_speed = high_speed_partner(context.device, *descriptor);
    // Inserted before open_ep so that close_ep on failure can find and remove it; front insertion
    // keeps the list newest first.
    context.open_endpoints.insert(context.open_endpoints.begin(), &endpoint);
    if (open_ep(endpoint) < 0) {
      log_debug(kDebugLines, "usbdev: set_config: %s open failed\n", name.c_str());
      close_ep(&endpoint);
      // Endpoints opened earlier in this loop stay open; the caller stalls, and the next
      // SET_CONFIGURATION closes them first.
      return -1;
    }
    log_debug(kDebugLines, "usbdev: set_config: %s opened\n", name.c_str());
    notify(context, kGadgetEndpointEnabled, number);
  }
  return 0;
}

// A zero-length transfer against the request's direction.
void stall(GadgetContext& context, uint8_t request_type) {
  uint8_t none = 0;
  // For an IN request the opposite transfer is a zero-length read, and for an OUT request it is a
  // zero-length write.
  if (request_type & kDirectionIn) {
    context.files.read(context.ep0.fd, &none, 0);
  } else {
    context.files.write(context.ep0.fd, &none, 0);
  }
}

void acknowledge(GadgetContext& context) {
  uint8_t none = 0;
  // Completes the status stage of a request that has no data stage, as used after
  // SET_CONFIGURATION and SET_INTERFACE.
  context.files.read(context.ep0.fd, &none, 0);
}

void send_data(GadgetContext& context, const uint8_t* data, size_t length, uint16_t requested) {
  // Never sends more than wLength asks for: a host reading the first 9 bytes of a 32-byte
  // configuration gets exactly 9.
  context.files.write(context.ep0.fd, data, std::min<size_t>(length, requested));
}

// The configuration for the connection's speed: the full-speed list once the
// host is known to run at full or low speed, else the high-speed list (when
// the device has one).
bool build_configuration(const GadgetContext& context, std::vector<uint8_t>& out) {
  const int speed = context.speed.load();
  // Speed 0 means no connect has been seen yet and does not count as slow, so before a connect the
  // high-speed list is served whenever it exists.
  const bool slow = speed > 0 && speed < kGadgetHighSpeed;
  const uint8_t* const* list =
      (context.device.high_speed != nullptr && !slow) ? context.device.high_speed : context.device.full_speed;
  return append_descriptor_list(list, out);
}

void get_descriptor(GadgetContext& context, uint8_t request_type, uint16_t value, uint16_t length) {
  // Only a standard IN request to the device (request type exactly 0x80) is answered; for example,
  // an interface-recipient request is stalled.
  if (request_type != kDirectionIn) return stall(context, request_type);
  // The high byte of wValue is the descriptor type and the low byte is the index, so 0x0302 asks
  // for string 2.
  switch (value >> 8) {
    case kDescriptorDevice:
      return send_data(context, context.device.device_descriptor, kDeviceDescriptorSize, length);
    case kDescriptorConfiguration: {
      std::vector<uint8_t> configuration;
      if (!build_configuration(context, configuration)) return stall(context, request_type);
      return send_data(context, configuration.data(), configuration.size(), length);
    }
    case kDescriptorString: {
      uint8_t text[kStringDescriptorMax];
      const int size = usbdev_get_string(context.device.strings, value & 0xFF, text);
      if (size < 0) return stall(context, request_type);
      return send_data(context, text, static_cast<size_t>(size), length);
    }
    default:
      return stall(context, request_type);
  }
}

void set_configuration(GadgetContext& context, uint8_t request_type, uint16_t value) {
  // bConfigurationValue is byte 5 of the first full-speed descriptor, the configuration; for
  // kConfiguration that is 1.
  const int configuration_value = context.device.full_speed[0][5];
  if (value != 0 && value != configuration_value) {
    errno = EINVAL;
    log_debug(kDebugLines, "usbdev: setup: set_config failed\n");
    return stall(context, request_type);
  }
  // Requires host-to-device, standard, device recipient, which is request type 0.
  if (request_type != 0) return stall(context, request_type);
  // Selecting a configuration resets its endpoints, also when it is selected
  // again: the old files are closed before fresh ones are opened.
  close_open_endpoints(context);
  // Unconfiguring only closes the endpoints and acknowledges; no files are opened.
  if (value == 0) return acknowledge(context);
  if (set_config(context) < 0) {
    log_debug(kDebugLines, "usbdev: setup: set_config failed\n");
    return stall(context, request_type);
  }
  acknowledge(context);
}

void set_interface(GadgetContext& context, uint8_t request_type) {
  int status = 0;
  // Tries every open endpoint even after a failure; any single failure stalls the whole request.
  for (const GadgetEndpoint* endpoint : context.open_endpoints) {
    log_debug(kDebugLines, "usbdev: setup: clear halt %s %d %d\n", endpoint->name.c_str(), endpoint->fd.load(), status);
    if (endpoint->fd > 0 && context.files.clear_halt(endpoint->fd) < 0) status = -1;
  }
  if (status == 0) {
    acknowledge(context);
  } else {
    stall(context, request_type);
  }
}

void handle_setup(GadgetContext& context, const uint8_t* request) {
  const uint8_t request_type = request[0];
  const uint8_t code = request[1];
  const uint16_t value = get_le16(request + 2);
  const uint16_t index = get_le16(request + 4);
  const uint16_t length = get_le16(request + 6);
  log_debug(kDebugLines, "usbdev: setup: ctrl->bRequestType = %d, ctrl->bRequest = %d, ctrl->wValue = %d, ctrl->wIndex = %d, "
        "ctrl->wLength = %d\n",
        request_type, code, value, index, length);

  // Class and vendor requests (bits 5-6 non-zero) are never handled here.
  if (request_type & kRequestKindMask) return stall(context, request_type);
  switch (code) {
    case kGetDescriptor:
      return get_descriptor(context, request_type, value, length);
    case kSetConfiguration:
      return set_configuration(context, request_type, value);
    case kGetInterface:
      // Reports alternate setting 0 for interface 0; with wLength 0 nothing is sent, because
      // send_data trims to it.
      if (request_type == (kDirectionIn | 1) && length <= 1 && index == 0) {
        const uint8_t alternate = 0;
        return send_data(context, &alternate, 1, length);
      }
      return stall(context, request_type);
    case kSetInterface:
      // Accepted only for interface 0, alternate setting 0, where it just clears the endpoint
      // halts.
      if (request_type == 1 && value == 0 && index == 0) return set_interface(context, request_type);
      return stall(context, request_type);
    default:
      return stall(context, request_type);
  }
}

// The packet size of the endpoint at the connection's speed.
size_t transfer_limit(const GadgetEndpoint& endpoint) {
  const uint8_t* descriptor = endpoint.full_speed;
  // The high-speed size applies only after a connect has reported high speed; at speed 0 or full
  // speed the result is 64 rather than 512 for the bulk descriptors.
  if (endpoint.context->speed.load() == kGadgetHighSpeed && endpoint.high_speed != nullptr) {
    descriptor = endpoint.high_speed;
  }
  // wMaxPacketSize is bytes 4-5; a missing descriptor gives 0, which lets no non-empty transfer
  // pass.
  return descriptor == nullptr ? 0 : get_le16(descriptor + 4);
}

// Checks shared by reads and writes; the operation names the log lines.
bool transfer_allowed(GadgetEndpoint* endpoint, size_t length, const char* operation) {
  if (endpoint == nullptr) {
    errno = EINVAL;
    return false;
  }
  // A closed endpoint object stays allocated in the context, so a stale pointer fails here.
  if (endpoint->fd < 0) {
    log_debug(kDebugLines, "usbdev: %s: %s is closed\n", operation, endpoint->name.c_str());
    errno = EINVAL;
    return false;
  }
  if (length > transfer_limit(*endpoint)) {
    log_debug(kDebugLines, "usbdev: %s: too long message\n", operation);
    errno = EINVAL;
    return false;
  }
  return true;
}

}  // namespace

bool usbdev_endpoint_name_fits(std::string_view name, const uint8_t* descriptor) {
  // A name shorter than 3 characters, or without a digit after "ep", constrains nothing.
  if (name.size() < 3 || name[2] < '0' || name[2] > '9') return true;
  size_t at = 2;
  int number = 0;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') {
    // Capped at 1000 so a long digit run cannot overflow; a capped value matches no non-zero 4-bit
    // endpoint number.
    number = std::min(number * 10 + (name[at] - '0'), 1000);
    ++at;
  }
  std::string_view rest = name.substr(at);
  int direction = -1;  // -1 not given, else the address's bit 7
  // The direction is optional; whatever follows must be exactly one type suffix or nothing, so
  // "ep2out-bulk" parses as 2, OUT, bulk, while "ep2outx" fits nothing.
  if (rest.starts_with("in")) {
    direction = kDirectionIn;
    rest.remove_prefix(2);
  } else if (rest.starts_with("out")) {
    direction = 0;
    rest.remove_prefix(3);
  }
  int type = -1;  // -1 not given, else bmAttributes & 3
  if (rest == "-iso") {
    type = 1;
  } else if (rest == "-bulk") {
    type = 2;
  } else if (rest == "-int") {
    type = 3;
  } else if (!rest.empty()) {
    return false;
  }
  const int wanted = endpoint_number(descriptor);
  // A descriptor number of 0 accepts any file number; otherwise the two must be equal.
  if (wanted != 0 && number != wanted) return false;
  if (direction >= 0 && direction != (descriptor[2] & kDirectionIn)) return false;
  // bmAttributes bits 0-1 give the transfer type. Trace: "ep6in" against the bulk 0x86 descriptor
  // has number 6, direction 0x80 and no type, so it fits.
  return type < 0 || type == (descriptor[3] & 3);
}

GadgetContext* usbdev_open(const GadgetDevice* device, GadgetFiles& files, const char* folder) {
  if (device == nullptr || device->device_descriptor == nullptr || device->full_speed == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  auto context = std::make_unique<GadgetContext>(files, folder, *device);
  std::vector<std::string> names;
  // On each failure from here, the unique_ptr frees the context and errno is left as the failing
  // call set it.
  if (files.list_directory(context->folder, names) < 0) return nullptr;
  // The first directory entry that matches any controller name is taken, so directory order, not
  // kUdcNames order, decides between several.
  const auto controller = std::find_if(names.begin(), names.end(), [](const std::string& name) {
    return std::any_of(std::begin(kUdcNames), std::end(kUdcNames), [&](const char* udc) { return name == udc; });
  });
  if (controller == names.end()) return nullptr;
  context->ep0.name = *controller;
  context->ep0.context = context.get();
  if (open_ep0(*context) < 0) return nullptr;
  // Ownership passes to the caller only after ep0 has been configured.
  return context.release();
}

int usbdev_close(GadgetContext* context) {
  if (context == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // ep0 is closed directly because it is never on the open list.
  if (context->ep0.fd >= 0) context->files.close(context->ep0.fd);
  while (!context->open_endpoints.empty()) close_ep(context->open_endpoints.front());
  // Every endpoint object is freed with the context, so no pointer from usbdev_endpoint may be
  // used after this.
  delete context;
  return 0;
}

void usbdev_set_event_cb(GadgetContext* context, GadgetEventCallback callback, void* user_data) {
  context->callback = callback;
  context->user_data = user_data;
}

// The layer's lines go through the log seam, whose one debug level the
// whole process shares.
void usbdev_set_debug_level(GadgetContext*, int level) { set_log_debug_level(level); }

int usbdev_control_fd(const GadgetContext* context) { return context->ep0.fd; }

GadgetEndpoint* usbdev_endpoint(GadgetContext* context, int number) {
  // Other numbers search only the open endpoints, so a closed endpoint gives null.
  if (number == 0) return &context->ep0;
  for (GadgetEndpoint* endpoint : context->open_endpoints) {
    if (endpoint_number(endpoint->full_speed) == number) return endpoint;
  }
  return nullptr;
}

void usbdev_handle_control_event(GadgetContext* context) {
  uint8_t events[kEventSize * kEventsPerRead];
  const ssize_t length = context->files.read(context->ep0.fd, events, sizeof events);
  if (length < 0) return;
  // Example: a 36-byte read yields three events; leftover bytes short of 12 are ignored.
  const int count = static_cast<int>(static_cast<size_t>(length) / kEventSize);
  log_debug(kDebugLines, "usbdev: %d events received\n", count);
  for (int i = 0; i < count; ++i) {
    const uint8_t* event = events + i * kEventSize;
    const uint32_t type = get_le32(event + 8);
    log_debug(kDebugLines, "usbdev: event %d\n", static_cast<int>(type));
    switch (type) {
      case kEventConnect:
        // The speed is kept also without a callback: transfers size by it.
        context->speed.store(static_cast<int>(get_le32(event)));
        if (context->callback == nullptr) break;
        log_debug(kDebugLines, "usbdev: connected with speed %d\n", context->speed.load());
        notify(*context, kGadgetConnected, 0);
        break;
      case kEventDisconnect:
        // Resetting to 0 makes transfer_limit fall back to full-speed packet sizes until the next
        // connect.
        context->speed.store(0);
        notify(*context, kGadgetDisconnected, 0);
        break;
      case kEventSuspend:
        notify(*context, kGadgetSuspended, 0);
        break;
      case kEventSetup:
        // The setup packet is the event's first 8 bytes.
        handle_setup(*context, event);
        break;
      default:
        break;
    }
  }
}

int usbdev_endpoint_read(GadgetEndpoint* endpoint, uint8_t* buffer, size_t length, int) {
  if (!transfer_allowed(endpoint, length, "usbdev_endpoint_read")) return -1;
  return static_cast<int>(endpoint->context->files.read(endpoint->fd, buffer, length));
}

int usbdev_endpoint_write(GadgetEndpoint* endpoint, const uint8_t* data, size_t length, int) {
  if (!transfer_allowed(endpoint, length, "usbdev_endpoint_write")) return -1;
  return static_cast<int>(endpoint->context->files.write(endpoint->fd, data, length));
}

void usbdev_endpoint_close(GadgetEndpoint* endpoint) { close_ep(endpoint); }

int usbdev_get_string(const GadgetStrings* strings, int index, uint8_t* output) {
  if (strings == nullptr) return -EINVAL;
  // Index 0 is the language list: a 4-byte descriptor holding the table's single language id.
  if (index == 0) {
    output[0] = 4;
    output[1] = kDescriptorString;
    put_le16(output + 2, strings->language);
    return 4;
  }
  const char* text = nullptr;
  // The first entry with the id wins; the search stops at a null text or a null table pointer.
  for (const GadgetString* entry = strings->strings; entry != nullptr && entry->text != nullptr; ++entry) {
    if (entry->id == index) {
      text = entry->text;
      break;
    }
  }
  if (text == nullptr) return -EINVAL;

  // UTF-8 to UTF-16LE, Basic Multilingual Plane only. A text ending inside a
  // sequence meets its terminating 0 as a bad continuation byte.
  const auto* in = reinterpret_cast<const uint8_t*>(text);
  int characters = 0;
  // Stops at the terminating 0 or after 126 UTF-16 characters, which keeps the result within
  // kStringDescriptorMax.
  while (*in != 0 && characters < kStringCharactersMax) {
    int character = *in++;
    if (character >= 0x80) {
      int continuations;
      // A lead byte carries 5 bits for a two-byte sequence and 4 for a three-byte one; four-byte
      // leads and stray continuation bytes reach the error branch.
      if ((character & 0xE0) == 0xC0) {
        character &= 0x1F;
        continuations = 1;
      } else if ((character & 0xF0) == 0xE0) {
        character &= 0x0F;
        continuations = 2;
      } else {
        return -EINVAL;
      }
      for (; continuations > 0; --continuations) {
        if ((*in & 0xC0) != 0x80) return -EINVAL;
        // Example: E2 82 AC gives 0x02, then 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
        character = (character << 6) | (*in++ & 0x3F);
      }
      if (character >= kSurrogateFirst && character <= kSurrogateLast) return -EINVAL;
    }
    put_le16(output + 2 + 2 * characters, static_cast<uint16_t>(character));
    ++characters;
  }
  // The length is 2 plus 2 per character, so a 9-character ASCII text gives 20; the maximum of 254
  // still fits one byte.
  output[0] = static_cast<uint8_t>(2 + 2 * characters);
  output[1] = kDescriptorString;
  return output[0];
}
