#include "protocol/studio_control.h"

bool valid_stream_url(std::string_view url) {
  constexpr size_t kLongest = 1024;
  std::string_view rest;
  if (url.starts_with("rtmp://")) {
    rest = url.substr(7);
  } else if (url.starts_with("rtmps://")) {
    rest = url.substr(8);
  } else {
    return false;
  }
  if (url.size() > kLongest || rest.empty() || rest.front() == '/') return false;
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  }
  return true;
}
