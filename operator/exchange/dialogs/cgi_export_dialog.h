#pragma once
// The "CGI Data Export" dialog: the export file and every export setting of
// the CGI settings record (format, coordinates, units, time units, extra
// columns, the transforms that undo an import), with Export and Save Setup.
// Every change is written into the record at once. Window thread only.

#include <functional>
#include <string>
#include <vector>

#include "common/cgidata.h"

namespace tavix::widgets {
class CDialogWindow;
}
namespace tavix::ui {
class Window;
}

namespace tavix::exchange {

// What the dialog needs of the rest of the program (the record and the CGI
// folder are the import dialog's services).
struct CgiExportServices {
  std::function<int()> export_file;           // exports the move to the record's file; 0 on success
  std::function<bool()> save_settings;        // the whole record to cgi.dbf
  std::function<void()> reference_points;     // the reference points setup
  std::function<bool()> fbx_support;          // the FBX formats are offered
  std::function<bool()> external_camera;      // CamExternal: a tenth bloop output
  std::function<int()> tracking_mode;         // job flag 0
  std::function<std::vector<std::string>()> axis_names;  // the soft axes' names
  // The camera's aperture in metres and whether it is shown in inches.
  std::function<bool(float& width, float& height, bool& inches)> aperture;
};
CgiExportServices& cgi_export_services();

// Builds and shows the dialog, or brings the open one to the front.
void show_cgi_export_dialog();
// The export file name with the extension its format asks: ".fbx" for the
// FBX formats, ".xyz" in place of ".fbx" for the others; else unchanged.
std::string export_file_for_type(const std::string& name, int type);
widgets::CDialogWindow* cgi_export_dialog();
// "Browse": the save-file picker; the chosen path becomes the record's file.
void cgi_browse_export_file(ui::Window* parent);

// The transform buttons' actions on the record.
void export_zero_transforms(CGIdata& cgi);
void export_transfer_transforms(CGIdata& cgi);
// "Current Aperture is ..." for the aperture (metres) in inches or millimetres.
std::string aperture_line(float width_m, float height_m, bool inches);

}  // namespace tavix::exchange
