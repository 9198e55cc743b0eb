/*
 * Runs two setup pages that handle their data differently. The job type page has its rows point
 * straight into the working flags: opening it loads them from the engine, Save writes them to the
 * configuration file while leaving the applied flags alone, and Apply goes through the engine.
 * Which rows appear depends on the installed options and the rig's model class, and flags of
 * options that are absent are cleared. The special effects page edits copies of job values, loaded
 * when it opens and stored by its Apply, and is also the way to the bracket page.
 */
#include "operator/setup/jobtype/jobtype_pages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/setup/jobtype/jobtype_bracket.h"
#include "operator/setup/jobtype/jobtype_moves.h"
#include "operator/setup/common/setup_form.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/scale_slider.h"
#include "operator/widgets/toggle_button.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

// The page edits words 0..34 of the flags.
constexpr int kPageFlags = 35;
constexpr int kMoveLockedWarning = 7;
// Read from the engine in apply_jobtype(); it has no row on the page.
constexpr int kMoveLockedFlag = 31;

// Flag indices of the page's rows.
enum Flag : int {
  // Each number is used three ways: as the engine's flag number, and as the index into the working
  // and the applied flags. A row's flag must stay below kPageFlags, or it is neither loaded nor
  // saved.
  kTrackMode = 0, kFocus = 1, kPriority = 2, kFairings = 3, kFdxShutter = 5, kCameraSpeed = 6, kHolds = 7,
  kHeadLevel = 9, kRollControl = 10, kSpeedProfileAxes = 14, kStop = 15, kStart = 16, kCurveType = 17,
  kProfilesLocked = 18, kWaypointTimes = 20, kProfileType = 22, kZoom = 23, kIris = 24, kCubicCurves = 26,
  kLiftAs = 28, kMimicSpeedCheck = 32, kPartRunSpeedCheck = 34,
};

// A choice is stored as its position, so " Quintics " is 6; reordering the names would change what
// stored settings mean.
constexpr std::array<const char*, 12> kCurveNames{" Splines ",  " Beziers ",  " Linears ",      " Quadratics ",
                                                   " Cubics ",   " Quartics ", " Quintics ",     " Quik Cubics ",
                                                   " Bounces ",  " F Splines ", " Quik Quintics ", " Ramps "};
// " is fixed " has to stay first: the axis mimic page treats any non-zero camera speed mode as one
// that lets the camera row be used.
constexpr std::array<const char*, 10> kCameraSpeedNames{
    " is fixed ",         " varies ",           " shutter comp. ",         " iris comp. ",
    " shtr+iris comp. ",  " varies w/o move ",  " shtr comp w/o move ",    " iris comp w/o move ",
    " shtr+iris comp w/o move", " Move varies w/o camera"};

// One line of the page. `list` chooses a drop-down list instead of a toggle button, `label` is
// also the key for jobtype_control(), and an empty `tip` means no tool tip.
struct Row {
  const char* label;
  int flag;
  std::vector<const char*> names;
  bool list;
  const char* tip;
};

JobtypeEnv g_env;

// The copy the page edits; applied() below is the set held in the settings, which the rest of the
// program reads.
int& working(int f) { return link::job_flags_working()[static_cast<std::size_t>(f)]; }
int& applied(int f) { return storage::settings_state().config.jobflags.flags[static_cast<std::size_t>(f)]; }
// Clears the edited and the applied value together, so that a flag whose option is absent does not
// come back from either side.
void clear_both(int f) {
  working(f) = 0;
  applied(f) = 0;
}

// Without a hook this gives -1, which is in neither class list below, so the lift row is hidden
// and levelling is switched off.
int model_class() { return seam::ask(g_env.model_class, "JobtypeEnv::model_class", -1); }
// Class 11 can level but is not in the lift list, so it gets no lift row.
bool level_class(int c) { return c == 1 || c == 6 || c == 8 || c == 11; }
bool lift_class(int c) { return c == 1 || c == 6 || c == 8; }

// ---- Job type page ----

struct JobtypeWindow : widgets::CDialogWindow {
  ui::Label title;
  std::array<ui::Button, 4> buttons;
  std::array<ui::Button, 2> converts;
  // Each control keeps a pointer to its description, and each description one to its names. Deques
  // keep those addresses fixed as rows are added, and being declared before the controls they are
  // destroyed after them.
  std::deque<widgets::ToggleDesc> descs;
  std::deque<std::vector<const char*>> names;
  std::deque<widgets::CToggleButton> toggles;
  std::deque<widgets::CMultiSelect> lists;
  // The transparent comparison lets jobtype_control() search with a string_view without building a
  // string.
  std::map<std::string, ui::Window*, std::less<>> by_label;
};

widgets::CDialogWindow* g_jobtype = nullptr;
JobtypeWindow* jobtype() { return static_cast<JobtypeWindow*>(g_jobtype); }

// The order here is the order on the page. jobtype_row_count() and clear_hidden_rows() repeat
// these conditions, so a row added here must be added there too.
std::vector<Row> rows_shown() {
  const storage::MainSettings& m = storage::main_settings();
  const int c = model_class();
  std::vector<Row> r;
  r.push_back({"Fairings:  ", kFairings, {" User ", " Computer "}, false, "Computer/User fairings"});
  r.push_back({"Holds:  ", kHolds, {" can move ", " are still "}, false, "Holds are still/can move"});
  r.push_back({"Mimic Moves:  ", kMimicSpeedCheck, {"Don't Speed Check", "Speed Check"}, false,
               "Speed Check on mimic data axes (Yes for import, no for Learn)"});
  r.push_back({"Part Runs:  ", kPartRunSpeedCheck, {"Don't Speed Check", "Speed Check"}, false,
               "Speed Check part runs"});
  if (m.ComputerFocus) {
    std::vector<const char*> focus{" is independent ", " follows object "};
    // Put last so that the two choices before it keep their values of 0 and 1 whether or not
    // target tracking is installed.
    if (m.TargetTracking) focus.push_back(" follows target ");
    r.push_back({"Focus:  ", kFocus, focus, false, "Focus control mode"});
  }
  r.push_back({"Zoom:  ", kZoom,
               {" is independent ", " is linearised ", " runs in focal length ", " in view angle ", " in field size "},
               false, "Zoom control mode"});
  r.push_back({"Iris:  ", kIris, {" is independent ", " in stops "}, false, "Iris control mode"});
  if (m.TargetTracking && lift_class(c)) {
    r.push_back({"Lift curr. pos as:  ", kLiftAs, {" units ", " degrees "}, false, "Life displays as units or Degrees"});
  }
  if (m.FDX) r.push_back({"FDX Shutter:  ", kFdxShutter, {" trails ", " leads "}, false, ""});
  r.push_back({"Start:  ", kStart, {" along path ", " quickly ", " path run up ", "quick run up"}, false,
               "Preroll/Start mode"});
  r.push_back({"Stop:  ", kStop, {" along path ", " quickly ", " path run past ", "quick run past"}, false,
               "Postroll/Stop mode"});
  if (m.TargetTracking) {
    // Developers never get the last curve form.
    const std::size_t curves = m.Developer ? kCurveNames.size() - 1 : kCurveNames.size();
    r.push_back({"Curve Type:  ", kCurveType, {kCurveNames.begin(), kCurveNames.begin() + static_cast<long>(curves)},
                 true, "Curve form for axis curve fitting"});
    r.push_back({"Profile Type:  ", kProfileType, {" Bezier Form ", " Cubic Form ", " Fairings Form"}, true,
                 "Profile curve form"});
    r.push_back({"Use Cubic Curves:  ", kCubicCurves, {" No ", " Roll ", " Roll & Master "}, false,
                 "Use Cubic Curves"});
    r.push_back({"Target/Camera profiles:  ", kProfilesLocked, {" are separate ", " are locked "}, false,
                 "Lock the Target Profile to the Camera"});
    r.push_back({"Waypoint times are:  ", kWaypointTimes, {" Free ", " Locked "}, false,
                 "In profiling, waypoint times are locked"});
    r.push_back({"Speed Profile Axes:  ", kSpeedProfileAxes, {"TT Only ", " TT + Mstr ", " All "}, false,
                 "Speed Profile just TT axes or independnt ones too?"});
  }
  if (m.CamInternal) {
    r.push_back({"Camera Speed  ", kCameraSpeed, {kCameraSpeedNames.begin(), kCameraSpeedNames.end()}, true,
                 "Variable Camera Speed mode + compensation"});
  }
  if (m.TargetTracking) {
    r.push_back({"Priority to:  ", kPriority, {" axis positions ", " cartesians "}, false,
                 "Priority to axis positions or cartesians"});
  }
  return r;
}

// A flag whose row is not shown cannot be edited and must not stay set.
void clear_hidden_rows() {
  const storage::MainSettings& m = storage::main_settings();
  // The exact reverse of the lift row's condition in rows_shown().
  if (!(m.TargetTracking && lift_class(model_class()))) clear_both(kLiftAs);
  if (!m.FDX) clear_both(kFdxShutter);
  if (!m.TargetTracking) {
    for (int f : {kCubicCurves, kCurveType, kProfileType, kProfilesLocked, kWaypointTimes, kSpeedProfileAxes, kPriority})
      clear_both(f);
  }
  if (!m.CamInternal) clear_both(kCameraSpeed);
}

void on_save(widgets::CDialogWindow*, int) { save_jobtype(); }
void on_apply(widgets::CDialogWindow*, int) { apply_jobtype(); }
void on_focus_convert(widgets::CDialogWindow*, int) { copy_target_to_object_distances(); }
void on_priority_convert(widgets::CDialogWindow*, int) { confirm_reverse_kinematics(); }

// The two commands must differ, since each picks its own callback in the same window.
constexpr int kCmdFocusConvert = widgets::kCmdExtra1;
constexpr int kCmdPriorityConvert = widgets::kCmdExtra1 + 1;

void build_jobtype(const std::vector<Row>& rows) {
  // The size follows the number of rows. With a row height of 14 and 19 rows the step is 20 and
  // the height 502; the first row starts at 66 and the last ends at 440.
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen_w = m.screen_width > 0 ? m.screen_width : 640;
  const int width = std::max(static_cast<int>(screen_w / 2.2), 420);
  // A screen 1280 wide gives 581; one 640 wide would give 290, so the minimum of 420 applies.
  const int step = row + 6;
  const int height = (static_cast<int>(rows.size()) + 4) * step + 3 * row;
  auto made = std::make_unique<JobtypeWindow>();
  JobtypeWindow* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Job type Setup", width, height, &g_jobtype, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->help_topic = "CHAPTER 10 - JOB TYPE";
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 0);
  // Registered before the Convert buttons are made further down; a button carries only the command
  // number.
  d->set_command(kCmdFocusConvert, on_focus_convert, 0);
  d->set_command(kCmdPriorityConvert, on_priority_convert, 0);
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  widgets::create_label(d->title, *d, ui::Rect{10, 6, width - 10, 6 + row}, "JOBTYPE SETUP", ui::kAlignCentre);
  static constexpr std::array<widgets::ButtonSpec, 4> kButtons{{
      {"Save", widgets::kCmdSave, "Save Jobtype setup"},
      {"Apply", widgets::kCmdApply, "Accept Jobtype Setup"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
      {"Help", widgets::kCmdManual, "Help on this page"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 5, 12 + row);
  int top = 24 + 3 * row;
  // The controls take seven tenths of the width to leave room for a Convert button: at 420 the
  // column is 294 wide and the button runs from 314 to 398.
  const int column = width * 7 / 10;
  for (const Row& r : rows) {
    widgets::ToggleDesc& desc = d->descs.emplace_back();
    // The control writes directly into the working flag, so a change is there at once and needs no
    // collecting at Save or Apply.
    desc.value = &working(r.flag);
    desc.count = static_cast<std::int32_t>(r.names.size());
    // Points into the deque's copy of the names, since `rows` belongs to the caller and is gone
    // once the page is up.
    desc.names = d->names.emplace_back(r.names).data();
    const ui::Rect rect{10, top, 10 + column, top + row};
    ui::Window* made_control = nullptr;
    if (r.list) {
      widgets::CMultiSelect& c = d->lists.emplace_back();
      c.CreateInDialog(r.label, rect, *d, &desc, -1, 0, desc.value, false);
      made_control = &c;
    } else {
      widgets::CToggleButton& t = d->toggles.emplace_back();
      t.CreateLabelled(r.label, rect, d, &desc);
      made_control = &t;
    }
    if (*r.tip != '\0') (void)d->tool_tip().AddControlTip(*made_control, r.tip);
    // The key is the label exactly as written, with its colon and trailing spaces: "Focus:  "
    // finds the row and "Focus" does not.
    d->by_label[r.label] = made_control;
    if (r.flag == kFocus || r.flag == kPriority) {
      // Slot 0 belongs to Focus and slot 1 to Priority. If one of these rows is not shown, its
      // button is simply never created.
      ui::Button& b = d->converts[r.flag == kFocus ? 0 : 1];
      widgets::create_button(b, *d, ui::Rect{20 + column, top, 20 + column + width / 5, top + row}, "Convert",
                             r.flag == kFocus ? kCmdFocusConvert : kCmdPriorityConvert,
                             r.flag == kFocus ? "Convert Target Distances into Follows Object Distances"
                                              : "Convert Move from Cartesian data to axis positions");
    }
    top += step;
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

// ---- SFX page ----

struct SfxCopies {
  // These are the page's own values. The fields edit them, and the job does not change until
  // apply_sfx() stores them.
  float exposure = 0;
  float timelapse = 0;
  float pause = 0;
  int frames_per_take = 0;
  int frames_per_step = 0;
  int pre_hold = 0;
  int post_hold = 0;
};

struct SfxWindow : widgets::CDialogWindow {
  ui::Label title;
  std::array<ui::Button, 3> buttons;
  ui::Button bracket;
  SetupForm form;
  // One label per field, in a deque so that labels already created do not move.
  std::deque<ui::Label> units;
  widgets::CScaleSlider exposure;
};

widgets::CDialogWindow* g_sfx = nullptr;
SfxCopies g_copies;
// The curve fields edit these settings directly, so apply_sfx() has nothing to copy for them.
SfxSettings g_sfx_settings;

void on_sfx_apply(widgets::CDialogWindow*, int) { apply_sfx(); }
void on_bracket_setup(widgets::CDialogWindow*, int) { show_bracket_setup(); }

constexpr int kCmdBracketSetup = widgets::kCmdExtra1;

void build_sfx() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int width =
      std::max(m.screen_width / 2, SetupForm::width_for(420, {"Bracket Frames", "Time Lapse", "Frames per Take",
                                                               "Frames per Step", "Pause before Take", "Pre - Hold",
                                                               "Post - Hold", "Dissolve Curve", "Fade Curve"}));
  // Room for 13.5 steps and six more rows: with a row height of 14 that is 270 + 84 = 354.
  const int height = static_cast<int>(13.5 * (row + 6)) + 6 * row;
  auto made = std::make_unique<SfxWindow>();
  SfxWindow* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "SFX Setup", width, height, &g_sfx, 0, nullptr) ==
      nullptr) {
    return;
  }
  d->help_topic = "CHAPTER 14 - SPECIAL EFFECTS";
  d->SetApplyCallback(on_sfx_apply, 0);
  d->set_command(kCmdBracketSetup, on_bracket_setup, 0);
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  widgets::create_label(d->title, *d, ui::Rect{10, 6, width - 10, 6 + row}, "Special Effects Setup", ui::kAlignCentre);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Apply", widgets::kCmdApply, "Accept film effects"},
      {"Help", widgets::kCmdManual, "Help on this page"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 4, 12 + row);
  SetupForm& f = d->form;
  f.begin(*d, 24 + 3 * row, width, row + 2);
  // Each field with its unit (or the bracket page's button) to its right.
  f.number({"Bracket Frames", &bracket_state().frames, false, 0, 10, 0, "Frames used in wedge test", true, true});
  // Asking for no rows gives the place of the next line without using it up; the line just added
  // lies one step, row + 6, above. With a row height of 14 and a top of 86, the button spans 66 to
  // 80.
  const ui::Rect button = f.take_rows(0);
  widgets::create_button(d->bracket, *d,
                         ui::Rect{width / 2 + 5, button.top - row - 6, width - 10, button.top - 6}, "Bracket Setup",
                         kCmdBracketSetup, "Setup the wedge test");
  // Adds a number field and then its unit label on the same line, found in the same way as for the
  // bracket button.
  auto field = [&](const NumberSpec& spec, const char* unit) {
    f.number(spec);
    const ui::Rect r = f.take_rows(0);
    widgets::create_label(d->units.emplace_back(), *d,
                          ui::Rect{width / 2 + 5, r.top - row - 6, width - 10, r.top - 6}, unit, ui::kAlignLeft);
  };
  field({"Time Lapse", &g_copies.timelapse, false, 0, 9999, 1, "Time Lapse between frames", false, true}, "Seconds");
  field({"Frames per Take", &g_copies.frames_per_take, false, 0, 9999, 0, "Frames exposed per take", true, true},
        "Frames");
  field({"Frames per Step", &g_copies.frames_per_step, false, 0, 0, 0, "Frames moved per step", true, true}, "Frames");
  field({"Pause before Take", &g_copies.pause, false, 0, 0, 2, "Seconds to pause before taking", true, true},
        "Seconds");
  field({"Pre - Hold", &g_copies.pre_hold, false, 0, 9999, 0, "Roll frames of film before move", true, false},
        "Frames");
  field({"Post - Hold", &g_copies.post_hold, false, 0, 9999, 0, "Roll frames of film at end of move", true, false},
        "Frames");
  // The curves are offered only with the FDX option; without it the settings keep their values
  // unseen.
  if (storage::main_settings().FDX) {
    field({"Dissolve Curve", &g_sfx_settings.dissolve_curve, false, 0, 8, 0, "", true, true}, "");
    field({"Fade Curve", &g_sfx_settings.fade_curve, false, 0, 2, 0, "", true, true}, "");
  }
  // Taken after all the number fields, so the slider sits below them whether or not the curve
  // fields are there.
  const ui::Rect slider = f.take_rows(2);
  d->exposure.Create(" Exposure ", 0, &g_copies.exposure, slider, d, d->NextControlId(), 0, 100);
  d->exposure.SetRange(0, 100, 5, 100.0f);
  (void)d->tool_tip().AddControlTip(d->exposure, "Exposure position for single frame stepping");
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace

JobtypeEnv& jobtype_env() { return g_env; }

widgets::CDialogWindow* jobtype_setup_window() { return g_jobtype; }

// Null when the page is closed, when the label is unknown, or when the row was left out for this
// configuration.
ui::Window* jobtype_control(std::string_view label) {
  JobtypeWindow* d = jobtype();
  if (d == nullptr) return nullptr;
  const auto it = d->by_label.find(label);
  return it != d->by_label.end() ? it->second : nullptr;
}

int jobtype_row_count() {
  const storage::MainSettings& m = storage::main_settings();
  // Eight rows are always shown. Target tracking adds 7, giving 15; with the other three options
  // as well it is 18, and a lift class makes it 19.
  int rows = 8 + (m.ComputerFocus ? 1 : 0) + (m.FDX ? 1 : 0) + (m.CamInternal ? 1 : 0) + (m.TargetTracking ? 7 : 0);
  if (m.TargetTracking && lift_class(model_class())) ++rows;
  return rows;
}

void show_jobtype_setup() {
  // Refreshes the flags from the engine. If one cannot be read, the applied value stands and is
  // what the page shows, so the working copy is filled either way.
  for (int n = 0; n < kPageFlags; ++n) {
    int v = 0;
    if (link::tio_get_flag(n, &v) == 0) applied(n) = v;
    working(n) = applied(n);
  }
  const storage::MainSettings& m = storage::main_settings();
  if (!m.ComputerFocus) clear_both(kFocus);
  if (!m.FDX) clear_both(kFdxShutter);
  if (!m.CamInternal) clear_both(kCameraSpeed);
  // These options are looked at again on each opening, because the engine may have handed back a
  // value for something that is not installed.
  if (!m.TargetTracking) {
    for (int f : {kCurveType, kProfilesLocked, kSpeedProfileAxes}) clear_both(f);
  }
  // Head levelling and roll control need a tracking rig that can level.
  if (!(m.TargetTracking && level_class(model_class()))) {
    for (int* w : {&working(kRollControl), &applied(kRollControl)}) {
      // Only the value 1 is reset; any other value stays as it was read.
      if (*w == 1) *w = 0;
    }
    for (int* w : {&working(kHeadLevel), &applied(kHeadLevel)}) {
      // Head levelling has three values that need such a rig, 1, 2 and 4; a 3, for example, is
      // kept.
      if (*w == 1 || *w == 2 || *w == 4) *w = 0;
    }
  }
  // Focus follows the target only with target tracking.
  if (!m.TargetTracking && working(kFocus) > 1) working(kFocus) = 0;
  if (g_jobtype != nullptr) {
    // The open page shows what was read.
    JobtypeWindow* d = jobtype();
    // The open controls already point at the working flags reloaded above, so they need only be
    // redrawn or reloaded and not rebuilt.
    for (widgets::CToggleButton& t : d->toggles) t.invalidate();
    for (widgets::CMultiSelect& c : d->lists) c.Reload();
    g_jobtype->raise();
    g_jobtype->set_focus();
    return;
  }
  clear_hidden_rows();
  build_jobtype(rows_shown());
}

void save_jobtype() {
  auto& live = storage::settings_state().config.jobflags.flags;
  // The configuration write takes its data from the applied flags, so the working ones are put
  // there for the length of the write and this copy brings the old ones back, whether the write
  // succeeds or fails.
  const auto kept = live;
  // Copies flags 0 to 34 only; those from 35 up are saved with the values they already have.
  std::copy_n(link::job_flags_working().begin(), kPageFlags, live.begin());
  // If saving is not permitted, the write is passed over without a message; 1 is the only result
  // that counts as success.
  if (may_save() && storage::config_dbf_io(storage::kSectionJobType, storage::kConfigWrite) != 1) {
    std::fputs("Writing out the Jobtype data failed\n", stderr);
    log_error("Writing out the Jobtype data failed\n");
  }
  // Only Apply makes flags live.
  live = kept;
}

void apply_jobtype() {
  // Stays 0 if the engine cannot be read, so no warning is given then. A locked move only warns;
  // the apply goes ahead.
  int locked = 0;
  if (link::tio_get_flag(kMoveLockedFlag, &locked) == 0 && locked != 0) (void)shell::warn_once(kMoveLockedWarning);
  (void)link::tio_set_cartesian_control(0, 0);
}

widgets::CDialogWindow* sfx_setup_window() { return g_sfx; }

ui::Window* sfx_control(std::string_view label) {
  auto* d = static_cast<SfxWindow*>(g_sfx);
  if (d == nullptr) return nullptr;
  // The slider and the button are not part of the form, so they are matched here by their exact
  // labels, spaces included, before the form is asked.
  if (label == " Exposure ") return &d->exposure;
  if (label == "Bracket Setup") return &d->bracket;
  return d->form.control(label);
}

SfxSettings& sfx_settings() { return g_sfx_settings; }

void show_sfx_setup() {
  // An open page is only brought forward and not reloaded, so values typed but not applied
  // survive.
  if (g_sfx != nullptr) {
    g_sfx->raise();
    g_sfx->set_focus();
    return;
  }
  const jobs::JobRecord& job = jobs::job_state().job;
  g_copies.exposure = job.f32(jobs::jobf::kExposure);
  g_copies.timelapse = job.f32(jobs::jobf::kTimelapseSecs);
  g_copies.pause = job.f32(jobs::jobf::kPauseBeforeTake);
  g_copies.frames_per_take = job.i32(jobs::jobf::kFramesPerTake);
  g_copies.frames_per_step = job.i32(jobs::jobf::kStepSize);
  // The job holds the holds as floats while the page edits whole frames, so a fraction is cut off:
  // 12.9 shows as 12, and Apply then stores 12.
  g_copies.pre_hold = static_cast<int>(job.f32(jobs::jobf::kPreHold));
  g_copies.post_hold = static_cast<int>(job.f32(jobs::jobf::kPostHold));
  build_sfx();
}

void apply_sfx() {
  // Marks the job as modified on every Apply, without comparing old and new values.
  jobs::set_job_modified();
  jobs::JobRecord& job = jobs::job_state().job;
  job.set_f32(jobs::jobf::kExposure, g_copies.exposure);
  job.set_f32(jobs::jobf::kTimelapseSecs, g_copies.timelapse);
  job.set_f32(jobs::jobf::kPauseBeforeTake, g_copies.pause);
  job.set_i32(jobs::jobf::kFramesPerTake, g_copies.frames_per_take);
  job.set_i32(jobs::jobf::kStepSize, g_copies.frames_per_step);
  // Called once the frames per take and the step size are in the job, so the sliders can be
  // brought in line with the new values.
  seam::run(g_env.update_frame_sliders, "JobtypeEnv::update_frame_sliders");
  job.set_f32(jobs::jobf::kPreHold, static_cast<float>(g_copies.pre_hold));
  job.set_f32(jobs::jobf::kPostHold, static_cast<float>(g_copies.post_hold));
  if (storage::main_settings().Debug > 1) {
    log_info("Job.timelapse_secs = %5.2f\n", static_cast<double>(g_copies.timelapse));
    log_info("Job.frames_per_take = %d\n", g_copies.frames_per_take);
    log_info("Frames_per_step = %d\n", g_copies.frames_per_step);
  }
}

// The bracket page's Apply marks a bracket take in the page's copy.
void set_sfx_frames_per_take(int frames) {
  // Changes the page's copy and not the job, so a bracket take reaches the job through this page's
  // Apply. If the page is closed, the next opening reloads the copy from the job.
  g_copies.frames_per_take = frames;
  refresh_sfx_setup();
}

void refresh_sfx_setup() {
  // Does nothing while the page is closed, so callers need not check.
  if (auto* d = static_cast<SfxWindow*>(g_sfx); d != nullptr) d->form.refresh();
}

void close_jobtype_pages() {
  // Takes both pages down without saving or applying. Clearing the pointers lets the next show
  // call build a new window.
  for (widgets::CDialogWindow** w : {&g_jobtype, &g_sfx}) {
    if (*w != nullptr) (*w)->destroy();
    *w = nullptr;
  }
}

}  // namespace tavix::setup
