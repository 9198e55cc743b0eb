// The axis safety, reference axis and limit inspection pages on the
// controller core built into the program: Apply sends each safety slot
// whole and nothing in a run, "No Axis" is -1, the reference page hands the
// slippage settings over as it is built, and the inspection shows the
// state word's bits.
#include "operator/setup/safety/safety_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/link/axis_records.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_test_support.h"
#include "operator/runcontrol/dummy_rig_test_support.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/shell/axis_tables.h"
#include "operator/storage/dbf_config.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "root/core/state/run_vars_core.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::setup {
namespace {

namespace jobf = runcontrol::jobf;

// The controller's own safety table (the core runs in this process).
float safety_param(int index) { return root::core_state().rec.safety[static_cast<std::size_t>(index)]; }

// Opens the built-in controller road in a temporary directory with a dummy rig, so a test can
// click a page and then read the controller's own table through safety_param(). The link host,
// beep hook and axis tables are process-wide; TearDown clears them, or a later test would inherit
// them.
class SafetyPages : public runcontrol::testing::RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    ui::ensure_application();
    widgets::window_metrics().row_height = 20;
    link::set_link_host(&link_host);
    ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(temp.path()));
    ASSERT_NO_FATAL_FAILURE(runcontrol::testing::set_up_dummy_rig(host, kAxes, 1.0f));
    shell::reset_axis_tables();
    shell::compile_goto_positions(kAxes);
    storage::settings_state().config_dir = temp.path();
    reset_safety_pages();
    // Packs pitch and length into one number: 1440 Hz for 100 ms is recorded as 1440 * 1000 + 100
    // = 1440100.
    ui::set_beep_hook([](int hz, int ms) { beeps().push_back(hz * 1000 + ms); });
    beeps().clear();
  }
  void TearDown() override {
    // The pages are reset and the event queue drained while the road is still open, and the link
    // host, a member of this fixture, is withdrawn before the fixture is destroyed.
    reset_safety_pages();
    ui::process_events();
    ui::set_beep_hook(nullptr);
    link::testing::close_builtin_road();
    link::set_link_host(nullptr);
    shell::reset_axis_tables();
    RunControlTest::TearDown();
  }
  // A function-local static lets the hook, a lambda without captures, reach the list. It outlives
  // a single test, so SetUp clears it.
  static std::vector<int>& beeps() {
    static std::vector<int> b;
    return b;
  }
  // The assertions end just this helper, so after a failed lookup the calling test carries on with
  // its own checks.
  static void click(widgets::CDialogWindow* d, int command) {
    ASSERT_NE(d, nullptr);
    ui::Window* b = d->child(command);
    ASSERT_NE(b, nullptr);
    ::tavix::testing::mouse_click(*b, ui::MouseButton::Left, ::tavix::testing::centre_of(*b));
  }
  ::tavix::testing::TempDir temp;
  link::testing::RecordingHost link_host;
};

// Slot n uses table entries n, 8 + n and 16 + n. Slot 1 is switched to no axis, yet its tacho of
// 7.0 must still arrive at entry 9, which shows that a slot without an axis is not skipped.
TEST_F(SafetyPages, ApplySendsEverySlotWholeAndNoAxisGoesAsMinusOne) {
  storage::main_settings().EasySelect = 1;
  SafetyLimits& s = storage::settings_state().config.safety;
  s.axis = {1.0f, 2.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
  s.tacho[0] = 3.5f;
  s.enc_lines[0] = 1000.0f;
  s.tacho[1] = 7.0f;
  s.enc_lines[1] = 500.0f;
  show_axis_safety_setup();
  ASSERT_NE(axis_safety_window(), nullptr);
  ui::process_events();
  // Slot 1's list back to its first entry, "No Axis".
  ui::Window* list = axis_safety_control(1, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(::tavix::testing::give_focus(*list));
  ::tavix::testing::key_click(*list, ui::kKeyHome);
  // The page's own number changes with the selection, before Apply has sent anything.
  EXPECT_EQ(safety_page_state().axis[1], -1);
  click(axis_safety_window(), widgets::kCmdApply);
  EXPECT_FLOAT_EQ(safety_param(0), 1.0f);
  EXPECT_FLOAT_EQ(safety_param(8), 3.5f);
  EXPECT_FLOAT_EQ(safety_param(16), 1000.0f);
  EXPECT_FLOAT_EQ(safety_param(1), -1.0f);
  EXPECT_FLOAT_EQ(safety_param(9), 7.0f);
  EXPECT_FLOAT_EQ(s.axis[1], -1.0f) << "the stored block takes the page's numbers";
  EXPECT_TRUE(messages.shown.empty());

  // A second open beeps again and only brings the page forward.
  widgets::CDialogWindow* first = axis_safety_window();
  show_axis_safety_setup();
  EXPECT_EQ(axis_safety_window(), first);
  EXPECT_EQ(beeps(), (std::vector<int>{1440100, 1440100}));
}

TEST_F(SafetyPages, ApplyInARunStateSendsNothing) {
  SafetyLimits& s = storage::settings_state().config.safety;
  s.axis[0] = 2.0f;
  s.tacho[0] = 9.0f;
  const float before = safety_param(0);
  runcontrol::set_job_i(jobf::kStatus, 1);
  download_axis_safety();
  EXPECT_TRUE(messages.has("error: Illegal runstate for downloading\n         axis safety data "));
  EXPECT_FLOAT_EQ(safety_param(0), before);
  EXPECT_NE(safety_param(8), 9.0f);
}

TEST_F(SafetyPages, SaveWritesTheSafetyAndReferenceSections) {
  ASSERT_EQ(storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigWrite), 1);
  storage::settings_state().config.safety.axis[2] = 1.0f;
  save_axis_safety();
  save_reference_axis();
  EXPECT_TRUE(messages.shown.empty());
  // Memory is overwritten with -1 after the save, so the 1.0 expected below has to come from the
  // file.
  storage::settings_state().config.safety.axis[2] = -1.0f;
  ASSERT_EQ(storage::config_dbf_io(storage::kSectionSafety, storage::kConfigRead), 1);
  EXPECT_FLOAT_EQ(storage::settings_state().config.safety.axis[2], 1.0f);
}

TEST_F(SafetyPages, TheReferencePageHandsTheSlippageSettingsOverAsItIsBuilt) {
  ReferenceAxis& r = storage::settings_state().config.reference;
  // Three different values make a swapped pair visible: the third member, 1, is expected at offset
  // 844, the first, 2, at 848 and the second, 0, at 852.
  r = ReferenceAxis{2, 0, 1};
  show_reference_axis_setup();
  ASSERT_NE(reference_axis_window(), nullptr);
  const auto& rec = link::link_state().nwd_dat;
  // Reads a little-endian 32-bit word. The top byte is made unsigned before the shift because a
  // byte of 0x80 or more moved up 24 places does not fit a signed int.
  const auto i32 = [&rec](std::size_t at) {
    return static_cast<std::int32_t>(rec[at] | rec[at + 1] << 8 | rec[at + 2] << 16 | static_cast<std::uint32_t>(rec[at + 3]) << 24);
  };
  EXPECT_EQ(i32(844), 1);
  EXPECT_EQ(i32(848), 2);
  EXPECT_EQ(i32(852), 0);
}

// The texts limit1 to tripped follow the order of InspectTexts::columns. In line the first three
// digits run the other way: limit 2, datum, limit 1.
struct InspectCase {
  int state;
  const char* limit1;
  const char* datum;
  const char* limit2;
  const char* zero_pulse;
  const char* tripped;
  const char* line;
};

TEST_F(SafetyPages, TheInspectionReadsEachBitOfTheStateWord) {
  // After the all-clear row one bit is set per row, so a text that reads the wrong bit shows up.
  // 0x0100 and 0x8000 are the two ends of the high byte, where a set bit turns the zero pulse to
  // Absent and ZM to 0.
  const std::vector<InspectCase> cases{
      {0x0000, "Closed", "Closed", "Closed", "Present", "Engaged", "Pan state is 0  0  0  ZM 1  Engaged 0 "},
      {0x0001, "Closed", "Closed", "Closed", "Present", "Tripped", "Pan state is 0  0  0  ZM 1  Engaged 1 "},
      {0x0002, "Open", "Closed", "Closed", "Present", "Engaged", "Pan state is 0  0  1  ZM 1  Engaged 0 "},
      {0x0004, "Closed", "Open", "Closed", "Present", "Engaged", "Pan state is 0  1  0  ZM 1  Engaged 0 "},
      {0x0008, "Closed", "Closed", "Open", "Present", "Engaged", "Pan state is 1  0  0  ZM 1  Engaged 0 "},
      {0x0100, "Closed", "Closed", "Closed", "Absent", "Engaged", "Pan state is 0  0  0  ZM 0  Engaged 0 "},
      {0x8000, "Closed", "Closed", "Closed", "Absent", "Engaged", "Pan state is 0  0  0  ZM 0  Engaged 0 "},
  };
  for (const InspectCase& k : cases) {
    SCOPED_TRACE(k.state);
    const InspectTexts t = inspect_texts(k.state, "Pan");
    EXPECT_EQ(t.state, k.line);
    EXPECT_EQ(t.columns, (std::array<std::string, 5>{k.limit1, k.datum, k.limit2, k.zero_pulse, k.tripped}));
  }
  // A 400-character axis name checks that the state line is held to its limit and does not grow
  // with the name.
  EXPECT_LE(inspect_texts(0, std::string(400, 'x')).state.size(), 128u);
}

TEST_F(SafetyPages, TheInspectionShowsTheEditorsAxisElseTheCameraElseAxisZero) {
  // The sources are taken away one at a time, with -1 for none: editor axis 2 wins, then camera
  // axis 1, then the fallback 0.
  widgets::numeric_view().current_axis = 2;
  EXPECT_EQ(inspected_axis(), 2);
  widgets::numeric_view().current_axis = -1;
  link::axis_table_state().camera_axis = 1;
  EXPECT_EQ(inspected_axis(), 1);
  link::axis_table_state().camera_axis = -1;
  EXPECT_EQ(inspected_axis(), 0);

  show_inspect_axis_limits();
  ASSERT_NE(inspect_axis_limits_window(), nullptr);
  EXPECT_EQ(inspect_state_text(), "No Axis Assigned");
  refresh_inspect_axis_limits();
  std::int16_t word = 0;
  ASSERT_EQ(link::ctl_get_axis_state(1, 0, &word), 0);
  // The cast to uint16_t keeps a set bit 15 as 0x8000 instead of a negative int. Axis 0 is shown
  // under the name Axis 1.
  const InspectTexts expected = inspect_texts(static_cast<std::uint16_t>(word), "Axis 1");
  EXPECT_EQ(inspect_state_text(), expected.state);
  EXPECT_EQ(inspect_column_text("Tripped?"), expected.columns[4]);
  close_inspect_axis_limits();
  ui::process_events();
  EXPECT_EQ(inspect_axis_limits_window(), nullptr);
}

}  // namespace
}  // namespace tavix::setup
