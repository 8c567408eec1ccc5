/*
 * Builds the reply to "configrequest" as one JSON object: each reported setting becomes a key and
 * value with a trailing comma, so the members added after the loop close the object.
 */
#include "camhub/config/config_report.h"

#include "camhub/config/settings_table.h"
#include "common/json_text.h"
#include "common/text.h"

namespace {

// Appends "key":number, then a comma.
void add_number(std::string& out, const char* key, int value) {
  out += '"';
  out += key;
  out += "\":";
  out += std::to_string(value);
  out += ',';
}

// Appends "key":"text", then a comma.
void add_text(std::string& out, const char* key, std::string_view text) {
  out += '"';
  out += key;
  out += "\":\"";
  append_json_text(out, text);
  out += "\",";
}

}  // namespace

// Uses the same numbering the command side takes for interface selectors, with 0 for none.
int interface_number(std::string_view iface) {
  if (iface == "wlan0") return 2;
  if (iface == "wifi0") return 1;
  return 0;
}

// A kInterface field holding "wifi0" goes out as the quoted text "1". The version member comes
// after the loop so that it absorbs the last trailing comma.
std::string config_report(const ConfigRecord& r, std::string_view interfaces) {
  std::string out = "{\"app\":\"pocket\",";
  for (const Setting* setting : settings_in_report_order()) {
    switch (setting->kind) {
      case SettingKind::kBool:
      case SettingKind::kInt32:
      case SettingKind::kLow8:
        add_number(out, setting->report_key, setting_number(*setting, r));
        break;
      case SettingKind::kText:
      case SettingKind::kSecret:
      case SettingKind::kRcMap:
        add_text(out, setting->report_key, setting_text(*setting, r));
        break;
      case SettingKind::kInterface:
        // The interface numbers go out as one-digit strings.
        add_text(out, setting->report_key, std::to_string(interface_number(setting_text(*setting, r))));
        break;
    }
  }
  add_text(out, "version", field_text(r.version));
  out += "\"ifaces\":[";
  out += interfaces;
  out += "]}";
  return out;
}
