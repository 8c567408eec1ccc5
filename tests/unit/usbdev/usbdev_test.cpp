/*
 * Exercises usbdev against GadgetHost, which serves a gadget folder's files. Opening writes the
 * ep0 configuration into the controller file, host.setup queues a control request that
 * usbdev_handle_control_event answers, and take_ep0_transfers returns what was written or read on
 * ep0. The UsbdevTest fixture owns the descriptors, the host and the event list, opens the context
 * on demand and closes it in TearDown. Table tests that open a context per case reset the pointer
 * to null after closing, so TearDown skips it. Events from the gadget callback are recorded as
 * type and number pairs and compared as whole sequences, so their order is part of what is
 * checked.
 */
#include "usblink/usbdev/usbdev.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/gadget_host.h"
#include "tests/support/log_capture.h"
#include "usblink/usbdev/descriptors.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Ep0Transfer = GadgetHost::Ep0Transfer;

constexpr const char* kFolder = "/dev/gadget";
constexpr int kFullSpeed = 2;

// A Raspberry Pi 4's controller with the dwc2 endpoint files.
const std::vector<std::string> kDwc2Files = {"fe980000.usb", "ep1in", "ep1out", "ep2in", "ep2out", "ep3in",
                                             "ep3out", "ep4in", "ep4out", "ep5in", "ep5out", "ep6in", "ep6out"};

// The configuration and interface as the host reads them (total length 32).
const Bytes kConfigurationHead = {0x09, 0x02, 0x20, 0x00, 0x01, 0x02, 0xFA, 0xC0, 0x01,
                                  0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0xFA};
// Eighteen bytes, expected both at the end of the ep0 configuration and as the answer to a device
// descriptor request.
const Bytes kDeviceDescriptor = {0x12, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00, 0xD1,
                                 0x18, 0x00, 0x2D, 0x00, 0x00, 0x19, 0x2D, 0x65, 0x01};

// Concatenates byte lists in the given order, to assemble expected descriptor blocks.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One callback delivery reduced to its type and endpoint number. The defaulted == lets vectors of
// them be compared with EXPECT_EQ.
struct Event {
  int type;
  int number;
  bool operator==(const Event&) const = default;
};

// Event callback that appends to the std::vector<Event> passed as user data; the context argument
// is not used.
void record_event(GadgetContext*, const GadgetEvent& event, void* user_data) {
  static_cast<std::vector<Event>*>(user_data)->push_back({event.type, event.number});
}

struct UsbdevTest : testing::Test {
  UsblinkDescriptors descriptors{kAccessoryVendor, kAccessoryProduct};
  GadgetHost host{kFolder, kDwc2Files};
  std::vector<Event> events;
  // For each closing event: the endpoint's file, when it was still open then.
  std::vector<std::string> open_at_closing;
  GadgetContext* context = nullptr;

  // On each closing event, records the endpoint's file name if the host still has that file open.
  // A name missing from open_at_closing therefore means the file was closed before its users were
  // told.
  static void record_event_and_files(GadgetContext* context, const GadgetEvent& event, void* user_data) {
    auto& test = *static_cast<UsbdevTest*>(user_data);
    record_event(context, event, &test.events);
    if (event.type != kGadgetEndpointClosing) return;
    const std::string name = usbdev_endpoint(context, event.number)->name;
    for (const std::string& open : test.host.open_files())
      if (open == name) test.open_at_closing.push_back(name);
  }

  // ASSERT_NE returns only from this void function, so after a failed open the caller goes on with
  // context still null, which TearDown tolerates.
  void open_device() {
    context = usbdev_open(&descriptors.device(), host, kFolder);
    ASSERT_NE(context, nullptr);
    usbdev_set_event_cb(context, record_event, &events);
  }
  void TearDown() override {
    if (context != nullptr) usbdev_close(context);
  }
  // The host's request, and what the device answered on ep0.
  std::vector<Ep0Transfer> request(uint8_t type, uint8_t code, uint16_t value, uint16_t index, uint16_t length) {
    // Queues the request, has usbdev handle one control event, and returns every ep0 transfer made
    // since the last take, so earlier traffic never leaks into the answer.
    host.setup(type, code, value, index, length);
    usbdev_handle_control_event(context);
    return host.take_ep0_transfers();
  }
  // Connects at the given speed and selects configuration 2, asserting the zero-length
  // acknowledgment; both endpoints are open afterwards.
  void configure(int speed) {
    host.connect(speed);
    ASSERT_EQ(request(0x00, 9, 2, 0, 0), (std::vector<Ep0Transfer>{{true, {}}}));
  }
};

TEST_F(UsbdevTest, Ep0ConfigurationIsTagListsAndDeviceDescriptor) {
  open_device();
  // Each endpoint descriptor comes in two versions that differ only in the packet-size bytes: the
  // first pair for full speed, the second for high speed.
  const Bytes in_full = {0x07, 0x05, 0x86, 0x02, 0x40, 0x00, 0x00};
  const Bytes out_full = {0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00};
  const Bytes in_high = {0x07, 0x05, 0x86, 0x02, 0x00, 0x02, 0x00};
  const Bytes out_high = {0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00};
  // The ep0 file receives a four-byte zero tag, then the configuration at each speed with its two
  // endpoints, then the device descriptor.
  const Bytes expected = join({{0x00, 0x00, 0x00, 0x00}, kConfigurationHead, in_full, out_full, kConfigurationHead,
                               in_high, out_high, kDeviceDescriptor});
  // 4 + (18 + 7 + 7) + (18 + 7 + 7) + 18 = 86. Checking the size first reports a wrong part count
  // apart from wrong contents.
  EXPECT_EQ(expected.size(), 86u);
  EXPECT_EQ(host.config_of("fe980000.usb"), expected);
  EXPECT_EQ(usbdev_control_fd(context), 100);
}

TEST_F(UsbdevTest, EndpointConfigurationsAreTagAndBothSpeeds) {
  open_device();
  configure(kGadgetHighSpeed);
  // Each endpoint file gets a four-byte tag starting with 1, followed by its full-speed and then
  // its high-speed descriptor.
  EXPECT_EQ(host.config_of("ep6in"), (Bytes{0x01, 0x00, 0x00, 0x00, 0x07, 0x05, 0x86, 0x02, 0x40, 0x00, 0x00, 0x07,
                                            0x05, 0x86, 0x02, 0x00, 0x02, 0x00}));
  EXPECT_EQ(host.config_of("ep2out"), (Bytes{0x01, 0x00, 0x00, 0x00, 0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00, 0x07,
                                             0x05, 0x02, 0x02, 0x00, 0x02, 0x00}));
  // Configuring opens exactly the two endpoint files the configuration uses, after the controller
  // file, and leaves the other dwc2 files closed.
  EXPECT_EQ(host.open_files(), (std::vector<std::string>{"fe980000.usb", "ep6in", "ep2out"}));
  EXPECT_EQ(usbdev_endpoint(context, kInEndpointNumber)->name, "ep6in");
  EXPECT_EQ(usbdev_endpoint(context, kOutEndpointNumber)->name, "ep2out");
  EXPECT_EQ(usbdev_endpoint(context, 0)->name, "fe980000.usb");
  // A number not in the configuration gives null; 0 maps to the controller file.
  EXPECT_EQ(usbdev_endpoint(context, 3), nullptr);
}

TEST(UsbdevOpen, FailsWithoutAControllerOrAWritableEp0) {
  UsblinkDescriptors descriptors{kAccessoryVendor, kAccessoryProduct};
  // A configuration list whose only entry is the device descriptor. Open rejects it with EINVAL,
  // just as it rejects a null device.
  const uint8_t* const kNotAConfiguration[] = {kDeviceDescriptor.data(), nullptr};
  const GadgetDevice no_configuration{kDeviceDescriptor.data(), kNotAConfiguration, nullptr, nullptr};
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool listing_fails;
    bool config_write_fails;
  };
  const Case cases[] = {
      {"no known controller", {"dummy_udc.0", "ep1in", "ep2out"}, false, false},
      {"unreadable folder", {"fe980000.usb"}, true, false},
      {"configuration refused", {"20980000.usb"}, false, true},
  };
  // Every case gets its own host, and each failure must leave no file open.
  for (const auto& c : cases) {
    GadgetHost host{kFolder, c.files};
    host.listing_fails = c.listing_fails;
    // The refusal targets the controller file, the first in the case's list.
    if (c.config_write_fails) host.failing_config_writes.insert(c.files[0]);
    EXPECT_EQ(usbdev_open(&descriptors.device(), host, kFolder), nullptr) << c.what;
    EXPECT_TRUE(host.open_files().empty()) << c.what;
  }
  GadgetHost host{kFolder, {"3f980000.usb"}};
  // errno is cleared first, so the EINVAL checked below can only come from this call.
  errno = 0;
  EXPECT_EQ(usbdev_open(nullptr, host, kFolder), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(usbdev_open(&no_configuration, host, kFolder), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(host.open_files().empty());
}

TEST(UsbdevOpen, TakesTheFirstControllerInDirectoryOrder) {
  UsblinkDescriptors descriptors{kAccessoryVendor, kAccessoryProduct};
  // ep1in is passed over, and musb-hdrc comes before fe980000.usb in listing order, so musb-hdrc
  // is the one opened.
  GadgetHost host{"/tmp/gadget", {"ep1in", "musb-hdrc", "fe980000.usb"}};
  GadgetContext* context = usbdev_open(&descriptors.device(), host, "/tmp/gadget");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(host.open_files(), std::vector<std::string>{"musb-hdrc"});
  // Closing returns 0 and leaves no file open; closing null fails with EINVAL.
  EXPECT_EQ(usbdev_close(context), 0);
  EXPECT_TRUE(host.open_files().empty());
  errno = 0;
  EXPECT_EQ(usbdev_close(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

// The answer to a request on a freshly opened device.
enum class Answer { kData, kAcknowledge, kStall };

// One row of the request table: the five setup fields, the expected kind of answer, the bytes of a
// data answer, and the events the request must raise.
struct SetupCase {
  const char* what;
  uint8_t type, code;
  uint16_t value, index, length;
  Answer answer;
  Bytes data;
  std::vector<Event> events;
};

TEST_F(UsbdevTest, AnswersStandardRequestsAndStallsTheRest) {
  // The configuration a device answers with before any connect: the head followed by the second
  // pair of endpoint descriptors, the pair used at high speed.
  const Bytes configuration = join({kConfigurationHead, {0x07, 0x05, 0x86, 0x02, 0x00, 0x02, 0x00},
                                    {0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00}});
  // 28 bytes: a two-byte header, then 13 characters as two-byte units.
  const Bytes product = {0x1C, 0x03, 'Q', 0, 'u', 0, 'e', 0, 'l', 0, 'v', 0, 'a', 0,
                         'r',  0,    'i', 0, 'n', 0, ' ', 0, 'U', 0, 'S', 0, 'B', 0};
  // Data answers are cut to wLength: 8 of the 18 device bytes, 4 of the 28 string bytes. Requests
  // with an unexpected recipient or type stall. Selecting configuration 2 enables IN 6 before OUT
  // 2, while configuration 0 with nothing open just acknowledges.
  const SetupCase cases[] = {
      {"device descriptor", 0x80, 6, 0x0100, 0, 64, Answer::kData, kDeviceDescriptor},
      {"device descriptor, first 8 bytes", 0x80, 6, 0x0100, 0, 8, Answer::kData, Bytes(kDeviceDescriptor.begin(), kDeviceDescriptor.begin() + 8)},
      {"configuration, first 9 bytes", 0x80, 6, 0x0200, 0, 9, Answer::kData, Bytes(configuration.begin(), configuration.begin() + 9)},
      {"configuration, whole", 0x80, 6, 0x0200, 0, 255, Answer::kData, configuration},
      {"languages", 0x80, 6, 0x0300, 0, 255, Answer::kData, {0x04, 0x03, 0x09, 0x04}},
      {"product string", 0x80, 6, 0x032D, 0x0409, 255, Answer::kData, product},
      {"product string, first 4 bytes", 0x80, 6, 0x032D, 0x0409, 4, Answer::kData, {0x1C, 0x03, 'Q', 0}},
      {"string not in the table", 0x80, 6, 0x0302, 0x0409, 255, Answer::kStall},
      {"device qualifier", 0x80, 6, 0x0600, 0, 10, Answer::kStall},
      {"descriptor to the interface", 0x81, 6, 0x0100, 0, 18, Answer::kStall},
      {"vendor request in", 0xC0, 51, 0, 0, 2, Answer::kStall},
      {"class request out", 0x21, 9, 0, 0, 0, Answer::kStall},
      {"set configuration 0, nothing open", 0x00, 9, 0, 0, 0, Answer::kAcknowledge},
      {"set configuration 2", 0x00, 9, 2, 0, 0, Answer::kAcknowledge, {}, {{kGadgetEndpointEnabled, 6}, {kGadgetEndpointEnabled, 2}}},
      {"set configuration 3", 0x00, 9, 3, 0, 0, Answer::kStall},
      {"set configuration 2 to the interface", 0x01, 9, 2, 0, 0, Answer::kStall},
      {"get interface", 0x81, 10, 0, 0, 1, Answer::kData, {0x00}},
      {"get interface, no data asked", 0x81, 10, 0, 0, 0, Answer::kData, {}},
      {"get interface, interface 1", 0x81, 10, 0, 1, 1, Answer::kStall},
      {"get interface, 2 bytes", 0x81, 10, 0, 0, 2, Answer::kStall},
      {"set interface, nothing open", 0x01, 11, 0, 0, 0, Answer::kAcknowledge},
      {"set interface, alternate 1", 0x01, 11, 1, 0, 0, Answer::kStall},
      {"get status", 0x80, 0, 0, 0, 2, Answer::kStall},
  };
  for (const auto& c : cases) {
    // A fresh host and context per case, so a configuration selected by one case never affects the
    // next.
    GadgetHost fresh{kFolder, kDwc2Files};
    events.clear();
    context = usbdev_open(&descriptors.device(), fresh, kFolder);
    ASSERT_NE(context, nullptr);
    usbdev_set_event_cb(context, record_event, &events);
    fresh.setup(c.type, c.code, c.value, c.index, c.length);
    usbdev_handle_control_event(context);

    Ep0Transfer expected{true, {}};  // acknowledge: a zero-length read
    if (c.answer == Answer::kData) expected = {false, c.data};
    // A stall is an empty transfer whose flag is set when the request type has bit 0x80. IN
    // requests therefore stall with a read and OUT requests with a write.
    if (c.answer == Answer::kStall) expected = {(c.type & 0x80) != 0, {}};
    EXPECT_EQ(fresh.take_ep0_transfers(), std::vector<Ep0Transfer>{expected}) << c.what;
    EXPECT_EQ(events, c.events) << c.what;
    usbdev_close(context);
    // Reset so TearDown does not close this context a second time.
    context = nullptr;
  }
}

TEST_F(UsbdevTest, FullSpeedHostReadsTheFullSpeedConfiguration) {
  open_device();
  // Connecting at full speed makes the configuration answer use the first pair of endpoint
  // descriptors.
  host.connect(kFullSpeed);
  const auto answer = request(0x80, 6, 0x0200, 0, 255);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].bytes, join({kConfigurationHead, {0x07, 0x05, 0x86, 0x02, 0x40, 0x00, 0x00},
                                   {0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00}}));
}

TEST_F(UsbdevTest, ConfigurationLifecycleOpensClearsAndClosesEndpoints) {
  open_device();
  // Switches to the callback that also notes which endpoint files are still open at each closing
  // event.
  usbdev_set_event_cb(context, record_event_and_files, this);
  host.connect(kGadgetHighSpeed);
  const std::vector<Ep0Transfer> acknowledge = {{true, {}}};
  // Set interface is an OUT request, so a failure stalls with a write, flag false.
  const std::vector<Ep0Transfer> stall_out = {{false, {}}};

  EXPECT_EQ(request(0x00, 9, 2, 0, 0), acknowledge);
  // The connect event queued by host.connect is handled along with this request, before the
  // endpoint events.
  EXPECT_EQ(events, (std::vector<Event>{{kGadgetConnected, 0}, {kGadgetEndpointEnabled, 6}, {kGadgetEndpointEnabled, 2}}));
  // Kept to show later that selecting again reuses the same endpoint object, and that it reads as
  // closed after configuration 0.
  GadgetEndpoint* in = usbdev_endpoint(context, 6);

  EXPECT_EQ(request(0x01, 11, 0, 0, 0), acknowledge);
  // Set interface clears the halt on both endpoints, OUT 2 before IN 6.
  EXPECT_EQ(host.cleared(), (std::vector<std::string>{"ep2out", "ep6in"}));
  host.failing_clear_halts.insert("ep6in");
  // When one clear halt fails, the whole request stalls.
  EXPECT_EQ(request(0x01, 11, 0, 0, 0), stall_out);

  // Selected again: the endpoints are reset, on the same files. Each is
  // reported closing while its file is still open, so that its users can end.
  events.clear();
  EXPECT_EQ(request(0x00, 9, 2, 0, 0), acknowledge);
  EXPECT_EQ(events, (std::vector<Event>{{kGadgetEndpointClosing, 2},
                                        {kGadgetEndpointDisabled, 2},
                                        {kGadgetEndpointClosing, 6},
                                        {kGadgetEndpointDisabled, 6},
                                        {kGadgetEndpointEnabled, 6},
                                        {kGadgetEndpointEnabled, 2}}));
  // Both names appear, so each file was still open when its closing event ran.
  EXPECT_EQ(open_at_closing, (std::vector<std::string>{"ep2out", "ep6in"}));
  EXPECT_EQ(usbdev_endpoint(context, 6), in);

  events.clear();
  // Configuration 0 tears down both endpoints in the same order but opens none.
  EXPECT_EQ(request(0x00, 9, 0, 0, 0), acknowledge);
  EXPECT_EQ(events, (std::vector<Event>{{kGadgetEndpointClosing, 2},
                                        {kGadgetEndpointDisabled, 2},
                                        {kGadgetEndpointClosing, 6},
                                        {kGadgetEndpointDisabled, 6}}));
  // Only the controller file stays open.
  EXPECT_EQ(host.open_files(), std::vector<std::string>{"fe980000.usb"});
  // A pointer kept from before reads as closed.
  uint8_t byte = 0;
  EXPECT_EQ(usbdev_endpoint_write(in, &byte, 1, 0), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(UsbdevTest, ReportsConnectionEvents) {
  open_device();
  host.connect(kGadgetHighSpeed);
  // Suspend and disconnect are queued behind the connect; the single handle call below reports all
  // three in order.
  host.suspend();
  host.disconnect();
  usbdev_handle_control_event(context);
  EXPECT_EQ(events, (std::vector<Event>{{kGadgetConnected, 0}, {kGadgetSuspended, 0}, {kGadgetDisconnected, 0}}));
  // The speed, an atomic in the context, drops back to 0 after the disconnect.
  EXPECT_EQ(context->speed.load(), 0);
}

TEST_F(UsbdevTest, SetConfigurationFailsWhenAnEndpointFileIsMissingOrRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    const char* refusing;
    std::vector<Event> events;
  };
  // IN 6 is set up before OUT 2. When OUT 2 is missing or refused, IN 6 has already been enabled,
  // while a refusing IN 6 stops before any event. The request stalls in every case, and close
  // leaves no file open.
  const Case cases[] = {
      {"no OUT 2 file", {"fe980000.usb", "ep1in", "ep1out", "ep6in"}, "", {{kGadgetEndpointEnabled, 6}}},
      {"OUT 2 refuses its configuration", kDwc2Files, "ep2out", {{kGadgetEndpointEnabled, 6}}},
      {"IN 6 refuses its configuration", kDwc2Files, "ep6in", {}},
  };
  for (const auto& c : cases) {
    GadgetHost fresh{kFolder, c.files};
    // An empty name in failing_config_writes matches none of the files.
    fresh.failing_config_writes.insert(c.refusing);
    events.clear();
    context = usbdev_open(&descriptors.device(), fresh, kFolder);
    ASSERT_NE(context, nullptr);
    usbdev_set_event_cb(context, record_event, &events);
    fresh.setup(0x00, 9, 2, 0, 0);
    usbdev_handle_control_event(context);
    EXPECT_EQ(fresh.take_ep0_transfers(), (std::vector<Ep0Transfer>{{false, {}}})) << c.what;
    EXPECT_EQ(events, c.events) << c.what;
    usbdev_close(context);
    context = nullptr;
    EXPECT_TRUE(fresh.open_files().empty()) << c.what;
  }
}

TEST(UsbdevFindEp, EndpointNamesOfTheControllers) {
  constexpr uint8_t kIn6[] = {0x07, 0x05, 0x86, 0x02, 0x00, 0x02, 0x00};
  constexpr uint8_t kOut2[] = {0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00};
  struct Case {
    const char* name;
    const uint8_t* descriptor;
    bool fits;
  };
  // The cases require a direction suffix to match the descriptor's and a number, if present, to
  // match as well. -bulk is accepted while -int and -iso are not. Names without a number, such as
  // ep and ep-a, fit either endpoint, while ep16in fails on its number and ep6inx on its trailing
  // x.
  const Case cases[] = {
      {"ep6in", kIn6, true},        {"ep6out", kIn6, false},      {"ep2out", kOut2, true},
      {"ep2in", kOut2, false},      {"ep6", kIn6, true},          {"ep6in-bulk", kIn6, true},
      {"ep6in-int", kIn6, false},   {"ep2out-iso", kOut2, false}, {"ep2-bulk", kOut2, true},
      {"ep16in", kIn6, false},      {"ep6inx", kIn6, false},      {"ep-a", kIn6, true},
      {"ep", kOut2, true},
  };
  for (const auto& c : cases) EXPECT_EQ(usbdev_endpoint_name_fits(c.name, c.descriptor), c.fits) << c.name;
}

TEST(UsbdevFindEp, OpensTheFirstFreeFittingFileOfEachController) {
  UsblinkDescriptors descriptors{kAccessoryVendor, kAccessoryProduct};
  struct Case {
    std::vector<std::string> files;
    const char* in;
    const char* out;
  };
  // Files may come in any order, and the controller need not be listed first. With generic names,
  // ep-a goes to IN 6 and ep-b, the next free file, to OUT 2.
  const Case cases[] = {
      {kDwc2Files, "ep6in", "ep2out"},
      {{"20980000.usb", "ep1in", "ep2out", "ep2in", "ep6out", "ep6in"}, "ep6in", "ep2out"},
      {{"ep2out-bulk", "ep6in-bulk", "ep1in-int", "3f980000.usb"}, "ep6in-bulk", "ep2out-bulk"},
      {{"musb-hdrc", "ep-a", "ep-b", "ep-c"}, "ep-a", "ep-b"},
  };
  for (const auto& c : cases) {
    GadgetHost host{kFolder, c.files};
    GadgetContext* context = usbdev_open(&descriptors.device(), host, kFolder);
    ASSERT_NE(context, nullptr) << c.in;
    host.setup(0x00, 9, 2, 0, 0);
    usbdev_handle_control_event(context);
    // The controller plus the two endpoints, nothing else.
    EXPECT_EQ(host.open_files().size(), 3u) << c.in;
    EXPECT_EQ(usbdev_endpoint(context, 6)->name, c.in);
    EXPECT_EQ(usbdev_endpoint(context, 2)->name, c.out);
    usbdev_close(context);
  }
}

TEST_F(UsbdevTest, TransfersAreLimitedToThePacketSizeOfTheSpeed) {
  open_device();
  configure(kGadgetHighSpeed);
  GadgetEndpoint* in = usbdev_endpoint(context, 6);
  GadgetEndpoint* out = usbdev_endpoint(context, 2);
  // 513 bytes, one more than the high-speed packet size, so the limit can be tested from both
  // sides.
  Bytes data(513, 0x5A);
  host.queue_endpoint_data("ep2out", data);
  uint8_t buffer[513];
  // Exactly 512 bytes pass each way.
  EXPECT_EQ(usbdev_endpoint_write(in, data.data(), 512, 0), 512);
  EXPECT_EQ(usbdev_endpoint_read(out, buffer, 512, 0), 512);
  errno = 0;
  // One byte over is refused with EINVAL and nothing is delivered, as the single delivery to ep6in
  // shows.
  EXPECT_EQ(usbdev_endpoint_write(in, data.data(), 513, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(usbdev_endpoint_read(out, buffer, 513, 0), -1);
  EXPECT_EQ(host.delivered_to("ep6in").size(), 1u);

  // Reconnecting at full speed lowers the limit to 64 once the connect event is handled.
  host.connect(kFullSpeed);
  usbdev_handle_control_event(context);
  EXPECT_EQ(usbdev_endpoint_write(in, data.data(), 512, 0), -1);
  EXPECT_EQ(usbdev_endpoint_write(in, data.data(), 64, 0), 64);
  // Only one byte remains of the 513 queued, since 512 were read above.
  EXPECT_EQ(usbdev_endpoint_read(out, buffer, 64, 0), 1);
}

TEST_F(UsbdevTest, DiagnosticsOnlyFromDebugLevelTwo) {
  LogCapture log;
  open_device();
  host.connect(kGadgetHighSpeed);
  // Selecting configuration 3 fails, but at the default level nothing is written to stderr.
  request(0x00, 9, 3, 0, 0);
  EXPECT_EQ(log.take_err(), "");

  usbdev_set_debug_level(context, 2);
  // Connecting again queues a second event, hence the two events received below.
  host.connect(kGadgetHighSpeed);
  request(0x00, 9, 3, 0, 0);
  EXPECT_EQ(log.take_err(),
            "usbdev: 2 events received\n"
            "usbdev: event 1\n"
            "usbdev: connected with speed 3\n"
            "usbdev: event 3\n"
            "usbdev: setup: ctrl->bRequestType = 0, ctrl->bRequest = 9, ctrl->wValue = 3, ctrl->wIndex = 0, "
            "ctrl->wLength = 0\n"
            "usbdev: setup: set_config failed\n");

  request(0x00, 9, 2, 0, 0);
  EXPECT_EQ(log.take_err(),
            "usbdev: 1 events received\n"
            "usbdev: event 3\n"
            "usbdev: setup: ctrl->bRequestType = 0, ctrl->bRequest = 9, ctrl->wValue = 2, ctrl->wIndex = 0, "
            "ctrl->wLength = 0\n"
            "usbdev: set_config: ep6in opened\n"
            "usbdev: set_config: ep2out opened\n");
  request(0x01, 11, 0, 0, 0);
  EXPECT_EQ(log.take_err(),
            "usbdev: 1 events received\n"
            "usbdev: event 3\n"
            "usbdev: setup: ctrl->bRequestType = 1, ctrl->bRequest = 11, ctrl->wValue = 0, ctrl->wIndex = 0, "
            "ctrl->wLength = 0\n"
            "usbdev: setup: clear halt ep2out 102 0\n"
            "usbdev: setup: clear halt ep6in 101 0\n");

  GadgetEndpoint* out = usbdev_endpoint(context, 2);
  uint8_t buffer[600];
  // 600 bytes is more than the high-speed packet size, which the read reports as too long.
  usbdev_endpoint_read(out, buffer, sizeof buffer, 0);
  EXPECT_EQ(log.take_err(), "usbdev: usbdev_endpoint_read: too long message\n");
  usbdev_endpoint_close(out);
  // A second close of the same endpoint is accepted; a later write is refused and logged as
  // closed.
  usbdev_endpoint_close(out);
  EXPECT_EQ(usbdev_endpoint_write(out, buffer, 1, 0), -1);
  EXPECT_EQ(log.take_err(), "usbdev: usbdev_endpoint_write: ep2out is closed\n");
  usbdev_set_debug_level(context, 0);  // the level is the process's: leave it as the next test expects
}

struct StringCase {
  const char* what;
  const char* text;
  int result;
  Bytes descriptor;
};

TEST(UsbdevGetString, ConvertsUtf8ToUtf16AndRejectsWhatItCannot) {
  // 127 characters exceed the limit and only 126 are kept, giving 2 + 126 × 2 = 254 = 0xFE bytes.
  const std::string long_text(127, 'a');
  Bytes long_descriptor = {0xFE, 0x03};
  for (int i = 0; i < 126; ++i) long_descriptor.insert(long_descriptor.end(), {'a', 0});
  const StringCase cases[] = {
      {"ASCII", "Ab", 6, {0x06, 0x03, 0x41, 0x00, 0x62, 0x00}},
      {"2-byte sequence", "\xC3\xA9", 4, {0x04, 0x03, 0xE9, 0x00}},
      {"3-byte sequence", "x\xE2\x82\xAC", 6, {0x06, 0x03, 'x', 0x00, 0xAC, 0x20}},
      {"empty", "", 2, {0x02, 0x03}},
      {"127 characters cut to 126", long_text.c_str(), 0xFE, long_descriptor},
      {"surrogate", "\xED\xA0\x80", -EINVAL},
      {"bad continuation", "\xC3\x41", -EINVAL},
      {"sequence cut by the end", "a\xE2\x82", -EINVAL},
      {"4-byte sequence", "\xF0\x9F\x98\x80", -EINVAL},
      {"lone continuation", "\x80", -EINVAL},
  };
  for (const auto& c : cases) {
    // Each case puts its text under index 7 in a table ended by the {0, nullptr} entry.
    const GadgetString table[] = {{7, c.text}, {0, nullptr}};
    const GadgetStrings strings{0x0409, table};
    uint8_t output[kStringDescriptorMax] = {};
    // The result is the descriptor length in bytes, header included, or -EINVAL when the text
    // can't be converted. Only positive results are compared byte by byte.
    const int result = usbdev_get_string(&strings, 7, output);
    EXPECT_EQ(result, c.result) << c.what;
    if (result > 0) {
      EXPECT_EQ(Bytes(output, output + result), c.descriptor) << c.what;
    }
  }
  const GadgetString table[] = {{7, "x"}, {0, nullptr}};
  const GadgetStrings strings{0x0409, table};
  uint8_t output[kStringDescriptorMax];
  // Index 8 is not in the table.
  EXPECT_EQ(usbdev_get_string(&strings, 8, output), -EINVAL);
  // Index 0 answers with the language list built from the strings' language 0x0409.
  EXPECT_EQ(usbdev_get_string(&strings, 0, output), 4);
  EXPECT_EQ(Bytes(output, output + 4), (Bytes{0x04, 0x03, 0x09, 0x04}));
}

// Opens a device and selects configuration 2 without closing it, since it runs only inside a death
// test where the process is expected to end first.
void select_configuration_2(const GadgetDevice& device) {
  GadgetHost host{kFolder, kDwc2Files};
  GadgetContext* context = usbdev_open(&device, host, kFolder);
  host.setup(0x00, 9, 2, 0, 0);
  usbdev_handle_control_event(context);
}

TEST(UsbdevDeathTest, NamedAssertionsEndTheProcess) {
  // A style chosen by the environment wins: under user-mode emulation the
  // child cannot run the program again and is forked only.
  if (std::getenv("GTEST_DEATH_TEST_STYLE") == nullptr) GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Closing a null endpoint must hit the named assertion; the regex checks the source path, the
  // function and the expression.
  EXPECT_DEATH(usbdev_endpoint_close(nullptr), "usblink/usbdev/usbdev.cpp: close_ep: Assertion `ep' failed");

  // An endpoint descriptor with number 0 in the caller's device.
  static constexpr uint8_t kConfiguration[] = {0x09, 0x02, 0x00, 0x00, 0x01, 0x02, 0x00, 0xC0, 0x01};
  static constexpr uint8_t kEndpointZero[] = {0x07, 0x05, 0x80, 0x02, 0x40, 0x00, 0x00};
  static constexpr const uint8_t* kList[] = {kConfiguration, kEndpointZero, nullptr};
  const GadgetDevice device{kDeviceDescriptor.data(), kList, nullptr, nullptr};
  // The assertion fires only when configuration 2 is selected and set_config reaches the endpoint,
  // not at open.
  EXPECT_DEATH(select_configuration_2(device), "set_config: Assertion `number' failed");
}

}  // namespace
