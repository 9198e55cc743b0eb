/*
 * Builds the Staubli and Kuka control panels, fills them with values from the robot, and sends the
 * requests that reset, engage and disengage it. Data takes one path: fetch_robot_data sends a
 * request code and, on success, replaces the data block kept in the shared state g, and the show
 * functions decode that block into displays, flags and bars. The panel buttons end in the same
 * request, either directly or through robot_command, which adds checks around it. Opening a panel
 * builds it, fills it from the last block and then starts a main window timer; refresh_robot_panel
 * does one round of fetching and showing. The engage checks also read the last block, so a fetch
 * has to come before them for their answer to be current.
 */
#include "operator/setup/kinematics/robot_panels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "common/seam.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/run_ops_support.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"
#include "platform/ui/list_controls.h"
#include "root/curves/mimic_state.h"

namespace tavix::setup {

namespace {

constexpr int kRobotStaubli = 1;
constexpr int kRobotKuka = 2;
// Polls of the keyboard during which a robot just switched on is left alone.
constexpr int kRobotHoldOffPolls = 25;
// Full scale of the timing bars in the block's own unit, tenths of a millisecond, so a full bar
// stands for 20.0 ms.
constexpr int kBarRange = 200;

constexpr std::array<const char*, kRobotJoints> kJointNames{"Rotate", "Inner Arm", "Outer Arm", " Pan ", " Tilt ",
                                                            " Roll "};

// One panel: its controls, found again by label (and joint).
struct Panel : widgets::CDialogWindow {
  // Sized for the longer of the two standard rows: the Staubli panel fills two entries, the Kuka
  // panel all three.
  std::array<ui::Button, 3> standard;
  // The controls sit in deques because emplace_back on a deque does not move existing elements.
  // by_label keeps raw pointers to them, which a growing vector would leave dangling.
  std::deque<ui::Label> labels;
  std::deque<ui::Edit> displays;
  std::deque<widgets::CCheckBox> checks;
  std::deque<widgets::CPushButton> buttons;
  std::array<ui::ProgressBar, 2> bars;
  // The key is the label and the joint from 0, or -1 for a control that belongs to no joint. The
  // label text is therefore part of the lookup: changing a caption in a build function without its
  // counterpart in the show functions silently stops that value from updating.
  std::map<std::pair<std::string, int>, ui::Window*, std::less<>> by_label;
};

// The check boxes hold the addresses of flags in here, so the object must stay in place while a
// panel is open.
RobotPanelState g;

// The downcast relies on the slot being filled only by the build function here, which always opens
// a Panel.
Panel* staubli() { return static_cast<Panel*>(g.staubli); }
Panel* kuka() { return static_cast<Panel*>(g.kuka); }

int row_height() {
  // Falls back to 14 while the metrics hold no positive height, since every panel dimension is a
  // multiple of this one.
  const int r = widgets::window_metrics().row_height;
  return r > 0 ? r : 14;
}
int screen_width() {
  const int w = widgets::window_metrics().screen_width;
  return w > 0 ? w : 1024;
}

std::string text_of(const char* fmt, double v) {
  // Large enough for any float at three decimals: a sign, 39 digits, the point and 3 decimals make
  // 44 characters plus the terminator.
  char buf[48];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}
std::string hex_of(std::int32_t v) {
  char buf[24];
  // The unsigned cast shows a negative word as its bit pattern, so -1 becomes 0xFFFFFFFF.
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
  return buf;
}
std::string int_of(std::int32_t v) { return std::to_string(v); }

// An unknown label or a missing panel is ignored. The text is set only when it differs, so a
// refresh with unchanged values does not touch the control.
void set_display(Panel* p, const std::string& label, int joint, const std::string& text) {
  if (p == nullptr) return;
  const auto it = p->by_label.find(std::pair{label, joint});
  if (it != p->by_label.end() && it->second->text() != text) it->second->set_text(text);
}

ui::Label& add_label(Panel& p, const ui::Rect& r, std::string_view text, unsigned align) {
  ui::Label& l = p.labels.emplace_back();
  widgets::create_label(l, p, r, text, align | ui::kAlignVCentre | ui::kSingleLine);
  return l;
}

ui::Edit& add_display(Panel& p, const ui::Rect& r, const std::string& label, int joint, const char* tip) {
  ui::Edit& e = p.displays.emplace_back();
  e.create(&p, r, p.NextControlId());
  e.set_read_only(true);
  e.set_alignment(ui::kAlignCentre);
  p.style_control(e);
  e.show();
  if (tip != nullptr) (void)p.tool_tip().AddControlTip(e, tip);
  // The same label and joint must be passed to set_display later; a second display with the same
  // key would take over the entry.
  p.by_label[{label, joint}] = &e;
  return e;
}

widgets::CPushButton& add_button(Panel& p, const ui::Rect& r, const char* text, widgets::ButtonCallback cb, int code,
                                 const char* tip) {
  widgets::CPushButton& b = p.buttons.emplace_back();
  b.Create(text, r, &p, p.NextControlId(), false);
  b.SetOnClickWithArg(cb, code);
  (void)p.tool_tip().AddControlTip(b, tip);
  // Registered by caption with joint -1, so captions must be unique within a panel.
  p.by_label[{text, -1}] = &b;
  return b;
}

// Goes through robot_command, so an engage is checked first and a reset is followed by enabling
// the axes again.
void on_command_button(ui::Window*, int code) { (void)robot_command(code); }
// Sends the code as a bare request, without the engage checks or the enabling after a reset. The
// Kuka buttons use this route with the same code constants.
void on_fetch_button(ui::Window*, int code) { (void)fetch_robot_data(code); }
void on_exit(widgets::CDialogWindow* d, int) { close_robot_panel(d); }
void on_help(widgets::CDialogWindow*, int) { robot_help(); }

void start_timer() {
  if (shell::CMainWindow* m = shell::main_window()) m->set_timer(shell::TIMER_ROBOT_PANEL, kRobotPanelMs);
}
void kill_timer() {
  if (shell::CMainWindow* m = shell::main_window()) m->kill_timer(shell::TIMER_ROBOT_PANEL);
}

// A panel closed by its close box: with no panel left nothing reads the
// block any more.
void on_destroyed(int) {
  // Both slots are tested so that closing one panel by its close box keeps the other one updating.
  if (g.staubli == nullptr && g.kuka == nullptr) kill_timer();
}

// Returns true when the panel already exists, which tells the caller not to build a second one.
bool bring_forward(widgets::CDialogWindow* w) {
  if (w == nullptr) return false;
  w->raise();
  w->set_focus();
  return true;
}

// The standard buttons of a panel in one row: `specs` from the left.
template <std::size_t N>
void standard_row(Panel& p, const std::array<widgets::ButtonSpec, N>& specs, int width, int top) {
  // The span takes the first N entries of p.standard, so N may not exceed that array's size of
  // three.
  widgets::create_button_row(std::span<ui::Button>(p.standard.data(), N), specs, p, width, width / 4, top);
  for (std::size_t i = 0; i < N; ++i) p.by_label[{std::string(specs[i].label), -1}] = &p.standard[i];
}

void build_staubli() {
  const int row = row_height();
  const int step = row + 10;
  // Never so narrow that the row labels and state words are cut.
  const int width = std::max(static_cast<int>(static_cast<float>(screen_width()) / 1.6f), 44 * row);
  // The grid uses rows 0 to 10: the standard buttons, the names, four value rows, two flag rows,
  // the trigger box and two button rows. The rest is left for the frame and margin.
  const int height = 13 * step;
  auto made = std::make_unique<Panel>();
  // Ownership passes to OpenCentered with the move, so this plain pointer is what the rest of the
  // function works with. It may be used only once the call has returned non-null.
  Panel* p = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Staubli Robot Control", width, height, &g.staubli, 0,
                                           nullptr) == nullptr) {
    return;
  }
  p->set_command(widgets::kCmdExit, on_exit, 0);
  p->SetHelpCallback(on_help, 0);
  p->SetDestroyCallback(on_destroyed, 0);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
      {"Help", widgets::kCmdHelp, ""},
  }};
  standard_row(*p, kButtons, width, 6);

  // A grid of seven columns: the row labels, then the six joints.
  const int margin = 8;
  const int column = (width - 2 * margin) / 7;
  // With a width of 640 and a row height of 14, column is 89 and step is 24, so cell(1, 2) spans
  // 99 to 184 across and 54 to 72 down. The 2 pixels at either side keep neighbours apart.
  const auto cell = [&](int c, int r) {
    const int left = margin + c * column;
    const int top = 6 + r * step;
    return ui::Rect{left + 2, top, left + column - 2, top + row + 4};
  };
  struct DisplayRow {
    const char* label;
    const char* tip;
  };
  // These labels are also the lookup keys that show_staubli_values uses for each joint.
  static constexpr std::array<DisplayRow, 4> kRows{{
      {"Position", "Robot Position"},
      {"Difference", "Difference between Tavix and Robot Position"},
      {"Output", "Command output from Tavix to Robot"},
      {"State", "State of the Axis should be 4221, 4223 or 5237"},
  }};
  int r = 1;
  (void)add_label(*p, cell(0, r), "Name", ui::kAlignRight);
  for (int j = 0; j < kRobotJoints; ++j) {
    (void)add_label(*p, cell(j + 1, r), kJointNames[static_cast<std::size_t>(j)], ui::kAlignCentre);
  }
  for (const DisplayRow& d : kRows) {
    ++r;
    (void)add_label(*p, cell(0, r), d.label, ui::kAlignRight);
    for (int j = 0; j < kRobotJoints; ++j) (void)add_display(*p, cell(j + 1, r), d.label, j, d.tip);
  }
  for (const char* label : {"Remote?", "Error?"}) {
    ++r;
    (void)add_label(*p, cell(0, r), label, ui::kAlignRight);
    // The comparison goes through string_view because label is a plain pointer, and comparing
    // pointers would not compare the text. The box is bound to the flag inside g, so
    // show_staubli_values only has to write the flag and repaint.
    auto& flags = std::string_view(label) == "Remote?" ? g.robot_remote_flag : g.robot_error_flag;
    for (int j = 0; j < kRobotJoints; ++j) {
      const ui::Rect c = cell(j + 1, r);
      const int mid = (c.left + c.right) / 2;
      widgets::CCheckBox& box = p->checks.emplace_back();
      box.Create(nullptr, ui::Rect{mid - row / 2, c.top, mid + row / 2 + 4, c.bottom}, p,
                 &flags[static_cast<std::size_t>(j)], p->NextControlId(), false);
      box.enable(false);  // the flags only show
      p->by_label[{label, j}] = &box;
    }
  }
  ++r;
  {
    const ui::Rect c = cell(0, r);
    widgets::CCheckBox& box = p->checks.emplace_back();
    // The box is centred and 16 row heights wide, but never wider than the space between the
    // margins.
    const int box_width = std::min(width - 2 * margin, 16 * row);
    box.Create("No Triggers when Slow", ui::Rect{(width - box_width) / 2, c.top, (width + box_width) / 2, c.bottom}, p,
               &g.robot_no_triggers_when_slow, p->NextControlId(), false);
    p->by_label[{"No Triggers when Slow", -1}] = &box;
  }
  // Two rows of command buttons.
  const int button_width = (width - 2 * margin) / 3;
  const auto button_cell = [&](int c, int rr) {
    const int left = margin + c * button_width;
    const int top = 6 + rr * step;
    return ui::Rect{left + 4, top, left + button_width - 4, top + row + 6};
  };
  ++r;
  (void)add_button(*p, button_cell(0, r), "Engage All", on_command_button, kRobotEngage,
                   "Switch Robot into controlled mode");
  (void)add_button(*p, button_cell(1, r), "Disengage All", on_command_button, kRobotDisengage,
                   "Switch robot our of controlled mode");
  (void)add_button(*p, button_cell(2, r), "Reset All", on_command_button, kRobotReset,
                   "Reset the robot axes due to error");
  ++r;
  (void)add_button(*p, button_cell(0, r), "Error Message?", on_command_button, kRobotNewMessage,
                   "Display any new message");
  (void)add_button(*p, button_cell(2, r), "Last Message", on_command_button, kRobotLastMessage,
                   "Display Last Message");
  p->show();
  p->raise();
  p->FinishBuild();
}

void build_kuka() {
  const int row = row_height();
  const int step = row + 10;
  // With the fallback metrics this is max(614, 672), so 672: here the row height decides.
  const int width = std::max(screen_width() * 6 / 10, 48 * row);
  const int height = 7 * step;  // six rows of controls
  auto made = std::make_unique<Panel>();
  Panel* p = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Kuka Robot Control", width, height, &g.kuka, 0,
                                           nullptr) == nullptr) {
    return;
  }
  p->set_command(widgets::kCmdExit, on_exit, 0);
  p->SetHelpCallback(on_help, 0);
  p->SetDestroyCallback(on_destroyed, 0);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Apply", widgets::kCmdApply, "Apply the settings"},
      {"Help", widgets::kCmdHelp, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  standard_row(*p, kButtons, width, 6);

  const int margin = 10;
  const int third = (width - 2 * margin) / 3;
  // A labelled display: the label over the left half of its cell.
  const auto display = [&](int c, int r, const char* label) {
    const int left = margin + c * third;
    const int top = 6 + r * step;
    (void)add_label(*p, ui::Rect{left, top, left + third * 6 / 10, top + row + 4}, label, ui::kAlignRight);
    (void)add_display(*p, ui::Rect{left + third * 6 / 10 + 4, top, left + third - 6, top + row + 4}, label, -1,
                      nullptr);
  };
  display(0, 1, "Packet Count");
  display(1, 1, "Alive Count");
  display(2, 1, "Dead Count");
  display(0, 2, "Tick Loop (ms)");
  display(1, 2, "Robot Loop (ms)");
  // The order matters: show_kuka_values sets bars[0] from the tick loop and bars[1] from the robot
  // loop.
  static constexpr std::array<const char*, 2> kBars{"Tick Timing", "Robot Timing"};
  for (std::size_t i = 0; i < kBars.size(); ++i) {
    const int top = 6 + (3 + static_cast<int>(i)) * step;
    (void)add_label(*p, ui::Rect{margin, top, margin + third, top + row + 4}, kBars[i], ui::kAlignRight);
    ui::ProgressBar& bar = p->bars[i];
    bar.create(p, ui::Rect{margin + third + 6, top, width - margin, top + row + 4}, p->NextControlId());
    bar.set_range(0, kBarRange);
    bar.set_position(0);
    bar.show();
    p->by_label[{kBars[i], -1}] = &bar;
  }
  const auto button_cell = [&](int c) {
    const int left = margin + c * third;
    const int top = 6 + 5 * step;
    return ui::Rect{left + 4, top, left + third - 4, top + row + 6};
  };
  (void)add_button(*p, button_cell(0), "Reset Counts", on_fetch_button, kRobotEngage,
                   "Print Axis Scalings to Intime back screen");
  (void)add_button(*p, button_cell(1), "Print Tick Data", on_fetch_button, kRobotDisengage, "Display any new message");
  (void)add_button(*p, button_cell(2), "Print Comms Data", on_fetch_button, kRobotReset, "Display Last Message");
  p->show();
  p->raise();
  p->FinishBuild();
}

// The Staubli panel's values from the block.
void show_staubli_values() {
  for (int j = 0; j < kRobotJoints; ++j) {
    const auto k = static_cast<std::size_t>(j);
    // The values of a joint are 4-byte words, so joint k lies 4 * k bytes after the start of each
    // table in the block.
    const std::int32_t status = robot_joint_status(j);
    // Reported minus sent: 10.5 reported against 10.25 sent shows as 0.250, and a robot that is
    // behind on a rising move shows a negative figure.
    g.robot_joint_difference[k] =
        robot_block_f32(robotblock::kJointReported + 4 * k) - robot_block_f32(robotblock::kJointSent + 4 * k);
    g.robot_remote_flag[k] = (status & kJointRemote) != 0 ? 1 : 0;
    g.robot_error_flag[k] = (status & kJointError) != 0 ? 1 : 0;
    Panel* p = staubli();
    // The differences and flags above are kept up to date in g even when no panel is open; only
    // the display work is skipped.
    if (p == nullptr) continue;
    set_display(p, "Position", j, text_of("%.3f", robot_block_f32(robotblock::kJointReported + 4 * k)));
    set_display(p, "Difference", j, text_of("%.3f", g.robot_joint_difference[k]));
    set_display(p, "Output", j, hex_of(robot_block_i32(robotblock::kJointOutput + 4 * k)));
    set_display(p, "State", j, hex_of(status));
    for (const char* label : {"Remote?", "Error?"}) {
      // The boxes read their state from the flags in g, which were changed behind their back, so
      // they need an explicit repaint.
      const auto it = p->by_label.find(std::pair{std::string(label), j});
      if (it != p->by_label.end()) it->second->invalidate();
    }
  }
}

void show_kuka_values() {
  const std::int32_t tick = robot_block_i32(robotblock::kTickLoop);
  const std::int32_t robot = robot_block_i32(robotblock::kRobotLoop);
  // The block counts in tenths of a millisecond: a raw 120 shows as 12.0 and puts the bar at 120
  // of 200.
  g.robot_loop_ms = static_cast<float>(robot) / 10.0f;
  g.tick_loop_ms = static_cast<float>(tick) / 10.0f;
  Panel* p = kuka();
  if (p == nullptr) return;
  set_display(p, "Packet Count", -1, int_of(robot_block_i32(robotblock::kPacketCount)));
  set_display(p, "Alive Count", -1, int_of(robot_block_i32(robotblock::kAliveCount)));
  set_display(p, "Dead Count", -1, int_of(robot_block_i32(robotblock::kDeadCount)));
  set_display(p, "Tick Loop (ms)", -1, text_of("%.1f", g.tick_loop_ms));
  set_display(p, "Robot Loop (ms)", -1, text_of("%.1f", g.robot_loop_ms));
  // The bars take the raw tenths. A value of 250 stops at the full 200 and a negative one at 0,
  // while the text display still shows the real figure.
  p->bars[0].set_position(std::clamp(tick, 0, kBarRange));
  p->bars[1].set_position(std::clamp(robot, 0, kBarRange));
}

// The robot's six joint axes of the rig in force, in joint order (-1: not installed).
std::array<int, kRobotJoints> joint_axes() {
  // The order has to match kJointNames and the joint tables of the block; the lift axis stands at
  // index 1, under the name Inner Arm.
  const Rigdata& r = rig_active();
  return {r.i32(rig::kAxisRotate), r.i32(rig::kAxisLift), r.i32(rig::kAxisOuterArm),
          r.i32(rig::kAxisPan),    r.i32(rig::kAxisTilt), r.i32(rig::kAxisRoll)};
}

// After a reset: every installed joint axis whose state is not clear is
// enabled again.
void reenable_joint_axes() {
  for (int axis : joint_axes()) {
    if (axis < 0) continue;
    float position = 0;
    (void)link::tio_get_axis_position_v(axis, 1, &position);
    std::int16_t state = 0;
    // An axis whose state cannot be read is left alone rather than enabled blindly.
    if (link::tio_get_axis_state_v(axis, 0, &state) != 0) continue;
    if (state != 0) (void)link::tio_enable_axis_v(axis);
  }
}

// Stops a move in hand and waits up to a second for the controller to be idle.
void stop_and_wait() {
  (void)link::ctl_stop();
  // 100 rounds of 10 ms make up the second. States 0 to 2 count as idle. Running out of time is
  // not reported, so the caller goes on either way.
  for (int i = 0; i < 100; ++i) {
    const int state = link::ops_run_state();
    if (state >= 0 && state <= 2) return;
    link::ops_wait(10);
  }
}

}  // namespace

RobotPanelState& robot_panel_state() { return g; }

void reset_robot_panels(bool all) {
  // The windows go first, while the flags and slots they refer to are still in place; only then is
  // the state replaced.
  if (g.staubli != nullptr) g.staubli->destroy();
  if (g.kuka != nullptr) g.kuka->destroy();
  // The services are copied out before g is overwritten, because a plain reset must keep the
  // callbacks; with all set they are dropped too.
  RobotServices kept = g.services;
  g = RobotPanelState{};
  if (!all) g.services = std::move(kept);
}

std::int32_t robot_block_i32(std::size_t offset) {
  std::int32_t v = 0;
  // memcpy avoids an unaligned or wrongly typed read of the byte array. An offset whose four bytes
  // do not fit in the block yields 0.
  if (offset + 4 <= g.robot_data.size()) std::memcpy(&v, g.robot_data.data() + offset, 4);
  return v;
}
float robot_block_f32(std::size_t offset) {
  float v = 0;
  if (offset + 4 <= g.robot_data.size()) std::memcpy(&v, g.robot_data.data() + offset, 4);
  return v;
}
std::int32_t robot_joint_status(int joint) {
  // A joint out of range gives 0, which reads as no flag set: not remote, not ready and no error.
  if (joint < 0 || joint >= kRobotJoints) return 0;
  return robot_block_i32(robotblock::kJointStatus + 4 * static_cast<std::size_t>(joint));
}

widgets::CDialogWindow* staubli_panel_window() { return g.staubli; }
widgets::CDialogWindow* kuka_panel_window() { return g.kuka; }

ui::Window* robot_panel_control(std::string_view label, int joint) {
  // The Staubli panel is searched first, so with both open a shared caption such as Exit or Help
  // finds its button.
  for (Panel* p : {staubli(), kuka()}) {
    if (p == nullptr) continue;
    const auto it = p->by_label.find(std::pair{std::string(label), joint});
    if (it != p->by_label.end()) return it->second;
  }
  return nullptr;
}

void show_robot_panel() {
  // Any setting other than Staubli opens the Kuka panel.
  if (storage::main_settings().RemoteRobot == kRobotStaubli) {
    show_staubli_panel();
  } else {
    show_kuka_panel();
  }
}

void show_staubli_panel() {
  if (bring_forward(g.staubli)) return;
  build_staubli();
  if (g.staubli == nullptr) return;
  // Shows the block from the last successful fetch, or zeros if there was none; no request is sent
  // here.
  show_staubli_values();
  start_timer();
}

void show_kuka_panel() {
  if (bring_forward(g.kuka)) return;
  build_kuka();
  if (g.kuka == nullptr) return;
  show_kuka_values();
  start_timer();
}

void close_robot_panel(widgets::CDialogWindow* panel) {
  kill_timer();
  if (panel != nullptr) panel->destroy();
}

void refresh_robot_panel() {
  (void)fetch_robot_data(kRobotRead);
  if (storage::main_settings().RemoteRobot == kRobotStaubli) {
    show_staubli_values();
  } else {
    show_kuka_values();
  }
}

void robot_help() {
  if (storage::main_settings().RemoteRobot == kRobotKuka) {
    shell::inform_box(
        "%s",
        " Kuka Robot Control.\n The Kuka Robot is controlled over standard but dedicated ethernet \n The Robot timing "
        "and the Tavix timing must be synchronised for Tavix to be able to control the robot.  The Kuka Runs with a 12 "
        "millsecond communications loop  and Tavix will match this.  If both timing bars are 2/3 of the way across "
        "and matched then everything should be OK.  Counts of packets received and Alive communications are purely "
        "diagnostic at this point. At this point, there is no indication in Tavix is a robot axis trips out or if the  "
        "robot refuses to execute the desired motion, this will be added.  If the robot is reset  Tavix "
        "automatically changes to the current robot position");
  } else {
    shell::inform_box("%s",
                      " Staubli Robot Control.\n The Staubli Robot is controlled over industrial strength ethercat\n "
                      "The Status tells you how the robot is 4221 OK, 4223 on, 4227 ready to be controlled");
  }
}

void robot_init() { (void)fetch_robot_data(kRobotPrepare); }

int fetch_robot_data(int code) {
  // The reply goes into a buffer of its own so that g.robot_data changes only as a whole and only
  // on success. A return of 0 means success.
  std::array<std::uint8_t, kRobotDataBytes> reply{};
  const std::uint16_t status = link::ctl_get_robot_data(code, reply.data());
  // A failed request leaves the last block as it was.
  if (status == 0) g.robot_data = reply;
  return status;
}

// Returns the code it was given, not the outcome. Problems found before an engage are left in
// g.robot_error, which is only set here and never cleared; robot_power clears it before it calls.
int robot_command(int code) {
  if (code == kRobotEngage) {
    seam::run(g.services.leave_live_control, "RobotServices::leave_live_control");
    // Remote mode is judged by the first joint alone, from the last block fetched. The warnings do
    // not hold the command back: the engage request below is sent in either case.
    if ((robot_joint_status(0) & kJointRemote) == 0) {
      shell::warning_box("Robot is not in remote mode and is unlikely to engage\n Please switch to remote mode");
      g.robot_error = kRobotNotRemote;
    } else {
      for (int j = 0; j < kRobotJoints; ++j) {
        if ((robot_joint_status(j) & kJointReady) != 0) continue;
        // Joints count from 0 here and from 1 for the operator, so j = 2 is reported as axis 3.
        // The loop ends at the first joint that is not ready, so there is one message box at most.
        shell::warning_box("Robot Axis %d is not ready to be switched on,\n and may simply need to be engaged\n", j + 1);
        g.robot_error = kRobotAxisNotReady;
        break;
      }
    }
  }
  (void)fetch_robot_data(code);
  // Must follow the request, since it acts on the axis states the reset leaves behind.
  if (code == kRobotReset) reenable_joint_axes();
  return code;
}

// Resets the robot, makes sure no move is running, switches it on or off, and then brings the
// engaged flags of the robot axes into line. Returns 0 or the error an engage check left in
// g.robot_error.
int robot_power(int on) {
  g.robot_error = 0;
  (void)fetch_robot_data(kRobotReset);
  link::ops_wait(50);
  const int state = link::run_state_vars().last_run_state;
  // The same idle range of 0 to 2 as in stop_and_wait; a machine already at rest gets no stop
  // command.
  if (state < 0 || state > 2) stop_and_wait();
  bool changed = false;
  // Capped at kRunStateAxes because a indexes the engaged flags below.
  const int axes = std::min(runcontrol::soft_axes(), link::kRunStateAxes);
  if (on != 0) {
    (void)robot_command(kRobotEngage);
    // Set after the engage so that the hold-off counts from the moment the request has been made.
    shell::poll_state().robot_holdoff = kRobotHoldOffPolls;
  } else {
    (void)fetch_robot_data(kRobotDisengage);
  }
  for (int a = 0; a < axes; ++a) {
    if (root::isrobotaxis(static_cast<std::int16_t>(a), rig_active()) == 0) continue;
    bool& engaged = link::run_state_vars().axis_engaged[static_cast<std::size_t>(a)];
    // Axes already in the wanted state are skipped, so the headings are redrawn once, and only if
    // at least one flag changed.
    if (engaged == (on != 0)) continue;
    engaged = on != 0;
    changed = true;
  }
  if (changed) seam::run(g.services.redraw_axis_headings, "RobotServices::redraw_axis_headings");
  return g.robot_error;
}

}  // namespace tavix::setup
