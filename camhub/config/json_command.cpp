/*
 * Parses the text once with cJSON, frees the tree through Deleter, and hands back a member only
 * when its value is a string.
 */
#include "camhub/config/json_command.h"

#include <cjson/cJSON.h>

JsonCommand::JsonCommand(const char* text) : text_(text), root_(cJSON_Parse(text)) {}

JsonCommand::~JsonCommand() = default;

void JsonCommand::Deleter::operator()(cJSON* json) const { cJSON_Delete(json); }

const char* JsonCommand::member(const char* name) const {
  if (!root_) return nullptr;
  const cJSON* item = cJSON_GetObjectItem(root_.get(), name);  // case-insensitive
  return cJSON_IsString(item) ? item->valuestring : nullptr;
}

std::string_view JsonCommand::member_or_empty(const char* name) const {
  const char* text = member(name);
  // The empty literal has static storage, so that view outlives this object.
  return text ? text : "";
}
