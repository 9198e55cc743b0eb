// The "Miscellaneous Setup" page against a controller on 127.0.0.1 that
// records every request: Apply sends the move record with the factors as
// fractions, nothing in a run; the lists a run locks and the ones it
// leaves free; the browse axis list's "No Axis"; the rows of the developer.
#include "operator/setup/misc/misc_setup_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host_packet.h"
#include "common/movedata.h"
#include "operator/jobs/job_state.h"
#include "operator/link/link_test_support.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::setup {
namespace {

using link::testing::TcpPeer;

// Keeps only warnings, each marked "W:", so an empty `lines` means no warning was shown and says
// nothing about other kinds of message.
struct Shown : shell::HeadlessMessages {
  std::vector<std::string> lines;
  int show_warning(const std::string& t) override {
    lines.push_back("W:" + t);
    return 1;
  }
};

// The settings, job state and page live outside the fixture and outlast a test, so both SetUp and
// TearDown put them back.
class MiscSetup : public link::testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ui::ensure_application();
    widgets::window_metrics().row_height = 20;
    widgets::widget_state().run_active = 0;
    storage::main_settings() = storage::MainSettings{};
    // Three axes here go with the three passed to compile_goto_positions below; keep the two in
    // step.
    storage::main_settings().SoftAxes = 3;
    storage::reset_settings_state();
    storage::misc_settings() = storage::MiscSettings{};
    engine::reset_job_state();
    jobs::reset_job_state();
    shell::reset_axis_tables();
    shell::compile_goto_positions(3);
    reset_misc_setup_page();
    shell::install_message_windows(&shown);
    connect(peer);
  }
  // The page is reset while its window can still be closed, then pending events are run before the
  // link goes down.
  void TearDown() override {
    reset_misc_setup_page();
    ui::process_events();
    // The installed pointer is to the fixture's own member, so it has to be withdrawn before the
    // fixture is destroyed.
    shell::install_message_windows(nullptr);
    widgets::widget_state().run_active = 0;
    shell::reset_axis_tables();
    LinkTest::TearDown();
  }
  // Counts requests by their third byte, the command; the size test comes first so that a shorter
  // request is passed over instead of being read past its end.
  int move_records_sent() {
    int n = 0;
    for (const auto& r : peer.requests()) n += r.size() > 2 && r[2] == CMD_SET_MOVE_DATA ? 1 : 0;
    return n;
  }
  static Movedata& record() { return engine::job_state().record; }
  Shown shown;
  // Answers each request with a reply built from its own command byte and two zeros, so an Apply
  // is not left waiting for the controller.
  TcpPeer peer{[](const std::vector<std::uint8_t>& req, net::TcpStream& conn) {
    const auto r = TcpPeer::reply(req[2], 0, 0);
    (void)conn.send_all(r.data(), r.size(), 1000);
  }};
};

TEST_F(MiscSetup, ApplySendsTheGotoFactorAsAFractionAndThePositionDelayEvenAtZero) {
  // The record holds a fraction and the page a percentage: 1.0 here must show as 100 once the page
  // opens.
  record().set_f32(mvd::gotofac, 1.0f);
  show_misc_setup();
  ASSERT_NE(misc_setup_window(), nullptr);
  EXPECT_FLOAT_EQ(storage::misc_settings().goto_factor, 100.0f) << "the page starts from the move record";
  storage::misc_settings().goto_factor = 50.0f;
  // Starts from 3 so that the 0 found after Apply can only come from the copy, not from a field
  // that was already zero.
  record().set_i32(412, 3);
  misc_program_settings().position_delay = 0;
  ui::Window* apply = misc_setup_window()->child(widgets::kCmdApply);
  ASSERT_NE(apply, nullptr);
  ::tavix::testing::mouse_click(*apply, ui::MouseButton::Left, ::tavix::testing::centre_of(*apply));
  // 50 on the page becomes 50 / 100 = 0.5 in the record. The literal position, used in place of
  // mvd::gotofac, also pins the record's layout.
  EXPECT_FLOAT_EQ(record().f32(472), 0.5f);
  EXPECT_EQ(record().i32(412), 0);
  EXPECT_FALSE(log.contains("Setting the Position Delay")) << "a delay of 0 is copied without its line";
  EXPECT_GE(move_records_sent(), 1);
  EXPECT_TRUE(shown.lines.empty());
}

TEST_F(MiscSetup, ApplyInARunWarnsAndSendsNothing) {
  show_misc_setup();
  storage::misc_settings().goto_factor = 20.0f;
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 1);
  download_misc_settings();
  // Cleared before the checks because the ASSERT below can leave the test early, and the status
  // would then stay set.
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
  EXPECT_EQ(move_records_sent(), 0);
  ASSERT_EQ(shown.lines.size(), 1u);
  EXPECT_NE(shown.lines[0].find("in a runstate is not advised"), std::string::npos);
  // An Apply that went through would have turned 20 into 0.2, so the record itself must be
  // untouched, not merely unsent.
  EXPECT_NE(record().f32(472), 0.2f);
}

TEST_F(MiscSetup, MimicSampleTicksTakeZeroToTwo) {
  show_misc_setup();
  auto* field = misc_setup_control("Mimic Sample Ticks");
  ASSERT_NE(field, nullptr);
  // Written straight into the page's copy, past the entry field's own handling, so Apply has to
  // limit the value itself: 4 goes into the record as 2.
  misc_page_state().mimic_sample_ticks = 4;  // as a stale copy might hold
  download_misc_settings();
  EXPECT_EQ(record().i32(mvd::mimic_granularity), 2);
}

TEST_F(MiscSetup, ARunLocksTcDisplayButNotCommsTest) {
  show_misc_setup();
  // Set after the page is open, so the lock has to be looked up when a choice is made and not just
  // when the lists are built.
  widgets::widget_state().run_active = 1;
  // Labels are matched as shown, trailing blanks included. The cast gives null both for a missing
  // label and for a control of another type.
  auto* tc = dynamic_cast<widgets::CMultiSelect*>(misc_setup_control("TC Display  "));
  auto* comms = dynamic_cast<widgets::CMultiSelect*>(misc_setup_control("Comms Test  "));
  ASSERT_NE(tc, nullptr);
  ASSERT_NE(comms, nullptr);
  tc->SelectAndApply(2);
  comms->SelectAndApply(1);
  // The refused choice must leave the setting and the list's shown entry alike at 0, or the page
  // would display a value that is not in force.
  EXPECT_EQ(misc_program_settings().timecode_display, 0);
  EXPECT_EQ(tc->current_index(), 0);
  // The free list writes its choice into the move record at once; no Apply is pressed in this
  // test.
  EXPECT_EQ(record().i32(416), 1);
}

// The run choices reach their readers as soon as they change.
TEST_F(MiscSetup, TheRunChoicesAreToldToTheirListener) {
  // Each pair is (small part run dialog, back to one on last part) as the listener received it.
  std::vector<std::pair<int, int>> heard;
  set_misc_program_listener(
      [&](const MiscProgramSettings& p) { heard.emplace_back(p.small_part_run_dialog, p.back_to_one_last_part); });
  show_misc_setup();
  auto* small = dynamic_cast<widgets::CMultiSelect*>(misc_setup_control("Small Part Run Dlg?"));
  auto* last = dynamic_cast<widgets::CMultiSelect*>(misc_setup_control("Back->1 last part?  "));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(last, nullptr);
  small->SelectAndApply(1);
  last->SelectAndApply(1);
  // The listener holds a reference to the local `heard`, and the page's reset keeps listeners, so
  // it must be removed here.
  set_misc_program_listener(nullptr);
  // One call for each change, carrying the whole settings: the second pair still has the first
  // choice in it.
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}));
}

TEST_F(MiscSetup, TheEasyBrowseAxisListStoresMinusOneForNoAxis) {
  storage::main_settings().EasySelect = 1;
  storage::settings_state().config.misc.browse_axis = 1;  // the page starts from the stored record
  show_misc_setup();
  auto* list = dynamic_cast<widgets::CMultiSelect*>(misc_setup_control("Browse Axis: "));
  ASSERT_NE(list, nullptr);
  // "No Axis" takes entry 0, so an axis sits one entry further on: stored axis 1 shows as entry 2,
  // and entry 0 stores -1.
  EXPECT_EQ(list->current_index(), 2);
  list->SelectAndApply(0);
  EXPECT_EQ(storage::misc_settings().browse_axis, -1);
}

TEST_F(MiscSetup, DeveloperRowsAppearAndThePageKeepsItsHeight) {
  show_misc_setup();
  ASSERT_NE(misc_setup_window(), nullptr);
  const int plain_height = misc_setup_window()->client_size().height;
  const ui::Window* plain_last = misc_setup_control("Update Cartesians ");
  ASSERT_NE(plain_last, nullptr);
  const int plain_top = plain_last->rect().top;
  EXPECT_EQ(misc_setup_control("Speed Profiling  "), nullptr);
  // Showing an open page only returns the same window, so it has to be closed, and its events run,
  // before the developer setting can change the rows.
  reset_misc_setup_page();
  ui::process_events();

  storage::main_settings().Developer = true;
  show_misc_setup();
  ASSERT_NE(misc_setup_window(), nullptr);
  EXPECT_NE(misc_setup_control("Speed Profiling  "), nullptr);
  EXPECT_NE(misc_setup_control("Back->1 Run again?  "), nullptr);
  // The extra rows push this control down while the window keeps its height, so the plain page
  // must already leave room for them.
  EXPECT_GT(misc_setup_control("Update Cartesians ")->rect().top, plain_top);
  EXPECT_EQ(misc_setup_window()->client_size().height, plain_height);

  widgets::CDialogWindow* first = misc_setup_window();
  show_misc_setup();
  EXPECT_EQ(misc_setup_window(), first) << "a second open shows the same page";
}

}  // namespace
}  // namespace tavix::setup
