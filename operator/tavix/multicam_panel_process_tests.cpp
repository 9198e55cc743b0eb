// The "Multicam Control" panel in the real operator program on its own
// virtual screen (built-in core), driven from outside with real keys and
// clicks: Shift+F1 opens it and View > "Multicam Control" (953) closes and
// opens it; TRIGGER held sets the controller's test bit 0 and the panel
// losing the focus clears it; the direction pad held jogs the head's pan
// and tilt, and closing the panel stops both before their limits. The axes
// are read through the command API.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <regex>
#include <string>

#include "common/rigdata.h"
#include "operator/storage/dbf_files.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/api_client.h"
#include "operator/tavix/screen_grab_test_support.h"

namespace {

using std::chrono::seconds;
using tavix::testing::api_request;
using tavix::testing::ApiBytes;
using tavix::testing::ApiClient;
using tavix::testing::wait_until;

// Places in the compact panel's client area.
constexpr int kTriggerX = 228 + 36, kTriggerY = 688 + 35;
constexpr int kPadX = 15 + 160, kPadY = 497 + 160;  // down and right: pan and tilt
constexpr int kSettingsX = 15 + 36, kSettingsY = 721 + 16;

std::optional<ApiBytes> ask(ApiClient& c, const ApiBytes& request) {
  if (!c.send(request)) return std::nullopt;
  return c.reply(30000);
}

std::optional<float> position(ApiClient& c, int axis) {
  const auto r = ask(c, api_request(3, 4, axis, {0.0f}));
  if (!r || tavix::testing::api_error(*r) != 0) return std::nullopt;
  return tavix::testing::api_data(*r, 0);
}

// Waits until the axis reads the same three times running; its position.
std::optional<float> still(ApiClient& c, int axis) {
  std::optional<float> last;
  int same = 0;
  const auto end = std::chrono::steady_clock::now() + seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    const std::optional<float> now = position(c, axis);
    if (!now) return std::nullopt;
    same = last && *last == *now ? same + 1 : 0;
    last = now;
    if (same >= 3) return now;
  }
  return std::nullopt;
}

class WindowMulticamPanel : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home(
        "*Debug: 21\n*MulticamControl: 1\n*IpadSimulator: TRUE\n*TimelapseDisplay: 1\n*Iconic: 0\n"
        "*WaypointIcons: 0\n*TargetTracking: TRUE\n*KineModel: MVIRUDAVA\n*API: TCP\n*ApiPort: 0\n"));
    // The multi-head rig (its record is read with target tracking on): head 1's pan on axis 0 and tilt on axis 1, no
    // other head or role with an axis.
    tavix::Rigdata rig{};
    for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 159, 160, 161, 260, 279}) rig.set_i32(i, -1);
    for (std::size_t i = 140; i <= 147; ++i) rig.set_i32(i, -1);
    for (std::size_t i = 0; i < 48; ++i) rig.set_i32(tavix::rig::kMultiHeadFirst + i, -1);
    rig.set_i32(tavix::rig::kModel, 9);
    rig.set_i32(tavix::rig::kMultiHeadFirst + 0 * 8 + 0, 0);
    rig.set_i32(tavix::rig::kMultiHeadFirst + 1 * 8 + 0, 1);
    rig.set_i32(tavix::rig::kMasterHead, 0);
    ASSERT_EQ(tavix::storage::write_kine_dbf(home_ / "configs", rig), 1);
  }
  int api_port() {
    int found = 0;
    const std::regex line("Established Tavix Api Server listening on port ([0-9]+)");
    (void)wait_until(
        [&] {
          std::smatch m;
          const std::string text = log();
          if (std::regex_search(text, m, line)) found = std::stoi(m[1]);
          return found != 0;
        },
        seconds(60));
    return found;
  }
  // View > "Multicam Control": Numeric, Numeric Cartesians, Graphic,
  // Time Lapse, then it.
  void menu_953() {
    x_.focus(main_);
    x_.key("alt+v");
    x_.key("Down Down Down Down Return");
  }
  std::string open_with_shift_f1() {
    x_.focus(main_);
    x_.key("shift+F1");
    return x_.window("^Multicam Control$");
  }
  void press_in(const std::string& id, int x, int y) {
    (void)x_.xdo("mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
  }
  void release() { (void)x_.xdo("mouseup 1"); }
  std::size_t logged(const std::string& line) const { return tavix::testing::count_of(log(), line); }
};

TEST_F(WindowMulticamPanel, ShiftF1AndTheMenuOpenItAndAHeldTriggerLetsGoWhenThePanelLosesTheFocus) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  std::string panel = open_with_shift_f1();
  ASSERT_FALSE(panel.empty()) << context();
  tavix::testing::grab_for_review(x_.display(), "multicam_0_compact.png");
  // The menu command closes the open panel, and opens it again.
  menu_953();
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Multicam Control$").empty(); }, seconds(30))) << context();
  menu_953();
  panel = x_.window("^Multicam Control$");
  ASSERT_FALSE(panel.empty()) << context();

  x_.focus(panel);
  press_in(panel, kTriggerX, kTriggerY);
  ASSERT_TRUE(wait_until([&] { return logged("R: Trig Test 0 1") == 1; }, seconds(30))) << context();
  tavix::testing::grab_for_review(x_.display(), "multicam_1_trigger_held.png");
  EXPECT_EQ(logged("R: Trig Test 0 0"), 0u);
  // The main window takes the focus while the button is still down.
  x_.focus(main_);
  EXPECT_TRUE(wait_until([&] { return logged("R: Trig Test 0 0") == 1; }, seconds(30))) << context();
  release();
  EXPECT_EQ(logged("R: Trig Test 0 1"), 1u) << context();

  // SETTINGS: the names dialog over the panel, which stays while it runs.
  x_.focus(panel);
  x_.click_in(panel, kSettingsX, kSettingsY);
  const std::string settings = x_.window("^Multicam Control - Settings$");
  ASSERT_FALSE(settings.empty()) << context();
  tavix::testing::grab_for_review(x_.display(), "multicam_3_settings.png");
  menu_953();  // out of reach while the dialog runs: the panel stays
  ASSERT_TRUE(x_.close_window(settings));
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Multicam Control - Settings$").empty(); }, seconds(30)));
  EXPECT_FALSE(x_.windows("^Multicam Control$").empty()) << context();
}

TEST_F(WindowMulticamPanel, ThePadHeldJogsPanAndTiltAndClosingThePanelStopsBoth) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  const int port = api_port();
  ASSERT_NE(port, 0) << context();
  ApiClient c("127.0.0.1", port);
  ASSERT_TRUE(c.ok());
  const std::optional<float> pan0 = still(c, 0);
  const std::optional<float> tilt0 = still(c, 1);
  ASSERT_TRUE(pan0 && tilt0);
  // The axes' maximum limits: a stop must come well before either.
  float limit[2] = {0, 0};
  for (int axis = 0; axis < 2; ++axis) {
    ASSERT_TRUE(ask(c, api_request(5, 20, axis, {0.0f})).has_value());
    const auto r = ask(c, api_request(5, 20, 3, {0.0f}));
    ASSERT_TRUE(r.has_value());
    limit[axis] = tavix::testing::api_data(*r, 0);
  }

  const std::string panel = open_with_shift_f1();
  ASSERT_FALSE(panel.empty()) << context();
  x_.focus(panel);
  press_in(panel, kPadX, kPadY);
  const auto moved = [&](int axis, float from) {
    return wait_until(
        [&] {
          const std::optional<float> now = position(c, axis);
          return now && std::fabs(*now - from) > 1e-3f;
        },
        seconds(60));
  };
  ASSERT_TRUE(moved(0, *pan0)) << context();
  ASSERT_TRUE(moved(1, *tilt0)) << context();
  tavix::testing::grab_for_review(x_.display(), "multicam_2_pad_held.png");
  // The close box while the pad is still held down.
  ASSERT_TRUE(x_.close_window(panel));
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Multicam Control$").empty(); }, seconds(30))) << context();
  const std::optional<float> pan = still(c, 0);
  const std::optional<float> tilt = still(c, 1);
  release();
  ASSERT_TRUE(pan && tilt) << "the axes went on after the panel closed\n" << context();
  EXPECT_GT(*pan, *pan0);
  EXPECT_LT(*pan, limit[0] - 1e-3f) << "pan ran on to its limit after the panel closed";
  EXPECT_LT(*tilt, limit[1] - 1e-3f) << "tilt ran on to its limit after the panel closed";
}

}  // namespace
