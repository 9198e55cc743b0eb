/*
 * Drives the axis heading buttons of the numeric screen: it paints their names and colours, and
 * carries out the clicks that engage, disengage, activate or deactivate an axis. Requests to the
 * motion controller go through the HeadingController returned by heading_controller(), so a
 * substitute can stand in for the link. The engaged state is changed after the controller accepts
 * an enable or disable, and colours are then derived from it. Enabling is the long path: mimic
 * state, positions, limit override, cart control and a possible go-to are handled in that order,
 * with questions to the operator on the way. install_axis_state_links connects all this to the
 * editor.
 */
#include "operator/editing/axis_headings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/engine_error.h"
#include "common/log.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/line_display.h"
#include "operator/editing/move_access.h"
#include "operator/editing/numeric_screen.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_state.h"
#include "operator/moveengine/axis_params.h"
#include "operator/moveengine/job_flags.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll.h"
#include "operator/widgets/numeric_view.h"

namespace tavix::editing {

namespace {


HeadingController g_link_controller;
// Not owned. While null, heading_controller() falls back to the link controller above.
HeadingController* g_controller = nullptr;


int soft_axes() { return static_cast<int>(numeric_screen().axes.size()); }

// Returns the name for a zero-based axis and refreshes the column's stored copy on the way. An
// axis outside the screen's columns gets its one-based number instead, so axis 6 on a four-axis
// screen reads "7".
std::string axis_name(int axis) {
  auto& axes = numeric_screen().axes;
  if (axis < 0 || axis >= static_cast<int>(axes.size())) return std::to_string(axis + 1);
  // The names table is what the axis set-up's Apply and a job read change:
  // the column follows it, so a heading never shows a name the page does not.
  std::string& shown = axes[static_cast<std::size_t>(axis)].name;
  const auto& names = shell::axis_tables().names;
  if (static_cast<std::size_t>(axis) < names.size()) {
    std::string name = names[static_cast<std::size_t>(axis)];
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
    // A table entry that is blank after trimming keeps the name already shown, so a heading does
    // not lose its text.
    if (!name.empty()) shown = name;
  }
  return shown;
}

bool cartesian_display() { return widgets::numeric_view().display_type == 3; }

// Picks one of four faces from two independent facts. Engaged without mimic is the plain face, 0;
// the other three combinations each have their own colour.
ui::Colour heading_face(bool engaged, bool mimic) {
  if (engaged) return mimic ? kHeadingMimic : 0;
  return mimic ? kHeadingDisengagedMimic : kHeadingDisengaged;
}

void colour_heading(widgets::CPushButton* heading, int axis) {
  if (heading != nullptr) heading->SetFace(heading_face(axis_engaged(axis), link::get_axis_mimic_state(axis) != 0));
}

// Turns an enable status into a message. The three interlock codes tell the operator which mode
// blocks the axis; any other status is shown as a failed enable and its code goes to the log.
void show_enable_refusal(int status) {
  switch (status) {
    case E_KEEPHEAD: shell::error_box(" Can't Enable a Keep Head Level Axis \n   while Keep Head Level is on "); break;
    case E_KEEPHORIZON:
      shell::error_box(" Can't Enable a Keep Horizon Level Axis \n   while Keep Horizon Level is on ");
      break;
    case E_CARTESIAN: shell::error_box(" Can't Enable a Cart Control Axis \n   while Cart Control is on "); break;
    default:
      shell::error_box(" Enable tripped axis failed ");
      log_error("Enable failed on tripped axis, code %d \n", status);
      break;
  }
}

// The operator agrees before an axis's hard limits are overridden: the
// question names the axis and how far it stands from its nearer soft limit.
bool confirm_limit_override(int axis) {
  float position = 0;
  const bool known = heading_controller().axis_position(axis, &position) == 0;
  const auto& records = shell::axis_tables().records;
  std::string text = " The " + axis_name(axis) + " axis is on a limit.\n";
  if (known && static_cast<std::size_t>(axis) < records.size()) {
    const Axisdata& r = records[static_cast<std::size_t>(axis)];
    // Absolute distances, so an axis standing past a limit still shows a positive figure. With
    // limits -90 and 90 and a position of 89.5, to_max is 0.5 and to_min is 179.5, and the text
    // reads "0.500 from its upper limit". A tie is reported as upper.
    const float to_max = std::fabs(r.max_limit - position);
    const float to_min = std::fabs(position - r.min_limit);
    char line[160];
    std::snprintf(line, sizeof line, " It stands at %.3f, %.3f from its %s limit.\n", static_cast<double>(position),
                  static_cast<double>(std::min(to_max, to_min)), to_max <= to_min ? "upper" : "lower");
    text += line;
  } else {
    // An unreadable position, or an axis without a record, does not cancel the question; the
    // operator decides knowing that the distance is missing.
    text += " Its position could not be read.\n";
  }
  text += " Override its limits for 3 seconds to engage it ? ";
  return shell::ask_yes_no("Tavix", text);
}

// The go-to that completes an enable moves only when the operator agrees
// after seeing every axis it moves and how far.
bool confirm_goto(int axis) {
  const int axes = soft_axes();
  std::vector<float> targets;
  std::vector<float> positions(static_cast<std::size_t>(axes), 0.0f);
  std::vector<std::string> names;
  HeadingController& c = heading_controller();
  // The read flag carries through the loop below: a failed table read, a table shorter than the
  // axis count or one failed position stops it. The question is then not asked, because a partial
  // list would hide axes that are about to move.
  bool read = c.goto_targets(targets, axes) == 0 && static_cast<int>(targets.size()) >= axes;
  for (int a = 0; read && a < axes; ++a) {
    read = c.axis_position(a, &positions[static_cast<std::size_t>(a)]) == 0;
    names.push_back(axis_name(a));
  }
  if (!read) {
    shell::warning_box(" The go-to distances could not be read: \n the go-to to complete the enable was not started ");
    return false;
  }
  const std::string text = goto_question(axis_name(axis), names, positions, targets);
  if (text.empty()) return true;  // nothing moves
  return shell::ask_yes_no("Tavix", text);
}

// Puts back the mimic state an axis had before an enable attempt. States 1 and 2 are put back as
// they were only while the mimic display is on or shown; otherwise 3 is sent, so an old state of 2
// with both flags off becomes 3.
void restore_mimic(int axis, std::int16_t old) {
  std::int16_t state = old;
  const ControlModeState& cm = control_mode_state();
  if ((old == 1 || old == 2) && !(cm.mimic_display_on || cm.mimic_display_shown)) state = 3;
  const int status = heading_controller().set_mimic_state(axis, state);
  // Status 59 is not handled as a failure: the run monitor is started and the job status becomes
  // 4. Any other nonzero status is logged and remembered in mimic_unrestored, which
  // toggle_axis_engaged turns into a warning once it has finished.
  if (status == 59) {
    runcontrol::start_run_monitor();
    link::set_job_status(4);
  } else if (status != 0) {
    log_error("Error setting mimic state to %d fail code %d returned state %d\n", state, status,
              link::get_axis_mimic_state(axis));
    axis_heading_state().mimic_unrestored = true;
  }
}

}  // namespace

// ---- The link's requests

int HeadingController::enable_axis(int axis) { return link::ctl_enable_axis(axis); }
int HeadingController::disable_axis(int axis) { return link::ctl_disable_axis(axis); }
int HeadingController::axis_state(int axis, std::int16_t* word) { return link::ctl_get_axis_state(0, axis, word); }
int HeadingController::read_positions(int axis) { return link::ctl_read_positions(static_cast<link::i16>(axis)); }
int HeadingController::override_limits(int axis) { return link::ctl_override_limits(axis); }
int HeadingController::goto_positions(int mode) { return link::ctl_goto_positions(mode); }
int HeadingController::set_mimic_state(int axis, std::int16_t state) {
  return link::ctl_set_axis_mimic_state(axis, state);
}
// Writes the type only when the record was read, so a caller's starting value survives a failure.
int HeadingController::controller_axis_type(int axis, int* type) {
  Axisdata rec{};
  const int status = link::ctl_get_axis_data(axis, &rec);
  if (status == 0) *type = rec.type;
  return status;
}
int HeadingController::axis_position(int axis, float* position) {
  return link::ctl_get_axis_position(0, axis, position);
}
// Leaves targets untouched when the table read fails. A negative axis count is treated as zero.
int HeadingController::goto_targets(std::vector<float>& targets, int axes) {
  // The controller's go-to table: one float per axis, display units.
  std::vector<link::i32> words(static_cast<std::size_t>(std::max(axes, 0)), 0);
  if (const int s = link::ctl_get_axis_table(0, words.data(), words.size()); s != 0) return s;
  targets.assign(words.size(), 0.0f);
  // The words hold float bit patterns, so they are reinterpreted and not converted: 0x3F800000
  // becomes 1.0, where a plain cast would give 1065353216.0.
  for (std::size_t a = 0; a < words.size(); ++a) targets[a] = std::bit_cast<float>(words[a]);
  return 0;
}
void HeadingController::home_axis(int axis) { (void)link::ctl_home_axis(axis); }

HeadingController& heading_controller() { return g_controller != nullptr ? *g_controller : g_link_controller; }
// Passing null returns to the link controller. The pointer is kept without ownership, so the
// object must outlive its use here.
void set_heading_controller(HeadingController* c) { g_controller = c; }

AxisHeadingState& axis_heading_state() {
  static AxisHeadingState s;
  return s;
}

// A camera axis set in the heading state wins; a negative value there means unset and defers to
// the run control's own choice. The result can still be negative, which callers check for.
int heading_camera_axis() {
  const int set = axis_heading_state().camera_axis;
  return set >= 0 ? set : runcontrol::camera_axis();
}
void reset_axis_heading_state() { axis_heading_state() = AxisHeadingState{}; }

bool axis_engaged(int axis) { return link::axis_engaged(axis); }

// Records the state on this side only and sends nothing to the controller, so call it after a
// request has succeeded. An index outside the run state table is ignored.
void set_axis_engaged(int axis, bool on) {
  if (axis >= 0 && axis < link::kRunStateAxes) link::run_state_vars().axis_engaged[static_cast<std::size_t>(axis)] = on;
}

// Builds the go-to question from the signed distance, target minus position, of each axis that
// moves. An axis at 7.5 with a target of 10 adds " by 2.500". The shortest of the three lists sets
// how many axes are looked at, and an empty result means there is nothing to ask.
std::string goto_question(const std::string& axis_name, const std::vector<std::string>& names,
                          const std::vector<float>& positions, const std::vector<float>& targets) {
  std::string moves;
  for (std::size_t a = 0; a < names.size() && a < positions.size() && a < targets.size(); ++a) {
    const float d = targets[a] - positions[a];
    // Below 0.0005 the distance would print as 0.000 with three decimals, so such an axis is left
    // out.
    if (!std::isfinite(d) || std::fabs(d) < 0.0005f) continue;
    char line[64];
    std::snprintf(line, sizeof line, " by %.3f", static_cast<double>(d));
    moves += "\n   " + names[a] + line;
  }
  if (moves.empty()) return {};
  return " Engaging " + axis_name + " needs a go-to that moves" + moves + "\n Go to the positions now ? ";
}

// Repaints each heading for the axis scrolled under it; does nothing until the screen is built. In
// the cartesian display the first columns stand for cart axes and take their names and mimic
// colours from the job and link state. Columns past the cart axes fall through to the ordinary
// axis handling.
void show_axis_headings() {
  NumericScreen& s = numeric_screen();
  if (!s.built()) return;
  const widgets::NumericView& v = widgets::numeric_view();
  const int soft = soft_axes();
  const int carts = s.rig.cart_axes;
  for (std::size_t i = 0; i < s.axis_headings.size(); ++i) {
    widgets::CPushButton& h = *s.axis_headings[i];
    const int index = static_cast<int>(i) + v.first_axis;
    if (cartesian_display() && index < carts) {
      // The test above bounds the index only from above, so the clamp also keeps a negative scroll
      // position from reaching the arrays. A cart without an entry in the job gets an empty label.
      const int c = std::clamp(index, 0, 16);
      const auto& cart = jobs::job_state().carts;
      std::string name = static_cast<std::size_t>(c) < cart.size()
                             ? std::string(cart[static_cast<std::size_t>(c)].name.data(),
                                           strnlen(cart[static_cast<std::size_t>(c)].name.data(),
                                                   cart[static_cast<std::size_t>(c)].name.size()))
                             : std::string();
      (void)h.SetInactive(0);
      h.SetLabel(name);
      h.SetFace(link::link_state().cart_mimic[static_cast<std::size_t>(c)] != 0 ? kHeadingMimic : 0);
      continue;
    }
    // Only axes that exist get a heading: the index is checked against the axis count.
    if (index < 0 || index >= soft) {
      // A column with no axis behind it is cleared completely, since the same button may have
      // shown a real axis before scrolling.
      h.SetLabel(std::string());
      h.SetFace(0);
      (void)h.SetInactive(0);
      continue;
    }
    int deactivated = h.inactive() ? 1 : 0;
    // When the query fails, the heading keeps the inactive look it already has.
    if (runcontrol::tio_get_axis_active_v(index, &deactivated) == 0) (void)h.SetInactive(deactivated);
    h.SetLabel(axis_name(index));
    colour_heading(&h, index);
  }
  const int camera = heading_camera_axis();
  if (camera >= 0 && s.frame_heading.created()) s.frame_heading.SetFace(axis_engaged(camera) ? 0 : kHeadingDisengaged);
}

// Greys the camera's frame heading and, if the axis is scrolled into view, its column heading. It
// changes colours only; the recorded engaged state stays as it is. In the cartesian display the
// columns are left alone because they may stand for cart axes.
void grey_camera_heading(int axis) {
  NumericScreen& s = numeric_screen();
  if (!s.built()) return;
  if (s.frame_heading.created()) s.frame_heading.SetFace(kHeadingDisengaged);
  const int column = axis - widgets::numeric_view().first_axis;
  if (cartesian_display() || axis < 0 || axis >= soft_axes() || column < 0) return;
  if (static_cast<std::size_t>(column) < s.axis_headings.size()) s.axis_headings[static_cast<std::size_t>(column)]->SetFace(kHeadingDisengaged);
}

// Handles a click that engages or disengages the axis in a column. The axis is the column plus the
// first one shown, so column 2 with first_axis 4 means axis 6. Nothing happens in the cartesian
// display or while the job status is nonzero.
void toggle_axis_engaged(widgets::CPushButton* heading, int column) {
  const int axis = column + widgets::numeric_view().first_axis;
  if (column < 0 || axis < 0 || axis >= soft_axes()) return;
  if (cartesian_display() || link::job_status() != 0) return;
  HeadingController& c = heading_controller();
  AxisHeadingState& st = axis_heading_state();
  if (axis_engaged(axis)) {
    const int status = c.disable_axis(axis);
    if (status == 0) {
      set_axis_engaged(axis, false);
      colour_heading(heading, axis);
    } else {
      log_error("Disable axis %d failed code %d\n", axis, status);
    }
    return;
  }
  // The old mimic state is kept because the axis is switched to 3 before the enable; the exits
  // below use it to put the state back.
  const std::int16_t old_mimic = link::get_axis_mimic_state(axis);
  if (old_mimic != 0) (void)c.set_mimic_state(axis, 3);
  std::int16_t word = 0;
  (void)c.axis_state(axis, &word);
  bool goto_needed = false;
  // A nonzero state word calls for a position read first. kGotoNeeded is not an error here: it
  // defers a go-to until the enable has succeeded. Other failures are shown, but the enable is
  // still tried.
  if (word != 0) {
    const int status = c.read_positions(axis);
    if (status == kGotoNeeded) {
      goto_needed = true;
    } else if (status != 0) {
      shell::error_box(" Readpos on axis failed code %d ", status);
    }
  }
  if ((word & kAxisOnLimitBits) != 0) {
    // Declining ends the attempt before any enable is sent, so the mimic state changed above has
    // to be put back here.
    if (!confirm_limit_override(axis)) {
      if (old_mimic != 0) (void)c.set_mimic_state(axis, old_mimic);
      return;
    }
    (void)c.override_limits(axis);
    st.override_axis = axis;
    // The question shown to the operator promises 3 seconds, so that text and kLimitOverrideMs
    // must be changed together.
    if (shell::CMainWindow* m = shell::main_window()) m->set_timer(shell::TIMER_UNOVERRIDE, kLimitOverrideMs);
  }
  bool carts_switched = false;
  int type = -1;
  // The controller is asked for the type only while cart control is on. For types 3 to 5 cart
  // control is switched off around the enable, and carts_switched remembers to undo that.
  if (control_mode_state().value[kFlagCarts] != 0 && c.controller_axis_type(axis, &type) == 0 && type >= 3 &&
      type <= 5) {
    (void)engine::setflag(0, kFlagCarts);
    carts_switched = true;
  }
  const int status = c.enable_axis(axis);
  if (status != 0) {
    show_enable_refusal(status);
    if (old_mimic != 0) restore_mimic(axis, old_mimic);
  } else {
    set_axis_engaged(axis, true);
    colour_heading(heading, axis);
    if (goto_needed) {
      // Reached only after a successful enable. If the operator declines, the axis stays engaged
      // and no go-to is started.
      if (confirm_goto(axis)) {
        runcontrol::show_run_views();
        // The statuses and the monitor are set up before the go-to request is sent. Job status 1
        // also tells the code below to leave cart control off.
        link::set_job_status(1);
        link::set_job_run_status(4);
        runcontrol::start_run_monitor();
        if (const int g = c.goto_positions(0); g != 0) log_error("Goto positions failed %d\n", g);
      }
    } else if (old_mimic != 0) {
      restore_mimic(axis, old_mimic);
    }
  }
  // Runs after a refused enable as well as a successful one, so cart control does not stay off by
  // accident. The value put back is the last one shown, not simply 1.
  if (carts_switched && link::job_status() != 1) {
    log_level(1, "Setting cart control back on\n");
    (void)engine::setflag(static_cast<std::int16_t>(control_mode_state().last_shown[kFlagCarts]), kFlagCarts);
  }
  if (heading != nullptr) heading->invalidate();
  if (st.mimic_unrestored) {
    // Cleared before the box is shown, so one failed restore gives one warning.
    st.mimic_unrestored = false;
    shell::warning_box(" Axis mimic state must be reset ");
  }
}

// Flips an axis between active and inactive, then redraws its visible cells. The flag counts the
// opposite way to the function's name: 0 is active and 1 is inactive, so a click on an active axis
// writes 1.
void toggle_axis_active(widgets::CPushButton* heading, int column) {
  widgets::NumericView& v = widgets::numeric_view();
  const int axis = column + v.first_axis;
  if (column < 0 || axis < 0 || axis >= soft_axes()) return;
  // The clicked axis becomes the current one even in the cartesian display, where nothing else is
  // done.
  v.current_axis = axis;
  if (cartesian_display()) return;
  int flag = 0;
  if (const int status = runcontrol::tio_get_axis_active_v(axis, &flag); status != 0) {
    log_error("Getaxactive returned %d it's %s\n", status, engine_error_text(status).c_str());
    return;
  }
  if (flag == 0) {
    if (const int status = tio_set_axis_active_v(axis, 1); status != 0) {
      log_error("setactive INACTIVE axis %d failed code %d\n", axis, status);
      return;
    }
    if (heading != nullptr) (void)heading->SetInactive(1);
  } else if (flag == 1) {
    if (const int status = tio_set_axis_active_v(axis, 0); status != 0) {
      log_error("setactive ACTIVE axis %d failed code %d\n", axis, status);
    } else if (heading != nullptr) {
      (void)heading->SetInactive(0);
    }
  } else {
    log_error("Axis %d was neither active nor inactive %d\n", axis, flag);
  }
  (void)tio_first_waypoint_v();
  const int last = std::min(v.first_line + v.shown_lines, v.line_count);
  for (int line = v.first_line; line < last; ++line) {
    if (tio_get_point_v(line) != 0) break;
    v.current_line = line;
    show_axis_cell(line - v.first_line, axis, 0);
  }
}

// Engages or disengages the camera axis from its own button, and sends it home after a successful
// enable. A failed disable leaves both the recorded state and the button colour as they were. A
// negative camera axis means there is none, and the click is ignored.
void toggle_camera_engaged(widgets::CPushButton* button) {
  const int camera = heading_camera_axis();
  if (camera < 0) return;
  HeadingController& c = heading_controller();
  if (axis_engaged(camera)) {
    if (c.disable_axis(camera) == 0) {
      set_axis_engaged(camera, false);
      if (button != nullptr) button->SetFace(kHeadingDisengaged);
    }
    return;
  }
  (void)c.read_positions(camera);
  const int status = c.enable_axis(camera);
  if (status != 0) {
    show_enable_refusal(status);
    return;
  }
  set_axis_engaged(camera, true);
  if (button != nullptr) button->SetFace(0);
  c.home_axis(camera);
}

}  // namespace tavix::editing

namespace tavix::editing {

// Connects the editor's hooks to the functions above; until it runs, the editor's links do not
// reach them.
void install_axis_state_links() {
  EditorLinks& l = editor_state().links;
  // The button is looked up at each click, not stored at installation, so a rebuilt set of
  // headings is picked up. A column without a button gives null, which the toggle functions
  // accept.
  auto heading = [](int column) -> widgets::CPushButton* {
    auto& h = numeric_screen().axis_headings;
    return column >= 0 && static_cast<std::size_t>(column) < h.size() ? h[static_cast<std::size_t>(column)].get()
                                                                      : nullptr;
  };
  l.show_axis_headings = [] { show_axis_headings(); };
  l.toggle_axis_engaged = [heading](int column) { toggle_axis_engaged(heading(column), column); };
  l.toggle_axis_active = [heading](int column) { toggle_axis_active(heading(column), column); };
  l.toggle_camera_engaged = [] { toggle_camera_engaged(&numeric_screen().frame_heading); };
  l.refresh_control_modes = [] { refresh_control_modes(); };
}

}  // namespace tavix::editing
