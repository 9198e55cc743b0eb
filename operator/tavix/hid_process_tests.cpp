// HID controllers in the real program on its built-in core: a device tree
// in a temporary folder whose nodes are raw pseudo-terminals held here. A
// stick deflected jogs the axis its profile maps, and the stick unplugged
// mid-jog (its master closed) stops the axis at once; a jog/shuttle with a
// display gets its status rows, the frame row counting through a run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "operator/storage/dbf_hhb.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/program_process_test_support.h"
#include "testing/api_client.h"
#include "testing/hid_devices.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using tavix::testing::api_request;
using tavix::testing::ApiBytes;
using tavix::testing::ApiClient;
using tavix::testing::Bytes;
using tavix::testing::read_file;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The settings data base of the box profiles, whatever case its name has.
std::filesystem::path hhb_file(const std::filesystem::path& home) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
    std::string name = e.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "hhb.dbf") return e.path();
  }
  return {};
}

struct HidProgram {
  HidProgram() {
    home = dir.path() / "home";
    EXPECT_EQ(tavix::demo::prepare_demo_home(home), "");
    EXPECT_EQ(tavix::demo::prepare_demo_job(home), "");
    // Every profile: the stick's X drives axis 0.
    const std::filesystem::path hhb = hhb_file(home);
    EXPECT_FALSE(hhb.empty());
    const std::string image = read_file(hhb);
    tavix::storage::HhbProfiles p;
    EXPECT_NE(tavix::storage::decode_hhb_image(
                  tavix::ByteSpan(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), p),
              tavix::storage::HhbDecode::Short);
    for (auto& m : p.joystick_maps) m.drives[0] = tavix::JoystickMap::kDrivesFirstAxis;
    const std::vector<std::uint8_t> out = tavix::storage::hhb_image(p);
    tavix::testing::write_file(hhb, std::string(out.begin(), out.end()));
    tavix::testing::write_file(home / "Tavix.ini", read_file(home / "Tavix.ini") +
                                                       "*API: TCP\n*ApiPort: 0\n*Debug: 21\n*Joystick: TRUE\n");
    std::filesystem::create_directories(dir.path() / "mbx");
  }
  void start() {
    program = std::make_unique<tavix::testing::ProgramProcess>(
        TAVIX_PROGRAM, home, dir.path() / "mbx", (dir.path() / "shot.png").string(),
        std::vector<std::string>{"TAVIX_HID_SYSFS=" + tree.sysfs().string(), "TAVIX_HID_DEV=/dev"});
  }
  std::string log() const { return read_file(home / "TavixOut.txt"); }
  int port() {
    int found = 0;
    const std::regex line("Established Tavix Api Server listening on port ([0-9]+)");
    (void)program->wait_while_running(
        [&] {
          std::smatch m;
          const std::string text = log();
          if (std::regex_search(text, m, line)) found = std::stoi(m[1]);
          return found != 0;
        },
        60s);
    return found;
  }
  // Before its folder: the state the home is written from is put back
  // before it is made and after the home is done with.
  tavix::testing::FreshHomeState fresh_home_state_;
  tavix::testing::TempDir dir;
  tavix::testing::HidTree tree{dir.path()};
  std::filesystem::path home;
  std::unique_ptr<tavix::testing::ProgramProcess> program;
};

std::optional<ApiBytes> ask(ApiClient& c, const ApiBytes& request) {
  if (!c.send(request)) return std::nullopt;
  return c.reply(30000);
}

std::optional<float> axis0(ApiClient& c) {
  const auto r = ask(c, api_request(3, 4, 0, {0.0f}));
  if (!r || tavix::testing::api_error(*r) != 0) return std::nullopt;
  return tavix::testing::api_data(*r, 0);
}

// Axis 0 once it reads `settled` times the same.
std::optional<float> wait_still(ApiClient& c, int settled) {
  std::optional<float> last;
  int same = 0;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    const std::optional<float> now = axis0(c);
    if (!now) return std::nullopt;
    same = (last && *last == *now) ? same + 1 : 0;
    last = now;
    if (same >= settled) return last;
  }
  return std::nullopt;
}

TEST(TavixHidProcess, AStickJogsItsAxisAndUnpluggedMidJogStopsIt) {
  HidProgram p;
  const int stick = p.tree.add(tavix::testing::signed_stick_descriptor(), "0003:0000044F:0000B10A", "Test Stick");
  ASSERT_GE(stick, 0);
  p.start();
  const int port = p.port();
  ASSERT_NE(port, 0) << p.log();
  ASSERT_TRUE(p.program->wait_while_running([&] { return has(p.log(), "Found HID Joystick"); }, 60s)) << p.log();
  ApiClient c("127.0.0.1", port);
  ASSERT_TRUE(c.ok());
  const std::optional<float> start = wait_still(c, 2);
  ASSERT_TRUE(start.has_value());

  // X flat out, report after report (the first few settle): the axis runs.
  const Bytes right{1, 127, 0, 0, 0, 0, 0};
  bool moved = false;
  ASSERT_TRUE(p.program->wait_while_running(
      [&] {
        if (!p.tree.send(stick, right)) return false;
        const std::optional<float> now = axis0(c);
        moved = now && std::fabs(*now - *start) > 1e-3f;
        return moved;
      },
      60s))
      << p.log();

  // Every seam of the controllers is filled in the program.
  for (const char* seam : {"HidServices::", "hid_register_devices", "hid_update_display", "hid_status_row"}) {
    EXPECT_FALSE(has(p.log(), std::string(seam))) << seam;
  }
  // Unplugged while deflected: the program says so and the axis comes to rest.
  p.tree.unplug(stick);
  ASSERT_TRUE(p.program->wait_while_running([&] { return has(p.log(), "went away"); }, 30s)) << p.log();
  const std::optional<float> rest = wait_still(c, 5);
  ASSERT_TRUE(rest.has_value()) << "the axis ran on after its controller went\n" << p.log();
  EXPECT_GT(*rest, *start);
  // Still at rest a moment on: nothing holds it any more.
  const std::optional<float> later = wait_still(c, 5);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(*later, *rest);
  c.close();
  p.program->stop();
}

TEST(TavixHidProcess, AJogShuttleDisplayShowsTheFrameThroughARun) {
  HidProgram p;
  const int jog = p.tree.add(tavix::testing::jog_shuttle_descriptor(), "0003:00000B33:00000030", "Test Shuttle");
  ASSERT_GE(jog, 0);
  p.start();
  const int port = p.port();
  ASSERT_NE(port, 0) << p.log();
  ASSERT_TRUE(p.program->wait_while_running([&] { return has(p.log(), "Found HID Pointer"); }, 60s)) << p.log();
  ApiClient c("127.0.0.1", port);
  ASSERT_TRUE(c.ok());
  std::string shown;
  const auto frame_past_zero = [&] {
    const Bytes got = p.tree.received(jog, 1, 50ms);
    shown.append(got.begin(), got.end());
    static const std::regex frame("Frame:([1-9][0-9]*)");
    return std::regex_search(shown, frame);
  };
  // The rows come at start: the first frame row reads 0.
  ASSERT_TRUE(p.program->wait_while_running(
      [&] {
        (void)frame_past_zero();
        return has(shown, "Frame:0");
      },
      60s))
      << p.log();
  // A forward run: go to the start when asked, shoot when ready.
  const auto r = ask(c, api_request(1, 2));
  ASSERT_TRUE(r.has_value());
  bool shot = false;
  EXPECT_TRUE(p.program->wait_while_running(
      [&] {
        const auto s = ask(c, api_request(3, 1));
        const int state = s ? tavix::testing::api_index(*s) : -1;
        if (state == 3) (void)ask(c, api_request(1, 5));
        if (state == 4 && !shot) shot = ask(c, api_request(1, 1)).has_value();
        return frame_past_zero();
      },
      120s))
      << p.log();
  (void)ask(c, api_request(1, 0));
  c.close();
  p.program->stop();
}

}  // namespace
