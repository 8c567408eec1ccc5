// Texts placed inside JSON strings of replies and reports.
#pragma once

#include <string>
#include <string_view>

// Appends the text as the inside of a JSON string: double quote, backslash and
// control characters are escaped, every other byte is copied as it is, so
// plain texts come out unchanged.
void append_json_text(std::string& out, std::string_view text);

// The text as the inside of a JSON string.
std::string json_text(std::string_view text);
