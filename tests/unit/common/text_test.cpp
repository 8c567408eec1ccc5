/*
 * Pins three text helpers. parse_int32 reads a leading signed decimal and saturates at the 32-bit
 * limits. copy_text always terminates inside the field. field_text reads a field up to its NUL or
 * its last byte.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

struct IntCase {
  const char* text;
  int32_t value;
};
constexpr IntCase kIntegers[] = {
    {"42", 42},
    {"  -17", -17},
    {"\t+8", 8},
    {"12abc", 12},
    {"abc", 0},
    {"", 0},
    {"- 5", 0},
    {"2147483647", INT32_MAX},
    {"2147483648", INT32_MAX},  // saturates like a 32-bit strtol
    {"99999999999999999999", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"-2147483649", INT32_MIN},
    {"-99999999999999999999", INT32_MIN},
};

TEST(ParseInt32, ReadsLikeThirtyTwoBitStrtol) {
  for (const auto& c : kIntegers) EXPECT_EQ(parse_int32(c.text), c.value) << '"' << c.text << '"';
}

TEST(CopyText, AlwaysTerminatesInsideTheField) {
  char field[6];
  std::memset(field, 'x', sizeof field);
  copy_text(field, "abcdefgh");
  // A 6-byte field holds five characters and the terminator, so "abcdefgh" is stored as "abcde".
  EXPECT_STREQ(field, "abcde");
  copy_text(field, "ab");
  EXPECT_EQ(field_text(field), "ab");
}

TEST(FieldText, StopsAtTheFieldEndWithoutTerminator) {
  char field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(field_text(field), "abcd");
}
