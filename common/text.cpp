#include "common/text.h"

#include <cctype>
#include <cstring>
#include <limits>

#include "common/shared_field.h"

void copy_text(char* field, size_t capacity, std::string_view text) {
  if (capacity == 0) return;
  size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  // Fields are shared with other threads and processes (the status block):
  // each byte is written whole, as their readers read them.
  for (size_t i = 0; i < length; ++i) store_field(field[i], text[i]);
  store_field(field[length], '\0');
}

size_t field_length(const char* field, size_t capacity) {
  const void* end = std::memchr(field, '\0', capacity);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - field) : capacity;
}

int32_t parse_int32(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Accumulate the magnitude with room to spare, then clamp like strtol.
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  int64_t magnitude = 0;
  while (std::isdigit(static_cast<unsigned char>(*text))) {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (*text - '0');
    ++text;
  }
  if (negative) return magnitude >= kLimit ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-magnitude);
  return magnitude >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
}
