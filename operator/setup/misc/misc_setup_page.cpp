/*
 * Shows the Miscellaneous Setup dialog and carries its values between the controls, the settings,
 * the move and rig records and the controller. Opening the page loads the factors and copies
 * first, then builds controls that edit their bound values in place: in the move record, in the
 * settings, or in int copies that a handler writes back. Save packs the misc data and writes it to
 * the configuration. Apply writes the factors and some further words into the move record and
 * sends it with the rig record, unless a run is armed.
 */
#include "operator/setup/misc/misc_setup_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/movedata.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/setup/common/setup_form.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/misc_data.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"

namespace tavix::setup {

namespace {

// Move record words this page binds that the shared offset list leaves unnamed.
constexpr std::size_t kUpdateCartesians = 288;
// These are byte offsets into the move record, the unit record_word adds to the start of its
// bytes: 376 is the int at index 94.
constexpr std::size_t kHhbCommsTest = 376;
constexpr std::size_t kSyncDataDisplay = 408;
constexpr std::size_t kPositionDelay = 412;
constexpr std::size_t kCommsTest = 416;
constexpr std::size_t kTransferSpeed = 488;
constexpr std::size_t kInverseRoll = 544;
// Rig record words (index = byte offset / 4).
constexpr std::size_t kRigInitScaling = 424 / 4;
// Word indexes for the rig record's i32 and set_i32, so 428 / 4 is 107; they must not be given to
// record_word, which counts in bytes.
constexpr std::size_t kRigTilt90 = 428 / 4;
constexpr std::size_t kRigPanHandling = 432 / 4;
constexpr std::size_t kRigMiniature = 436 / 4;
constexpr std::size_t kRigCartAngleFix = 1000 / 4;

// Recording takes 0 to 2 ticks per sample; the controller makes any other value 2.
constexpr float kMaxMimicSampleTicks = 2;

// Edits a percentage: each slide stores the whole-number position in the bound float, so a
// fraction such as 62.5 lasts only until the slider is moved.
struct FactorSlider : ui::Slider {
  float* value = nullptr;
  void on_slide(int position) override {
    if (value != nullptr) *value = static_cast<float>(position);
  }
};

struct MiscPage : widgets::CDialogWindow {
  std::array<ui::Button, 3> buttons;
  std::array<ui::Label, 2> slider_labels;
  std::array<FactorSlider, 2> sliders;
  SetupForm form;
};

// Bool keys and rig words are edited through int copies written back on a change.
struct Copies {
  // Ints, because the lists are bound by int pointer. The first three mirror bool settings as 0 or
  // 1; the five rig words are copied as they are, since "Tilt90 Handling" and "Pan Handling" offer
  // three choices.
  int auto_save = 0, postroll_check = 0, limit_stop = 0;
  int tilt90 = 0, pan_handling = 0, init_scaling = 0, miniature = 0, cart_angle_fix = 0;
};

struct State {
  MiscPageState page;
  MiscProgramSettings program;
  Copies copies;
};
// Controls hold pointers into this object, so it must stay in place while the page is open.
State g;
std::function<void(const MiscProgramSettings&)> g_program_listener;

// A program setting changed on the page: its readers hear of it at once.
int program_changed(int, int) {
  // The listener gets the whole settings, not the field that changed. Only the two lists wired to
  // this handler trigger it: "Back->1 last part?" and "Small Part Run Dlg?".
  if (g_program_listener) g_program_listener(g.program);
  return 0;
}

Movedata& record() { return engine::job_state().record; }
// Points straight into the record, so a control bound to it edits the record itself, ahead of
// Apply; Apply is what sends the record to the controller. The offset is in bytes and must be that
// of an int inside the record.
int* record_word(std::size_t offset) { return reinterpret_cast<int*>(record().b.data() + offset); }
// The rig in force (the kinematics set-up's); null with no model.
Rigdata* rig() { return jobs::rig_in_force(); }
bool in_run_state() { return runcontrol::job_i(runcontrol::jobf::kStatus) != 0; }

void copies_from_settings() {
  const storage::MainSettings& s = storage::main_settings();
  g.copies.auto_save = s.AutoStoreJob ? 1 : 0;
  g.copies.postroll_check = s.PostCheck ? 1 : 0;
  g.copies.limit_stop = s.LimitStop ? 1 : 0;
  // With no rig the five rig copies keep the values they had, and copies_to_settings skips them in
  // the same way.
  if (const Rigdata* r = rig()) {
    g.copies.tilt90 = r->i32(kRigTilt90);
    g.copies.pan_handling = r->i32(kRigPanHandling);
    g.copies.init_scaling = r->i32(kRigInitScaling);
    g.copies.miniature = r->i32(kRigMiniature);
    g.copies.cart_angle_fix = r->i32(kRigCartAngleFix);
  }
}
// Writes all eight values, whichever list changed, so copies_from_settings must have filled the
// copies first; otherwise the unchanged ones would overwrite the settings and the rig with stale
// values.
void copies_to_settings() {
  storage::MainSettings& s = storage::main_settings();
  s.AutoStoreJob = g.copies.auto_save != 0;
  s.PostCheck = g.copies.postroll_check != 0;
  s.LimitStop = g.copies.limit_stop != 0;
  if (Rigdata* r = rig()) {
    r->set_i32(kRigTilt90, g.copies.tilt90);
    r->set_i32(kRigPanHandling, g.copies.pan_handling);
    r->set_i32(kRigInitScaling, g.copies.init_scaling);
    r->set_i32(kRigMiniature, g.copies.miniature);
    r->set_i32(kRigCartAngleFix, g.copies.cart_angle_fix);
  }
}

// A change of a copied list is written back at once.
int write_back(int, int) {
  copies_to_settings();
  return 0;
}
// The level is read from the setting rather than the argument, because the field is bound to the
// same Debug key.
void on_debug_level(float) { set_log_verbosity(storage::main_settings().Debug); }

void on_save(widgets::CDialogWindow*, int) { save_misc_settings(); }
void on_apply(widgets::CDialogWindow*, int) { download_misc_settings(); }

int row_height() {
  const int r = widgets::window_metrics().row_height;
  return r > 0 ? r : 14;
}

// Owns the text behind the pointers axis_name_list returns; the next call rebuilds it, and
// pointers from an earlier call are then no longer valid.
std::vector<std::string> g_axis_names;
std::vector<const char*> axis_name_list() {
  // Entry 0 is the "no axis" name, so axis a, counted from 0, stands at a + 1. Axes beyond the
  // name table get a number: with two names and SoftAxes 3, the last entry is "Axis 3".
  g_axis_names.assign(1, shell::kNoAxisName);
  const auto& names = shell::axis_tables().names;
  const int axes = std::max(storage::main_settings().SoftAxes, 0);
  for (int a = 0; a < axes; ++a) {
    std::string n = a < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(a)] : "Axis " + std::to_string(a + 1);
    while (!n.empty() && n.back() == '\n') n.pop_back();
    g_axis_names.push_back(n);
  }
  // A second loop, because push_back can move the strings and make c_str pointers taken earlier
  // invalid.
  std::vector<const char*> out;
  for (const std::string& n : g_axis_names) out.push_back(n.c_str());
  return out;
}

// A list that a run does not lock.
widgets::CMultiSelect& free_choice(SetupForm& f, const char* label, int* value, std::vector<const char*> names,
                                   const char* tip) {
  widgets::CMultiSelect& c = f.choice(label, value, std::move(names), tip);
  // The toggle is looked up by the label the list was just added under; its run-time flag is what
  // keeps the list usable during a run.
  if (widgets::ToggleDesc* d = f.toggle(label)) d->active_at_run_time = 1;
  return c;
}

void build() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const storage::MainSettings& s = storage::main_settings();
  storage::MiscSettings& misc = storage::misc_settings();
  // With a row height of 20, row is 26: 27 rows make the page 702 high, the slider blocks start at
  // 52 and 117, and the form starts at 182 + 13 = 195 with rows of 22.
  const int row = row_height() + 6;
  const int width = std::max(
      (m.screen_width > 0 ? m.screen_width : 640) * 3 / 5,
      SetupForm::width_for(560, {"Soft Limits in Carts ?", "Minimize Tick Comms", "Auto run short gotos  ",
                                 "Back->1 Run again?  ", "Back->1 last part?  ", "Job: Goto Posns?  ",
                                 "Small Part Run Dlg?", "Inverse roll handling  ", "Store carts handling  ",
                                 "Update Cartesians ", "Tilt90 Handling  ", "Limit Postrolls"}));
  const bool developer = s.Developer;
  const int rows = developer && s.FrameOut != 0 ? 28 : 27;
  auto made = std::make_unique<MiscPage>();
  MiscPage* d = made.get();
  // The address of g.page.owner goes in, and the other functions take null there to mean that no
  // page is open. After a null return d is not used, as the page was moved away.
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Miscellaneous Setup", width, rows * row, &g.page.owner,
                                           0, nullptr) == nullptr) {
    return;
  }
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 0);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save", widgets::kCmdSave, "Save Miscellaneous Setups"},
      {"Apply", widgets::kCmdApply, "Accept Miscellaneous Setups"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, width / 6, 4);

  // The two speed factors, in percent.
  int top = 2 * row;
  const std::array<const char*, 2> slider_names{"Goto Control", "HHB Control"};
  const std::array<const char*, 2> slider_tips{"Execute Goto Percentage", "Hand Held Box Speed"};
  const std::array<float*, 2> bound{&misc.goto_factor, &misc.hhb_factor};
  const std::array<int, 2> minimum{1, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    widgets::create_label(d->slider_labels[i], *d, ui::Rect{5, top, width - 5, top + row_height()}, slider_names[i],
                          ui::kAlignCentre);
    FactorSlider& sl = d->sliders[i];
    sl.value = bound[i];
    sl.create(d, ui::Rect{5, top + row_height(), width - 5, top + 2 * row + 2}, d->NextControlId());
    sl.set_range(minimum[i], 100);
    sl.set_steps(1, 5);
    // Rounded, not cut, so that 56.9999 shows as 57 and not 56; the multiplication by 100 in
    // fetch_misc_settings can leave such values.
    sl.set_position(static_cast<int>(std::lround(*bound[i])));
    sl.show();
    (void)d->tool_tip().AddControlTip(sl, slider_tips[i]);
    top += row * 5 / 2;
  }

  SetupForm& f = d->form;
  f.begin(*d, top + row / 2, width, row - 4);
  Movedata& mv = record();
  MiscProgramSettings& p = g.program;
  storage::MainSettings& keys = storage::main_settings();
  // Both branches edit browse_axis: a list of names with EasySelect, otherwise a typed number from
  // 0 to 9000.
  if (s.EasySelect != 0) {
    static std::vector<const char*> names;
    names = axis_name_list();
    (void)f.choice("Browse Axis: ", &misc.browse_axis, names, "Browse Axis", -1);
  } else {
    (void)f.number({"Browse Axis", &misc.browse_axis, false, 0, 9000, 0, "Browse Axis", false, true});
  }
  (void)f.number({"Transfer Speed", &misc.transfer_speed, false, 0, 500, 2, "Transfer/Project Speed"});
  (void)f.heading("Below Values are NOT saved to disc");
  (void)f.choice("Soft Limits in Carts ?", record_word(mvd::live_limit), {" Off ", " Axes ", " Carts ", " Velocities "},
                 "Use Soft limits on Cart Control");
  (void)f.choice("Minimize Tick Comms", record_word(mvd::tick_io_mode), {"Off", "No Triggers", "No Sync", "Neither"}, "");
  f.number({"Debug Level", &keys.Debug, true, 0, 0, 0, "Debug Level", false, true}).SetOnChange(on_debug_level);
  (void)f.number({"Position Delay", &p.position_delay, false, 0, 5, 0, "Position Delay in 50ths of a second", false, true});
  (void)f.number({"General Purpose", &p.general_purpose, true, 0, 0, 0,
                  "General Purpose Diagnostics value - consult Zolt", false, true});
  (void)f.number({"Frames/foot", &keys.FramesPerFoot, false, 1, 99, 3, "Frames per foot of film. 35mm is standardly 16",
                  true});
  (void)f.number({"Mimic Sample Ticks", &g.page.mimic_sample_ticks, false, 0, kMaxMimicSampleTicks, 0,
                  "Number of ticks per sample when mimic recording. 2 is standard", true});
  f.new_row();
  (void)free_choice(f, "Comms Test  ", record_word(kCommsTest), {" Off ", " On "}, "Display communications errors if occuring");
  (void)free_choice(f, "Sync Data  ", record_word(kSyncDataDisplay), {" Off ", " On "}, "Display Synchronisation data");
  (void)free_choice(f, "HHB Comms Test  ", record_word(kHhbCommsTest), {" Off ", " On "},
                    "Display Hand Held Box comms errors if occuring");
  (void)free_choice(f, "Timings Test  ", record_word(mvd::timing_log), {" Off ", " On "}, "Display internal processor timings");
  // This list is bound to a copy, so it needs write_back; without it the choice would not reach
  // the rig until another copied list changed or Apply ran.
  free_choice(f, "Tilt90 Handling  ", &g.copies.tilt90, {" Off ", " Detect ", " Handle "}, "Implement Tilt 90 Handlings?")
      .SetOnChange(write_back);
  free_choice(f, "Auto Save  ", &g.copies.auto_save, {" Off ", " On "}, "Auto Save Job whenever run?").SetOnChange(write_back);
  (void)free_choice(f, "Stop - Continue  ", &keys.StopContinue, {" No ", " Yes ", " Prompt "},
                    "Automatically recalculate move to continue if stopped?");
  (void)free_choice(f, "Measure Units  ", &keys.MeasureType, {"Metres", "Centimetres", "Feet", "Inches", "FeetNInches"},
                    "Measure units selections");
  free_choice(f, "Pan Handling  ", &g.copies.pan_handling, {" Original ", " Flip Tilt ", " Flip Pan "},
              "Target Tracking Pan solution - see manual")
      .SetOnChange(write_back);
  free_choice(f, "Init Scaling  ", &g.copies.init_scaling, {" No ", " Yes "}, "Init scaling moves to waypoint positions?")
      .SetOnChange(write_back);
  free_choice(f, "Limit Postrolls", &g.copies.postroll_check, {" Off ", " On "},
              "Check Postrolls for limits and stop harder if required")
      .SetOnChange(write_back);
  free_choice(f, "Limit stop  ", &g.copies.limit_stop, {" Off ", " On "}, "Stop the move/goto if an axis trips its limit")
      .SetOnChange(write_back);
  (void)f.choice("TC Display  ", &p.timecode_display, {" H:MM:SS:FF ", " MM:SS:FF ", " SS:FF ", "HH:MM:SS", "HH:MM"},
                 "Timecode display mode");
  (void)f.choice("Auto Run Repeat: ", &p.auto_run_repeat, {" No ", " Yes "}, "Auto Start?");
  (void)free_choice(f, "Misc Info  ", record_word(mvd::r_prelog), {" Off ", " On "}, "Print miscellaneous info to debug file");
  (void)f.choice("Auto Inc Files: ", &keys.AutoIncFiles, {" No ", " Yes "}, "Automatically increment job file names when storing");
  free_choice(f, "Move Miniature  ", &g.copies.miniature, {" No ", " Yes "}, "Sets the mode for moving the miniature - Advanced")
      .SetOnChange(write_back);
  (void)free_choice(f, "Auto run short gotos  ", record_word(mvd::auto_goto), {" Off ", " On "},
                    "Automatically execute very short gotos");
  if (developer) {
    (void)free_choice(f, "Speed Profiling  ", &p.speed_profiling, {" Off ", " On "}, "Turn On/Off Speed Profiling - Advanced");
    (void)f.check("Back->1 Run again?  ", &keys.RunAgain, "Ready to shoot after Back->1");
  }
  f.choice("Back->1 last part?  ", &p.back_to_one_last_part, {" No ", " Yes "}, "").SetOnChange(program_changed);
  (void)f.choice("Axis Warnings?", &p.axis_warnings, {" Allow ", " Ignore "},
                 "Ignore Axis trip, current and temperature warnings?");
  (void)f.choice("Job: Goto Posns?  ", &keys.ReadGotoPositions, {" Not stored ", " Stored "},
                 "Read Stored Goto Positions from job file");
  f.choice("Small Part Run Dlg?", &p.small_part_run_dialog, {" No ", " Yes "}, "Use Small Part Run Dialogue")
      .SetOnChange(program_changed);
  (void)free_choice(f, "Inverse roll handling  ", record_word(kInverseRoll), {" No ", " Yes "},
                    "Reverse Pan when Cart Controling upside down");
  free_choice(f, "Cart Angle Fix  ", &g.copies.cart_angle_fix, {" Off ", " On "},
              "Allow Pan/Tilt Target Tracking to pan or tilt through +/- 180?")
      .SetOnChange(write_back);
  (void)free_choice(f, "Store carts handling  ", &keys.StoreCartsHandling, {" No ", " Yes "},
                    "Handle rig jump when storing carts in carts priority mode");
  (void)free_choice(f, "Update Cartesians ", record_word(kUpdateCartesians), {" No ", " Yes "},
                    "Continuously Update Cartesian Positions.");
  (void)mv;
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace

MiscProgramSettings& misc_program_settings() { return g.program; }
// Replaces the previous listener; an empty function turns the calls off. Nothing is reported on
// registration, so a new listener has to read misc_program_settings for the current values. The
// listener also survives reset_misc_setup_page.
void set_misc_program_listener(std::function<void(const MiscProgramSettings&)> listener) {
  g_program_listener = std::move(listener);
}
MiscPageState& misc_page_state() { return g.page; }

void reset_misc_setup_page() {
  // Destroyed before the state is cleared: the assignment below drops the pointer to the window,
  // and its controls are bound to values in g.
  if (g.page.owner != nullptr) g.page.owner->destroy();
  g = State{};
}

widgets::CDialogWindow* misc_setup_window() { return g.page.owner; }

ui::Window* misc_setup_control(std::string_view label) {
  auto* d = static_cast<MiscPage*>(g.page.owner);
  if (d == nullptr) return nullptr;
  if (label == "Goto Control") return &d->sliders[0];
  if (label == "HHB Control") return &d->sliders[1];
  return d->form.control(label);
}

void fetch_misc_settings() {
  storage::MiscSettings& m = storage::misc_settings();
  // The record holds fractions and the page percentages, so 0.5 becomes 50. The transfer speed is
  // copied without scaling, and the browse axis is not read back.
  m.goto_factor = record().f32(mvd::gotofac) * 100.0f;
  m.hhb_factor = record().f32(mvd::hhbfac) * 100.0f;
  m.transfer_speed = record().f32(kTransferSpeed);
}

// The reverse of fetch_misc_settings, plus the browse axis: 50 percent goes out as 0.5. The run
// check is made in download_misc_settings, so a caller coming here directly has to make it itself.
void apply_misc_settings() {
  const storage::MiscSettings& m = storage::misc_settings();
  Movedata& mv = record();
  mv.set_f32(mvd::gotofac, m.goto_factor / 100.0f);
  mv.set_f32(mvd::hhbfac, m.hhb_factor / 100.0f);
  mv.set_f32(kTransferSpeed, m.transfer_speed);
  mv.set_i32(mvd::browse_axis, m.browse_axis);
  (void)link::ctl_send_move_data(&mv);
  if (const Rigdata* r = rig()) (void)link::ctl_send_rig_data(r);
}

void show_misc_setup() {
  // An open page is only raised, without reloading, so edits not yet applied are kept.
  if (g.page.owner != nullptr) {
    g.page.owner->raise();
    return;
  }
  // A record value outside 0 to 2 is brought to the nearest end, so 5 shows as 2.
  g.page.mimic_sample_ticks = std::clamp(record().i32(mvd::mimic_granularity), 0, static_cast<int>(kMaxMimicSampleTicks));
  storage::unload_misc_data();
  // Comes after unload_misc_data so that the factors and transfer speed in the move record win
  // over whatever the unload left in the misc settings. These and the copies must be in place
  // before build, which binds the controls to them.
  fetch_misc_settings();
  copies_from_settings();
  build();
}

void save_misc_settings() {
  // Packed first, so that the section written holds the current values. Saving sends nothing to
  // the controller and does not look at the run state.
  storage::pack_misc_data();
  if (storage::config_dbf_io(storage::kSectionMisc, storage::kConfigWrite) != 1) {
    std::fprintf(stderr, "Writing out the MiscData data failed\n");
    return;
  }
  if (log_verbosity() != 0) std::fprintf(stdout, "Writing out the Misc data succeeded\n");
}

void download_misc_settings() {
  // A run works from the records it was given: nothing goes out while one
  // is armed, and the operator is told why.
  if (in_run_state()) {
    shell::warning_box(" Downloading miscellaneous variables \n in a runstate is not advised \n please stop the system and repeat \n some variables MAY have updated");
    log_info("Runstate: Job state is job.status = %d \n", runcontrol::job_i(runcontrol::jobf::kStatus));
    return;
  }
  // The copies go first, because PostCheck is read below and apply_misc_settings sends the rig
  // record; both must hold the page's choices by then.
  copies_to_settings();
  engine::move_state().recalc.needmove = 1;
  storage::pack_misc_data();
  apply_misc_settings();
  const storage::MiscSettings& m = storage::misc_settings();
  Movedata& mv = record();
  // apply_misc_settings has already sent the record once, but words set only from here on, such as
  // the mimic ticks and the position delay, go out with the second send below. A word added here
  // must therefore be set before that send.
  mv.set_i32(mvd::run_state_word, storage::main_settings().PostCheck ? 1 : 0);
  mv.set_i32(mvd::kine_trace, g.program.general_purpose);
  mv.set_i32(mvd::mimic_granularity, std::clamp(g.page.mimic_sample_ticks, 0, static_cast<int>(kMaxMimicSampleTicks)));
  mv.set_f32(mvd::gotofac, m.goto_factor / 100.0f);
  log_level(14, "Setting the goto control to %4.3f\n", static_cast<double>(m.goto_factor));
  mv.set_f32(mvd::hhbfac, m.hhb_factor / 100.0f);
  log_level(4, "Setting the HHB control to %4.3f\n", static_cast<double>(m.hhb_factor));
  if (g.program.position_delay != 0) log_level(10, "Setting the Position Delay to %d\n", g.program.position_delay);
  mv.set_i32(kPositionDelay, g.program.position_delay);
  (void)link::ctl_send_move_data(&mv);
  if (const Rigdata* r = rig()) (void)link::ctl_send_rig_data(r);
  runcontrol::RunCalls& c = runcontrol::run_calls();
  // Optional: skipped when no redraw function is set.
  if (c.redraw_lines) c.redraw_lines();
}

}  // namespace tavix::setup
