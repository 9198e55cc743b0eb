// The axis slider of the numeric editor's axis menu on the built-in core:
// its range from the axis's limits, a slide that moves the axis, and the
// refusal under an armed run. The move archiver's port list over real
// pseudo-terminals standing in for serial ports.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/blank.h"
#include "operator/editing/context_menus.h"
#include "operator/editing/editor_test_support.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/tavix/archiver_ports.h"
#include "operator/tavix/axis_slider.h"
#include "operator/tavix/main_commands.h"
#include "operator/widgets/scale_slider.h"
#include "root/core/commands/run_commands.h"
#include "root/core/testing/core_run_test_support.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::app {
namespace {

class AxisCommands : public editing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    link::reset_run_state_vars();
    install_main_commands();
    shell::axis_tables().records.assign(kAxes, Axisdata{});
  }
  void TearDown() override {
    uninstall_main_commands();
    shell::axis_tables() = shell::AxisTables{};
    link::reset_run_state_vars();
    EditorTest::TearDown();
  }
  bool run(int command) { return shell::main_commands().run(command); }
};

TEST_F(AxisCommands, TheSliderRunsBetweenTheAxisLimitsOrMinus20To20WhenOneIsBlank) {
  struct Case {
    float min_limit, max_limit;
    int minimum, maximum;
  };
  const Case cases[] = {{-5.7f, 12.3f, -5, 12}, {blank_float(), 30.0f, -20, 20}, {-8.0f, blank_float(), -20, 20}};
  for (const Case& c : cases) {
    shell::axis_tables().records[1].min_limit = c.min_limit;
    shell::axis_tables().records[1].max_limit = c.max_limit;
    editing::context_axis().axis = 1;
    ASSERT_TRUE(run(10042));
    widgets::CScaleSlider* slider = axis_slider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), c.minimum);
    EXPECT_EQ(slider->maximum(), c.maximum);
    // A second open brings the same dialog forward, still for its axis.
    editing::context_axis().axis = 2;
    ASSERT_TRUE(run(10042));
    EXPECT_EQ(axis_slider(), slider);
    EXPECT_EQ(slider->maximum(), c.maximum);
    uninstall_main_commands();
    EXPECT_EQ(axis_slider(), nullptr);
    install_main_commands();
  }
}

// A slide sends the axis to the slider's value; under an armed run the
// slider neither opens nor moves anything.
TEST_F(AxisCommands, ASlideMovesTheAxisAndAnArmedRunRefuses) {
  tavix::testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir.path()));
  ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
  shell::axis_tables().records[2].min_limit = -10.0f;
  shell::axis_tables().records[2].max_limit = 10.0f;
  editing::context_axis().axis = 2;
  ASSERT_TRUE(run(10042));
  widgets::CScaleSlider* slider = axis_slider();
  ASSERT_NE(slider, nullptr);
  auto& targets = root::command_state().move_by_command.axis_target;
  const float before = targets[2];
  ASSERT_TRUE(tavix::testing::give_focus(*slider));
  tavix::testing::key_click(*slider, ui::kKeyRight);
  EXPECT_NE(targets[2], before);
  EXPECT_EQ(targets[2], static_cast<float>(slider->position()));
  EXPECT_TRUE(is_blank_value(targets[1]));

  link::set_job_status(1);
  const float moved = targets[2];
  tavix::testing::key_click(*slider, ui::kKeyRight);
  EXPECT_EQ(targets[2], moved);
  EXPECT_EQ(log.count_with("Control not active at run time\n"), 1);
  uninstall_main_commands();
  install_main_commands();
  ASSERT_TRUE(run(10042));
  EXPECT_EQ(axis_slider(), nullptr);
  EXPECT_EQ(log.count_with("Control not active at run time\n"), 2);
  link::set_job_status(0);
  link::testing::close_builtin_road();
  root::testing::reset_whole_core();
  link::reset_link_state();
}

// A pseudo-terminal standing in for a serial port.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) path = ::ptsname(master);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int master = -1;
  std::string path;
};

class ArchiverPorts : public AxisCommands {
 protected:
  void TearDown() override {
    ::unsetenv("TAVIX_SERIAL_PORTS");
    AxisCommands::TearDown();
  }
  // Com n for every n in `present` opens; every other port names no device.
  void ports(const std::vector<std::pair<int, std::string>>& present) {
    std::string text;
    for (int n = 1; n <= 21; ++n) {
      std::string path = dir.path().string() + "/no-port-" + std::to_string(n);
      for (const auto& [m, p] : present) {
        if (m == n) path = p;
      }
      text += (text.empty() ? "" : ",") + std::to_string(n - 1) + "=" + path;
    }
    ::setenv("TAVIX_SERIAL_PORTS", text.c_str(), 1);
  }
  // The port items of the archiver's menu: "Com1" or "Com1*" when checked.
  std::vector<std::string> items() {
    std::vector<std::string> out;
    for (const ui::MenuItem& i : qrd->items) {
      if (i.command > 7000 && i.command <= 7021) out.push_back(i.text + (i.checked ? "*" : ""));
    }
    return out;
  }
  tavix::testing::TempDir dir;
  ui::MenuTree menu;
  ui::MenuTree* qrd = nullptr;
};

TEST_F(ArchiverPorts, APortThatDoesNotOpenLeavesNoneAndARebuiltListKeepsTheChosenOne) {
  menu.add(6096, "&Temp Save");
  qrd = &menu.add_popup("QRD20");
  qrd->add(7030, "QRD&20 Archiver...");
  Pty one, three;
  ASSERT_FALSE(one.path.empty());
  ASSERT_FALSE(three.path.empty());
  ports({{1, one.path}, {3, three.path}});
  list_archiver_ports(menu);
  EXPECT_EQ(items(), (std::vector<std::string>{"Com1", "Com3"}));
  EXPECT_EQ(archiver_port(), -1);

  select_archiver_port(7003, menu);
  EXPECT_EQ(archiver_port(), 3);
  EXPECT_EQ(items(), (std::vector<std::string>{"Com1", "Com3*"}));
  // A rebuilt list keeps the chosen port even when it does not open now.
  ports({{1, one.path}});
  list_archiver_ports(menu);
  EXPECT_EQ(items(), (std::vector<std::string>{"Com1", "Com3*"}));
  EXPECT_EQ(menu.items.size(), 2u);

  select_archiver_port(7002, menu);
  EXPECT_EQ(archiver_port(), -1);
  EXPECT_EQ(items(), (std::vector<std::string>{"Com1", "Com3"}));
  EXPECT_GE(log.count_with("Could not open Com2 for QRD20 Comms\n"), 1);
  list_archiver_ports(menu);
  EXPECT_EQ(items(), (std::vector<std::string>{"Com1"}));
}

}  // namespace
}  // namespace tavix::app
