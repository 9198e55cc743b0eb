// Every set-up page across a restart of the real operator program, on either
// road: a value changed with real keys and clicks, Apply, Save, the program
// quit and started again (its Keldrun too). The page then shows what it
// showed before the quit, pixel for pixel, and the controller holds the value,
// read back through the command API where the API reaches it (an axis
// record's field; a go-to that obeys the go-to factor).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "operator/tavix/camera_motor_test_support.h"
#include "operator/tavix/kinematics_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/api_client.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ApiBytes;
using tavix::testing::ApiClient;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;
using tavix::testing::XSession;
using tavix::testing::keldrun_pid;

// A blinking caret in a focused field: the most two pictures of one page may
// differ by and still show the same values.
constexpr std::size_t kCaretPixels = 40;

struct Point {
  int x, y;
};

// What the controller is asked after Apply and after the restart.
enum class Probe {
  None,           // not in the command API's reach: the page's picture shows it
  AxisMaxLimit,   // axis 1's "Maximum Limit" as the controller's record holds it
  GotoSlowdown,   // a go-to of axis 2 over a fixed distance takes longer than at full speed
};

// One set-up page: how it opens from the main window, how its value changes,
// where its Apply and Save buttons are (in the page's own coordinates).
struct PageRow {
  const char* name;
  std::vector<std::string> open_keys;
  const char* title;  // a regular expression
  std::function<void(const XSession&, const std::string& page)> change;
  Point apply, save;
  Probe probe;
  float value;  // what the probe reads back
  XSession::Picture::Area live{};  // readings that change by themselves, not compared
  bool apply_closes = false;        // Apply closes the page: it is opened again to Save
  bool reminds = false;             // Apply answers with a reminder window ("Error"), as it should
};

// Clicks a number field, types `text` over what it shows and commits it.
std::function<void(const XSession&, const std::string&)> type_into(Point field, std::string text) {
  return [field, text](const XSession& x, const std::string& page) {
    x.click_in(page, field.x, field.y);
    x.key("ctrl+a");
    x.type(text);
    x.key("Return");
  };
}

// The homes the pages are tried in: both cameras on (their three pages are
// in the Setups menu), or target tracking on a table rig (the kinematics
// page is).
enum class Home { Cameras, Tracking };
using Case = std::tuple<Road, Home>;
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return tavix::testing::road_name({std::get<0>(info.param), 0}) +
         (std::get<1>(info.param) == Home::Cameras ? "Cameras" : "Tracking");
}

class SetupRestart : public ProgramWindowTest<::testing::TestWithParam<Case>> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*API: TCP\n*ApiPort: 0\n"));
    if (home() == Home::Cameras) {
      add_settings("*CamInternal: TRUE\n*CamExternal: TRUE\n");
      ASSERT_NO_FATAL_FAILURE(tavix::testing::give_camera_motor());
    } else {
      add_settings("*TargetTracking: TRUE\n" + tavix::testing::write_table_rig(home_));
    }
  }
  Road road() const { return std::get<0>(GetParam()); }
  Home home() const { return std::get<1>(GetParam()); }

  // The table: the pages a demo home's Setups menu shows on `road` ("Timecode
  // Setup..." only with the controller built in, where the program itself
  // reads the timecode settings at start).
  static std::vector<PageRow> rows(Road road, Home home) {
    const bool builtin = road == Road::BuiltInCore;
    // Setups, then `downs` items below "Axis Setup".
    const auto setups = [](int downs) {
      std::vector<std::string> keys{"alt+s"};
      for (int i = 0; i < downs; ++i) keys.emplace_back("Down");
      keys.emplace_back("Return");
      return keys;
    };
    const int b = builtin ? 1 : 0;  // "Timecode Setup..." shifts the items below it
    if (home == Home::Tracking) {
      // Below "Axis Setup": "Cart Setup", the lens, box and timecode items,
      // then fairings, exponentials, inputs and outputs.
      return {{"kinematics", setups(8 + b), "^Kinematics Setup$",
               [](const XSession& x, const std::string& page) {
                 // The track axis's list: "No Axis" to "Axis 1".
                 x.click_in(page, 291, 100);
                 x.key("Down");
                 x.key("Return");
               },
               // The rig now names axis 1 the track axis, which is not of the
               // target-tracking type: Apply (and each start) reminds of it.
               {191, 44}, {64, 44}, Probe::None, 0, {}, false, true}};
    }
    std::vector<PageRow> table{
        {"axis", {"alt+s", "a", "Return"}, "^Axis Setup$", type_into({276, 293}, "87.5"), {173, 72}, {57, 72},
         Probe::AxisMaxLimit, 87.5f},
        {"lens", {"alt+s", "l", "Down", "Return"}, "^LENS #  ?1 SETUP$", type_into({374, 157}, "35"), {424, 72},
         {85, 72}, Probe::None, 0},
        {"box", setups(2), "^Hand Held Box Setup$", type_into({111, 207}, "2"), {366, 30}, {221, 30}, Probe::None, 0,
         {345, 140, 675, 315}},  // the joystick readings
        {"camera axis", setups(3), "^Camera as Axis Setup$", type_into({331, 127}, "30"), {382, 72}, {127, 72},
         Probe::None, 0},
        {"external camera", setups(4), "^External Camera Setup$", type_into({838, 277}, "5"), {336, 72}, {112, 72},
         Probe::None, 0},
        {"camera type", setups(5), "^Camera Format Setup$", type_into({320, 247}, "24.89"), {382, 72}, {127, 72},
         Probe::None, 0, {}, true},
        {"misc", setups(10 + b), "^Miscellaneous Setup$",
         [](const XSession& x, const std::string&) {
           // The go-to slider takes the first Tab; twelve pages of 5 from 100.
           x.key("Tab");
           for (int i = 0; i < 12; ++i) x.key("Next");
         },
         {384, 16}, {128, 16}, Probe::GotoSlowdown, 0},
        {"safety", setups(13 + b), "^Axis Safety Setup$", type_into({249, 133}, "1.5"), {247, 18}, {82, 18},
         Probe::None, 0},
    };
    if (builtin) {
      table.push_back({"timecode", setups(6), "^Timecode Setup$", type_into({198, 347}, "30"), {249, 16}, {83, 16},
                       Probe::None, 0});
    }
    return table;
  }

  // The port the program's API server listens on in this run, 0 when it
  // never said.
  int api_port() {
    static const std::string kLine = "Api Server listening on port ";
    int port = 0;
    (void)tavix::testing::wait_until(
        [&] {
          const std::string text = log();
          const std::size_t at = text.rfind(kLine);
          if (at == std::string::npos) return false;
          port = std::atoi(text.c_str() + at + kLine.size());
          return port > 0;
        },
        seconds(60));
    return port;
  }
  // Starts the program and answers its welcome box, which would otherwise
  // cover the pages.
  void start_up() {
    ASSERT_NO_FATAL_FAILURE(start(road()));
    ASSERT_NO_FATAL_FAILURE(close_welcome_box());
    ASSERT_NO_FATAL_FAILURE(connect());
  }
  void connect() {
    const int port = api_port();
    ASSERT_GT(port, 0) << context();
    api_.emplace("127.0.0.1", port);
    ASSERT_TRUE(api_->ok());
  }
  // One request and its reply (no reply: an error of -1).
  ApiBytes ask(const ApiBytes& request) {
    ApiBytes none{};
    none[11] = 0xFF;
    none[12] = 0xFF;
    if (!api_ || !api_->send(request)) return none;
    return api_->reply(30000).value_or(none);
  }

  float controller_max_limit() {
    const ApiBytes select = ask(tavix::testing::api_request(5, 20, 0, {0.0f}));
    EXPECT_EQ(tavix::testing::api_error(select), 0);
    const ApiBytes read = ask(tavix::testing::api_request(5, 20, 3, {}));
    EXPECT_EQ(tavix::testing::api_error(read), 0);
    return tavix::testing::api_data(read, 0);
  }
  int run_state() { return tavix::testing::api_index(ask(tavix::testing::api_request(3, 1))); }
  // The planned time of a go-to of axis 2 by 20 units (away from the middle
  // of its travel), after which the rig is let come to rest.
  float goto_secs() {
    const int rest = run_state();
    const float at = tavix::testing::api_data(ask(tavix::testing::api_request(3, 4, 1, {0.0f})), 0);
    EXPECT_EQ(tavix::testing::api_error(ask(tavix::testing::api_request(2, 2))), 0);
    const float target = at > 0.0f ? at - 20.0f : at + 20.0f;
    EXPECT_EQ(tavix::testing::api_error(ask(tavix::testing::api_request(2, 3, 1, {target}))), 0);
    const ApiBytes go = ask(tavix::testing::api_request(2, 6));
    EXPECT_EQ(tavix::testing::api_error(go), 0) << context();
    // Planned, the controller waits ready to go to; the go starts it.
    EXPECT_TRUE(tavix::testing::wait_until([&] { return run_state() == 3; }, seconds(20))) << context();
    EXPECT_EQ(tavix::testing::api_error(ask(tavix::testing::api_request(2, 9))), 0) << context();
    EXPECT_TRUE(tavix::testing::wait_until(
        [&] {
          const float now = tavix::testing::api_data(ask(tavix::testing::api_request(3, 4, 1, {0.0f})), 0);
          return std::fabs(now - target) < 0.01f && run_state() == rest;
        },
        seconds(60)))
        << context();
    return tavix::testing::api_data(go, 0);
  }

  // The page's picture once it has painted (two looks alike). A number
  // field selects its text whenever its page repaints, so the page is
  // repainted whole first (hidden and shown again): every field then shows
  // the same selection, whenever the picture is taken.
  XSession::Picture settled(const std::string& page) {
    (void)x_.xdo("windowunmap --sync " + page);
    (void)x_.xdo("windowmap --sync " + page);
    (void)x_.xdo("windowraise " + page);
    x_.focus(page);
    XSession::Picture last = x_.picture(page), now;
    (void)tavix::testing::wait_until(
        [&] {
          now = x_.picture(page);
          const bool same = !now.pixels.empty() && now.differences(last) <= kCaretPixels;
          last = now;
          return same;
        },
        seconds(10));
    return last;
  }
  // Opens the row's page; its window id.
  std::string open(const PageRow& row) {
    x_.focus(main_);
    for (const std::string& k : row.open_keys) x_.key(k);
    return x_.window(row.title, {}, seconds(30));
  }
  // Closes the page as a window manager's close box does (the window found
  // again by its title: a page may have rebuilt itself meanwhile).
  void close(const PageRow& row, const std::string&) {
    for (const std::string& id : x_.windows(row.title)) (void)x_.close_window(id);
    ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.windows(row.title).empty(); }, seconds(20)))
        << row.name << context();
  }
  // Quits the program and ends its controller, so that the next start boots
  // a fresh one.
  void quit() {
    api_.reset();
    const pid_t controller = keldrun_pid(mailboxes());
    x_.stop_program();
    if (controller > 0 && keldrun_pid(mailboxes()) == controller) {
      ::kill(controller, SIGKILL);
      ASSERT_TRUE(tavix::testing::wait_until([&] { return keldrun_pid(mailboxes()) == 0; }, seconds(20)));
    }
  }

  void check_probe(const PageRow& row, float full_speed_secs) {
    switch (row.probe) {
      case Probe::None: break;
      case Probe::AxisMaxLimit: EXPECT_NEAR(controller_max_limit(), row.value, 1e-3f) << row.name; break;
      case Probe::GotoSlowdown:
        EXPECT_GT(goto_secs(), 1.5f * full_speed_secs) << row.name << ": the go-to obeys the new factor";
        break;
    }
  }

  // No error window is up but the reminder a row's Apply showed, which is
  // answered (any other is kept as a picture to read).
  void no_error_window() {
    for (const std::string& id : x_.windows("^Error$")) {
      const XSession::Picture shown = settled(id);
      // Its text; the OK button below it may or may not show the focus.
      const XSession::Picture::Area button{0, shown.height - 40, shown.width, shown.height};
      if (reminder_ && shown.differences(*reminder_, button) <= kCaretPixels) {
        x_.focus(id);
        x_.key("Return");
        continue;
      }
      const std::filesystem::path path =
          std::filesystem::temp_directory_path() / ("setup_restart_" + case_name({GetParam(), 0}) + "_error.ppm");
      shown.save_ppm(path);
      ADD_FAILURE() << "an error window, its picture in " << path.string() << "\n" << context();
    }
    EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Error$").empty(); }, seconds(10))) << context();
  }
  // The reminder a row's Apply shows: kept, answered.
  void answer_reminder() {
    const std::string id = x_.window("^Error$", {}, seconds(20));
    ASSERT_FALSE(id.empty()) << "no reminder" << context();
    ASSERT_TRUE(tavix::testing::wait_until([&] { return !x_.picture(id).pixels.empty(); }, seconds(10)));
    reminder_ = settled(id);
    ASSERT_NO_FATAL_FAILURE(no_error_window());
  }

  // Two pictures that should have differed or matched, kept in the
  // temporary folder to look at.
  void keep(const PageRow& row, const XSession::Picture& first, const XSession::Picture& second) {
    std::string name = "setup_restart_" + case_name({GetParam(), 0}) + "_" + row.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    first.save_ppm(path.string() + "_1.ppm");
    second.save_ppm(path.string() + "_2.ppm");
    ADD_FAILURE() << "pictures in " << path.string() << "_*.ppm";
  }

  std::optional<ApiClient> api_;
  std::optional<XSession::Picture> reminder_;
};

TEST_P(SetupRestart, EachPageShowsAndTheControllerHoldsWhatWasSavedBeforeTheRestart) {
  ASSERT_NO_FATAL_FAILURE(start_up());
  const float full_speed = goto_secs();
  ASSERT_GT(full_speed, 0.0f) << context();

  const std::vector<PageRow> table = rows(road(), home());
  std::vector<XSession::Picture> saved;
  for (const PageRow& row : table) {
    SCOPED_TRACE(row.name);
    std::string page = open(row);
    ASSERT_FALSE(page.empty()) << context();
    const XSession::Picture before = settled(page);
    row.change(x_, page);
    x_.click_in(page, row.apply.x, row.apply.y);
    if (row.reminds) {
      ASSERT_NO_FATAL_FAILURE(answer_reminder());
    }
    if (row.apply_closes) {
      ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.windows(row.title).empty(); }, seconds(20))) << context();
      page = open(row);
      ASSERT_FALSE(page.empty()) << context();
    }
    x_.click_in(page, row.save.x, row.save.y);
    ASSERT_NO_FATAL_FAILURE(close(row, page));
    page = open(row);
    ASSERT_FALSE(page.empty()) << context();
    saved.push_back(settled(page));
    EXPECT_GT(saved.back().differences(before, row.live), kCaretPixels) << "the change shows on the page";
    if (saved.back().differences(before, row.live) <= kCaretPixels) keep(row, before, saved.back());
    ASSERT_NO_FATAL_FAILURE(close(row, page));
    check_probe(row, full_speed);
  }
  ASSERT_NO_FATAL_FAILURE(no_error_window());

  ASSERT_NO_FATAL_FAILURE(quit());
  ASSERT_NO_FATAL_FAILURE(start_up());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const PageRow& row = table[i];
    SCOPED_TRACE(row.name);
    const std::string page = open(row);
    ASSERT_FALSE(page.empty()) << context();
    const XSession::Picture again = settled(page);
    EXPECT_LE(again.differences(saved[i], row.live), kCaretPixels) << "the page shows what was saved";
    if (again.differences(saved[i], row.live) > kCaretPixels) keep(row, saved[i], again);
    ASSERT_NO_FATAL_FAILURE(close(row, page));
    check_probe(row, full_speed);
  }
  ASSERT_NO_FATAL_FAILURE(no_error_window());
}

INSTANTIATE_TEST_SUITE_P(Roads, SetupRestart,
                         ::testing::Combine(::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                                            ::testing::Values(Home::Cameras, Home::Tracking)),
                         case_name);

}  // namespace
}  // namespace tavix
