// The job type and effects pages in the program's own windows (offscreen)
// on a link to the controller core built into the program, driven by real
// clicks and keys: the job type rows this configuration allows and the
// flags it clears, Apply reaching the engine while Save does not, the SFX
// copies reaching the job record only with Apply, the bracket page's
// frames-per-take, the mimic modes, and the output trigger page's cells.

#include "operator/tavix/setup_window_test_support.h"

#include <stdlib.h>

#include <algorithm>

#include "common/blank.h"
#include "operator/storage/dbf_config.h"
#include "operator/jobs/job_state.h"
#include "operator/link/engine_api.h"
#include "operator/setup/jobtype/jobtype_bracket.h"
#include "operator/setup/jobtype/jobtype_mimic.h"
#include "operator/setup/jobtype/jobtype_pages.h"
#include "operator/setup/jobtype/jobtype_triggers.h"
#include "operator/setup/camera/stereo_page.h"
#include "operator/link/take_devices.h"
#include "operator/tavix/jobtype_wiring.h"
#include "root/core/state/run_vars_core.h"
#include "testing/pty_pair.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/toggle_button.h"

namespace tavix {
namespace {

// The fixture's rig model comes from model_class_ through the jobtype_env() hook, so a test can
// change the model without setting up a rig. Job and bracket state are reset after the base SetUp,
// because both live outside the fixture and would carry values from one test into the next.
class JobtypeWindow : public testing::SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    jobs::reset_job_state();
    setup::reset_bracket_state();
    setup::jobtype_env().model_class = [this] { return model_class_; };
  }
  // Closes the pages first, while their hooks are still installed, and only then puts the
  // environments and the job state back. A new page or hook that a test uses needs its reset here
  // too.
  void close_windows() override {
    setup::close_jobtype_pages();
    setup::close_bracket_pages();
    setup::close_mimic_pages();
    setup::close_trigger_pages();
    setup::reset_stereo_setup();
    setup::stereo_env() = setup::StereoEnv{};
    link::reset_take_devices();
    ::unsetenv("TAVIX_SERIAL_PORTS");
    // The model hook captured this fixture's `this`. Replacing the whole environment drops it, so
    // no later call can reach a fixture that is gone.
    setup::jobtype_env() = setup::JobtypeEnv{};
    jobs::reset_job_state();
  }
  // Asks the engine itself, not the settings. The value starts at -1, so a failed read that writes
  // nothing also fails the caller's comparison with 0 or 1.
  static int engine_flag(int n) {
    int v = -1;
    EXPECT_EQ(link::tio_get_flag(n, &v), 0) << n;
    return v;
  }
  // Reads the flag in the settings' configuration, a separate copy from the engine's flag and from
  // the page's working set. The index is not checked.
  static int applied_flag(int n) {
    return storage::settings_state().config.jobflags.flags[static_cast<std::size_t>(n)];
  }
  // Answers "(none)" both when the row does not exist and when its control is not a toggle, since
  // dynamic_cast gives null in either case.
  static std::string shown(const char* label) {
    auto* t = dynamic_cast<widgets::CToggleButton*>(setup::jobtype_control(label));
    return t != nullptr ? t->shown_text() : "(none)";
  }
  int model_class_ = 2;
};

// Opening the page is enough to clear the flags: nothing here presses Apply, yet the working set
// and the settings both read 0 afterwards. Flag 1 starts at 2, a choice this configuration lacks,
// and the Focus row then shows its first choice.
TEST_F(JobtypeWindow, WithoutTargetTrackingTheTrackingRowsAreGoneAndTheirFlagsCleared) {
  storage::main_settings().ComputerFocus = true;
  for (int f : {2, 14, 17, 18, 20, 22, 26}) ASSERT_EQ(link::tio_set_flag(f, 1), 0) << f;
  ASSERT_EQ(link::tio_set_flag(1, 2), 0);  // follows target: not offered here
  setup::show_jobtype_setup();
  ASSERT_NE(setup::jobtype_setup_window(), nullptr);
  for (int f : {2, 14, 17, 18, 20, 22, 26}) {
    EXPECT_EQ(link::job_flags_working()[static_cast<std::size_t>(f)], 0) << f;
    EXPECT_EQ(applied_flag(f), 0) << f;
  }
  // The labels are the lookup keys, trailing spaces included. A null control means that the row
  // was not built, and the row count below confirms it from the other side.
  for (const char* gone : {"Curve Type:  ", "Profile Type:  ", "Use Cubic Curves:  ", "Target/Camera profiles:  ",
                           "Waypoint times are:  ", "Speed Profile Axes:  ", "Priority to:  ", "Lift curr. pos as:  "}) {
    EXPECT_EQ(setup::jobtype_control(gone), nullptr) << gone;
  }
  EXPECT_EQ(setup::jobtype_row_count(), 9);
  // The Focus toggle steps through its two choices only.
  auto* focus = dynamic_cast<widgets::CToggleButton*>(setup::jobtype_control("Focus:  "));
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->desc()->count, 2);
  EXPECT_EQ(shown("Focus:  "), " is independent ");
  click(focus);
  EXPECT_EQ(shown("Focus:  "), " follows object ");
  click(focus);
  EXPECT_EQ(shown("Focus:  "), " is independent ");
}

// Each case gives the rig model, the levelling mode asked for and the mode that survives. Model 2
// keeps mode 3 but turns 2 and 4 into 0, while model 1 keeps 2 and model 11 keeps 4.
TEST_F(JobtypeWindow, HeadLevellingNeedsATrackingRigThatCanLevel) {
  storage::main_settings().TargetTracking = true;
  struct Case {
    int model;
    int head_level;
    int kept;
  };
  int checked = 0;
  for (const Case& c : {Case{2, 2, 0}, Case{2, 3, 3}, Case{2, 4, 0}, Case{1, 2, 2}, Case{11, 4, 4}}) {
    // Puts model and mode into one number for the failure text: model 2 with mode 3 prints 23,
    // model 11 with mode 4 prints 114.
    SCOPED_TRACE(c.model * 10 + c.head_level);
    model_class_ = c.model;
    storage::settings_state().config.jobflags.flags[9] = c.head_level;
    // The engine answers what it was given; the page reads it back. A
    // mode this engine refuses without a rig is only checked when taken.
    if (link::tio_set_flag(9, c.head_level) != 0) continue;
    ++checked;
    // The previous case's page is not closed in this loop, so showing it again has to repeat the
    // levelling check for the new model and flag.
    setup::show_jobtype_setup();
    EXPECT_EQ(link::job_flags_working()[9], c.kept);
    EXPECT_EQ(applied_flag(9), c.kept);
  }
  // Cases the engine refuses are skipped, so without this count the test could pass having
  // compared nothing.
  EXPECT_GE(checked, 1);
}

// Flag 7 goes through Save and flag 3 through Apply. Both start at 0 in the engine, so a 1 there
// can come only from the page.
TEST_F(JobtypeWindow, ApplyHandsTheFlagsToTheEngineAndSaveDoesNot) {
  ASSERT_EQ(link::tio_set_flag(3, 0), 0);
  ASSERT_EQ(link::tio_set_flag(7, 0), 0);
  setup::show_jobtype_setup();
  widgets::CDialogWindow* page = setup::jobtype_setup_window();
  ASSERT_NE(page, nullptr);
  click(setup::jobtype_control("Holds:  "));
  EXPECT_EQ(shown("Holds:  "), " are still ");
  press(page, widgets::kCmdSave);
  EXPECT_EQ(engine_flag(7), 0);
  EXPECT_EQ(applied_flag(7), 0);
  // The saved section holds the edit: reading it back gives the new flag.
  ASSERT_EQ(storage::config_dbf_io(storage::kSectionJobType, storage::kConfigRead), 1);
  EXPECT_EQ(applied_flag(7), 1);
  // The read-back above put the saved 1 into the settings. Setting it to 0 again makes settings
  // and engine agree before the page is left and reopened.
  storage::settings_state().config.jobflags.flags[7] = 0;
  press(page, widgets::kCmdExit);
  EXPECT_EQ(setup::jobtype_setup_window(), nullptr);
  // Leaving the page must not send the saved edit to the engine either.
  EXPECT_EQ(engine_flag(7), 0);

  setup::show_jobtype_setup();
  // Exit closed the first window, so the old pointer must not be used again; the reopened page is
  // looked up anew.
  page = setup::jobtype_setup_window();
  click(setup::jobtype_control("Fairings:  "));
  press(page, widgets::kCmdApply);
  EXPECT_EQ(engine_flag(3), 1);
  EXPECT_EQ(applied_flag(3), 1);
  EXPECT_TRUE(jobs::job_state().modified);
  EXPECT_NE(setup::jobtype_setup_window(), nullptr);  // the page stays open
}

// Target tracking has to be on, because the Curve Type row is not built without it. A developer
// gets 11 entries ending in Quik Quintics, others get 12 ending in Ramps.
TEST_F(JobtypeWindow, DevelopersCannotChooseTheLastCurveForm) {
  storage::main_settings().TargetTracking = true;
  for (bool developer : {false, true}) {
    storage::main_settings().Developer = developer;
    // Closes the page of the previous pass so that the list is built again under the new Developer
    // setting.
    setup::close_jobtype_pages();
    setup::show_jobtype_setup();
    auto* list = dynamic_cast<widgets::CMultiSelect*>(setup::jobtype_control("Curve Type:  "));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), developer ? 11 : 12);
    EXPECT_EQ(list->item(list->count() - 1), developer ? " Quik Quintics " : " Ramps ");
  }
}

// The page edits copies. Typing 2.5 leaves the job at 1.5 until Apply, which writes untouched
// fields too: the pre-hold of 12.75 comes back as 12.
TEST_F(JobtypeWindow, FilmEffectsReachTheJobOnlyWithApply) {
  jobs::JobRecord& job = jobs::job_state().job;
  job.set_f32(jobs::jobf::kTimelapseSecs, 1.5f);
  job.set_f32(jobs::jobf::kPreHold, 12.75f);
  setup::show_sfx_setup();
  ASSERT_NE(setup::sfx_setup_window(), nullptr);
  type_into(setup::sfx_control("Time Lapse"), "2.5");
  type_into(setup::sfx_control("Frames per Step"), "3");
  EXPECT_FLOAT_EQ(job.f32(jobs::jobf::kTimelapseSecs), 1.5f);
  press(setup::sfx_setup_window(), widgets::kCmdApply);
  EXPECT_FLOAT_EQ(job.f32(jobs::jobf::kTimelapseSecs), 2.5f);
  EXPECT_EQ(job.i32(jobs::jobf::kStepSize), 3);
  EXPECT_FLOAT_EQ(job.f32(jobs::jobf::kPreHold), 12.0f);  // the page's whole frames
  EXPECT_TRUE(jobs::job_state().modified);
  // Another change to the job is not shown by the open page.
  job.set_f32(jobs::jobf::kTimelapseSecs, 9.0f);
  // Showing a page that is already open keeps its copies, so this Apply writes the page's 2.5 over
  // the 9.0 set behind its back.
  setup::show_sfx_setup();
  press(setup::sfx_setup_window(), widgets::kCmdApply);
  EXPECT_FLOAT_EQ(job.f32(jobs::jobf::kTimelapseSecs), 2.5f);
}

// One stop under and one over around the base make 1 + 1 + 1 = 3 frames. From a base rate of 2,
// one stop under doubles the speed to 4 and one stop over halves it to 1.
TEST_F(JobtypeWindow, BracketApplyMakesTheTakeABracketOfItsFrames) {
  storage::BracketingSettings& b = storage::settings_state().bracketing;
  // Blank entries count as no stop, so only the two stops typed below add frames to the bracket.
  b.stops_under.fill(blank_float());
  b.stops_over.fill(blank_float());
  b.base_rate = 2;
  b.base_shutter_deg = 180;
  setup::show_sfx_setup();
  click(setup::sfx_control("Bracket Setup"));
  ASSERT_NE(setup::bracket_setup_window(), nullptr);
  type_into(setup::bracket_control("Stops under 1"), "1");
  type_into(setup::bracket_control("Stops over 1"), "1");
  press(setup::bracket_setup_window(), widgets::kCmdApply);
  EXPECT_EQ(setup::bracket_setup_window(), nullptr);
  EXPECT_EQ(setup::bracket_state().frames, 3);
  EXPECT_FLOAT_EQ(setup::bracket_state().speed_under[0], 4.0f);
  EXPECT_FLOAT_EQ(setup::bracket_state().speed_over[0], 1.0f);
  press(setup::sfx_setup_window(), widgets::kCmdApply);
  // The job holds the bracket's frame count negated: 3 frames are stored as -3.
  EXPECT_EQ(jobs::job_state().job.i32(jobs::jobf::kFramesPerTake), -3);
}

// The stereo page from its menu command, on a stereo unit the test plays at
// the far end of a socat pair: the unit's group takes the convergence
// group's place, Connect probes it, "Right ->" sends its eye, and Apply
// reaches the controller's move record with the link recorded.
TEST_F(JobtypeWindow, TheStereoPageConnectsTheUnitAndApplyReachesTheController) {
  // Locals are destroyed in reverse order, so the responder ends before the pair it talks through,
  // and the pair before its folder. Keep the declarations in this order.
  testing::TempDir pty_dir;
  testing::PtyPair pair(pty_dir.path().string());
  ASSERT_TRUE(pair.ok()) << pair.error();
  ::setenv("TAVIX_SERIAL_PORTS", ("4=" + pair.port_path()).c_str(), 1);
  // The unit answers byte 0x07 with 0x80 and 'S' with 'L', which makes Connect settle on the ASCII
  // link. Other bytes have no scripted answer.
  testing::PtyResponder unit(pair.device_path(), {{0x07, "\x80"}, {'S', "L"}});
  shell::MenuServices menu;
  shell::CommandMap map;
  app::install_jobtype_menu(menu, map);
  // Starts the job at port -1, so the 4 found in the move record at the end must come from the
  // choice made on the page.
  jobs::job_state().job.set_i32(jobs::jobf::kStereoPort, -1);
  menu.pages.at(2903)();
  ASSERT_NE(setup::stereo_setup_window(), nullptr);
  EXPECT_TRUE(setup::stereo_control("Converge to:  ")->shown());
  EXPECT_FALSE(setup::stereo_control("Connect")->shown());
  auto* mode = dynamic_cast<widgets::CMultiSelect*>(setup::stereo_control("IO Animated : "));
  ASSERT_NE(mode, nullptr);
  mode->SelectAndApply(2);  // "Drusket Moves Camera"
  ui::process_events();
  EXPECT_FALSE(setup::stereo_control("Converge to:  ")->shown());
  EXPECT_TRUE(setup::stereo_control("Connect")->shown());
  const setup::StereoPortList& ports = setup::stereo_ports();
  // Com5 is port number 4, the number used in the environment variable above. Its place in the
  // list is searched for, because the list wants a position and not a port number.
  const auto at = std::find(ports.names.begin(), ports.names.end(), "Com5");
  ASSERT_NE(at, ports.names.end());
  auto* port_list = dynamic_cast<widgets::CMultiSelect*>(setup::stereo_control("Drusket Port:  "));
  ASSERT_NE(port_list, nullptr);
  port_list->SelectAndApply(static_cast<int>(at - ports.names.begin()));
  click(setup::stereo_control("Connect"));
  EXPECT_EQ(setup::stereo_link_mode(), setup::kStereoLinkAscii);
  click(setup::stereo_control("Right ->"));
  // The bytes arrive through the pty at their own pace, so the test waits for all three before
  // comparing: 0x07 and 'S' from the probe, then 'R' for the right eye.
  ASSERT_TRUE(unit.wait_for(3)) << unit.seen();
  EXPECT_EQ(unit.seen(), "\x07SR");
  press(setup::stereo_setup_window(), widgets::kCmdApply);
  const Movedata& m = root::core_state().rec.move;
  EXPECT_EQ(m.i32(mvd::stereo_mode), setup::kInterocularByUnit);
  EXPECT_EQ(m.i32(mvd::stereo_link), setup::kStereoLinkAscii);
  EXPECT_EQ(m.i32(mvd::stereo_handle), 1);
  EXPECT_EQ(m.i32(mvd::stereo_port), 4);
  EXPECT_EQ(m.i32(mvd::stereo_eye), 1);
  press(setup::stereo_setup_window(), widgets::kCmdExit);
  EXPECT_EQ(setup::stereo_setup_window(), nullptr);
  EXPECT_TRUE(link::drusket_connected());  // recorded: kept for the run
  ::unsetenv("TAVIX_SERIAL_PORTS");
}

TEST_F(JobtypeWindow, MimicModesGoLiveWithApplyInTheirRadioOrder) {
  storage::main_settings().CamInternal = true;  // the camera axis follows the soft axes
  // One entry more than the soft axes: the camera takes index kAxes, just past the last of them.
  jobs::job_state().mimic_flags.assign(testing::kAxes + 1, 0);
  storage::settings_state().config.jobflags.flags[6] = 0;
  setup::show_axis_mimic_setup();
  ASSERT_NE(setup::axis_mimic_window(), nullptr);
  auto* row = dynamic_cast<widgets::CRadioBox*>(setup::axis_mimic_switch(1));
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->count(), 5);
  EXPECT_EQ(row->button(2).caption, "Live");
  click(&row->button(2));
  auto* camera = dynamic_cast<widgets::CRadioBox*>(setup::axis_mimic_switch(testing::kAxes));
  ASSERT_NE(camera, nullptr);
  EXPECT_FALSE(camera->button(1).enabled());  // the camera speed is fixed
  // The click has changed only the page; the job's flag stays 0 until Apply, which also closes
  // this page.
  EXPECT_EQ(jobs::job_state().mimic_flags[1], 0);
  press(setup::axis_mimic_window(), widgets::kCmdApply);
  EXPECT_EQ(setup::axis_mimic_window(), nullptr);
  EXPECT_EQ(jobs::job_state().mimic_flags[1], setup::kMimicLive);
  EXPECT_TRUE(jobs::job_state().modified);
}

// Row i starts at i + 1, so the rows hold 1 to 15. Typing "2*" in row 3 doubles rows 3 to 13 (4
// becomes 8, 14 becomes 28) and leaves row 2 at 3 and row 14 at 15.
TEST_F(JobtypeWindow, OutputTriggerCellsTakeOperatorsAndRowKeys) {
  TrigRecord r{};
  r.on_times.fill(blank_float());
  r.off_times.fill(blank_float());
  r.durations.fill(blank_float());
  for (int i = 0; i < setup::kTriggerRows; ++i) r.on_times[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
  // This call answers 1 on success, unlike tio_set_flag, which answers 0.
  ASSERT_EQ(link::tio_set_trigger_data(&r, 3), 1);
  setup::show_output_triggers_setup(3);
  ASSERT_NE(setup::output_triggers_window(), nullptr);
  EXPECT_EQ(setup::trigger_heading(), "Trigger 3 Setup");
  type_into(setup::trigger_control("On 3"), "2*");
  // A reference to the page's live record: each later check through w sees the newest edit, while
  // `before` below is a real copy.
  const TrigRecord& w = setup::trigger_work();
  EXPECT_FLOAT_EQ(w.on_times[2], 3.0f);
  for (int i = 3; i <= 13; ++i) EXPECT_FLOAT_EQ(w.on_times[static_cast<std::size_t>(i)], 2.0f * (i + 1)) << i;
  EXPECT_FLOAT_EQ(w.on_times[14], 15.0f);
  // "/ 0" is refused and changes nothing.
  const TrigRecord before = w;
  type_into(setup::trigger_control("On 4"), "0/");
  // Compares the whole record byte for byte, so a change outside the On column would show as well.
  EXPECT_EQ(std::memcmp(&before, &w, sizeof before), 0);
  // Shift + Delete on row 0 moves every row up.
  ui::Window* first = setup::trigger_control("On 0");
  ASSERT_TRUE(tavix::testing::give_focus(*first));
  tavix::testing::key_click(*first, ui::kKeyDelete, ui::kModShift);
  ui::process_events();
  // Row 0 now has the 2 that was in row 1, and the freed last row is blank, not zero.
  EXPECT_FLOAT_EQ(w.on_times[0], 2.0f);
  EXPECT_TRUE(is_blank_value(w.on_times[14]));
  // The name holds 20 characters.
  type_into(setup::trigger_control("Trigger Name"), "A name of thirty characters xx");
  EXPECT_EQ(setup::trigger_control("Trigger Name")->text().size(), 20u);
}

// Triggers run from 0 to 10. Next from 10 wraps to 0, or to 1 when an external camera has taken
// trigger 0; Previous from either one returns to 10.
TEST_F(JobtypeWindow, NextAndPreviousWrapPastTheExternalCamerasTrigger) {
  for (bool external : {false, true}) {
    SCOPED_TRACE(external);
    storage::main_settings().CamExternal = external;
    setup::show_output_triggers_setup(10);
    press(setup::output_triggers_window(), widgets::kCmdNext);
    EXPECT_EQ(setup::trigger_work_number(), external ? 1 : 0);
    press(setup::output_triggers_window(), widgets::kCmdPrevious);
    EXPECT_EQ(setup::trigger_work_number(), 10);
    EXPECT_EQ(setup::trigger_heading(), "Trigger 10 Setup");
  }
  setup::show_trigger_test();
  ASSERT_NE(setup::trigger_test_window(), nullptr);
  // The loop's last pass left CamExternal on, which is why output 0 carries the camera's name
  // here.
  EXPECT_EQ(setup::trigger_control("Test 0")->text(), "Ext. Cam");
  EXPECT_EQ(setup::trigger_control("Test 4")->text(), "Trig 4");
}

}  // namespace
}  // namespace tavix
