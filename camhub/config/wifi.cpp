/*
 * Gathers the box's network facts and formats them as JSON text. scan_wifi runs iwlist through the
 * Shell and takes network names from its ESSID lines; wlanscan_reply wraps those names in the
 * wlanscan reply; list_interfaces lists every non-loopback IPv4 address found through getifaddrs.
 * Each list stops when the next entry would reach its size limit, so lists are cut between
 * entries, never inside one.
 */
#include "camhub/config/wifi.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include "common/json_text.h"

namespace {

constexpr std::string_view kEssidTag = "ESSID:";

}  // namespace

std::vector<std::string> scan_wifi(Shell& shell, std::string_view iface) {
  std::vector<std::string> names;
  size_t list_length = 0;  // of the names joined by commas
  bool full = false;
  shell.read_lines("iwlist " + std::string(iface) + " scan 2>/dev/null", [&](const std::string& line) {
    size_t tag = line.find(kEssidTag);
    // Once the list is full, later lines are ignored, so a shorter name cannot be added after a
    // longer one was dropped.
    if (full || tag == std::string::npos) return;
    // iwlist prints the name between double quotes: ESSID:"Home".
    std::string_view quoted = std::string_view(line).substr(tag + kEssidTag.size());
    // Drops the first and last character; for example, ESSID:"Home" gives Home. Text shorter than
    // two characters gives an empty name.
    std::string name(quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string_view{});
    // Counts raw bytes plus one comma before every name except the first. For example, "Home" then
    // "Lab" adds 4, then 4.
    size_t added = name.size() + (names.empty() ? 0 : 1);
    if (list_length + added >= kScanReplySize) {
      full = true;
      return;
    }
    list_length += added;
    names.push_back(std::move(name));
  });
  return names;
}

std::string wlanscan_reply(std::string_view value, const std::vector<std::string>& names) {
  constexpr std::string_view kEnd = "\"}";
  std::string reply = "{\"cmd\":\"wlanscan\",\"param\":\"";
  append_json_text(reply, value);
  reply += "\",\"value\":\"";
  for (size_t i = 0; i < names.size(); ++i) {
    std::string entry = i == 0 ? "" : ",";
    append_json_text(entry, names[i]);
    // Measures the escaped entry together with the closing quote and brace, so the reply always
    // ends well formed. The first entry that does not fit ends the list.
    if (reply.size() + entry.size() + kEnd.size() >= kScanReplySize) break;
    reply += entry;
  }
  reply += kEnd;
  return reply;
}

std::string list_interfaces() {
  std::string list;
  ifaddrs* addresses = nullptr;
  if (getifaddrs(&addresses) != 0) return list;
  for (const ifaddrs* entry = addresses; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (std::string_view(entry->ifa_name) == "lo") continue;
    char host[NI_MAXHOST];
    // Numeric form only, with no name lookup. An address that cannot be formatted is skipped.
    if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    std::string object = list.empty() ? "{\"name\":\"" : ",{\"name\":\"";
    append_json_text(object, entry->ifa_name);
    object += "\",\"addr\":\"";
    object += host;
    object += "\"}";
    if (list.size() + object.size() >= kInterfaceListSize) break;
    list += object;
  }
  freeifaddrs(addresses);
  return list;
}
