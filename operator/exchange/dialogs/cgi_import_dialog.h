#pragma once
// The "CGI Data Import" dialog: the file to import, the frame filter and
// every import setting of the CGI settings record, with Import, Test and
// the transform buttons. Every change is written into the record at once;
// nothing is saved to disk here. Window thread only.

#include <array>
#include <functional>
#include <string>

#include "common/cgidata.h"

namespace tavix::widgets {
class CDialogWindow;
}
namespace tavix::ui {
class Window;
}

namespace tavix::exchange {

// The scaling setup's transform, as the "Add" button adds it.
struct ScalingTransform {
  float scale_to = 0.0f;  // 2.0: scaled to the origin
  float azimuth = 0.0f;   // degrees
  std::array<float, 3> translation{};
};

// What the dialog needs of the rest of the program.
struct CgiImportServices {
  std::function<CGIdata&()> cgi;                        // the settings record
  std::function<int()> import_file;                     // imports the file the record names; 1 on success
  std::function<void()> test_file;                      // describes that file (Import Start and End may change)
  std::function<bool()> running;                        // a run is in progress
  std::function<void()> stop_live_control;              // leaves every live-control mode
  std::function<int()> rig_type;                        // the rig's kinematic model class
  std::function<void(const std::string&)> imported;     // title and recent list after a successful import
  std::function<int()> scaling_flag;                    // the job's scaled-slave flag
  std::function<bool(ScalingTransform&)> scaling_setup;  // the scaling setup's transform
  std::function<std::string()> cgi_folder;              // where CGI files are looked for first
  std::function<void(const std::string&)> set_cgi_folder;
};
CgiImportServices& cgi_import_services();

// Builds and shows the dialog, or brings the open one to the front.
void show_cgi_import_dialog();
// The open dialog, or null.
widgets::CDialogWindow* cgi_import_dialog();
// The import action: refused during a run; on success the dialog (when
// given) closes and the file goes to the title and recent list.
void import_cgi_file(widgets::CDialogWindow* dialog);
// The "Browse" and "Browse Filter" file pickers.
void cgi_browse_import_file(ui::Window* parent);
void cgi_browse_filter_file(ui::Window* parent);
// The frame-count filter file (program-wide, not part of the record).
std::string& frame_filter_path();
// The path the file pickers chose last.
std::string& last_cgi_path();

// The transform buttons' actions on the record.
void reset_import_transforms(CGIdata& cgi);
void transfer_import_transforms(CGIdata& cgi);
// False (with its message shown) when the move is not a scaled slave move
// scaled to the origin.
bool add_scaling_transforms(CGIdata& cgi);

}  // namespace tavix::exchange
