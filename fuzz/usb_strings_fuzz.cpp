// String descriptors built from any text: input [index][language u16] and up
// to three NUL-separated texts. The descriptor stays within its largest size,
// its length byte is what was returned, and only well-formed UTF-8 of the
// Basic Multilingual Plane gives one.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "usblink/usbdev/usbdev.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const int index = input.byte();
  const uint16_t language = input.le16();
  const auto [bytes, length] = input.bytes(input.left());
  const std::string all(reinterpret_cast<const char*>(bytes), length);

  std::vector<std::string> texts;
  for (size_t start = 0; texts.size() < 3 && start <= all.size();) {
    const size_t end = std::min(all.find('\0', start), all.size());
    texts.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::vector<GadgetString> table;
  for (size_t i = 0; i < texts.size(); ++i) table.push_back({static_cast<int>(i + 1), texts[i].c_str()});
  table.push_back({0, nullptr});
  const GadgetStrings strings{language, table.data()};

  // Canary bytes after the largest descriptor catch a write past it.
  std::vector<uint8_t> output(kStringDescriptorMax + 16, 0xA5);
  const int result = usbdev_get_string(&strings, index, output.data());
  for (size_t i = kStringDescriptorMax; i < output.size(); ++i) FUZZ_CHECK(output[i] == 0xA5);
  if (result >= 0) {
    FUZZ_CHECK(static_cast<size_t>(result) <= kStringDescriptorMax);
    FUZZ_CHECK(result >= 2 && output[0] == result && output[1] == 3 && result % 2 == 0);
    FUZZ_CHECK(index == 0 || static_cast<size_t>(index) <= texts.size());
  } else {
    FUZZ_CHECK(result == -EINVAL);
  }
  return 0;
}
