/*
 * Builds the operator's menu bar as a tree from one constant table of rows. A row holds its depth,
 * kind, command id and text, and may add a predicate on the settings, a rule for its enabled or
 * checked flag, or a function that fills a list from loaded data. build_main_menu_tree walks the
 * table once from top to bottom, drops the rows whose predicate fails and uses the depth to find
 * the menu each remaining row goes into. Row order is therefore screen order, and a compile-time
 * check keeps the nesting valid. Flags are set from the arguments during that walk and are not
 * tracked afterwards.
 */
#include "operator/shell/main_menu.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace tavix::shell {

namespace {

using ui::MenuTree;
using Settings = storage::MainSettings;

constexpr int kHardwareNone = 0;
constexpr int kHardwareIntime = 4;
constexpr int kRobotStaubli = 1;
// The position in this array sets the command id: entry n is added as kCmdCartSetupFirst + n, so
// "X Camera" is 252 and "Target" is 267. Reordering the names would attach them to other commands.
constexpr std::array<const char*, 16> kCartNames{
    "X Camera", "Y Camera", "Z Camera", "X Target", "Y Target", "Z Target", "Pan",      "Tilt",
    "Roll",     "X Up",     "Y Up",     "Z Up",     "Lens",     "I/O",      "Convrgnc", "Target"};

// Formats through printf-style variable arguments, so strings must be passed as c_str(), not as
// std::string. A temporary's c_str() is fine in the call, since the temporary lives until the
// whole expression ends.
template <class... A>
std::string fmt(const char* f, A... a) {
  char buf[160];
  // snprintf never writes past the buffer: a longer result is cut to 159 characters plus the
  // terminator, so a very long axis or lens name is shortened on the menu.
  std::snprintf(buf, sizeof buf, f, a...);
  return buf;
}

// ---- When a row is there at all (a row without one always is)

bool developer(const Settings& s) { return s.Developer; }
bool ombel(const Settings& s) { return s.Ombel; }
bool tracking(const Settings& s) { return s.TargetTracking; }
bool iconic(const Settings& s) { return s.Iconic != 0; }
bool waypoint_icons(const Settings& s) { return s.WaypointIcons != 0; }
bool timelapse_display(const Settings& s) { return s.TimelapseDisplay != 0; }
bool ipad_simulator(const Settings& s) { return s.IpadSimulator; }
bool laconic(const Settings& s) { return s.Laconic != 0; }
bool spin_rig(const Settings& s) { return s.SpinRig != 0; }
bool rig_model(const Settings& s) { return s.RigModel; }
bool cam_internal(const Settings& s) { return s.CamInternal; }
// A configured VTR brings up the external camera setup too, even when CamExternal is off.
bool external_camera(const Settings& s) { return s.CamExternal || s.VTRs != 0; }
bool any_camera(const Settings& s) { return s.CamInternal || s.CamExternal; }
bool frame_out(const Settings& s) { return s.FrameOut != 0; }
bool timecode_setup(const Settings& s) { return s.TCReader == 2 || s.Hardware == kHardwareNone; }
// Only the model name's first nine letters count.
bool vesquin(const Settings& s) {
  // A name shorter than nine letters, even an empty one, just compares unequal: substr at position
  // 0 shortens the count instead of throwing. "MVIRUDAVA_X2" matches, but only while target
  // tracking is on.
  return s.TargetTracking && std::string_view(s.KineModel).substr(0, 9) == "MVIRUDAVA";
}
bool any_vtr(const Settings& s) { return s.VTRs != 0; }
// Never holds together with two_vtrs. That matters because command 921 stands on two rows, the
// single "VTR Setup..." and "VTR 1..." in the sub-menu, and only one of them may reach the bar.
bool one_vtr(const Settings& s) { return s.VTRs != 0 && s.VTRs < 2; }
bool two_vtrs(const Settings& s) { return s.VTRs >= 2; }
bool digicam(const Settings& s) { return s.DigicamControl; }
bool network_direct(const Settings& s) { return s.NetworkDirect != 0; }
bool staubli(const Settings& s) { return s.RemoteRobot == kRobotStaubli; }
// Any non-zero robot value other than 1 counts here, so 2 gives the Kuka row. This and staubli
// exclude each other, which keeps command 479 on one row at a time.
bool kuka(const Settings& s) { return s.RemoteRobot != 0 && s.RemoteRobot != kRobotStaubli; }
bool any_mimic_board(const Settings& s) {
  for (int b : {s.MimicBoard1, s.MimicBoard2, s.MimicBoard3, s.MimicBoard4, s.AuxMimicBoard1, s.AuxMimicBoard2}) {
    // -1 marks a board as absent. 0 is a valid value, so the test must not be for non-zero.
    if (b != -1) return true;
  }
  return false;
}
bool dmx(const Settings& s) { return s.DmxControl; }
bool network_resets(const Settings& s) {
  // Both conditions must hold: a direct network connection hides the four reset and reboot
  // commands whatever the hardware value is.
  return s.NetworkDirect == 0 && (s.Hardware == kHardwareNone || s.Hardware == kHardwareIntime);
}
bool stop_motion_pro(const Settings& s) { return s.StopMotionPro; }
bool zezira(const Settings& s) { return s.Zezira; }
bool stereo(const Settings& s) { return s.Stereo; }
bool drovane(const Settings& s) { return s.Drovane; }
bool rt_scaling(const Settings& s) { return s.RTScaling; }
bool qrd20(const Settings& s) { return s.QRD20; }
bool no_hardware(const Settings& s) { return s.Hardware == kHardwareNone; }

// ---- Lists built from data, each in place of one row

int axis_count(const Settings& s) { return s.SoftAxes > 0 ? s.SoftAxes : 0; }

// The axis count comes from the settings and the names from the loaded data, so the two can differ
// in length. An index without a name gives an empty string: with SoftAxes at 6 and four names,
// rows 5 and 6 show only their numbers.
std::string axis_name(const MainMenuData& d, int n) {
  return n >= 0 && static_cast<size_t>(n) < d.axis_names.size() ? d.axis_names[static_cast<size_t>(n)] : std::string();
}

// Adds one item per axis, with ids counted from 0 and labels from 1: axis index 0 gets first_id
// and the label " 1. ". The range must stay clear of the next fixed ids in the table. Setup ids
// start at 201 and cart ids at 252, while home ids start at 1200 and "&All Axes" is 1298. A count
// of zero or less adds nothing.
void axis_list(MenuTree& m, const Settings& s, const MainMenuData& d, int first_id) {
  for (int n = 0; n < axis_count(s); ++n) m.add(first_id + n, fmt("%2d. %s ", n + 1, axis_name(d, n).c_str()));
}

void axis_setup_list(MenuTree& m, const Settings& s, const MainMenuData& d) { axis_list(m, s, d, kCmdAxisSetupFirst); }
// 1826 directly follows 1824 "&All Axes" and 1825 "Select Axes", the two fixed items above this
// list.
void export_axis_list(MenuTree& m, const Settings& s, const MainMenuData& d) { axis_list(m, s, d, 1826); }
void home_axis_list(MenuTree& m, const Settings& s, const MainMenuData& d) { axis_list(m, s, d, kCmdHomeAxisFirst); }

void cart_setup_list(MenuTree& m, const Settings&, const MainMenuData&) {
  for (size_t n = 0; n < kCartNames.size(); ++n) m.add(kCmdCartSetupFirst + static_cast<int>(n), kCartNames[n]);
}

// Lens n gets command 301 + n. Lens 0 is labelled as the job's lens and set apart by a separator,
// while the others show their own index, so 45 lenses use ids 301 to 345. With no lenses the menu
// stays empty, without a separator.
void lens_setup_list(MenuTree& lens, const Settings& s, const MainMenuData& d) {
  for (int n = 0; n < s.Lenses; ++n) {
    // Names may be fewer than Lenses. The missing ones show as a bare number, or as a bare "Job:"
    // for lens 0.
    const std::string name = static_cast<size_t>(n) < d.lens_names.size() ? d.lens_names[static_cast<size_t>(n)] : "";
    // The flags below are written through this reference before the separator is added, so nothing
    // depends on the reference outliving another add to the same menu.
    ui::MenuItem& item = lens.add(kCmdLensSetupFirst + n, n == 0 ? fmt("Job:  %s", name.c_str())
                                                                 : fmt("%2d  %s", n, name.c_str()));
    // Starts a new column at lenses 20, 40 and so on, which are commands 321 and 341. Lens 0 is
    // excluded because 0 % 20 is also 0.
    item.column_break = n > 0 && n % 20 == 0;
    // The default current_lens of -1 matches no index, so no lens is checked.
    item.checked = n == d.current_lens;
    if (n == 0) lens.add_separator();
  }
}

// Output 0 is the camera's own when the camera is external.
void outputs_list(MenuTree& m, const Settings& s, const MainMenuData& d) {
  // The upper bound of 10 matches the eleven entries of output_names, and raising it alone would
  // index past the array. Ids run from 432 to 442. Starting at 1 for an external camera drops 432
  // but leaves the other numbers and ids as they are.
  for (int n = s.CamExternal ? 1 : 0; n <= 10; ++n) {
    m.add(kCmdOutputsFirst + n, fmt("#%d -%s ", n, d.output_names[static_cast<size_t>(n)].c_str()));
  }
}

// Lists everything that can be zeroed directly under one running position, which gives both the id
// and the printed number. With six axes, no camera, two mimic boards and one auxiliary board, the
// axes take 1100 to 1105, the mimic axes 1106 to 1113 and the auxiliary ones 1114 to 1117. An id
// therefore has no fixed meaning: code that maps one back to an axis must count in this same order
// with the same settings.
void direct_zero_list(MenuTree& direct, const Settings& s, const MainMenuData& d) {
  int pos = 0;  // position in the list after the two fixed items
  for (int n = 0; n < axis_count(s); ++n, ++pos) {
    direct.add(kCmdDirectZeroFirst + pos, fmt("%2d. %s ", pos + 1, axis_name(d, n).c_str()));
  }
  // The camera takes the position right after the last axis and moves all mimic entries on by one.
  // Without any axes it becomes command 1100 with number 1.
  if (d.camera_axis) {
    direct.add(kCmdDirectZeroFirst + pos, fmt("%2d. Camera ", pos + 1));
    ++pos;
  }
  int mimic = 1;  // counts across the mimic and the auxiliary mimic boards
  for (int board : {s.MimicBoard1, s.MimicBoard2, s.MimicBoard3, s.MimicBoard4}) {
    // An absent board uses up no position and no mimic number, so with only boards 1 and 3 fitted
    // the labels still run from 1 to 8 without a gap.
    if (board == -1) continue;
    // Each board that is present adds four axes, and pos and mimic must advance together with k to
    // keep ids and labels in step.
    for (int k = 0; k < 4; ++k, ++pos, ++mimic) {
      direct.add(kCmdDirectZeroFirst + pos, fmt("%2d. Mimic axis %d", pos + 1, mimic));
    }
  }
  for (int board : {s.AuxMimicBoard1, s.AuxMimicBoard2}) {
    // The mimic counter carries on from the loop above: after two mimic boards the first auxiliary
    // axis is labelled 9, not 1.
    if (board == -1) continue;
    for (int k = 0; k < 4; ++k, ++pos, ++mimic) {
      direct.add(kCmdDirectZeroFirst + pos, fmt("%2d. Aux Mimic axis %d", pos + 1, mimic));
    }
  }
}

// ---- The table

using Shown = bool (*)(const Settings&);
using List = void (*)(MenuTree&, const Settings&, const MainMenuData&);

// A kList row makes no entry of its own. Its function adds any number of entries, possibly none,
// to the menu the row stands in.
enum class Kind : std::uint8_t { kItem, kSeparator, kSub, kList };

// What greys an item or sets its check mark when the bar is built.
enum class State : std::uint8_t {
  // Leaves both flags as MenuTree::add set them.
  kPlain,
  kDeveloper,   // greyed unless Developer
  kWhileUndo,   // offered while undo is on
  kUndoOn,      // checked while undo is on
  kChecked,     // always checked
  kLayout,      // checked when it is the run-control-bar layout in use
};

// Which fields count depends on the kind: id and state are read only for items, text for items and
// sub-menus, list only for list rows. The predicate is honoured on every kind.
struct Row {
  int depth = 0;  // 0: on the bar itself; each step one sub-menu further in
  Kind kind = Kind::kItem;
  int id = 0;
  const char* text = nullptr;
  Shown shown = nullptr;  // null: always there
  State state = State::kPlain;
  List list = nullptr;
};

constexpr Row item(int depth, int id, const char* text, Shown shown = nullptr, State state = State::kPlain) {
  return Row{depth, Kind::kItem, id, text, shown, state, nullptr};
}
// Lets a row give a state without a predicate. The overloads cannot be confused, because a scoped
// enum does not convert to a function pointer.
constexpr Row item(int depth, int id, const char* text, State state) {
  return Row{depth, Kind::kItem, id, text, nullptr, state, nullptr};
}
constexpr Row sep(int depth, Shown shown = nullptr) { return Row{depth, Kind::kSeparator, 0, nullptr, shown}; }
// A sub-menu: the rows one deeper that follow are its items. A sub-menu
// left out takes its items with it.
constexpr Row sub(int depth, const char* text, Shown shown = nullptr) {
  return Row{depth, Kind::kSub, 0, text, shown};
}
// Takes no predicate, so a list that depends on the configuration must stand in a sub-menu that
// has one, as the cart list does under "&Cart Setup".
constexpr Row list(int depth, List fill) { return Row{depth, Kind::kList, 0, nullptr, nullptr, State::kPlain, fill}; }

// Keeps the row on the menu and greys it when Developer is off. The developer predicate, by
// contrast, removes the row altogether.
constexpr State kGreyed = State::kDeveloper;

// The order here is the order on screen, and the depth alone decides which menu a row belongs to,
// so moving a sub-menu means moving its deeper rows with it. A separator that belongs to an
// optional group repeats the group's predicate, as in sep(1, ombel), so that it goes when the
// group goes. Ids 921 and 479 each stand on two rows whose predicates exclude each other; a
// further shared id needs the same care. Recent-file sub-menus have no rows here and are built
// empty.
constexpr auto kMenu = std::to_array<Row>({
    sub(0, "&File"),
    item(1, 3001, "&New"),
    item(1, 3005, "&Reset All"),
    item(1, 3004, "&Reset Warnings"),
    sep(1),
    item(1, 1500, "&Open Job..."),
    item(1, 1504, "&Append Job..."),
    item(1, 1501, "&Save Job"),
    item(1, 1505, "&Save As..."),
    item(1, 1510, "Jobstore Settings..."),
    item(1, 1507, "&Reset Job Path"),
    sub(1, "&Recent Job Files"),  // filled each time "&File" opens
    item(1, 1536, "&Job Explorer"),
    sep(1),
    item(1, 1508, "&File Backup", kGreyed),
    item(1, 1509, "&Backup Location", kGreyed),
    sep(1),
    item(1, 1502, "&Simple Load Job"),
    item(1, 1503, "&Simple Save Job"),
    sep(1),
    item(1, 2000, "CGI &Import..."),
    item(1, 2010, "CGI &Export..."),
    sub(1, "&Recent CGI Files"),
    sep(1),
    sub(1, "&Config Data"),
    item(2, 1611, "&View Text Config..."),
    item(2, 1610, "&Import Text Config..."),
    sub(2, "&Export Text Config"),
    item(3, 1801, "Set Export File..."),
    sep(3),
    sub(3, "&Axis(ex)..."),
    item(4, 1824, "&All Axes"),
    item(4, 1825, "Select Axes"),
    list(4, export_axis_list),
    item(3, 1821, "Current Lens"),
    item(3, 1822, "Kinematics"),
    sep(3),
    item(3, 1803, "Waypoints "),
    item(3, 1804, "Positions"),
    item(3, 1805, "Velocities"),
    item(3, 1806, "Accelerations"),
    sep(3),
    item(3, 1807, "Key XYZs"),
    item(3, 1808, "All XYZs"),
    item(3, 1809, "XYZ Vels"),
    item(3, 1810, "XYZ Accs"),
    sep(3),
    item(3, 1900, "Developer Debug Data", developer),
    item(2, 1613, "&Update Text Config"),
    sub(2, "&Recent Config Files"),
    sep(1),
    sub(1, "&Camera Ramp", developer),
    item(2, 1650, "&Import Camera Ramp"),
    item(2, 1651, "&Export Camera Ramp"),
    item(2, 1652, "&View Camera Ramp"),
    sep(1, developer),
    item(1, 3250, "&Test1", ombel),
    item(1, 3251, "&Test2", ombel),
    sep(1, ombel),
    item(1, 3200, "&Quit"),

    sub(0, "&Edit"),
    sub(1, "Admin Tools"),
    item(2, 3301, "Reset Lens Current..."),
    // Undo and redo are offered while undo is on, as "Undo Enabled" shows
    // and as Ctrl+Z and Ctrl+Y work.
    item(1, kCmdUndo, "&Undo Ctrl+Z", State::kWhileUndo),
    item(1, kCmdRedo, "&Redo Ctrl+Y", State::kWhileUndo),
    item(1, kCmdUndoEnabled, "Undo Enabled", State::kUndoOn),
    item(1, kCmdUndoHelp, "Undo Help"),
    sub(1, "Undo Depth"),
    item(2, kCmdUndoDepthFirst, "Undo Depth 5"),
    item(2, 108, "Undo Depth 10"),
    // The builder does not read the depth in use: 15 is the start value.
    item(2, 109, "Undo Depth 15", State::kChecked),
    item(2, 110, "Undo Depth 20"),
    item(2, 111, "Undo Depth 25"),
    item(2, kCmdUndoDepthLast, "Undo Depth 30"),

    sub(0, "&View"),
    item(1, 1000, "&Numeric \tF9"),
    item(1, 1003, "Numeric &Cartesians", tracking),
    item(1, 1001, "&Graphic \tF11"),
    item(1, 1007, "&Iconic \tF8", iconic),
    item(1, 1010, "&Waypoint Icons", waypoint_icons),
    item(1, 1011, "&Time Lapse", timelapse_display),
    item(1, 953, "Multicam Control", ipad_simulator),
    item(1, 1012, "&Laconic Control", laconic),
    item(1, 1013, "&Spin Rig \tShift+F9", spin_rig),
    sep(1),
    item(1, 1008, "&Rig Model", rig_model),
    item(1, 1004, "&Graphical Cartesians", tracking),
    item(1, 1002, "&Targets \tF12", tracking),
    item(1, 1005, "&Speed Profiling", tracking),
    sep(1, tracking),
    item(1, 1006, "&Vary Camera Speed", cam_internal),
    item(1, 1009, "&TableGraph", developer),
    sep(1),
    sub(1, "Adjust Numeric Controls"),
    sub(2, "&Run Control Bar"),
    item(3, kCmdControlBarFirst, "Default", State::kLayout),
    item(3, 10601, "Minimal", State::kLayout),
    item(3, 10604, "VTR", any_vtr, State::kLayout),
    item(3, 10602, "Timelapse Setup", State::kLayout),
    item(3, 10603, "Timelapse Run", State::kLayout),
    item(3, 10605, "Custom Bar 1", State::kLayout),
    item(3, kCmdControlBarLast, "Custom Bar 2", State::kLayout),
    sep(2),
    item(2, 10620, "Customise Control Bar 1"),
    item(2, 10621, "Customise Control Bar 2"),
    sep(2),
    item(2, 10700, "Customise Side Menu"),

    sub(0, "&Setups"),
    sub(1, "&Axis Setup"),
    list(2, axis_setup_list),
    sub(1, "&Cart Setup", tracking),
    list(2, cart_setup_list),
    sub(1, "&Lens Setup"),
    list(2, lens_setup_list),
    item(1, 418, "Lens &Wizard...", kGreyed),
    item(1, 417, "Lens Sto&rage...", kGreyed),
    item(1, 410, "HHBox Setup..."),
    item(1, 412, "Camera Axis Setup...", cam_internal),
    item(1, 413, "External Camera Setup...", external_camera),
    item(1, 414, "Camera Type Setup...", any_camera),
    item(1, 420, "Frame Overlay Setup...", frame_out),
    item(1, 421, "Timecode Setup...", timecode_setup),
    sep(1),
    sub(1, "Fairings"),
    item(2, 500, "Axis Default Fairings..."),
    item(2, 501, "Axis Waypoint Fairings..."),
    item(2, 600, "Cartesian Default Fairings...", tracking),
    item(2, 601, "Cartesian Waypoint Fairings...", tracking),
    item(1, 700, "Exponentials Setup..."),
    item(1, 424, "Inputs Setup..."),
    sub(1, "Outputs"),
    item(2, 431, "Test Outputs..."),
    list(2, outputs_list),
    item(1, 450, "Kinematics Setup...", tracking),
    item(1, 476, "Vesquin Setup...", vesquin),
    item(1, 452, "Miscellaneous Setup..."),
    sub(1, "VTR Setup", two_vtrs),
    item(2, 921, "VTR 1..."),
    item(2, 922, "VTR 2..."),
    item(1, 921, "VTR Setup...", one_vtr),
    sep(1),
    item(1, 950, "Serial Devices Setup..."),
    item(1, 954, "Digicam settings...", digicam),
    item(1, 478, "Network Setup...\tCtrl+N", network_direct),
    item(1, 479, "Staubli Setup...", staubli),
    item(1, 479, "Kuka Setup...", kuka),
    item(1, 454, "Limits Test..."),
    item(1, 456, "Axis Safety..."),
    item(1, 455, "Test Mimic Inputs...", any_mimic_board),
    item(1, 464, "Rig Limits Info..."),
    item(1, 951, "DMX Setup...", dmx),
    sep(1),
    item(1, 457, "Zip Setups"),
    item(1, 458, "Unzip Setups"),
    item(1, 459, "Email Setups"),
    sep(1),
    sub(1, "&Default Setups"),
    sub(2, "&Save Default Configs"),
    item(3, 151, "Save Axes"),
    item(3, 152, "Save Camera Setup"),
    item(3, 153, "Save HHB"),
    item(3, 154, "Save Kinematics"),
    sub(2, "&Read Default Setups"),
    item(3, 171, "Read Axes"),
    item(3, 172, "Read Camera Setup"),
    item(3, 173, "Read HHB"),
    item(3, 174, "Read Kinematics"),
    sep(1),
    item(1, 477, "Diagnose Axis Comms"),
    item(1, 460, "Reset Rig Network", network_resets),
    item(1, 461, "Reset Aux Network", network_resets),
    item(1, 462, "Reboot Rig Network", network_resets),
    item(1, 463, "Reboot Aux Network", network_resets),

    sub(0, "&Zero"),
    sub(1, "&Direct Zero Axis"),
    item(2, 1198, "&All Axes"),
    item(2, 1199, "Select Axes"),
    list(2, direct_zero_list),
    sub(1, "&Home Axis"),
    item(2, 1298, "&All Axes"),
    item(2, 1299, "Select Axes"),
    list(2, home_axis_list),
    sep(1),
    item(1, 1099, "Zero At"),

    sub(0, "&Run Job"),
    item(1, 1404, "Check Move"),
    item(1, 1412, "Browse \tCtrl+B"),
    sep(1),
    item(1, 1400, "Fwd Run \tF2"),
    item(1, 1401, "Back Run \tF3"),
    item(1, 1402, "Part Run \tF4"),
    item(1, 1405, "Timecode Run"),
    item(1, 1403, "Repeat Run"),
    sep(1),
    item(1, 1413, "Play Sound File"),
    sep(1),
    item(1, 1406, "Onboard Run (Fwd)", network_direct),
    item(1, 1407, "Onboard Run (Back)", network_direct),
    sep(1, network_direct),
    item(1, 1408, "Run from Stop Motion Pro", stop_motion_pro),
    item(1, 1409, "Stop Motion Pro settings", stop_motion_pro),
    sep(1, zezira),
    item(1, 1410, "Run from Zezira", zezira),
    item(1, 1411, "Zezira settings", zezira),

    sub(0, "&Goto"),
    item(1, 2501, "Goto Position"),
    item(1, 2502, "Goto Frame  \tCtrl+G"),
    item(1, 2506, "Goto Closest \tCtrl+L"),
    item(1, 2503, "Goto Home"),
    item(1, 2505, "Select to Home"),
    item(1, 2504, "Shuttle Camera"),
    item(1, 2518, "Goto Data"),
    sep(1),
    item(1, 2517, "Stored Positions"),
    item(1, 2513, "Preroll Extent"),
    item(1, 2514, "Postroll Extent"),
    item(1, 2515, "Backlash Positions"),
    item(1, 2516, "Transport Positions"),

    item(0, 1700, "&Job type"),

    sub(0, "Move Effects"),
    item(1, 2951, "Goto -> Move"),
    item(1, 2952, "Flip Pan Arm"),
    item(1, 2955, "Repeat"),
    item(1, 2954, "Replicate"),
    item(1, 2956, "Redistribute"),
    item(1, 2957, "Flip Move"),
    item(1, 2965, "Extend Move"),
    item(1, 2962, "Add Fairings"),
    item(1, 2958, "Drop Keys", developer),
    item(1, 2959, "Place Keys", developer),
    item(1, 2960, "Regenerate Targets", developer),
    item(1, 2961, "Solve Track Positions", developer),
    item(1, 2964, "Euler Filter", developer),
    item(1, 2963, "Clear Disabled Keys"),

    sub(0, "SF&X"),
    item(1, 2901, "Film Effects..."),
    item(1, 2903, "Stereoscopic Effects...", stereo),
    item(1, 2902, "Scaling...", tracking),
    item(1, 2905, "&Pan and Tile...", drovane),
    item(1, 2904, "Real Time Scaling Setup...", rt_scaling),

    sub(0, "&Mimic"),
    item(1, 2110, "Axis Mimic..."),
    item(1, 2120, "Cartesian Mimic..."),
    sep(1),
    item(1, 2130, "Axes Convert..."),
    item(1, 2140, "Cartesian Convert..."),

    sub(0, "M&otors"),
    item(1, 3101, "&Enable"),
    item(1, 3102, "&Disable"),
    item(1, 3103, "&Enable Fast"),

    item(0, 2400, "S&top"),

    sub(0, "Override", developer),
    item(1, 6098, "Hard Limits Override &On"),
    item(1, 6099, "Hard Limits Override O&ff"),

    item(0, 6096, "&Temp Save"),
    item(0, 6097, "&Temp Open"),

    sub(0, "QRD20", qrd20),
    item(1, 7030, "QRD&20 Archiver..."),

    sub(0, "&Help"),
    item(1, 6000, "&About"),
    item(1, 6015, "&Version Info..."),
    item(1, 6018, "&Data on Versions..."),
    sep(1),
    item(1, 6021, "&Known Issues"),
    item(1, 6019, "Send &Report..."),
    item(1, 6001, "&Changes..."),
    sep(1),
    item(1, 6014, "&Memory..."),
    item(1, 6016, "&Move Info..."),
    sep(1),
    item(1, 6008, "Calculator"),
    item(1, 6011, "Tavix User Manual"),
    item(1, 6009, "Timecode Calculator"),
    item(1, 6010, "Exposure Calculator"),
    item(1, 6013, "Units Converter"),
    item(1, 6017, "Depth of Field Calculator"),
    sep(1),
    item(1, 6020, "Open Tavix Folder"),
    item(1, 6007, "View .&ini File"),
    item(1, 6022, "View Network .&ini File", network_direct),
    sep(1),
    item(1, 6004, "View &Output File"),
    item(1, 6005, "View &Root Output File", no_hardware),
    item(1, 6006, "View &Load File"),
    item(1, 6012, "View &Data File"),
    sep(1),
    item(1, kCmdMonitor, "Output &Monitor"),
});

// Each row goes into the sub-menu opened last above it: no row is more
// than one step deeper than the sub-menu it follows.
constexpr bool well_nested(const auto& rows) {
  // Starting at 0 forces the first row onto the bar itself.
  int deepest = 0;  // the deepest a row may stand here
  for (const Row& r : rows) {
    // Going back out by any number of steps is allowed, going in by one only straight after a
    // sub-menu. A depth 2 row after a depth 1 item fails, since deepest is then 1; after a depth 1
    // sub-menu deepest is 2 and it passes.
    if (r.depth < 0 || r.depth > deepest) return false;
    // Items and sub-menus hand their text to the tree, so it must not be null. Separators and
    // lists leave it null.
    if ((r.kind == Kind::kItem || r.kind == Kind::kSub) && r.text == nullptr) return false;
    if (r.kind == Kind::kList && r.list == nullptr) return false;
    deepest = r.kind == Kind::kSub ? r.depth + 1 : r.depth;
  }
  return true;
}
// Turns a misplaced row into a build error. The builder relies on this: with a row too deep, its
// resize would grow the list of open menus with null pointers and then use one.
static_assert(well_nested(kMenu));

// Runs once for each item, just after it is added, and sets at most one flag. A new State value
// needs a case here, or its rows behave like plain ones.
void set_state(ui::MenuItem& item, State state, const Settings& s, const MainMenuData& d) {
  switch (state) {
    case State::kPlain: break;
    case State::kDeveloper: item.enabled = s.Developer; break;
    case State::kWhileUndo: item.enabled = d.undo_enabled; break;
    case State::kUndoOn: item.checked = d.undo_enabled; break;
    case State::kChecked: item.checked = true; break;
    // Compares the item's own command with the layout in use, so this state suits only rows whose
    // id is a layout id. The default layout of 10600 checks "Default".
    case State::kLayout: item.checked = item.command == d.control_bar_layout; break;
  }
}

}  // namespace

ui::MenuTree build_main_menu_tree(const storage::MainSettings& s, const MainMenuData& d) {
  MenuTree bar;
  // A pointer to a sub-menu is used only until the next row is added to its parent, because that
  // row cuts the list back first. Adding entries to a parent therefore cannot disturb a pointer
  // still in use.
  std::vector<MenuTree*> open{&bar};  // open[k]: the menu the rows of depth k go into
  int left_out = -1;                  // the depth of a sub-menu left out, while its rows pass
  for (const Row& row : kMenu) {
    // Without Developer, "&Camera Ramp" at depth 1 sets left_out to 1, and its three depth 2 rows
    // are passed over without their predicates being asked. The separator after them is at depth
    // 1, not deeper, so it ends the skipping and is judged by itself.
    if (left_out >= 0 && row.depth > left_out) continue;
    left_out = -1;
    if (row.shown != nullptr && !row.shown(s)) {
      // Only a sub-menu has rows beneath it. Any other row that is left out affects just itself.
      if (row.kind == Kind::kSub) left_out = row.depth;
      continue;
    }
    // Closes the menus deeper than this row. Coming from depth 3 to a depth 1 row keeps two
    // entries, the bar and the current pull-down, and the last one is the target. The nesting
    // check guarantees that this only ever shrinks the list or leaves it alone.
    open.resize(static_cast<size_t>(row.depth) + 1);
    MenuTree& menu = *open.back();
    switch (row.kind) {
      case Kind::kItem: set_state(menu.add(row.id, row.text), row.state, s, d); break;
      case Kind::kSeparator: menu.add_separator(); break;
      // Pushed after the resize, so the new menu sits at index depth + 1, just where the rows one
      // step deeper look for it.
      case Kind::kSub: open.push_back(&menu.add_popup(row.text)); break;
      case Kind::kList: row.list(menu, s, d); break;
    }
  }
  return bar;
}

}  // namespace tavix::shell
