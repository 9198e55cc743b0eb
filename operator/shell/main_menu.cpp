#include "operator/shell/main_menu.h"

#include <cstdio>
#include <string_view>

namespace tavix::shell {

namespace {

using ui::MenuTree;

constexpr int kHardwareNone = 0;
constexpr int kHardwareIntime = 4;
constexpr int kRobotStaubli = 1;
constexpr std::array<const char*, 16> kCartNames{
    "X Camera", "Y Camera", "Z Camera", "X Target", "Y Target", "Z Target", "Pan",      "Tilt",
    "Roll",     "X Up",     "Y Up",     "Z Up",     "Lens",     "I/O",      "Convrgnc", "Target"};

template <class... A>
std::string fmt(const char* f, A... a) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a...);
  return buf;
}

// Items marked "greyed unless Developer".
void dev_grey(ui::MenuItem& item, const storage::MainSettings& s) { item.enabled = s.Developer; }

int axis_count(const storage::MainSettings& s) { return s.SoftAxes > 0 ? s.SoftAxes : 0; }

std::string axis_name(const MainMenuData& d, int n) {
  return n >= 0 && static_cast<size_t>(n) < d.axis_names.size() ? d.axis_names[static_cast<size_t>(n)] : std::string();
}

void axis_list(MenuTree& m, const storage::MainSettings& s, const MainMenuData& d, int first_id) {
  for (int n = 0; n < axis_count(s); ++n) m.add(first_id + n, fmt("%2d. %s ", n + 1, axis_name(d, n).c_str()));
}

void export_axes(MenuTree& m, const storage::MainSettings& s, const MainMenuData& d) {
  m.add(1824, "&All Axes");
  m.add(1825, "Select Axes");
  axis_list(m, s, d, 1826);
}

void file_menu(MenuTree& f, const storage::MainSettings& s, const MainMenuData& d) {
  f.add(3001, "&New");
  f.add(3005, "&Reset All");
  f.add(3004, "&Reset Warnings");
  f.add_separator();
  f.add(1500, "&Open Job...");
  f.add(1504, "&Append Job...");
  f.add(1501, "&Save Job");
  f.add(1505, "&Save As...");
  f.add(1510, "Jobstore Settings...");
  f.add(1507, "&Reset Job Path");
  f.add_popup("&Recent Job Files");
  f.add(1536, "&Job Explorer");
  f.add_separator();
  dev_grey(f.add(1508, "&File Backup"), s);
  dev_grey(f.add(1509, "&Backup Location"), s);
  f.add_separator();
  f.add(1502, "&Simple Load Job");
  f.add(1503, "&Simple Save Job");
  f.add_separator();
  f.add(2000, "CGI &Import...");
  f.add(2010, "CGI &Export...");
  f.add_popup("&Recent CGI Files");
  f.add_separator();
  MenuTree& config = f.add_popup("&Config Data");
  config.add(1611, "&View Text Config...");
  config.add(1610, "&Import Text Config...");
  MenuTree& ex = config.add_popup("&Export Text Config");
  ex.add(1801, "Set Export File...");
  ex.add_separator();
  export_axes(ex.add_popup("&Axis(ex)..."), s, d);
  ex.add(1821, "Current Lens");
  ex.add(1822, "Kinematics");
  ex.add_separator();
  ex.add(1803, "Waypoints ");
  ex.add(1804, "Positions");
  ex.add(1805, "Velocities");
  ex.add(1806, "Accelerations");
  ex.add_separator();
  ex.add(1807, "Key XYZs");
  ex.add(1808, "All XYZs");
  ex.add(1809, "XYZ Vels");
  ex.add(1810, "XYZ Accs");
  ex.add_separator();
  if (s.Developer) ex.add(1900, "Developer Debug Data");
  config.add(1613, "&Update Text Config");
  config.add_popup("&Recent Config Files");
  f.add_separator();
  if (s.Developer) {
    MenuTree& ramp = f.add_popup("&Camera Ramp");
    ramp.add(1650, "&Import Camera Ramp");
    ramp.add(1651, "&Export Camera Ramp");
    ramp.add(1652, "&View Camera Ramp");
    f.add_separator();
  }
  if (s.Ombel) {
    f.add(3250, "&Test1");
    f.add(3251, "&Test2");
    f.add_separator();
  }
  f.add(3200, "&Quit");
}

void edit_menu(MenuTree& e, const storage::MainSettings& /*s*/, const MainMenuData& d) {
  e.add_popup("Admin Tools").add(3301, "Reset Lens Current...");
  // Undo and redo are offered while undo is on, as "Undo Enabled" shows
  // and as Ctrl+Z and Ctrl+Y work.
  e.add(kCmdUndo, "&Undo Ctrl+Z").enabled = d.undo_enabled;
  e.add(kCmdRedo, "&Redo Ctrl+Y").enabled = d.undo_enabled;
  e.add(kCmdUndoEnabled, "Undo Enabled").checked = d.undo_enabled;
  e.add(kCmdUndoHelp, "Undo Help");
  MenuTree& depth = e.add_popup("Undo Depth");
  for (int id = kCmdUndoDepthFirst; id <= kCmdUndoDepthLast; ++id) {
    // The builder does not read the depth in use: 15 is the start value.
    depth.add(id, fmt("Undo Depth %d", (id - 106) * 5)).checked = id == 109;
  }
}

void view_menu(MenuTree& v, const storage::MainSettings& s, const MainMenuData& d) {
  const bool tt = s.TargetTracking;
  v.add(1000, "&Numeric \tF9");
  if (tt) v.add(1003, "Numeric &Cartesians");
  v.add(1001, "&Graphic \tF11");
  if (s.Iconic != 0) v.add(1007, "&Iconic \tF8");
  if (s.WaypointIcons != 0) v.add(1010, "&Waypoint Icons");
  if (s.TimelapseDisplay != 0) v.add(1011, "&Time Lapse");
  if (s.IpadSimulator) v.add(953, "Multicam Control");
  if (s.Laconic != 0) v.add(1012, "&Laconic Control");
  if (s.SpinRig != 0) v.add(1013, "&Spin Rig \tShift+F9");
  v.add_separator();
  if (s.RigModel) v.add(1008, "&Rig Model");
  if (tt) {
    v.add(1004, "&Graphical Cartesians");
    v.add(1002, "&Targets \tF12");
    v.add(1005, "&Speed Profiling");
    v.add_separator();
  }
  if (s.CamInternal) v.add(1006, "&Vary Camera Speed");
  if (s.Developer) v.add(1009, "&TableGraph");
  v.add_separator();
  MenuTree& adjust = v.add_popup("Adjust Numeric Controls");
  MenuTree& bar = adjust.add_popup("&Run Control Bar");
  bar.add(10600, "Default");
  bar.add(10601, "Minimal");
  if (s.VTRs != 0) bar.add(10604, "VTR");
  bar.add(10602, "Timelapse Setup");
  bar.add(10603, "Timelapse Run");
  bar.add(10605, "Custom Bar 1");
  bar.add(10606, "Custom Bar 2");
  for (ui::MenuItem& i : bar.items) i.checked = i.command == d.control_bar_layout;
  adjust.add_separator();
  adjust.add(10620, "Customise Control Bar 1");
  adjust.add(10621, "Customise Control Bar 2");
  adjust.add_separator();
  adjust.add(10700, "Customise Side Menu");
}

bool any_mimic_board(const storage::MainSettings& s) {
  for (int b : {s.MimicBoard1, s.MimicBoard2, s.MimicBoard3, s.MimicBoard4, s.AuxMimicBoard1, s.AuxMimicBoard2}) {
    if (b != -1) return true;
  }
  return false;
}

void setups_menu(MenuTree& m, const storage::MainSettings& s, const MainMenuData& d) {
  const bool tt = s.TargetTracking;
  axis_list(m.add_popup("&Axis Setup"), s, d, kCmdAxisSetupFirst);
  if (tt) {
    MenuTree& carts = m.add_popup("&Cart Setup");
    for (size_t n = 0; n < kCartNames.size(); ++n) carts.add(kCmdCartSetupFirst + static_cast<int>(n), kCartNames[n]);
  }
  MenuTree& lens = m.add_popup("&Lens Setup");
  for (int n = 0; n < s.Lenses; ++n) {
    const std::string name = static_cast<size_t>(n) < d.lens_names.size() ? d.lens_names[static_cast<size_t>(n)] : "";
    ui::MenuItem& item = lens.add(kCmdLensSetupFirst + n, n == 0 ? fmt("Job:  %s", name.c_str())
                                                                 : fmt("%2d  %s", n, name.c_str()));
    item.column_break = n > 0 && n % 20 == 0;
    item.checked = n == d.current_lens;
    if (n == 0) lens.add_separator();
  }
  dev_grey(m.add(418, "Lens &Wizard..."), s);
  dev_grey(m.add(417, "Lens Sto&rage..."), s);
  m.add(410, "HHBox Setup...");
  if (s.CamInternal) m.add(412, "Camera Axis Setup...");
  if (s.CamExternal || s.VTRs != 0) m.add(413, "External Camera Setup...");
  if (s.CamInternal || s.CamExternal) m.add(414, "Camera Type Setup...");
  if (s.FrameOut != 0) m.add(420, "Frame Overlay Setup...");
  if (s.TCReader == 2 || s.Hardware == kHardwareNone) m.add(421, "Timecode Setup...");
  m.add_separator();
  MenuTree& fair = m.add_popup("Fairings");
  fair.add(500, "Axis Default Fairings...");
  fair.add(501, "Axis Waypoint Fairings...");
  if (tt) {
    fair.add(600, "Cartesian Default Fairings...");
    fair.add(601, "Cartesian Waypoint Fairings...");
  }
  m.add(700, "Exponentials Setup...");
  m.add(424, "Inputs Setup...");
  MenuTree& outputs = m.add_popup("Outputs");
  outputs.add(431, "Test Outputs...");
  for (int n = s.CamExternal ? 1 : 0; n <= 10; ++n) {
    outputs.add(kCmdOutputsFirst + n, fmt("#%d -%s ", n, d.output_names[static_cast<size_t>(n)].c_str()));
  }
  if (tt) m.add(450, "Kinematics Setup...");
  if (tt && std::string_view(s.KineModel).substr(0, 9) == "MVIRUDAVA") m.add(476, "Vesquin Setup...");
  m.add(452, "Miscellaneous Setup...");
  if (s.VTRs >= 2) {
    MenuTree& vtr = m.add_popup("VTR Setup");
    vtr.add(921, "VTR 1...");
    vtr.add(922, "VTR 2...");
  } else if (s.VTRs != 0) {
    m.add(921, "VTR Setup...");
  }
  m.add_separator();
  m.add(950, "Serial Devices Setup...");
  if (s.DigicamControl) m.add(954, "Digicam settings...");
  if (s.NetworkDirect != 0) m.add(478, "Network Setup...\tCtrl+N");
  if (s.RemoteRobot != 0) m.add(479, s.RemoteRobot == kRobotStaubli ? "Staubli Setup..." : "Kuka Setup...");
  m.add(454, "Limits Test...");
  m.add(456, "Axis Safety...");
  if (any_mimic_board(s)) m.add(455, "Test Mimic Inputs...");
  m.add(464, "Rig Limits Info...");
  if (s.DmxControl) m.add(951, "DMX Setup...");
  m.add_separator();
  m.add(457, "Zip Setups");
  m.add(458, "Unzip Setups");
  m.add(459, "Email Setups");
  m.add_separator();
  MenuTree& defaults = m.add_popup("&Default Setups");
  MenuTree& save = defaults.add_popup("&Save Default Configs");
  save.add(151, "Save Axes");
  save.add(152, "Save Camera Setup");
  save.add(153, "Save HHB");
  save.add(154, "Save Kinematics");
  MenuTree& read = defaults.add_popup("&Read Default Setups");
  read.add(171, "Read Axes");
  read.add(172, "Read Camera Setup");
  read.add(173, "Read HHB");
  read.add(174, "Read Kinematics");
  m.add_separator();
  m.add(477, "Diagnose Axis Comms");
  if (s.NetworkDirect == 0 && (s.Hardware == kHardwareNone || s.Hardware == kHardwareIntime)) {
    m.add(460, "Reset Rig Network");
    m.add(461, "Reset Aux Network");
    m.add(462, "Reboot Rig Network");
    m.add(463, "Reboot Aux Network");
  }
}

void zero_menu(MenuTree& z, const storage::MainSettings& s, const MainMenuData& d) {
  MenuTree& direct = z.add_popup("&Direct Zero Axis");
  direct.add(1198, "&All Axes");
  direct.add(1199, "Select Axes");
  int pos = 0;  // position in the list after the two fixed items
  for (int n = 0; n < axis_count(s); ++n, ++pos) {
    direct.add(kCmdDirectZeroFirst + pos, fmt("%2d. %s ", pos + 1, axis_name(d, n).c_str()));
  }
  if (d.camera_axis) {
    direct.add(kCmdDirectZeroFirst + pos, fmt("%2d. Camera ", pos + 1));
    ++pos;
  }
  int mimic = 1;  // counts across the mimic and the auxiliary mimic boards
  for (int board : {s.MimicBoard1, s.MimicBoard2, s.MimicBoard3, s.MimicBoard4}) {
    if (board == -1) continue;
    for (int k = 0; k < 4; ++k, ++pos, ++mimic) {
      direct.add(kCmdDirectZeroFirst + pos, fmt("%2d. Mimic axis %d", pos + 1, mimic));
    }
  }
  for (int board : {s.AuxMimicBoard1, s.AuxMimicBoard2}) {
    if (board == -1) continue;
    for (int k = 0; k < 4; ++k, ++pos, ++mimic) {
      direct.add(kCmdDirectZeroFirst + pos, fmt("%2d. Aux Mimic axis %d", pos + 1, mimic));
    }
  }
  MenuTree& home = z.add_popup("&Home Axis");
  home.add(1298, "&All Axes");
  home.add(1299, "Select Axes");
  axis_list(home, s, d, kCmdHomeAxisFirst);
  z.add_separator();
  z.add(1099, "Zero At");
}

void run_menu(MenuTree& r, const storage::MainSettings& s) {
  r.add(1404, "Check Move");
  r.add(1412, "Browse \tCtrl+B");
  r.add_separator();
  r.add(1400, "Fwd Run \tF2");
  r.add(1401, "Back Run \tF3");
  r.add(1402, "Part Run \tF4");
  r.add(1405, "Timecode Run");
  r.add(1403, "Repeat Run");
  r.add_separator();
  r.add(1413, "Play Sound File");
  r.add_separator();
  if (s.NetworkDirect != 0) {
    r.add(1406, "Onboard Run (Fwd)");
    r.add(1407, "Onboard Run (Back)");
    r.add_separator();
  }
  if (s.StopMotionPro) {
    r.add(1408, "Run from Stop Motion Pro");
    r.add(1409, "Stop Motion Pro settings");
  }
  if (s.Zezira) {
    r.add_separator();
    r.add(1410, "Run from Zezira");
    r.add(1411, "Zezira settings");
  }
}

void goto_menu(MenuTree& g) {
  g.add(2501, "Goto Position");
  g.add(2502, "Goto Frame  \tCtrl+G");
  g.add(2506, "Goto Closest \tCtrl+L");
  g.add(2503, "Goto Home");
  g.add(2505, "Select to Home");
  g.add(2504, "Shuttle Camera");
  g.add(2518, "Goto Data");
  g.add_separator();
  g.add(2517, "Stored Positions");
  g.add(2513, "Preroll Extent");
  g.add(2514, "Postroll Extent");
  g.add(2515, "Backlash Positions");
  g.add(2516, "Transport Positions");
}

void effects_menu(MenuTree& e, const storage::MainSettings& s) {
  e.add(2951, "Goto -> Move");
  e.add(2952, "Flip Pan Arm");
  e.add(2955, "Repeat");
  e.add(2954, "Replicate");
  e.add(2956, "Redistribute");
  e.add(2957, "Flip Move");
  e.add(2965, "Extend Move");
  e.add(2962, "Add Fairings");
  if (s.Developer) {
    e.add(2958, "Drop Keys");
    e.add(2959, "Place Keys");
    e.add(2960, "Regenerate Targets");
    e.add(2961, "Solve Track Positions");
    e.add(2964, "Euler Filter");
  }
  e.add(2963, "Clear Disabled Keys");
}

void help_menu(MenuTree& h, const storage::MainSettings& s) {
  h.add(6000, "&About");
  h.add(6015, "&Version Info...");
  h.add(6018, "&Data on Versions...");
  h.add_separator();
  h.add(6021, "&Known Issues");
  h.add(6019, "Send &Report...");
  h.add(6001, "&Changes...");
  h.add_separator();
  h.add(6014, "&Memory...");
  h.add(6016, "&Move Info...");
  h.add_separator();
  h.add(6008, "Calculator");
  h.add(6011, "Tavix User Manual");
  h.add(6009, "Timecode Calculator");
  h.add(6010, "Exposure Calculator");
  h.add(6013, "Units Converter");
  h.add(6017, "Depth of Field Calculator");
  h.add_separator();
  h.add(6020, "Open Tavix Folder");
  h.add(6007, "View .&ini File");
  if (s.NetworkDirect != 0) h.add(6022, "View Network .&ini File");
  h.add_separator();
  h.add(6004, "View &Output File");
  if (s.Hardware == kHardwareNone) h.add(6005, "View &Root Output File");
  h.add(6006, "View &Load File");
  h.add(6012, "View &Data File");
  h.add_separator();
  h.add(kCmdMonitor, "Output &Monitor");
}

}  // namespace

ui::MenuTree build_main_menu_tree(const storage::MainSettings& s, const MainMenuData& d) {
  MenuTree bar;
  file_menu(bar.add_popup("&File"), s, d);
  edit_menu(bar.add_popup("&Edit"), s, d);
  view_menu(bar.add_popup("&View"), s, d);
  setups_menu(bar.add_popup("&Setups"), s, d);
  zero_menu(bar.add_popup("&Zero"), s, d);
  run_menu(bar.add_popup("&Run Job"), s);
  goto_menu(bar.add_popup("&Goto"));
  bar.add(1700, "&Job type");
  effects_menu(bar.add_popup("Move Effects"), s);
  MenuTree& sfx = bar.add_popup("SF&X");
  sfx.add(2901, "Film Effects...");
  if (s.Stereo) sfx.add(2903, "Stereoscopic Effects...");
  if (s.TargetTracking) sfx.add(2902, "Scaling...");
  if (s.Drovane) sfx.add(2905, "&Pan and Tile...");
  if (s.RTScaling) sfx.add(2904, "Real Time Scaling Setup...");
  MenuTree& mimic = bar.add_popup("&Mimic");
  mimic.add(2110, "Axis Mimic...");
  mimic.add(2120, "Cartesian Mimic...");
  mimic.add_separator();
  mimic.add(2130, "Axes Convert...");
  mimic.add(2140, "Cartesian Convert...");
  MenuTree& motors = bar.add_popup("M&otors");
  motors.add(3101, "&Enable");
  motors.add(3102, "&Disable");
  motors.add(3103, "&Enable Fast");
  bar.add(2400, "S&top");
  if (s.Developer) {
    MenuTree& over = bar.add_popup("Override");
    over.add(6098, "Hard Limits Override &On");
    over.add(6099, "Hard Limits Override O&ff");
  }
  bar.add(6096, "&Temp Save");
  bar.add(6097, "&Temp Open");
  if (s.QRD20) bar.add_popup("QRD20").add(7030, "QRD&20 Archiver...");
  help_menu(bar.add_popup("&Help"), s);
  return bar;
}

}  // namespace tavix::shell
