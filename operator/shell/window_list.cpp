#include "operator/shell/window_list.h"

#include "operator/shell/main_menu.h"

namespace tavix::shell {

const std::vector<WindowRow>& window_list() {
  static const std::vector<WindowRow> rows = {
      // File
      {.command = 1500, .title = "Open Job", .screen_only = true},
      {.command = 1504, .title = "Open Job", .screen_only = true},
      {.command = 1505, .title = "Save Job As", .screen_only = true},
      {1536, "Error"},
      {2000, "CGI Data Import"},
      {2010, "CGI Data Export"},
      {1510, "Jobstore Settings"},
      {1509, "Job Storage Backup"},
      {.command = 1611, .title = "View Text Config", .screen_only = true},
      {.command = 1610, .title = "Import Text Config", .screen_only = true},
      {.command = 1801, .title = "Set Export File", .screen_only = true},
      // Edit
      {.command = kCmdUndoHelp, .title = "Tavix", .screen_only = true},
      {3301, "Information"},
      // View: the main window's own displays and their toolbars
      {1000, "", {}, true},
      {1001, "", {}, true},
      {1002, "", {}, true},
      {1003, "", {}, true},
      {1004, "", {}, true},
      {1005, "", {}, true},
      {1011, "", {}, true},  // the time-lapse display
      {1013, "", {}, true},  // the spin rig display
      {10620, "Customise Run Control Bar 1"},
      {10621, "Customise Run Control Bar 2"},
      {10700, "Customise Side Menu Controls"},
      // Setups
      {kCmdAxisSetupFirst, "Axis Setup"},
      {kCmdCartSetupFirst, "Cartesians Setup"},
      {kCmdLensSetupFirst, "LENS # 0 SETUP"},
      {418, "Lens Calibration Wizard (Step 1)"},
      {.command = 417, .title = "Open a lens file", .screen_only = true},
      {410, "Hand Held Box Setup"},
      {412, "Camera as Axis Setup"},
      {413, "External Camera Setup"},
      {414, "Camera Format Setup"},
      {420, "Frame Overlay Setup"},
      {421, "Timecode Setup"},
      {500, "Fairings Setup"},
      {501, "Fairings Setup"},
      {600, "Cartesian Fairings Setup"},
      {601, "Cartesian Fairings Setup"},
      {700, "Exponentials Setup"},
      {424, "Input Triggers Setup"},
      {431, "Trigger Test"},
      {kCmdOutputsFirst, "Output Triggers Setup"},
      {kCmdOutputsFirst + 1, "Output Triggers Setup"},
      {450, "Kinematics Setup"},
      {452, "Miscellaneous Setup"},
      {921, "VTR Setup"},
      {950, "External Devices Setup"},
      {951, "DMX Setup"},
      {478, "Network Setup"},
      {954, "Digicam Settings"},
      {454, "Inspect Axis Limits"},
      {456, "Axis Safety Setup"},
      {464, "Rig Safety Limit Information"},
      // Zero / home
      {1099, "Zero Axes At"},
      {.command = 1825, .title = "Set Export File", .screen_only = true},
      {1199, "Axis Selection"},
      {1299, "Axis Selection"},
      // Run
      {1404, "Information"},
      {1406, "Remote Mode      Forward Run"},
      {1407, "Remote Mode      Back run"},
      // View
      {953, "Multicam Control"},
      // Tools
      {2905, "Tavix Pan & Tile Tool - No Job Loaded"},
      // Goto
      {2501, "Goto Position"},
      {2502, "Goto Frame"},
      {2517, "Goto Listed Positions"},
      // Move edit
      {2951, "Confirm"},
      {2952, "Confirm"},
      {2955, "Repeat Move"},
      {2954, "Replicate"},
      {2956, "Axis Selection"},
      {2957, "Confirm"},
      {2965, "Extend Move"},
      {2962, "Confirm"},
      {2958, "Confirm"},
      {2959, "Place Key Frames in Move"},
      {2960, "Error"},
      {2961, "Information"},
      {2964, "Error"},
      // SFX and mimic
      {2901, "SFX Setup"},
      {2903, "Stereo Setup"},
      {2902, "Scaling Setup"},
      {2904, "Real Time Scale Setup"},
      {2110, "Axis Mimic Setup"},
      {2120, "Cartesian Mimic Setup"},
      {2130, "Axis Selection"},
      {2140, "Carts Selection"},
      // Help
      {6000, "About Tavix"},
      {6015, "Version information"},
      {6018, "Board Software Versions"},
      {6019, "Send report"},
      {.command = 6001, .title = "Recent Changes", .screen_only = true},
      {6014, "Information"},
      {6016, "Information"},
      {6009, "Timecode Calculator"},
      {6010, "Exposure Compensation Calculator"},
      {6013, "Units Converter"},
      {6017, "Depth of Field"},
      // The side menu's buttons
      {0, "Axis Selection", "Make This..."},
      {0, "Carts Selection", "Make This 3D..."},
      {0, "Scale Move Duration", "Scale..."},
      {0, "Stretch", "Stretch..."},
      {0, "Information", "Browse Edit"},
  };
  return rows;
}

const WindowRow* window_row(int command) {
  if (command == 0) return nullptr;
  for (const WindowRow& r : window_list()) {
    if (r.command == command) return &r;
  }
  return nullptr;
}

const WindowRow* side_window_row(std::string_view text) {
  for (const WindowRow& r : window_list()) {
    if (r.command == 0 && r.side == text) return &r;
  }
  return nullptr;
}

}  // namespace tavix::shell
