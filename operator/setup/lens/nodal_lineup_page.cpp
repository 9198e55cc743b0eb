/*
 * Works out a lens's nodal offset from how far the camera had to move to bring lined-up objects
 * back after a pan or a roll. line_up and adjust each read a set of Cartesian values from the
 * engine into the shared State; nodal_error turns the two sets into an error, which adjust adds to
 * the lens's offset to make the candidate. The candidate reaches the working lens only in apply.
 * Line Up has to come before Adjust, since adjust compares against whatever start set is held. The
 * page's step buttons all go through nodal_action.
 */
#include "operator/setup/lens/nodal_lineup_page.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/lens/lens_setup_page.h"
#include "operator/setup/common/setup_form.h"
#include "operator/shell/messages.h"
#include "operator/storage/storage_messages.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

// Engine flag 21 holds the cart control mode: 0 "Carts Off", 4 "Locked View".
constexpr int kFlagCartControl = 21;
constexpr int kLockedView = 4;
constexpr int kAxisX = 0;
constexpr int kAxisY = 1;
constexpr int kAxisZ = 2;
enum Value { kX = 0, kY = 1, kZ = 2, kPan = 6, kRoll = 8 };
constexpr double kRadPerDeg = 3.14159265358979323846 / 180.0;

// build gives the first three buttons to the Apply, Help and Exit row and the last three to the
// Line Up, Adjust and Test row. The form's number field points at a candidate in g, which outlives
// the page.
struct NodalPage : widgets::CDialogWindow {
  std::array<ui::Button, 6> buttons;
  SetupForm form;
};

// One set of values for the one page that can be open. The axis and the candidates outlast the
// page: close_nodal_lineup clears just the two sets, and Exit clears nothing here.
struct State {
  widgets::CDialogWindow* owner = nullptr;
  int axis = kAxisX;
  float candidate_x = 0;
  float candidate_z = 0;
  NodalSet start{};
  NodalSet end{};
};
State g;

// The cast holds because build is the one place that hands out &g.owner, and what it opens there
// is a NodalPage.
NodalPage* page() { return static_cast<NodalPage*>(g.owner); }

// Reads all nine values, though the sums use only X, Y, Z, pan and roll. The set starts as zeros,
// so an entry that a read leaves alone counts as 0.
NodalSet take_set() {
  NodalSet set{};
  for (std::int16_t i = 0; i < static_cast<std::int16_t>(set.size()); ++i) {
    (void)link::tio_get_axis_setting(&i, &set[static_cast<std::size_t>(i)]);
  }
  return set;
}

// Returns a reference into the working lens, so apply can assign through it. Any axis but Z falls
// to the X offset; Y is turned away earlier, in show_nodal_lineup.
float& lens_offset(int axis) {
  Lensdata& l = working_lens().lens;
  return axis == kAxisZ ? l.z_nodal_offset : l.x_nodal_offset;
}

void refresh() {
  if (NodalPage* d = page()) d->form.refresh();
}

// The engine's Cartesian values follow the lens's nodal point: carts are
// switched off while the lens changes and set up again where the rig stands.
template <typename F>
void with_carts_off(F&& change) {
  int mode = 0;
  (void)link::tio_get_flag(kFlagCartControl, &mode);
  if (mode != 0) (void)link::tio_set_flag(kFlagCartControl, 0);
  change();
  // With mode 4, say, the flag goes from 4 to 0, the change is made, the XYZs are set up again and
  // only then does the flag return to 4. Restoring it first would bring the carts back on values
  // that belong to the lens before the change.
  if (mode != 0) {
    (void)link::ctl_init_xyz(0);
    log_level(3, "Init XYZs at new position\n");
    (void)link::tio_set_flag(kFlagCartControl, mode);
  }
}

void line_up() {
  g.start = take_set();
  log_info("Logged the initial XYZs \n");
  if (g.axis == kAxisZ) {
    shell::inform_box("Now In Locked View, Roll the image by 90 and\n correct the object back onto the cross hairs.\n "
                      "Then press the Adjust button.");
  } else {
    shell::inform_box("Now in Locked View, Pan off the lineup\n and use the rotate button to correct the objects\n to "
                      "line up again. Then press the Adjust button.");
  }
}

// The start set is kept, so after a further correction of the camera Adjust can be pressed again
// and measures from the same Line Up.
void adjust() {
  g.end = take_set();
  log_info("XV %4.3f, YV %4.3f ZV %4.3f start\n", static_cast<double>(g.start[kX]), static_cast<double>(g.start[kY]),
           static_cast<double>(g.start[kZ]));
  log_info("XV %4.3f, YV %4.3f ZV %4.3f end\n", static_cast<double>(g.end[kX]), static_cast<double>(g.end[kY]),
           static_cast<double>(g.end[kZ]));
  int mode = 0;
  (void)link::tio_get_flag(kFlagCartControl, &mode);
  const NodalError e = nodal_error(g.axis, g.start, g.end, mode);
  if (g.axis == kAxisZ) {
    storage::console_line("Dy %4.3f, Dz %4.3f roll %4.3f\n", static_cast<double>(g.end[kY] - g.start[kY]),
                          static_cast<double>(g.end[kZ] - g.start[kZ]),
                          static_cast<double>(g.end[kRoll] - g.start[kRoll]));
    storage::console_line("Nodal Movement is %4.3f \n", static_cast<double>(e.movement));
  }
  // A refusal leaves the candidate and the lens's offset as they were.
  if (e.refusal != nullptr) {
    shell::error_box("%s", e.refusal);
    return;
  }
  const float old = lens_offset(g.axis);
  storage::console_line("Nodal Error is %4.3f \n", static_cast<double>(e.error));
  storage::console_line(g.axis == kAxisZ ? "Old Z nodal offset is %4.3f, new one would be %4.3f\n"
                                         : "Old nodal offset is %4.3f, new one would be %4.3f\n",
                        static_cast<double>(old), static_cast<double>(old + e.error));
  // The sum starts from the lens's offset, not from the last candidate, so repeated presses do not
  // pile up: an offset of 0.250 with an error of -0.050 gives 0.200 each time.
  nodal_candidate(g.axis) = old + e.error;
  refresh();
}

// The offset is assigned inside the callback, so the lens changes while the carts are off. An open
// lens page is refreshed to show it.
void apply() {
  with_carts_off([] {
    lens_offset(g.axis) = nodal_candidate(g.axis);
    (void)link::tio_check_editable(0, 0.0f);
    if (lens_setup_window() != nullptr) refresh_lens_setup();
  });
}

void test() {
  log_info("Now test the change \n");
  with_carts_off([] { (void)link::tio_check_editable(0, 0.0f); });
}

// Reads g.axis for the title and the bound field, so show_nodal_lineup sets the axis first.
void build() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  // 45 percent of the screen but at least 420: a 640 screen gives 288, raised to 420, and a 1920
  // screen gives 864.
  const int width = std::max(screen * 45 / 100, 420);
  auto made = std::make_unique<NodalPage>();
  NodalPage* d = made.get();
  const char* title = g.axis == kAxisZ ? "Find Z Nodal" : "Find X Nodal";
  if (widgets::CDialogWindow::OpenCentered(std::move(made), title, width, 5 * (row + 6) + 2 * row, &g.owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  // The numbers are nodal_action's: 0 Apply, 1 Line Up, 2 Adjust, 3 Test. The command ids in the
  // two button tables below must stay paired with these callbacks.
  d->SetExtra1Callback([](widgets::CDialogWindow*, int) { nodal_action(0); }, 0);
  d->SetPreviousCallback([](widgets::CDialogWindow*, int) { nodal_action(1); }, 0);
  d->SetNextCallback([](widgets::CDialogWindow*, int) { nodal_action(2); }, 0);
  d->SetCalcCallback([](widgets::CDialogWindow*, int) { nodal_action(3); }, 0);
  d->SetHelpCallback([](widgets::CDialogWindow*, int) { help_nodal(g.axis); }, 0);
  d->set_command(widgets::kCmdExit, [](widgets::CDialogWindow* w, int) { w->destroy(); }, 0);
  static constexpr std::array<widgets::ButtonSpec, 3> kTop{{
      {"Apply", widgets::kCmdExtra1, "Apply the new nodal offset to the lens"},
      {"Help", widgets::kCmdHelp, "How to line up the nodal point"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  static constexpr std::array<widgets::ButtonSpec, 3> kSteps{{
      {"Line Up", widgets::kCmdPrevious, "Take the position with the object on the cross hairs"},
      {"Adjust", widgets::kCmdNext, "Take the position after the pan or roll and work out the offset"},
      {"Test", widgets::kCmdCalc, "Try the new offset"},
  }};
  widgets::create_button_row(std::span(d->buttons).first(3), kTop, *d, width, (width - 40) / 4, 6);
  d->form.begin(*d, 12 + 2 * row, width, row + 2);
  (void)d->form.number({"Nodal Offset", &nodal_candidate(g.axis), true, 0, 99, 3, "The nodal offset found"});
  d->form.new_row();
  (void)d->form.take_rows(1);  // a row's space between the field and the steps
  const ui::Rect steps = d->form.take_rows(1);
  widgets::create_button_row(std::span(d->buttons).last(3), kSteps, *d, width, (width - 40) / 4, steps.top);
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace

// Uses no state of the page. The movement is filled in even when the answer is a refusal, and
// adjust prints it for Z before it looks at the refusal; the error then stays 0.
NodalError nodal_error(int axis, const NodalSet& start, const NodalSet& end, int cart_mode) {
  NodalError e;
  const double dy = static_cast<double>(end[kY]) - start[kY];
  if (axis == kAxisZ) {
    const double dz = static_cast<double>(end[kZ]) - start[kZ];
    const double droll = static_cast<double>(end[kRoll]) - start[kRoll];
    e.movement = static_cast<float>(std::sqrt(dz * dz + dy * dy));
    if (cart_mode != kLockedView) {
      e.refusal = "Must be in LOCKEDVIEW cart control";
      return e;
    }
    // The roll gives only a sign here; the size is the movement. With dz 0.03, dy 0.04 and a roll
    // of +90 the movement is 0.05 and the error -0.05; a roll of -90 gives +0.05. A product of 0
    // takes the positive branch.
    e.error = droll * dy > 0 ? -e.movement : e.movement;
    return e;
  }
  const double dx = static_cast<double>(end[kX]) - start[kX];
  // The poll gives angles in degrees; the tangent takes radians.
  const double dpan = (static_cast<double>(end[kPan]) - start[kPan]) * kRadPerDeg;
  e.movement = static_cast<float>(std::sqrt(dx * dx + dy * dy));
  if (cart_mode != kLockedView) {
    e.refusal = "Must be in LOCKEDVIEW cart control";
    return e;
  }
  // Tested before the division below. Only a tangent of exactly 0 is refused, so a very small pan
  // still passes and gives a large, uncertain error.
  const double t = std::tan(dpan);
  if (t == 0.0) {
    e.refusal = "You did not pan the image";
    return e;
  }
  const double error = e.movement / t;
  // The sign comes from dy and from the tangent together. With dx 0.03, dy 0.04 and a pan of +10
  // degrees, the movement 0.05 over 0.176 is 0.284, so the error is -0.284; a pan of -10 degrees
  // gives +0.284.
  e.error = static_cast<float>(dy > 0 ? -error : error);
  return e;
}

// A reference, because the page's number field is bound to its address and adjust writes through
// it.
float& nodal_candidate(int axis) { return axis == kAxisZ ? g.candidate_z : g.candidate_x; }
int nodal_lineup_axis() { return g.axis; }
widgets::CDialogWindow* nodal_lineup_window() { return g.owner; }

// Both candidates are reloaded from the lens, so a result not yet applied is dropped, even when
// the page is already open.
void find_nodal(int axis) {
  const Lensdata& l = working_lens().lens;
  g.candidate_x = l.x_nodal_offset;
  g.candidate_z = l.z_nodal_offset;
  show_nodal_lineup(axis);
}

void show_nodal_lineup(int axis) {
  if (axis == kAxisY) {
    shell::error_box(" Nodal Adjustment not implemented\n for Y Nodal (Yet)");
    return;
  }
  if (g.owner != nullptr) {
    // One page at a time: it keeps the axis it was opened for.
    refresh();
    g.owner->show();
    g.owner->raise();
    return;
  }
  // Any value other than Y and Z opens the X page.
  g.axis = axis == kAxisZ ? kAxisZ : kAxisX;
  build();
}

void nodal_action(int action) {
  switch (action) {
    case 0: apply(); break;
    case 1: line_up(); break;
    case 2: adjust(); break;
    case 3: test(); break;
    default: break;
  }
}

// Anything but X gets the Z text; the page itself passes only X or Z.
void help_nodal(int axis) {
  if (axis != kAxisX) {
    shell::inform_box(
        "SETTING THE Z NODAL OFFSET.\nLine up an object on the cross hairs and press the Lineup button.\nThen either "
        "in roll relative or in keep head level do the following:\nSwitch cart control into Locked View and roll "
        "through about 90 degress\nadjust the camera using only the Lift and Rotate buttons until the object\nis "
        "centred again then press the Adjust button.\nTest the resultant Z Nodal offset and use the Apply button if "
        "satisfactory.\nCamera should be level and do not pan or tilt during the adjustment");
  } else {
    shell::inform_box(
        "SETTING THE X NODAL OFFSET.\nLine up 2 objects on the cross hairs and then press the Lineup button.\nSwitch "
        "cart control into Locked View and pan the object across to one\nside of the screen, then adjust the camera "
        "using the Rotate button until\nthe objects are once again lined up, then press the Adjust button.\nTest the "
        "resultant X Nodal offset and use the Apply button if satisfactory.\nCamera should be level and do not tilt "
        "during the adjustment");
  }
}

// g.owner is not reset here: its address went to OpenCentered, and the null checks in this file
// depend on it following the window's life.
void close_nodal_lineup() {
  if (g.owner != nullptr) g.owner->destroy();
  g.start = {};
  g.end = {};
}

}  // namespace tavix::setup
