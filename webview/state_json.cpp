/*
 * Maps each decoded ClientMessage through std::visit to a ToState overload that builds a cJSON
 * object tagged with its kind, prints it compactly and returns it as a StateText whose key picks
 * its replay slot in Fanout. Overloads returning nullopt keep a message out of the page's state;
 * the rest share helpers for names, number arrays and fixed-point texts.
 */
#include "webview/state_json.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <memory>
#include <type_traits>

namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

Json object(const char* kind) {
  // The unique_ptr frees the tree with cJSON_Delete when the overload returns, after text_of has
  // printed it.
  Json json(cJSON_CreateObject(), &cJSON_Delete);
  cJSON_AddStringToObject(json.get(), "t", kind);
  return json;
}

std::string text_of(const Json& json) {
  std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(json.get()), &cJSON_free);
  // A failed print still gives valid JSON, an empty object.
  return text ? std::string(text.get()) : std::string("{}");
}

std::string name_or_code(std::string_view name, unsigned code) {
  // A code with no name shows as its number: code 9 with no name becomes "#9".
  if (!name.empty()) return std::string(name);
  std::string text = "#";
  text += std::to_string(code);
  return text;
}

void add_text(cJSON* json, const char* key, const std::string& value) { cJSON_AddStringToObject(json, key, value.c_str()); }

template <size_t N, class T>
void add_numbers(cJSON* json, const char* key, const std::array<T, N>& values) {
  cJSON* array = cJSON_AddArrayToObject(json, key);
  for (T value : values) cJSON_AddItemToArray(array, cJSON_CreateNumber(value));
}

std::string fixed(const char* format, double value) {
  char text[32];
  // snprintf cuts a result longer than 31 characters rather than write past text.
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Replay defaults to true; only notes opt out below.
StateText state(const char* key, const Json& json, bool replay = true) { return {key, text_of(json), replay}; }

struct ToState {
  // Video is sent on as raw bytes by Fanout, so it needs no text.
  std::optional<StateText> operator()(const VideoMessage&) const { return std::nullopt; }
  std::optional<StateText> operator()(const AttitudeMessage&) const { return std::nullopt; }
  std::optional<StateText> operator()(const FractionsMessage&) const { return std::nullopt; }
  std::optional<StateText> operator()(const StatusBitMessage&) const { return std::nullopt; }
  std::optional<StateText> operator()(const ReportMessage&) const { return std::nullopt; }

  std::optional<StateText> operator()(const JsonMessage& m) const {
    // camhub inserts the record's texts unescaped, so the report may not be
    // valid JSON: it travels as a string and the page parses it itself.
    Json json = object("config");
    add_text(json.get(), "text", m.text);
    return state("config", json);
  }
  std::optional<StateText> operator()(const OtherMessage& m) const {
    Json json = object("note");
    add_text(json.get(), "text", describe_message(m));
    // Notes go out live only: a browser that joins later does not get an old note.
    return state("note", json, false);
  }
  std::optional<StateText> operator()(const LinkMessage& m) const {
    Json json = object("link");
    // Source 0 is telemetry and any other value is video; each gets its own key, so the latest of
    // both is replayed.
    cJSON_AddStringToObject(json.get(), "source", m.source == 0 ? "telemetry" : "video");
    cJSON_AddBoolToObject(json.get(), "connected", m.connected);
    return state(m.source == 0 ? "link telemetry" : "link video", json);
  }
  std::optional<StateText> operator()(const SystemMessage& m) const {
    Json json = object("system");
    cJSON_AddNumberToObject(json.get(), "clients", m.clients);
    // Each boolean tests its own bit of flags, so several can be true at once; bits not tested
    // here are ignored.
    cJSON_AddBoolToObject(json.get(), "ap", (m.flags & 0x02) != 0);
    cJSON_AddBoolToObject(json.get(), "hdmi", (m.flags & 0x04) != 0);
    cJSON_AddBoolToObject(json.get(), "telemetry", (m.flags & 0x10) != 0);
    // rc_state is cast to uint8_t for the fallback number, so an unnamed state still shows as #n.
    add_text(json.get(), "rc", name_or_code(rc_state_name(m.rc_state), static_cast<uint8_t>(m.rc_state)));
    return state("system", json);
  }
  std::optional<StateText> operator()(const VersionMessage& m) const {
    Json json = object("version");
    // Joined as major.minor.patch: 1, 4 and 2 give "1.4.2".
    add_text(json.get(), "text", std::to_string(m.major) + "." + std::to_string(m.minor) + "." + std::to_string(m.patch));
    return state("version", json);
  }
  std::optional<StateText> operator()(const AnglesMessage& m) const {
    Json json = object("angles");
    cJSON_AddNumberToObject(json.get(), "c", m.c);
    cJSON_AddNumberToObject(json.get(), "a", m.a);
    cJSON_AddNumberToObject(json.get(), "b", m.b);
    return state("angles", json);
  }
  std::optional<StateText> operator()(const OrientationLockMessage& m) const {
    Json json = object("orientation");
    cJSON_AddBoolToObject(json.get(), "locked", m.locked);
    return state("orientation", json);
  }
  std::optional<StateText> operator()(const SettingsMessage& m) const {
    Json json = object("settings");
    cJSON* j = json.get();
    add_text(j, "resolution", name_or_code(resolution_name(m.resolution), m.resolution));
    cJSON_AddNumberToObject(j, "fps", frame_rate_value(m.frame_rate));
    const int iso = iso_value(m.iso);
    // An iso_value of 0 is shown as auto.
    add_text(j, "iso", iso == 0 ? "auto" : std::to_string(iso));
    const std::string shutter(shutter_text(m.shutter_code).view());
    // An unknown shutter code shows as a question mark rather than an empty field.
    add_text(j, "shutter", shutter.empty() ? "?" : shutter);
    // Tenths become a signed one-decimal text: -7 gives "-0.7" and 10 gives "+1.0".
    add_text(j, "ev", fixed("%+.1f", m.ev_x10 / 10.0));
    // Hundredths with two decimals: 280 gives "2.80".
    add_text(j, "aperture", fixed("%.2f", m.word_17 / 100.0));
    add_text(j, "exposure", name_or_code(exposure_mode_name(m.exposure_mode), m.exposure_mode));
    add_text(j, "wb", name_or_code(white_balance_name(m.white_balance), m.white_balance));
    add_text(j, "colour", name_or_code(colour_name(m.colour), m.colour));
    add_text(j, "photo", name_or_code(photo_format_name(m.photo_format), m.photo_format));
    return state("settings", json);
  }
  std::optional<StateText> operator()(const ModeMessage& m) const {
    Json json = object("mode");
    add_text(json.get(), "mode", name_or_code(camera_mode_name(m.mode), m.mode));
    add_numbers(json.get(), "counters", m.counters);
    return state("mode", json);
  }
  std::optional<StateText> operator()(const RecordingMessage& m) const {
    Json json = object("recording");
    // Recording is shown as true only while stopped is zero.
    cJSON_AddBoolToObject(json.get(), "recording", m.stopped == 0);
    cJSON_AddNumberToObject(json.get(), "state", m.state);
    cJSON_AddNumberToObject(json.get(), "seconds", m.seconds);
    return state("recording", json);
  }
  std::optional<StateText> operator()(const HistogramMessage& m) const {
    Json json = object("histogram");
    add_numbers(json.get(), "bins", m.bins);
    return state("histogram", json);
  }
  std::optional<StateText> operator()(const RcMessage& m) const {
    Json json = object("rc");
    add_text(json.get(), "state", name_or_code(rc_state_name(m.state), static_cast<uint8_t>(m.state)));
    add_numbers(json.get(), "channels", m.channels);
    return state("rc", json);
  }
  std::optional<StateText> operator()(const TrackingMessage& m) const {
    Json json = object("tracking");
    cJSON* j = json.get();
    cJSON_AddBoolToObject(j, "active", m.active);
    // Coordinates are divided by 65535: 65535 gives 1.0 and 32768 about 0.5.
    cJSON_AddNumberToObject(j, "x", m.x / 65535.0);
    cJSON_AddNumberToObject(j, "y", m.y / 65535.0);
    cJSON_AddNumberToObject(j, "w", m.width / 65535.0);
    cJSON_AddNumberToObject(j, "h", m.height / 65535.0);
    return state("tracking", json);
  }
};

}  // namespace

// A new ClientMessage alternative without a ToState overload fails to compile here, since
// std::visit needs one for each.
std::optional<StateText> state_json(const ClientMessage& message) { return std::visit(ToState{}, message); }
