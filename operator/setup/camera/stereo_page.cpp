/*
 * Runs the stereo setup page: settings are copied from the job record, edited through controls
 * bound to those copies, and written by Apply to both the job and the move data, which is then
 * sent on. All page state sits in one static State, and show_stereo_setup must load its copies
 * before build makes controls over them. The serial link belongs to the take devices:
 * connect_drusket opens a port, probes it and hands it over only after an answer. The handle word
 * that Apply records decides whether the link outlives the page.
 */
#include "operator/setup/camera/stereo_page.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "common/log.h"
#include "common/movedata.h"
#include "common/seam.h"
#include "operator/jobs/job_record.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/take_devices.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/setup/common/setup_form.h"
#include "operator/setup/camera/trigger_port.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"
#include "platform/devices/serial_line.h"

namespace tavix::setup {

namespace {

constexpr int kStereoBaud = 38400;
// The job's and the move data's handle word: a port was recorded, or none.
// It only says so; the port itself is the take devices'.
constexpr int kHandleRecorded = 1;
constexpr int kHandleNone = -1;

// The page's extra buttons.
constexpr int kCmdInterocularHelp = widgets::kCmdExtra1;
// The four help ids must stay consecutive and in this order: build registers them as
// kCmdInterocularHelp + 0 to 3, and on_help uses the same number as an index into its texts.
constexpr int kCmdConvergenceHelp = widgets::kCmdExtra1 + 1;
constexpr int kCmdPortHelp = widgets::kCmdExtra1 + 2;
constexpr int kCmdSteppingHelp = widgets::kCmdExtra1 + 3;
constexpr int kCmdConnect = widgets::kCmdExtra1 + 4;
constexpr int kCmdLeft = widgets::kCmdExtra1 + 5;
constexpr int kCmdRight = widgets::kCmdExtra1 + 6;

constexpr const char* kInterocularHelp =
    "STEREO INTEROCULAR.\n The interocular can be a fixed distance and it can be animated by an axis.  The axis "
    "select\n pulldown lists the axis that drives it or 'Not Installed' if you just want it fixed \n The interocular "
    "motion can be achieved by moving the entire rig, or simply by sliding the camera \n side to side.  In this case "
    "select 'Axis moves Camera' not 'Rig moves Camera'\n In 'Rig moves Camera', the interocular offset is achieve by "
    "moving the entire rig and \n is only valid in Target Tracking. 'Drusket Moves Camera' allows a serial connection "
    "to an Zolt\n Drusket unit to control the interocular.  There is no convergence in this case. Also the serial\n "
    "which the Drusket uses has to be selected.  See the help on that section";
constexpr const char* kConvergenceHelp =
    "STEREO CONVERGENCE.\n There are 4 modes of Convergence. The simplest is 'Infinity' which means really no\n "
    "convergence, the right eye line is parallel to the left. Converge to 'Convergence'\n means converge the optical "
    "axis of the right eye to a point defined on this dialog as a\n distance in metres in front of the left eye.  "
    "This distance can be fixed or may be\n be animated through assiging it to a 'Convergence Axis' whose programmed "
    "move will drive \n this distance.  You can also converge to the Target point as defined in a Target Tracking\n "
    "move or to the Object distance as defined by a properly calibrated follow focus lens\n when lens control is in "
    "'Follows Object'";
constexpr const char* kPortHelp =
    "Drusket Serial Port.\n The Drusket talks to Tavix over a serial port which will appear in your system when the "
    "Drusket\n USB cable is plugged in and the drivers loaded.  See the Drusket User manual if this has not \n yet "
    "been installed.  It will appear in your system as Com port.  The easiest way to find\n it is to unplug,  scan "
    "the Serial Ports, plug it in and Scan again to see what has been\n  added.  That will be the Drusket.  It can "
    "also been seen by Managing your Devices and looking\n for Wyxal Serial port.  There is no need to set the speed "
    "or protocol of the port.\n Close and re-open the dialog to re-scan for added or removed serial ports\n\n Note "
    "that this is not a time critical connection and is connected to the PC, not to\n the real-time module, "
    "Transputer or Intime side of the PC - However, unplugging the unit\n once it is connected will drop the "
    "connection and you will have to re-enter this setup\n to get it reconnected";
constexpr const char* kSteppingHelp =
    "STEREO STEPPING.\n If the Stepping mode is set to 'None' then stepping will simply shoot\n whichever eye is "
    "selected. Left by default and Right if it is selected\n If the mode is set to any other value, then 'Fwd Step' "
    "will step, shooting\n alternate eyes, starting with the right if Right Eye is selected otherwise the left.\n If "
    "it is selected to 'Prompt Other Eye' you will need to hit 'Fwd Step' to shoot\n the other eye, if it is in auto "
    "mode, it will automatically take the other eye";

// The page's copies of the settings.
struct Copies {
  // Index into the "IO Animated" list: 0 rig, 1 axis, 2 the serial unit. Mode 2 swaps the
  // convergence group for the unit group.
  int io_mode = 0;
  // Zero-based axis number; negative means no axis, which makes the typed interocular editable.
  int io_axis = -1;
  // A thousand times the record's value: 0.065 in the job is shown as 65, and Apply divides it
  // back.
  float io_mm = 0;
  // 0 infinity, 1 fixed or axis-driven distance, 2 target, 3 focus distance. Only mode 1 uses the
  // page's own axis and distance controls.
  int conv_mode = 0;
  int conv_axis = -1;
  float conv_shown = 0;  // in the display unit
  int right_eye = 0;
  int stepping = 0;
};

// The forms and buttons are members, so they live exactly as long as the page. The two window
// vectors hold plain pointers to children and own nothing.
struct StereoWindow : widgets::CDialogWindow {
  ui::Label title;
  std::array<ui::Button, 3> buttons;
  SetupForm top;
  SetupForm convergence;
  SetupForm unit;
  SetupForm shooting;
  // Order is fixed: the four help buttons, then Connect, Left and Right. build fills the slots by
  // number and stereo_control finds them by the same positions.
  std::array<ui::Button, 7> extra;
  int group_bottom = 0;
  std::vector<ui::Window*> convergence_windows;
  std::vector<ui::Window*> unit_windows;
};

// Controls and pulldowns keep pointers into this object, so it must stay in place and its fields
// must not be replaced while a page is open.
struct State {
  widgets::CDialogWindow* owner = nullptr;
  StereoEnv env;
  Copies c;
  StereoPortList ports;
  // Pointers into the strings of ports.names; stale as soon as ports is assigned, so
  // fill_port_names has to follow each new list.
  std::vector<const char*> port_names;
  // An entry number in ports, not a port number; chosen_port translates it.
  int choice = 0;
  int link_mode = kStereoLinkNone;  // kept between openings
  std::vector<std::string> axis_names;
  std::vector<const char*> axis_name_ptrs;
};
State g;

// Null while no page is open, so callers that can run without a page test the result.
StereoWindow* page() { return static_cast<StereoWindow*>(g.owner); }
Movedata& md() { return engine::job_state().record; }
jobs::JobRecord& job() { return jobs::job_state().job; }

// Ports are counted from 0 but named from 1: port 2 gives "Com3".
std::string com_name(int port) {
  char text[24];
  std::snprintf(text, sizeof text, "Com%d", port + 1);
  return text;
}

bool link_open() { return link::take_devices().drusket_port.is_open(); }

// The job and the move data carry the same word; writing both here keeps them from disagreeing.
void set_handles(int handle) {
  md().set_i32(mvd::stereo_handle, handle);
  job().set_i32(jobs::jobf::kStereoHandle, handle);
}

// Leaves the handle words and g.link_mode alone. Callers that give up the link for good set the
// handles themselves, and g.link_mode means something only while link_open() is true.
void close_link() {
  link::take_devices().drusket_port.close();
  link::take_devices().drusket_mode = link::kDrusketSilent;
}

// Builds the list shared by both axis pulldowns. Entry 0 is the "no axis" name, so axis a stands
// at entry a + 1, which matches the -1 passed when the two choices are made.
void fill_axis_names() {
  g.axis_names.assign(1, shell::kNoAxisName);
  const auto& names = shell::axis_tables().names;
  // A negative axis count would otherwise be used as a loop limit; with 0 only the "no axis" entry
  // remains.
  const int axes = std::max(storage::main_settings().SoftAxes, 0);
  for (int a = 0; a < axes; ++a) {
    // The name table may be shorter than the axis count. Missing names come out empty, and line
    // ends are stripped before the test for empty, so a name of just "\n" counts as missing too.
    std::string n = a < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(a)] : std::string{};
    while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
    // Fallback names count from 1: an unnamed axis 2 is listed as "Axis 3".
    g.axis_names.push_back(n.empty() ? "Axis " + std::to_string(a + 1) : n);
  }
  // Pointers are taken only after the last push_back, because a growing vector moves its strings
  // and would leave earlier c_str() pointers dangling.
  g.axis_name_ptrs.clear();
  for (const std::string& n : g.axis_names) g.axis_name_ptrs.push_back(n.c_str());
}

// Shows the stereo unit group with interocular mode 2, the convergence group otherwise.
void show_groups() {
  StereoWindow* d = page();
  if (d == nullptr) return;
  const bool unit = g.c.io_mode == kInterocularByUnit;
  for (ui::Window* w : d->convergence_windows) w->show(!unit);
  for (ui::Window* w : d->unit_windows) w->show(unit);
}

// The dialog's children made since `before` was taken.
std::vector<ui::Window*> made_since(const StereoWindow& d, const std::vector<ui::Window*>& before) {
  std::vector<ui::Window*> made;
  for (ui::Window* w : d.children()) {
    if (std::find(before.begin(), before.end(), w) == before.end()) made.push_back(w);
  }
  return made;
}

// Locks what the current modes make meaningless. A distance can be typed only when no axis drives
// it, and the convergence controls count only in mode 1. With conv_mode 1 and conv_axis 3 the axis
// list is enabled and the number is read-only; with conv_axis -1 both can be used.
void apply_read_only() {
  StereoWindow* d = page();
  if (d == nullptr) return;
  if (auto* io = dynamic_cast<widgets::CNumericEdit*>(d->top.control("Interocular"))) io->SetReadOnly(g.c.io_axis >= 0);
  if (auto* list = d->convergence.control("Convergence Axis: ")) list->enable(g.c.conv_mode == 1);
  if (auto* cv = dynamic_cast<widgets::CNumericEdit*>(d->convergence.control("Convergence"))) {
    cv->SetReadOnly(!(g.c.conv_mode == 1 && g.c.conv_axis < 0));
  }
}

// The mode must be stored before show_groups and apply_read_only, which both read g.c. Choosing
// the unit also forces convergence to infinity, and the refresh makes the list show it; going back
// to another mode does not restore the earlier convergence choice.
int on_interocular_mode_changed(int, int mode) {
  g.c.io_mode = mode;
  if (mode == kInterocularByUnit) g.c.conv_mode = 0;
  if (StereoWindow* d = page()) d->convergence.refresh();
  show_groups();
  apply_read_only();
  return 0;
}
// Serves both axis lists: it ignores its arguments and works out the locks again from the copies.
int on_interocular_axis_changed(int, int) {
  apply_read_only();
  return 0;
}
int on_converge_to_changed(int, int) {
  apply_read_only();
  return 0;
}
// Gives the same answer for each entry; a choice is not tried until Connect or Apply.
std::int16_t accept_port(int, int) { return 0; }

void on_apply(widgets::CDialogWindow*, int) { (void)apply_stereo(); }
void on_exit(widgets::CDialogWindow*, int) { exit_stereo_setup(); }
void on_help(widgets::CDialogWindow*, int which) {
  static constexpr std::array<const char*, 4> kTexts{kInterocularHelp, kConvergenceHelp, kPortHelp, kSteppingHelp};
  // The text goes through "%s" so that it is never read as a format string.
  shell::inform_box("%s", kTexts[static_cast<std::size_t>(which)]);
}
void on_connect(widgets::CDialogWindow*, int) { connect_drusket(); }
void on_eye(widgets::CDialogWindow*, int side) { move_drusket_eye(side); }

// A closed page (close box or Exit) lets go of a link that was never recorded.
void on_destroyed(int) {
  const int handle = md().i32(mvd::stereo_handle);
  if (link_open() && handle != kHandleRecorded) {
    close_link();
    set_handles(kHandleNone);
  }
}

// Rebuilds the pointer table from g.ports and hands it to the pulldown again, since both the
// table's address and its length may have changed. Without a page only the table is rebuilt.
void fill_port_names() {
  g.port_names.clear();
  for (const std::string& n : g.ports.names) g.port_names.push_back(n.c_str());
  StereoWindow* d = page();
  if (d == nullptr) return;
  if (widgets::ToggleDesc* t = d->unit.toggle("Drusket Port:  ")) {
    t->names = g.port_names.data();
    t->count = static_cast<std::int32_t>(g.port_names.size());
    if (auto* list = dynamic_cast<widgets::CMultiSelect*>(d->unit.control("Drusket Port:  "))) list->Reload();
  }
}

void build() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // The fallbacks of 14 and 640 keep the layout usable when no metrics are set. With row 14 a step
  // is 20 and the height 17 * 20 + 42 = 382; a screen of 1920 gives a width of 960, while 640 is
  // raised to 760.
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  const int width = std::max(screen / 2, 760);
  const int step = row + 6;
  const int height = 17 * step + 3 * row;
  auto made = std::make_unique<StereoWindow>();
  StereoWindow* d = made.get();
  // g.owner is passed here to receive the page; the helpers called at the end of build reach the
  // window through it.
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Stereo Setup", width, height, &g.owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  d->help_topic = "CHAPTER 14 - STEREOSCOPIC SETUP";
  d->SetApplyCallback(on_apply, 0);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  // Set on the window rather than on the Exit button, so the close box lets go of an unrecorded
  // link as well.
  d->SetDestroyCallback(on_destroyed, 0);
  for (int i = 0; i < 4; ++i) d->set_command(kCmdInterocularHelp + i, on_help, i);
  d->set_command(kCmdConnect, on_connect, 0);
  d->set_command(kCmdLeft, on_eye, 0);
  d->set_command(kCmdRight, on_eye, 1);

  const int u = row * 2;
  widgets::create_label(d->title, *d, ui::Rect{10, 6, width - 10, 6 + u}, "Stereo Effects Setup", ui::kAlignCentre);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Apply", widgets::kCmdApply, "Accept stereoscopic effects"},
      {"Help", widgets::kCmdManual, "Help on this page"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  const int bw = (width - 40) / 5;
  widgets::create_button_row(d->buttons, kButtons, *d, width, bw, 12 + u);
  const int column = (width - 30) / 2;
  auto help_button = [&](ui::Button& b, int top, int command) {
    widgets::create_button(b, *d, ui::Rect{20 + column, top, 20 + column + bw, top + row + 2}, "Help", command, "");
  };

  fill_axis_names();
  SetupForm& t = d->top;
  t.begin(*d, 20 + 2 * u, width, row + 2);
  (void)t.heading("Interocular / Interaxial Setup");
  t.choice("IO Animated : ", &g.c.io_mode, {"Rig moves Camera", "Axis moves Camera", "Drusket Moves Camera"},
           "Axis that drives the inter-ocular distance")
      .SetOnChange(on_interocular_mode_changed);
  // Placed one step above the form's present bottom, so it must be made straight after the row it
  // belongs to and before new_row.
  help_button(d->extra[0], t.bottom() - step, kCmdInterocularHelp);
  t.new_row();
  t.choice("Interocular Axis: ", &g.c.io_axis, {}, "Axis that drives the inter-ocular distance", -1)
      .SetOnChange(on_interocular_axis_changed);
  // The choice is made with no names because they are known only at run time; the table is
  // attached afterwards and Reload makes the list take it up. The table belongs to g, not to the
  // form.
  if (widgets::ToggleDesc* a = t.toggle("Interocular Axis: ")) {
    a->names = g.axis_name_ptrs.data();
    a->count = static_cast<std::int32_t>(g.axis_name_ptrs.size());
    if (auto* list = dynamic_cast<widgets::CMultiSelect*>(t.control("Interocular Axis: "))) list->Reload();
  }
  (void)t.number({"Interocular", &g.c.io_mm, false, 0, 0, 2, "Interocular distance in metres"});
  const int groups = t.bottom() + 4;

  // The convergence group and the stereo unit group share one place.
  const std::vector<ui::Window*> before_convergence = d->children();
  SetupForm& c = d->convergence;
  c.begin(*d, groups, width, row + 2);
  (void)c.heading("Convergence Setup");
  c.choice("Converge to:  ", &g.c.conv_mode, {"Infinity", "Convergence", "Target", "Focus Distance"},
           "Define where the convergence point is")
      .SetOnChange(on_converge_to_changed);
  help_button(d->extra[1], c.bottom() - step, kCmdConvergenceHelp);
  c.new_row();
  c.choice("Convergence Axis: ", &g.c.conv_axis, {}, "Axis that drives the convergence distance", -1)
      .SetOnChange(on_interocular_axis_changed);
  if (widgets::ToggleDesc* a = c.toggle("Convergence Axis: ")) {
    a->names = g.axis_name_ptrs.data();
    a->count = static_cast<std::int32_t>(g.axis_name_ptrs.size());
    if (auto* list = dynamic_cast<widgets::CMultiSelect*>(c.control("Convergence Axis: "))) list->Reload();
  }
  (void)c.number({"Convergence", &g.c.conv_shown, false, 0, 0, 2, "Convergence distance in metres"});

  // Must come before the unit form is built, or the unit's controls would be shown and hidden with
  // the convergence group.
  d->convergence_windows = made_since(*d, before_convergence);
  const std::vector<ui::Window*> before_unit = d->children();
  SetupForm& s = d->unit;
  s.begin(*d, groups, width, row + 2);
  (void)s.heading("Drusket Setup");
  // "Not Connected" only holds the place until refresh_drusket_port_list puts in the scanned ports
  // further down.
  s.choice("Drusket Port:  ", &g.choice, {"Not Connected"}, "Serial Port that the Drusket connects to")
      .SetOnSelect(accept_port);
  help_button(d->extra[2], s.bottom() - step, kCmdPortHelp);
  s.new_row();
  const ui::Rect buttons = s.take_rows(1);
  const int third = (buttons.right - buttons.left - 20) / 3;
  widgets::create_button(d->extra[4], *d, ui::Rect{buttons.left, buttons.top, buttons.left + third, buttons.bottom},
                         "Connect", kCmdConnect, "Connect to Drusket");
  widgets::create_button(d->extra[5], *d,
                         ui::Rect{buttons.left + third + 10, buttons.top, buttons.left + 2 * third + 10, buttons.bottom},
                         "Left <-", kCmdLeft, "");
  widgets::create_button(d->extra[6], *d,
                         ui::Rect{buttons.left + 2 * third + 20, buttons.top, buttons.right, buttons.bottom},
                         "Right ->", kCmdRight, "");
  d->unit_windows = made_since(*d, before_unit);
  // The shooting form starts below the taller of the two overlapping groups, so it fits under
  // either and need not move when they swap.
  d->group_bottom = std::max(c.bottom(), s.bottom());

  SetupForm& h = d->shooting;
  h.begin(*d, d->group_bottom + 4, width, row + 2);
  (void)h.heading("Shooting Setup");
  (void)h.check("Shoot Right Eye?", &g.c.right_eye, "Shoot the right eye pass?");
  h.new_row();
  (void)h.choice("Stepping Mode:  ", &g.c.stepping, {"None", "Prompt Other Eye", "Auto Take Other Eye"},
                 "Stepping mode for stereo shooting");
  help_button(d->extra[3], h.bottom() - step, kCmdSteppingHelp);

  // The scan needs the unit form's pulldown, and show_groups needs both window lists, so these
  // calls wait until all forms are built. They run before show(), so the page first appears with
  // one group visible.
  refresh_drusket_port_list();
  show_groups();
  apply_read_only();
  d->show();
  d->raise();
  d->FinishBuild();
}

// Sends one probe byte and waits for any answer; true when one came.
bool probe(devices::SerialPort& port, std::uint8_t byte, bool ascii) {
  std::array<std::uint8_t, 16> stale{};
  // Empties the input without waiting, so that a byte left from earlier traffic is not taken for
  // the answer.
  while (port.read(stale.data(), stale.size(), 0).count > 0) {
  }
  const auto sent_at = std::chrono::steady_clock::now();
  const devices::SerialResult w = port.write(&byte, 1);
  log_info(" Write %d to file returned %d  %d bytes\n", byte, w.ok() ? 1 : 0, static_cast<int>(w.count));
  if (!w.ok()) return false;
  // At least 1 ms, whatever the environment holds. The same figure limits the read and spaces the
  // probes: with 200, an answer after 30 ms is still followed by about 170 ms of sleep.
  const int wait = std::max(g.env.probe_ms, 1);
  std::uint8_t answer = 0;
  const devices::SerialResult r = port.read(&answer, 1, wait);
  log_info(ascii ? " Ascii Read from file returned bytes %d  val %d  %d bytes\n"
                 : " Read from file returned bytes %d  val %d  %d bytes\n",
           answer, r.ok() ? 1 : 0, static_cast<int>(r.count));
  // The next byte goes out no sooner than the wait after this one.
  std::this_thread::sleep_until(sent_at + std::chrono::milliseconds(wait));
  // Any single byte counts as an answer; its value is only logged.
  return r.ok() && r.count == 1;
}

// Returns the port number behind the chosen entry, or -1 for "Not Connected" and for an entry
// outside the list, so callers need only test the sign.
int chosen_port() {
  if (g.choice <= 0 || static_cast<std::size_t>(g.choice) >= g.ports.ports.size()) return -1;
  return g.ports.ports[static_cast<std::size_t>(g.choice)];
}

}  // namespace

StereoEnv& stereo_env() { return g.env; }

// Builds names and ports in step, one port per name, with -1 behind entry 0. A remembered port the
// scan did not find is still listed, so the job's choice is not lost. With found {2, 5},
// remembered 3 and no open link the names are "Not Connected", "Com3", "Com4 - Not available",
// "Com6", and both selected and remembered are 2.
StereoPortList stereo_port_list(const std::vector<int>& found, int remembered, bool open) {
  StereoPortList list;
  list.names.emplace_back("Not Connected");
  list.ports.push_back(-1);
  // A negative remembered port means none, so nothing is added for it.
  const bool missing = remembered >= 0 && std::find(found.begin(), found.end(), remembered) == found.end();
  auto add_remembered = [&](bool last) {
    list.remembered = static_cast<int>(list.names.size());
    list.selected = list.remembered;
    const char* state = open ? "Connected" : (last ? "Not Avail" : "Not available");
    list.names.push_back(com_name(remembered) + " - " + state);
    list.ports.push_back(remembered);
  };
  for (int port : found) {
    // Puts the missing port before the first higher one, which keeps the list in order as long as
    // found is ascending. Once list.remembered is set it cannot be added twice.
    if (missing && list.remembered < 0 && remembered < port) add_remembered(false);
    if (port == remembered) list.selected = static_cast<int>(list.names.size());
    list.names.push_back(com_name(port));
    list.ports.push_back(port);
  }
  // No found port was higher, or none was found at all, so the remembered one goes last.
  if (missing && list.remembered < 0) add_remembered(true);
  return list;
}

// Scans again and selects the port held in the move data, dropping any unsaved choice on the page.
// show_stereo_setup therefore copies the job's port there before building.
void refresh_drusket_port_list() {
  std::array<std::int32_t, kDrusketPortsScanned> found{};
  const int n = find_drusket_ports(kDrusketPortsScanned, found.data());
  std::vector<int> ports(found.begin(), found.begin() + std::max(n, 0));
  g.ports = stereo_port_list(ports, md().i32(mvd::stereo_port), link_open());
  g.choice = g.ports.selected;
  fill_port_names();
}

void show_stereo_setup() {
  // An open page is only brought forward; reloading the copies would throw away edits not yet
  // applied.
  if (g.owner != nullptr) {
    g.owner->raise();
    g.owner->set_focus();
    return;
  }
  jobs::JobRecord& j = job();
  Movedata& m = md();
  namespace jf = jobs::jobf;
  g.c.conv_mode = j.i32(jf::kConvergenceMode);
  m.set_i32(mvd::stereo_convergence_mode, g.c.conv_mode);
  m.set_f32(mvd::stereo_convergence, j.f32(jf::kConvergence));
  g.c.conv_shown = link::units_from_internal(j.f32(jf::kConvergence));
  m.set_f32(mvd::stereo_interocular, j.f32(jf::kInterocular));
  g.c.io_mm = j.f32(jf::kInterocular) * 1000.0f;
  m.set_i32(mvd::stereo_eye, j.i32(jf::kRightEye));
  g.c.right_eye = j.i32(jf::kRightEye) != 0 ? 1 : 0;
  // Clamped because the value is used as an entry of a three-item list; a stored 7 becomes 2. The
  // interocular mode below is limited for the same reason.
  g.c.stepping = std::clamp(j.i32(jf::kStereoStepping), 0, 2);
  g.c.io_axis = j.i32(jf::kStereoAxis);
  g.c.conv_axis = j.i32(jf::kConvergenceAxis);
  g.c.io_mode = std::clamp(j.i32(jf::kInterocularMode), 0, 2);
  m.set_i32(mvd::stereo_port, j.i32(jf::kStereoPort));
  build();
}

// Blocks its caller while it probes: each probe whose byte was written takes at least the full
// wait. On success it attaches the port but records no handle; that is left to apply_stereo.
void connect_drusket() {
  const int port = chosen_port();
  // The old link goes first, since the chosen port may be the very one it holds.
  close_link();
  if (port < 0) {
    set_handles(kHandleNone);
    shell::error_box("No valid port selected to connect to \n");
    return;
  }
  const std::string path = devices::serial_port_path(port);
  devices::SerialPort opened;
  std::string error;
  if (!opened.open(path, error)) {
    log_error("Failed to open the selected port");
    // Both sides are entry numbers. A match means the operator picked the remembered port that the
    // scan did not find, which deserves a plainer message than the system's error text.
    if (g.choice == g.ports.remembered) {
      shell::error_box("The port you selected is no longer available\n");
    } else {
      shell::error_box("Could not open port com%d\n%s", port + 1, error.c_str());
    }
    return;
  }
  log_info("Opened the %d port id:%d for Drusket called %s\n", g.choice, port + 1, path.c_str());
  (void)devices::set_exclusive(opened.fd());
  std::string why;
  // A failure here is only logged; whether the link is usable is decided by the probes.
  if (!devices::set_serial_line(opened.fd(), kStereoBaud, why)) {
    log_error("Z: Error setting Device Control Block port %d, protocol not set\n", 0);
  }
  log_info("Setting serial real timeout to %d millisecond!\n", 1);
  g.link_mode = kStereoLinkNone;
  if (probe(opened, 0x07, false)) {
    g.link_mode = kStereoLinkBinary;
    shell::inform_box("Connected to the Drusket in Binary mode");
  }
  // Sent even after a binary answer, and the later result wins: a unit that answers both probes
  // ends up in ASCII mode, with both messages shown.
  if (probe(opened, 'S', true)) {
    g.link_mode = kStereoLinkAscii;
    shell::inform_box("Connected to the Drusket in ASCII mode.");
  }
  if (g.link_mode == kStereoLinkNone) {
    shell::error_box(
        "Could not get a response from the Drusket, please make sure you\n have selected the correct port and the "
        "Drusket \n is not in a setup menu");
    opened.close();
    set_handles(kHandleNone);
    return;
  }
  // The take devices' link modes are the same numbers: 1 binary bytes, 2 letters.
  link::attach_drusket_port(std::move(opened), g.link_mode);
}

// Side 1 is the right eye and any other value the left, matching the numbers build gives the two
// buttons.
void move_drusket_eye(int side) {
  if (!link_open() || g.link_mode == kStereoLinkNone) {
    shell::error_box("Need to Connect and Test before trying to move Left or Right");
    return;
  }
  (void)(side == 1 ? link::drusket_right_eye() : link::drusket_left_eye());
}

// Writes each setting to the move data and the job together, sends the move data, then warns about
// doubtful combinations. The warnings come after the values are stored and do not undo them. It
// also works with no page open and returns 1 in each case.
int apply_stereo() {
  jobs::set_job_modified();
  // The unit has no convergence and shoots the right eye. If connecting fails the settings are
  // still applied, with no link mode and no handle recorded.
  if (g.c.io_mode == kInterocularByUnit) {
    g.c.conv_mode = 0;
    if (!link_open()) connect_drusket();
    g.c.right_eye = 1;
  }
  namespace jf = jobs::jobf;
  jobs::JobRecord& j = job();
  Movedata& m = md();
  // g.link_mode survives a closed link, so it is trusted only while the port is really open.
  const int mode = link_open() ? g.link_mode : kStereoLinkNone;
  m.set_i32(mvd::stereo_link, mode);
  j.set_i16(jf::kStereoLink, static_cast<std::int16_t>(mode));
  // Recording the handle is what stops on_destroyed from closing the link when the page goes away.
  set_handles(link_open() ? kHandleRecorded : kHandleNone);
  const int port = chosen_port();
  m.set_i32(mvd::stereo_port, port);
  j.set_i32(jf::kStereoPort, port);
  m.set_i32(mvd::stereo_convergence_mode, g.c.conv_mode);
  j.set_i32(jf::kConvergenceMode, g.c.conv_mode);
  const float convergence = link::units_to_internal(g.c.conv_shown);
  m.set_f32(mvd::stereo_convergence, convergence);
  j.set_f32(jf::kConvergence, convergence);
  m.set_f32(mvd::stereo_interocular, g.c.io_mm / 1000.0f);
  j.set_f32(jf::kInterocular, g.c.io_mm / 1000.0f);
  m.set_i32(mvd::stereo_eye, g.c.right_eye);
  j.set_i32(jf::kRightEye, g.c.right_eye);
  m.set_i32(mvd::interocular_axis, g.c.io_axis);
  j.set_i32(jf::kStereoAxis, g.c.io_axis);
  m.set_i32(mvd::stereo_convergence_axis, g.c.conv_axis);
  j.set_i32(jf::kConvergenceAxis, g.c.conv_axis);
  m.set_i32(mvd::stereo_mode, g.c.io_mode);
  j.set_i32(jf::kInterocularMode, g.c.io_mode);
  m.set_i32(mvd::stereo_reserved, 0);
  j.set_i32(jf::kStereoReserved, 0);
  j.set_i32(jf::kStereoStepping, g.c.stepping);
  m.set_i32(mvd::developer, storage::main_settings().Developer ? 1 : 0);
  (void)link::ctl_send_move_data(&m);

  const auto& flags = storage::settings_state().config.jobflags.flags;
  if (seam::ask(g.env.rig_type, "StereoEnv::rig_type", 0) == 1 && flags[9] == 0 && flags[10] == 0 &&
      g.c.io_mode == 0) {
    shell::warning_box("With the Tosk && Heldane, stereo shooting only works\n in Head Level or with a Roll control mode");
  }
  // Tests the internal value, not the number as displayed, so the limit of 1.0 is the same in any
  // display unit. A value such as 0.5 brings a warning but is kept.
  if (g.c.conv_mode == 1) {
    if (convergence == 0.0f) {
      shell::error_box("0.0 convergence is illegal - set to 1.0 metres");
      m.set_f32(mvd::stereo_convergence, 1.0f);
      j.set_f32(jf::kConvergence, 1.0f);
      g.c.conv_shown = link::units_from_internal(1.0f);
    } else if (convergence < 1.0f) {
      shell::warning_box(" That's a pretty short convergence, you're going cross-eyed");
    }
  }
  if (g.c.io_mode == 1 && g.c.io_axis < 0) shell::warning_box("No axis designated to animate the interocular motion");
  log_info("Setting right eye to %d i/o is %4.3f\n", g.c.right_eye, static_cast<double>(g.c.io_mm / 1000.0f));
  engine::move_state().recalc.needmove = 1;
  // Apply may itself have changed the convergence mode, the eye or the shown distance, so the
  // controls are read again from the copies and the groups and locks worked out anew.
  if (StereoWindow* d = page()) {
    d->top.refresh();
    d->convergence.refresh();
    d->shooting.refresh();
    show_groups();
    apply_read_only();
    d->invalidate();
  }
  return 1;
}

void exit_stereo_setup() {
  if (g.owner != nullptr) g.owner->destroy();
}

widgets::CDialogWindow* stereo_setup_window() { return g.owner; }

// Finds a control by its label. Form labels must be given exactly as built, trailing colon and
// blanks included; the extra buttons have names of their own because four of them are all labelled
// "Help".
ui::Window* stereo_control(std::string_view label) {
  StereoWindow* d = page();
  if (d == nullptr) return nullptr;
  // Same order as StereoWindow::extra; a change to one needs the same change to the other.
  static constexpr std::array<std::string_view, 7> kExtra{"Help Interocular", "Help Convergence", "Help Port",
                                                          "Help Stepping",    "Connect",          "Left <-",
                                                          "Right ->"};
  for (std::size_t i = 0; i < kExtra.size(); ++i) {
    if (label == kExtra[i]) return &d->extra[i];
  }
  for (SetupForm* f : {&d->top, &d->convergence, &d->unit, &d->shooting}) {
    if (ui::Window* w = f->control(label)) return w;
  }
  return nullptr;
}

const StereoPortList& stereo_ports() { return g.ports; }
int stereo_port_choice() { return g.choice; }
// Takes any number; chosen_port turns one outside the list into "no port".
void set_stereo_port_choice(int entry) {
  g.choice = entry;
  if (StereoWindow* d = page()) {
    if (auto* list = dynamic_cast<widgets::CMultiSelect*>(d->unit.control("Drusket Port:  "))) list->Reload();
  }
}
int stereo_link_mode() { return g.link_mode; }

void close_stereo_setup() { exit_stereo_setup(); }

// The page is closed first, while its state still exists for the controls and the destroy
// callback. The link is then closed even if it was recorded, and the environment is carried over,
// since a fresh State would lose it.
void reset_stereo_setup() {
  close_stereo_setup();
  close_link();
  StereoEnv env = std::move(g.env);
  g = State{};
  g.env = std::move(env);
}

}  // namespace tavix::setup
