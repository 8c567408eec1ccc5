/*
 * Parses one browser text frame with cJSON into a BrowserCommand. A "speed" member gives a gimbal
 * speed and a "studio" member gives a studio text request. Anything else becomes a camhub command:
 * its allowed string members are copied into a fresh object and printed again. Size and NUL checks
 * run on the raw text before parsing. Each rejected form comes back as a Refusal with its reason.
 */
#include "webview/browser_command.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>

#include "protocol/studio_control.h"

namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The members camhub reads, in the order they are re-encoded.
constexpr std::string_view kMembers[] = {"cmd",    "param",  "name",   "value",   "value1",  "value2",
                                         "value3", "value4", "value5", "value6",  "value7",  "value8",
                                         "value9", "value10", "value11", "value12"};
constexpr size_t kMaxTextLength = 4096;
constexpr size_t kMaxCommandWord = 32;

// Only lowercase letters and underscores, 1 to 32 of them.
bool is_command_word(std::string_view word) {
  return !word.empty() && word.size() <= kMaxCommandWord &&
         std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// A NUL inside a string ("\u0000") would cut the member where cJSON stores it
// as a C string, and camhub would carry out a shorter command than the one
// sent: such a text is refused whole. Escaped backslashes are skipped so that
// "\\u0000" (a backslash, then "u0000") is not mistaken for one.
bool holds_nul(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return true;
    if (text[i] != '\\') continue;
    if (text.substr(i + 1, 5) == "u0000") return true;
    ++i;
  }
  return false;
}

bool is_member(std::string_view name) { return std::find(std::begin(kMembers), std::end(kMembers), name) != std::end(kMembers); }

BrowserCommand speed(const cJSON* array) {
  if (!cJSON_IsArray(array) || cJSON_GetArraySize(array) != 3) return Refusal{"speed is not three numbers"};
  int16_t axes[3];
  for (int i = 0; i < 3; ++i) {
    const cJSON* item = cJSON_GetArrayItem(array, i);
    if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) return Refusal{"speed is not three numbers"};
    // Values are clamped to plus or minus kFullSpeed and then rounded, so 5000.4 becomes 4000 and
    // -12.6 becomes -13; non-finite values were refused just before.
    axes[i] = static_cast<int16_t>(std::lround(std::clamp<double>(item->valuedouble, -kFullSpeed, kFullSpeed)));
  }
  return GimbalSpeed{axes[0], axes[1], axes[2]};
}

BrowserCommand command(const cJSON* root) {
  // Names are compared exactly here: camhub matches them without regard to
  // case, so "CMD" beside "cmd" would otherwise reach it as a second "cmd".
  Json clean(cJSON_CreateObject(), &cJSON_Delete);
  // Every member must be one of kMembers and a string, so a number or a nested object refuses the
  // whole command.
  for (const cJSON* item = root->child; item != nullptr; item = item->next) {
    if (!is_member(item->string)) return Refusal{std::string("unknown member ") + item->string};
    if (!cJSON_IsString(item)) return Refusal{std::string("member ") + item->string + " is not a string"};
  }
  const cJSON* cmd = cJSON_GetObjectItemCaseSensitive(root, "cmd");
  if (!cJSON_IsString(cmd) || !is_command_word(cmd->valuestring)) return Refusal{"cmd is not a command word"};
  // Copying in kMembers order fixes the output order, and the lookup takes the first member of
  // each name, so a repeated member reaches camhub once.
  for (std::string_view name : kMembers) {
    const std::string key(name);
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key.c_str());
    if (item != nullptr) cJSON_AddStringToObject(clean.get(), key.c_str(), item->valuestring);
  }
  std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(clean.get()), &cJSON_free);
  if (!text) return Refusal{"out of memory"};
  std::string json(text.get());
  // The length is measured on the re-encoded text, which escaping can make longer than the
  // browser's input.
  if (json.size() > kMaxCommandLength) return Refusal{"command longer than the mailbox"};
  return CamhubCommand{std::move(json)};
}

// The object's members are exactly these names (the first being "studio").
bool has_only(const cJSON* root, std::initializer_list<std::string_view> names) {
  int count = 0;
  // Every member must be among the names, and the member count must equal the size of the list.
  for (const cJSON* item = root->child; item != nullptr; item = item->next, ++count) {
    if (std::find(names.begin(), names.end(), std::string_view(item->string)) == names.end()) return false;
  }
  return count == static_cast<int>(names.size());
}

std::string_view text_of(const cJSON* root, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
  return cJSON_IsString(item) ? std::string_view(item->valuestring) : std::string_view();
}

BrowserCommand studio(const cJSON* root) {
  const std::string_view kind = text_of(root, "studio"), action = text_of(root, "action");
  if (kind == "status" && has_only(root, {"studio"})) return StudioRequest{"status"};
  if (kind == "preset" && has_only(root, {"studio", "action", "number"})) {
    if (action != "set" && action != "recall" && action != "reset") return Refusal{"preset set, recall or reset"};
    const cJSON* number = cJSON_GetObjectItemCaseSensitive(root, "number");
    // A missing or non-number member becomes -1 and is refused below.
    const double value = cJSON_IsNumber(number) ? number->valuedouble : -1;
    // A fraction such as 3.5 fails the floor comparison.
    if (value < 0 || value >= kStudioPresets || value != std::floor(value)) return Refusal{"preset numbers are 0 to 127"};
    return StudioRequest{"preset " + std::string(action) + " " + std::to_string(static_cast<int>(value))};
  }
  if (kind == "stream" && (action == "start" || action == "stop") && has_only(root, {"studio", "action"}))
    return StudioRequest{"stream " + std::string(action)};
  if (kind == "stream" && action == "url" && has_only(root, {"studio", "action", "url"})) {
    const cJSON* url = cJSON_GetObjectItemCaseSensitive(root, "url");
    if (!cJSON_IsString(url)) return Refusal{"url is not a string"};
    const std::string_view text = url->valuestring;
    // An empty URL becomes "stream url" with no argument, which clears it.
    if (text.empty()) return StudioRequest{"stream url"};
    if (!valid_stream_url(text)) return Refusal{"not an rtmp:// or rtmps:// URL"};
    return StudioRequest{"stream url " + std::string(text)};
  }
  return Refusal{"not a studio command"};
}

}  // namespace

BrowserCommand parse_browser_command(std::string_view text) {
  // The size is checked on the raw text before cJSON allocates anything.
  if (text.size() > kMaxTextLength) return Refusal{"message too long"};
  if (holds_nul(text)) return Refusal{"NUL inside the text"};
  Json root(cJSON_ParseWithLength(text.data(), text.size()), &cJSON_Delete);
  if (!root || !cJSON_IsObject(root.get())) return Refusal{"not a JSON object"};
  if (const cJSON* array = cJSON_GetObjectItemCaseSensitive(root.get(), "speed")) {
    // cJSON_GetArraySize also counts an object's members, so "speed" must stand alone.
    if (cJSON_GetArraySize(root.get()) != 1) return Refusal{"speed with other members"};
    return speed(array);
  }
  // "speed" is checked before "studio"; an object with neither goes to command, which refuses
  // anything without a valid cmd.
  if (cJSON_GetObjectItemCaseSensitive(root.get(), "studio") != nullptr) return studio(root.get());
  return command(root.get());
}
