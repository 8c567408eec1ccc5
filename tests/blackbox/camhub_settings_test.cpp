// camhub's settings as viewers and local programs use them: the JSON
// configuration report, a changed setting saved to the boot partition with the
// affected programs stopped, and the restart command.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "common/shared_field.h"
#include "tests/support/camhub_fixture.h"
#include "wire/client_wire.h"
#include "tests/support/sandbox.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

const std::string kBootFile = "/boot/quelvarin-pocket.conf";
const std::string kRunCopy = "/run/quelvarin.conf";

// The mailbox thread takes a command within 50 ms; the rest is generous room
// for a loaded machine.
constexpr auto kReplyLimit = 2s;

// Settings that every report and every save must carry over from the file
// camhub loaded. The backslash would break a report that inserted texts raw.
const char* const kLoadedConfig =
    "video_bitrate=2500000\n"
    "ap_iface=wlan0\n"
    "ap_ssid=\"Pocket\\Box\"\n";

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

Json parse_json(const Bytes& payload) {
  return Json(cJSON_ParseWithLength(reinterpret_cast<const char*>(payload.data()), payload.size()), cJSON_Delete);
}

bool is_json(const Bytes& payload) { return payload[0] == '{'; }

std::string text_member(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) ? item->valuestring : "<not a string>";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stubbed commands camhub ran, without the main loop's once-a-second
// access point check.
std::vector<std::string> commands_besides_pidof() {
  std::vector<std::string> commands;
  for (const auto& line : stub_commands()) {
    if (line.rfind("pidof ", 0) != 0) commands.push_back(line);
  }
  return commands;
}

class CamhubSettings : public CamhubTest {
 protected:
  // Asks for the report through viewer A and returns the "ifaces" array text
  // that both viewers received.
  std::string interfaces_in_report(UdpPeer& viewer_a, UdpPeer& viewer_b) {
    viewer_a.send_to(kClientPort, make_json_command(R"({"cmd":"configrequest"})"));
    std::string interfaces[2];
    UdpPeer* viewers[] = {&viewer_a, &viewer_b};
    for (int i = 0; i < 2; ++i) {
      const auto reports = receive_payloads(*viewers[i], 1, kReplyLimit, is_json);
      if (reports.size() != 1) {
        ADD_FAILURE() << "viewer " << i << " got no report";
        return "";
      }
      const Json report = parse_json(reports[0]);
      const cJSON* list = cJSON_GetObjectItemCaseSensitive(report.get(), "ifaces");
      if (!cJSON_IsArray(list)) {
        ADD_FAILURE() << "no interface list in the report";
        return "";
      }
      char* printed = cJSON_PrintUnformatted(list);
      interfaces[i] = printed;
      cJSON_free(printed);
    }
    EXPECT_EQ(interfaces[0], interfaces[1]);
    return interfaces[0];
  }
};

TEST_F(CamhubSettings, ConfigurationReportReachesEveryViewerWhoeverAsks) {
  write_config(kLoadedConfig);
  start();
  UdpPeer viewer_a;
  UdpPeer viewer_b;
  register_viewer(viewer_a);
  register_viewer(viewer_b);

  struct Route {
    const char* name;
    std::function<void(std::string_view)> send;
  };
  const Route routes[] = {
      {"a viewer's JSON message",
       [&](std::string_view json) { viewer_a.send_to(kClientPort, make_json_command(json)); }},
      {"a local program's mailbox entry", [&](std::string_view json) { write_mailbox(json); }},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    route.send(R"({"cmd":"configrequest"})");
    for (UdpPeer* viewer : {&viewer_a, &viewer_b}) {
      const auto reports = receive_payloads(*viewer, 1, kReplyLimit, is_json);
      ASSERT_EQ(reports.size(), 1u) << camhub_->standard_error();
      const std::string text(reports[0].begin(), reports[0].end());
      EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "one line: " << text;
      const Json report = parse_json(reports[0]);
      ASSERT_NE(report, nullptr) << "not valid JSON: " << text;
      EXPECT_EQ(text_member(report.get(), "app"), "pocket");
      EXPECT_EQ(text_member(report.get(), "version"), "0.4.0");
      EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(report.get(), "vbitrate")), 2500000);
      EXPECT_EQ(text_member(report.get(), "ap_iface"), "2");
      EXPECT_EQ(text_member(report.get(), "ap_ssid"), "Pocket\\Box");
      EXPECT_EQ(receive_payloads(*viewer, 1, 200ms, is_json).size(), 0u) << "one report per request";
    }
    EXPECT_EQ(load_field(status().mailbox[0]), '\0') << "the command was taken out of the mailbox";
  }
  EXPECT_TRUE(camhub_->wait_for_error("config request\n", 1s));
}

// Runs inside the sandbox's own network namespace, so the test may add an
// interface; no traffic ever goes to it.
TEST_F(CamhubSettings, InterfaceListShowsEveryIpv4InterfaceButLoopback) {
  write_config(kLoadedConfig);
  start();
  UdpPeer viewer_a;
  UdpPeer viewer_b;
  register_viewer(viewer_a);
  register_viewer(viewer_b);

  EXPECT_EQ(interfaces_in_report(viewer_a, viewer_b), "[]");

  // A dummy device where the kernel has one, else an empty bridge: either
  // holds an address without any traffic.
  ASSERT_EQ(std::system("{ ip link add qp0 type dummy 2>/dev/null || ip link add qp0 type bridge; } && "
                        "ip addr add 192.0.2.1/24 dev qp0 && ip link set qp0 up"),
            0);
  EXPECT_EQ(interfaces_in_report(viewer_a, viewer_b), R"([{"name":"qp0","addr":"192.0.2.1"}])");
  EXPECT_EQ(std::system("ip link del qp0"), 0);
}

TEST_F(CamhubSettings, ChangedSettingIsSavedWholeAndItsProgramsAreStopped) {
  write_config(kLoadedConfig);
  std::ofstream(kBootFile) << "stale=1\n";
  start();
  UdpPeer viewer;
  register_viewer(viewer);

  struct Case {
    const char* json;
    std::vector<std::string> lines;   // in the saved file, each followed by CR LF
    uint8_t StatusBlock::*status_byte;  // the switch the display reads, or nullptr
    std::vector<std::string> stopped;  // commands after the save
  };
  const Case cases[] = {
      {R"({"cmd":"updateparam","name":"osd_enabled","value":"1"})", {"osd_enabled=1"}, &StatusBlock::display_enabled,
       {}},
      {R"({"cmd":"updateparam","name":"internal_camera_enabled","value":"true"})", {"internal_camera_enabled=1"},
       &StatusBlock::own_camera_enabled, {"killall -q raspivid"}},
      {R"({"cmd":"updateparam","name":"video_resolution","value":"640x480"})", {"video_width=640", "video_height=480"},
       nullptr, {"killall -q netcast gst-launch-1.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    clear_stub_commands();
    std::filesystem::remove(kRunCopy);
    viewer.send_to(kClientPort, make_json_command(c.json));

    std::vector<std::string> expected = {"mount -o rw,remount /boot", "umount /boot", "mount /boot"};
    expected.insert(expected.end(), c.stopped.begin(), c.stopped.end());
    // The copy in /run, without carriage returns, is the save's last step; the
    // programs are stopped after it.
    const auto copy_done = [] {
      std::string without_cr = read_file(kBootFile);
      std::erase(without_cr, '\r');
      return !without_cr.empty() && read_file(kRunCopy) == without_cr;
    };
    EXPECT_TRUE(wait_until([&] { return copy_done() && commands_besides_pidof().size() >= expected.size(); },
                           kReplyLimit));
    EXPECT_EQ(commands_besides_pidof(), expected);

    const std::string saved = read_file(kBootFile);
    EXPECT_EQ(saved.rfind("# Quelvarin config file\r\n\r\n", 0), 0u) << "a whole new file";
    EXPECT_EQ(saved.find("stale"), std::string::npos);
    for (size_t at = saved.find('\n'); at != std::string::npos; at = saved.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && saved[at - 1] == '\r') << "line ending at byte " << at;
    }
    for (const auto& line : c.lines) EXPECT_NE(saved.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    EXPECT_NE(saved.find("\r\nvideo_bitrate=2500000\r\n"), std::string::npos) << "loaded settings are kept";
    EXPECT_NE(saved.find("\r\nap_ssid=\"Pocket\\Box\"\r\n"), std::string::npos);
    if (c.status_byte != nullptr) {
      EXPECT_EQ(load_field(status().*c.status_byte), 1);
    }
  }
  EXPECT_TRUE(camhub_->running());
}

TEST_F(CamhubSettings, RestartEndsCamhubWithStatusThreeWithoutSaving) {
  start();
  UdpPeer viewer;
  viewer.send_to(kClientPort, make_json_command(R"({"cmd":"restart"})"));
  EXPECT_EQ(camhub_->wait_exit(kReplyLimit), 3) << camhub_->standard_error();
  EXPECT_EQ(camhub_->standard_error().find("Save config"), std::string::npos);
}

}  // namespace
