/*
 * Escapes text byte by byte for a JSON string's inside, using JSON's short escapes where they
 * exist.
 */
#include "common/json_text.h"

#include <cstdio>

void append_json_text(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
}

std::string json_text(std::string_view text) {
  std::string out;
  append_json_text(out, text);
  return out;
}
