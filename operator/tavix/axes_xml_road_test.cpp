// Save Axes then Read Axes (the default setups' axes file) on both
// controller roads, a Keldrun process over its mailboxes and the core built
// into the program: the operator's axis records and the axis records the
// controller holds, read back from it, are byte for byte what they were.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/axisdata.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/controller_calls.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/xml_settings.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/menu_wiring.h"
#include "operator/tavix/shell_wiring.h"
#include "testing/temp_dir.h"

namespace tavix {
namespace {

enum class Road { BuiltInCore, KeldrunProcess };

std::string road_name(const ::testing::TestParamInfo<Road>& info) {
  return info.param == Road::BuiltInCore ? "BuiltInCore" : "KeldrunProcess";
}

constexpr int kAxes = demo::kDemoAxes;
constexpr int kDummyPipe = 2;  // dummy axes the controller simulates itself

std::vector<std::uint8_t> bytes_of(const Axisdata& a) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&a);
  return {p, p + sizeof a};
}

class AxesXmlRoads : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    link::reset_link_state();
    storage::settings_state().config_dir = dir_.path();
    storage::main_settings().SoftAxes = kAxes;
    shell::reset_axis_tables();
    shell::compile_goto_positions(kAxes);
    for (int a = 0; a < kAxes; ++a) {
      Axisdata& r = shell::axis_tables().records[static_cast<std::size_t>(a)];
      r = storage::default_axis_record(a);
      r.pipe = kDummyPipe;
    }
    if (GetParam() == Road::BuiltInCore) {
      ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir_.path()));
    } else {
      keldrun_ = link::testing::keldrun_process_settings(dir_.path(), KELDRUN_PATH);
      ASSERT_TRUE(link::link_open(keldrun_));
    }
    ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
    shell::install_controller_calls(&calls_);
    app::install_menu_commands();
    // The start-up's axis download: each record converted and sent.
    for (int a = 0; a < kAxes; ++a) {
      const Axisdata r = shell::axis_tables().records[static_cast<std::size_t>(a)];
      ASSERT_EQ(calls_.set_axis_record(a, r, true), 0) << "axis " << a;
    }
  }
  void TearDown() override {
    storage::reset_xml_hooks();
    shell::install_controller_calls(nullptr);
    if (GetParam() == Road::BuiltInCore) {
      link::testing::close_builtin_road();
    } else if (link::link_state().controller != nullptr) {
      link::testing::end_keldrun_process(keldrun_);
    }
    link::reset_link_state();
    shell::reset_axis_tables();
    storage::settings_state().config_dir.clear();
  }

  // Each axis's record as the operator keeps it and as the controller holds it.
  struct Records {
    std::vector<std::vector<std::uint8_t>> operator_form, controller;
  };
  static Records records() {
    Records r;
    for (int a = 0; a < kAxes; ++a) {
      r.operator_form.push_back(bytes_of(shell::axis_tables().records[static_cast<std::size_t>(a)]));
      Axisdata held{};
      EXPECT_EQ(link::ctl_get_axis_data(a, &held), 0) << "axis " << a;
      r.controller.push_back(bytes_of(held));
    }
    return r;
  }

  ::tavix::testing::TempDir dir_;
  link::LinkSettings keldrun_;
  LinkControllerCalls calls_{""};
};

TEST_P(AxesXmlRoads, SaveAxesThenReadAxesLeavesEveryAxisRecordAsItWas) {
  const Records before = records();
  storage::save_default_configs(151);
  const std::string xml = ::tavix::testing::read_file(dir_.path() / "Axes.Xml");
  ASSERT_NE(xml.find("<Axes>"), std::string::npos) << xml;
  storage::read_default_setups(171);
  const Records after = records();
  for (int a = 0; a < kAxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    EXPECT_EQ(after.operator_form[i], before.operator_form[i]) << "the operator's record of axis " << a;
    EXPECT_EQ(after.controller[i], before.controller[i]) << "the controller's record of axis " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, AxesXmlRoads, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess), road_name);

}  // namespace
}  // namespace tavix
