// Small text helpers that behave the same on the box (32-bit ARM) and on
// development machines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Copies at most capacity - 1 bytes of text into a fixed field and always
// NUL-terminates it inside the field. Shorter text leaves the rest of the field
// as it was after the terminator.
void copy_text(char* field, size_t capacity, std::string_view text);

template <size_t N>
void copy_text(char (&field)[N], std::string_view text) {
  copy_text(field, N, text);
}

// Length of a NUL-terminated text inside a fixed field, never reading past it.
size_t field_length(const char* field, size_t capacity);

template <size_t N>
std::string_view field_text(const char (&field)[N]) {
  return {field, field_length(field, N)};
}

// Reads a decimal integer as the box's strtol(text, nullptr, 10) does with a
// 32-bit long: leading blanks and one sign, digits up to the first non-digit,
// 0 without digits, and the result saturated at the 32-bit range.
int32_t parse_int32(const char* text);
