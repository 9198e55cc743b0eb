/*
 * Shows one window of controls bound to a private copy of the settings, the Values inside
 * ExportDialog, and keeps that copy and the CGI record in step. Control callbacks lead to
 * store_open, which writes the whole copy out and then fits the file's extension to the format.
 * Browse, Zero and Transfer change the record itself, so they finish with reload_open, which
 * brings it back into the copy and the controls. The callbacks carry no context and find the
 * window through g_owner. When building, the record is adjusted and loaded before any bound
 * control is created.
 */
#include "operator/exchange/dialogs/cgi_export_dialog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/seam.h"
#include "operator/exchange/dialogs/cgi_dialog_parts.h"
#include "operator/exchange/dialogs/cgi_import_dialog.h"
#include "operator/exchange/cgi_text.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/file_ex_dialog.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::exchange {

namespace {

// Descriptions and their patterns alternate between bars, and the double bar ends the list.
constexpr const char* kFilter =
    "Data files(*.xyz; *.dat; *.txt; *.tqz; *.fbx; *.ref)|*.xyz;*.dat;*.txt;*.tqz;*.fbx; *.ref|All Files (*.*)|*.*||";
constexpr const char* kRule = "------------------------------------";
// No overwrite prompt is requested from the picker; that question is put at Export, by
// may_write_export.
constexpr unsigned kSaveFlags = widgets::kFileHideReadOnly | widgets::kFileResizable;

// The FBX formats are the last three names, so offering 10 instead of 13 hides them without
// renumbering the others.
constexpr int kFormats = 13, kFormatsWithoutFbx = 10;
// A name's position is the value stored in kExportType: "Zolt Cartesians" is 0 and "FBX 1Node" is
// 10. Reordering the names would change the meaning of saved settings.
const char* const kFormatNames[kFormats] = {
    "Zolt Cartesians", "Zolt 3Node",           "Zolt Eulers",          "Zolt Axes",          "Kuper Virtuals ",
    "Kuper Axes ",     "LightWave",            "Zolt Cartesians Curve", "Zolt 3Node Curve",  "Zolt Eulers Curve",
    "FBX 1Node",       "FBX 2Node",            "FBX 3Node"};
constexpr int kCoordinates = 8;
// Stored by position like the formats, so new systems belong at the end.
const char* const kCoordinateNames[kCoordinates] = {
    "Zolt", "Softimage", "Kuper", "Maya Z Up", "Maya Y Up", " Lightwave ", " 3D Max ", " Motion Builder "};
// Listed with a base of -1: "No Bloop" is stored as -1 and "Output 1" as 0. The last name is
// offered with an external camera alone.
const char* const kBloopNames[] = {"No Bloop", "Output 1", "Output 2", "Output 3", "Output 4", "Output 5",
                                   "Output 6", "Output 7", "Output 8", "Output 9", "Output 10"};
// Position doubles as the flag's value, so "No" must stay first.
const char* const kNoYes[] = {"No", "Yes"};
constexpr int kAdditional = 6;

// The values the controls edit, written back into the record on every change.
struct Values {
  // One byte more than the path length, for the terminator copy_path writes after a name of full
  // length.
  char file_name[CGIdata::kPathLen + 1] = {};
  int export_type = 0, export_refs = 0, export_coords = 0, append = 0;
  int write_job_name = 1, write_lens_name = 1, export_aperture = 1;
  int bloop_output = 0, output_at_frames = 0, time_kind = 0, units = 0;
  int export_fov = 0, waypoints_only = 0, focus_defines_target = 0;
  // Each entry is a position in axis_names, where 0 is the blank entry.
  std::array<int, kAdditional> additional{};
  int use_transforms = 0;
  std::array<float, 3> offset{};
  float rotation = 0, scale = 1;
};

// Ids of the dialog's own buttons, counted up from kCmdExtra1; on_command handles them next to the
// stock apply and save commands.
enum Command : int { kBrowse = widgets::kCmdExtra1, kReferencePoints, kZero, kTransfer };

// The window together with everything its controls point into. Controls are given addresses of
// members of v and of the descriptors, so the object must stay where it was allocated for as long
// as they exist.
struct ExportDialog : widgets::CDialogWindow {
  Values v;
  std::array<ui::Button, 3> top;
  ui::Button browse, references, zero, transfer;
  widgets::CTextEdit file;
  widgets::ToggleDesc format_d{}, coords_d{}, bloop_d{};
  std::array<widgets::ToggleDesc, kAdditional> additional_d{};
  widgets::CMultiSelect format, coords, bloop;
  std::array<widgets::CMultiSelect, kAdditional> additional;
  widgets::CCheckBox refs, focus_target, use_transforms;
  widgets::CRadioBox append, job_name, lens_name, aperture, output_at, time_kind, units, fov, waypoints;
  std::array<widgets::CNumericEdit, 3> offset;
  widgets::CNumericEdit rotation, scale;
  std::array<widgets::NumericDesc, 3> offset_d;
  widgets::NumericDesc rotation_d, scale_d;
  std::array<ui::Label, 3> lines;
  std::array<ui::Label, 9> radio_labels;
  // Next free slot in radio_labels, advanced by make_radio.
  std::size_t radio_count = 0;
  // Must be set before the first make_radio call, which reads it to split the row between label
  // and buttons.
  int label_width = 0;
  // The additional-data lists' texts: " " then each axis's name.
  std::vector<std::string> axis_texts;
  // Pointers into the strings of axis_texts, in the same order. Changing axis_texts afterwards
  // would leave them dangling, so both are rebuilt together.
  std::vector<const char*> axis_names;

 protected:
  void on_command(int id) override;
};

// Null means that no export dialog is open. OpenCentered is given its address, and the callbacks,
// which receive no dialog pointer, depend on it.
widgets::CDialogWindow* g_owner = nullptr;

// The downcast holds because show_cgi_export_dialog hands g_owner to OpenCentered with an
// ExportDialog and nothing else here sets it. A null owner stays null.
ExportDialog* open_dialog() { return static_cast<ExportDialog*>(g_owner); }

CGIdata* record() { return dialog_parts::cgi_record(); }

// Fills the copy without touching the controls; once they exist, the caller has to refresh them,
// as reload_open does.
void load(Values& v, const CGIdata& c) {
  dialog_parts::copy_path(v.file_name, c.path());
  v.export_type = c.i32(CGIdata::kExportType);
  v.export_refs = c.i32(CGIdata::kExportRefs);
  v.export_coords = c.i32(CGIdata::kExportCoords);
  v.append = c.i32(CGIdata::kAppend);
  v.write_job_name = c.i32(CGIdata::kWriteJobName);
  v.write_lens_name = c.i32(CGIdata::kWriteLensName);
  v.export_aperture = c.i32(CGIdata::kExportAperture);
  v.bloop_output = c.i32(CGIdata::kBloopOutput);
  v.output_at_frames = c.i32(CGIdata::kOutputAtFrames);
  v.time_kind = c.i32(CGIdata::kTimeKind);
  v.units = c.i32(CGIdata::kUnits);
  v.export_fov = c.i32(CGIdata::kExportFov);
  v.waypoints_only = c.i32(CGIdata::kWaypointsOnly);
  v.focus_defines_target = c.i32(CGIdata::kFocusDefinesTarget);
  // Array fields lie in the record as consecutive four-byte values, so the second list's choice is
  // at kAdditionalData + 4.
  for (std::size_t k = 0; k < kAdditional; ++k) v.additional[k] = c.i32(CGIdata::kAdditionalData + 4 * k);
  v.use_transforms = c.i32(CGIdata::kUseTransforms);
  for (std::size_t k = 0; k < 3; ++k) v.offset[k] = c.f32(CGIdata::kExportOffset + 4 * k);
  v.rotation = c.f32(CGIdata::kExportRotation);
  v.scale = c.f32(CGIdata::kExportScale);
}

// The reverse of load, field for field; a setting added to one has to be added to the other. Every
// field is written, so a change made to the record elsewhere is lost at the next store unless
// reload_open has run first. Import settings such as kAdjust are not touched.
void store(const Values& v, CGIdata& c) {
  c.set_path(v.file_name);
  c.set_i32(CGIdata::kExportType, v.export_type);
  c.set_i32(CGIdata::kExportRefs, v.export_refs);
  c.set_i32(CGIdata::kExportCoords, v.export_coords);
  c.set_i32(CGIdata::kAppend, v.append);
  c.set_i32(CGIdata::kWriteJobName, v.write_job_name);
  c.set_i32(CGIdata::kWriteLensName, v.write_lens_name);
  c.set_i32(CGIdata::kExportAperture, v.export_aperture);
  c.set_i32(CGIdata::kBloopOutput, v.bloop_output);
  c.set_i32(CGIdata::kOutputAtFrames, v.output_at_frames);
  c.set_i32(CGIdata::kTimeKind, v.time_kind);
  c.set_i32(CGIdata::kUnits, v.units);
  c.set_i32(CGIdata::kExportFov, v.export_fov);
  c.set_i32(CGIdata::kWaypointsOnly, v.waypoints_only);
  c.set_i32(CGIdata::kFocusDefinesTarget, v.focus_defines_target);
  for (std::size_t k = 0; k < kAdditional; ++k) c.set_i32(CGIdata::kAdditionalData + 4 * k, v.additional[k]);
  c.set_i32(CGIdata::kUseTransforms, v.use_transforms);
  for (std::size_t k = 0; k < 3; ++k) c.set_f32(CGIdata::kExportOffset + 4 * k, v.offset[k]);
  c.set_f32(CGIdata::kExportRotation, v.rotation);
  c.set_f32(CGIdata::kExportScale, v.scale);
}

// Common end of the change callbacks. The copy is stored first because the extension is worked out
// from the format now in the record: with "a.xyz" in the field, choosing format 10 turns the name
// into "a.fbx" in the record, the copy and the field.
void store_open() {
  ExportDialog* d = open_dialog();
  CGIdata* c = record();
  if (d == nullptr || c == nullptr) return;
  store(d->v, *c);
  // The file's extension follows the format chosen.
  const std::string named = export_file_for_type(c->path(), c->i32(CGIdata::kExportType));
  if (named != c->path()) {
    // A name without an extension grows by four characters, so it may need cutting to the path
    // length again. The copy is then taken from the record, so both hold the same cut name.
    c->set_path(named.substr(0, CGIdata::kPathLen));
    dialog_parts::copy_path(d->v.file_name, c->path());
    d->file.set_text(d->v.file_name);
  }
}

// False when the export would overwrite a file the operator wants kept.
bool may_write_export(const CGIdata& c) {
  // No question is asked when there is no name to check, or when appending, since that keeps what
  // the file already holds.
  if (c.path().empty() || c.i32(CGIdata::kAppend) != 0) return true;
  std::filesystem::path path = c.path();
  // A relative name is looked up in the CGI folder. If the folder is empty, the name stays
  // relative and is resolved against the process's working directory.
  if (path.is_relative()) {
    path = std::filesystem::path(seam::ask(cgi_import_services().cgi_folder, "CgiImportServices::cgi_folder", std::string())) / path;
  }
  // With an error_code, exists() reports a failed lookup as false instead of throwing, so such a
  // path counts as a new file.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  return shell::ask_yes_no("CGI Data Export", "The file " + path.string() + " already exists.\n Overwrite it?");
}
// Three adapters for the callback signatures of the controls. The argument is ignored because the
// control has already put its new value into v, which store_open writes out whole.
void store_number(float) { store_open(); }
void store_choice(int) { store_open(); }
int store_listed(int, int) {
  store_open();
  return 0;
}

// Used after the record itself was changed. The file field gets its text set explicitly, the other
// controls are refreshed from their bound values. With no dialog open it does nothing, so the
// browse function can also be called on its own.
void reload_open() {
  ExportDialog* d = open_dialog();
  CGIdata* c = record();
  if (d == nullptr || c == nullptr) return;
  load(d->v, *c);
  d->file.set_text(d->v.file_name);
  widgets::refresh_children(*d);
  d->invalidate();
}

// Actions that read the record store the copy first, and those that change it reload the copy
// afterwards.
void ExportDialog::on_command(int id) {
  CGIdata* c = record();
  switch (id) {
    case widgets::kCmdApply:
      // Storing comes before the overwrite check because it may change the extension, and the
      // check must look at the name that will really be written.
      store_open();
      // Answering No returns before the export and leaves the dialog open for another name or for
      // Append.
      if (c != nullptr && !may_write_export(*c)) return;
      (void)seam::ask(cgi_export_services().export_file, "CgiExportServices::export_file", 7);
      return;
    case widgets::kCmdSave:
      store_open();
      (void)seam::ask(cgi_export_services().save_settings, "CgiExportServices::save_settings", false);
      return;
    case kBrowse:
      return cgi_browse_export_file(this);
    case kReferencePoints:
      // The setup opened next works from the record, so it has to hold the current choices.
      store_open();
      return seam::run(cgi_export_services().reference_points, "CgiExportServices::reference_points");
    case kZero:
      // The comma puts both calls under the one condition. Storing first matters: reload_open
      // reads the whole record back, and edits still held only in v would be lost.
      if (c != nullptr) store(v, *c), export_zero_transforms(*c);
      return reload_open();
    case kTransfer:
      if (c != nullptr) store(v, *c), export_transfer_transforms(*c);
      return reload_open();
    default:
      // Exit and other stock commands are left to the base class.
      widgets::CDialogWindow::on_command(id);
  }
}

// Resets the descriptor before filling it. The count may be smaller than the names array, which is
// how the FBX formats and the tenth bloop output are held back. The names are passed by pointer,
// so they have to be static or belong to the dialog.
void choice(widgets::ToggleDesc& d, int* value, const char* const* names, int count) {
  d = widgets::ToggleDesc{};
  d.value = value;
  d.names = names;
  d.count = count;
}

// `base` is added to the chosen position to give the stored value: position 2 with base 0 stores
// 2, position 0 with base -1 stores -1. `value` must be the same address that choice() put in the
// descriptor.
void make_list(ExportDialog& d, widgets::CMultiSelect& list, widgets::ToggleDesc& desc, const char* label, int base,
               int* value, const ui::Rect& r, const char* tip) {
  list.CreateInDialog(label, r, d, &desc, d.NextControlId(), base, value, false);
  list.SetOnChange(store_listed);
  d.tool_tip().AddControlTip(list, tip);
}

void make_check(ExportDialog& d, widgets::CCheckBox& box, const char* label, int* value, const ui::Rect& r,
                const char* tip) {
  box.Create(label, r, &d, value, d.NextControlId(), false);
  box.SetOnChange(store_choice);
  d.tool_tip().AddControlTip(box, tip);
}

// Takes the next of the nine labels for the box. The dialog makes exactly nine radio boxes; a
// tenth would wrap round to the first label and take it from its box, so radio_labels has to grow
// with them.
void make_radio(ExportDialog& d, widgets::CRadioBox& box, const char* label, int count, const char* const* names,
                int* bound, const ui::Rect& r, const char* tip) {
  dialog_parts::labelled_radio(d, d.radio_labels[d.radio_count++ % d.radio_labels.size()], d.label_width, box, label,
                               count, names, bound, r, tip, store_choice);
}

// Offsets, rotation and scale share these limits: negatives allowed, four decimals and a maximum
// of 360. Changing one here changes all five fields.
void make_number(ExportDialog& d, widgets::CNumericEdit& field, widgets::NumericDesc& desc, const char* label,
                 float* value, const ui::Rect& r, const char* tip) {
  desc = widgets::NumericDesc{};
  // Cut to the size of the descriptor's own label buffer and terminated, whatever the length
  // given.
  std::snprintf(desc.label, sizeof desc.label, "%s", label);
  desc.number_type = widgets::kNumReal;
  desc.digits = 6;
  desc.decimals = 4;
  desc.allow_negative = 1;
  desc.has_maximum = 1;
  desc.maximum = 360;
  desc.value = value;
  desc.label_fraction = 0.3f;
  field.CreateInDialog(r, d, &desc, false);
  field.SetOnChange(store_number);
  d.tool_tip().AddControlTip(field, tip);
}

}  // namespace

// Only the last extension is compared and replaced, without regard to case: "a.FBX" for type 3
// gives "a.xyz", "a.b.dat" for type 10 gives "a.b.fbx", and "a.dat" for type 0 stays as it is. An
// empty name is returned at once, since replace_extension would make it a bare ".fbx".
std::string export_file_for_type(const std::string& name, int type) {
  if (name.empty()) return name;
  std::filesystem::path p = name;
  std::string ext = p.extension().string();
  // The unsigned char parameter matters: tolower is undefined for negative values, which plain
  // char can give for non-ASCII letters.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  const bool fbx = is_fbx_data_type(type) != 0;
  if (fbx && ext != ".fbx") return p.replace_extension(".fbx").string();
  if (!fbx && ext == ".fbx") return p.replace_extension(".xyz").string();
  return name;
}

// Built on first use and returned by reference, so the program installs its actions by assigning
// to the members.
CgiExportServices& cgi_export_services() {
  static CgiExportServices s;
  return s;
}

widgets::CDialogWindow* cgi_export_dialog() { return g_owner; }

// Sets the transform that changes nothing, hence a scale of 1 and not 0. Works on the record
// alone; an open dialog shows it after reload_open.
void export_zero_transforms(CGIdata& c) {
  for (std::size_t k = 0; k < 3; ++k) c.set_f32(CGIdata::kExportOffset + 4 * k, 0.0f);
  c.set_f32(CGIdata::kExportRotation, 0.0f);
  c.set_f32(CGIdata::kExportScale, 1.0f);
}

// Inverts each part of the import transform separately: offsets 1, 2, 3 become -1, -2, -3, a
// rotation of 30 becomes -30 and a scale of 4 becomes 0.25.
void export_transfer_transforms(CGIdata& c) {
  for (std::size_t k = 0; k < 3; ++k) c.set_f32(CGIdata::kExportOffset + 4 * k, -c.f32(CGIdata::kAdjust + 4 * k));
  c.set_f32(CGIdata::kExportRotation, -c.f32(CGIdata::kRotateMove));
  // An import scale of 0 has no reciprocal and is treated as no scaling, giving 1.
  const float scale = c.f32(CGIdata::kImportScale);
  c.set_f32(CGIdata::kExportScale, scale != 0.0f ? 1.0f / scale : 1.0f);
}

// Sizes come in metres: 0.024 by 0.018 reads "24.00 by 18.00 mm", and 0.0254 shown in inches reads
// 1.000 (times 39.37).
std::string aperture_line(float width_m, float height_m, bool inches) {
  char text[128];
  if (inches) {
    std::snprintf(text, sizeof text, "Current Aperture is %4.3f\" by %4.3f\" inches", static_cast<double>(width_m * 39.37f),
                  static_cast<double>(height_m * 39.37f));
  } else {
    std::snprintf(text, sizeof text, "Current Aperture is %4.2f by %4.2f mm", static_cast<double>(width_m * 1000.0f),
                  static_cast<double>(height_m * 1000.0f));
  }
  return text;
}

// Cancelling leaves the record, the folder and the last path as they were. The record gets the
// path cut to its length while last_cgi_path keeps all of it. The extension stays as picked until
// the next store_open fits it to the format.
void cgi_browse_export_file(ui::Window* parent) {
  CgiImportServices& s = cgi_import_services();
  widgets::CFileExDialog dialog(false, "", "", kSaveFlags, kFilter, parent);
  dialog.folder = seam::ask(s.cgi_folder, "CgiImportServices::cgi_folder", std::string());
  if (!dialog.DoModal()) return;
  last_cgi_path() = dialog.GetPathName();
  if (CGIdata* c = record()) c->set_path(last_cgi_path().substr(0, CGIdata::kPathLen));
  seam::run(s.set_cgi_folder, "CgiImportServices::set_cgi_folder",
            std::filesystem::path(last_cgi_path()).parent_path().string());
  reload_open();
}

void show_cgi_export_dialog() {
  CGIdata* c = record();
  if (c == nullptr) return seam::not_built("CgiImportServices::cgi");
  // An open dialog is only brought forward; it is neither rebuilt nor reloaded.
  if (ExportDialog* open = open_dialog()) {
    open->show();
    open->raise();
    return;
  }
  CgiExportServices& s = cgi_export_services();
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // The row height is the unit for the whole layout, with a floor of 14 to keep rows usable. For a
  // height of 16 the window is 29 * 16 + 6 * 4 = 488 high.
  const int rh = std::max(m.row_height, 14);
  // A configured screen width wins over the measured one. The dialog takes 60% of it but at least
  // 44 row heights: with rows of 16, a screen of 1920 gives 1152, while one of 1000 gives 704.
  const int screen = storage::main_settings().ScreenWidth > 0 ? storage::main_settings().ScreenWidth : m.screen_width;
  const int width = std::max(static_cast<int>(0.6 * screen), 44 * rh);
  const int height = 29 * rh + 6 * (rh / 4);
  // Under target tracking the target is the tracked one.
  const bool tracking = seam::ask(s.tracking_mode, "CgiExportServices::tracking_mode", 0) == 1;
  // Cleared in the record before load, so the copy starts with 0 too; the check box is disabled
  // further down.
  if (tracking) c->set_i32(CGIdata::kFocusDefinesTarget, 0);
  auto made = std::make_unique<ExportDialog>();
  // Ownership moves into OpenCentered, so this plain pointer is what the rest of the function
  // uses, and only after the call has succeeded.
  ExportDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "CGI Data Export", width, height, &g_owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  // The record's file may be the one last imported: offered for export, it
  // takes the extension of the export format.
  c->set_path(export_file_for_type(c->path(), c->i32(CGIdata::kExportType)).substr(0, CGIdata::kPathLen));
  // Comes after the extension was fitted and before the controls are made, so they start out with
  // the record's values.
  load(d->v, *c);
  Values& v = d->v;
  const int margin = rh / 2;
  const int inner = width - 2 * margin;
  const int half = inner / 2;
  // Rows advance by slightly more than their height: with rows of 16 the step is 18.
  const int step = rh + rh / 8;
  d->label_width = std::max(7 * rh, half / 2);
  int y = rh / 4;
  // Captures y by reference, so the same call gives a new line after each `y += step`. Left and
  // right are measured from the margin, not from the window's edge.
  auto row = [&](int l, int r) { return ui::Rect{margin + l, y, margin + r, y + rh}; };

  static constexpr std::array<widgets::ButtonSpec, 3> kTop{{
      {"Export", widgets::kCmdApply, "Export CGI Data"},
      {"Save Setup", widgets::kCmdSave, "Save CGI Import & Export Settings"},
      {"Exit", widgets::kCmdExit, "Cancel Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->top.data(), d->top.size()), kTop, *d, width, 6 * rh, y);
  y += step;
  const int button = 6 * rh;
  // The 4 taken off the right edge here and below is the gap to the neighbouring control.
  widgets::create_button(d->browse, *d, row(0, button - 4), "Browse", kBrowse,
                         "Bring up File Dialog to select file to export");
  d->file.CreateInDialog("", row(button, inner), *d, v.file_name, 0, CGIdata::kPathLen);
  d->file.SetOnEnter([] { store_open(); });
  d->tool_tip().AddControlTip(d->file, "Select file name");
  y += step;

  const bool fbx = seam::ask(s.fbx_support, "CgiExportServices::fbx_support", false);
  choice(d->format_d, &v.export_type, kFormatNames, fbx ? kFormats : kFormatsWithoutFbx);
  make_list(*d, d->format, d->format_d, "Data Format: ", 0, &v.export_type, row(0, half - 4), "Output data format");
  make_check(*d, d->refs, "Export Refs?", &v.export_refs, row(half + rh, inner),
             "Auto Export reference points to a file with the same name, but .ref");
  y += step;
  choice(d->coords_d, &v.export_coords, kCoordinateNames, kCoordinates);
  make_list(*d, d->coords, d->coords_d, "Coordinates:  ", 0, &v.export_coords, row(0, half - 4),
            "Output data co-ordinate system");
  widgets::create_button(d->references, *d, row(half + rh, inner), "Reference Points", kReferencePoints,
                         "Auto Export reference points to a file with the same name, but .ref");
  y += step;
  static const char* const kAppendNames[] = {"Overwrite", "Append"};
  make_radio(*d, d->append, "O/R or Append  ", 2, kAppendNames, &v.append, row(0, inner),
             "Overwrite or append data in file");
  y += step;
  make_radio(*d, d->job_name, "Job Name  ", 2, kNoYes, &v.write_job_name, row(0, inner),
             "Include Job Name in the output file as a comment");
  y += step;
  make_radio(*d, d->lens_name, "Lens Name  ", 2, kNoYes, &v.write_lens_name, row(0, inner),
             "Include Lens Name in output file as a comment");
  y += step;
  float aw = 0, ah = 0;
  bool inches = false;
  // The service fills the three variables through references; they are used only when it returns
  // true, otherwise the line stays empty.
  const bool known = seam::ask(s.aperture, "CgiExportServices::aperture", false, aw, ah, inches);
  widgets::create_label(d->lines[0], *d, row(0, inner), known ? aperture_line(aw, ah, inches) : std::string(),
                        ui::kAlignCentre | ui::kAlignVCentre);
  y += step;
  make_radio(*d, d->aperture, "Aperture  ", 2, kNoYes, &v.export_aperture, row(0, inner),
             "Include Aperture settings in output file");
  y += step;
  const bool external = seam::ask(s.external_camera, "CgiExportServices::external_camera", false);
  // The count includes "No Bloop", so 11 means ten outputs and 10 means nine.
  choice(d->bloop_d, &v.bloop_output, kBloopNames, external ? 11 : 10);
  make_list(*d, d->bloop, d->bloop_d, "Bloop output:  ", -1, &v.bloop_output, row(0, half - 4),
            "Output used as bloop?");
  y += step;
  static const char* const kOutputAt[] = {"Boundaries", "Frames"};
  make_radio(*d, d->output_at, "Output at  ", 2, kOutputAt, &v.output_at_frames, row(0, inner),
             "Output data at frame centres or frame boundaries");
  y += step;
  static const char* const kTimeUnits[] = {"Frames", "Seconds", "SMPTE", "None", "Xfer"};
  make_radio(*d, d->time_kind, "Time Units  ", 5, kTimeUnits, &v.time_kind, row(0, inner), "Time units");
  y += step;
  static const char* const kUnits[] = {"Metres", "Inches", "Feet", "CM"};
  make_radio(*d, d->units, "Units  ", 4, kUnits, &v.units, row(0, inner), "Distance units");
  y += step;
  make_radio(*d, d->fov, "Export FOV ", 2, kNoYes, &v.export_fov, row(0, inner), "Export Field of View");
  y += step;
  make_radio(*d, d->waypoints, "Waypoints only? ", 2, kNoYes, &v.waypoints_only, row(0, inner),
             "Export every frame or only waypoints");
  y += step;
  make_check(*d, d->focus_target, "Focus Defines Target.?", &v.focus_defines_target, row(0, half - 4),
             "Out of Target Tracking, the focus axis defines distance to exported target");
  d->focus_target.enable(!tracking);
  y += step;

  // The blank first entry makes position 0 mean that no axis is chosen, so the first axis name is
  // stored as 1.
  d->axis_texts.assign(1, " ");
  for (const std::string& n : seam::ask(s.axis_names, "CgiExportServices::axis_names", std::vector<std::string>())) {
    d->axis_texts.push_back(n.substr(0, 40));
  }
  // Pointers are taken in a second pass, once axis_texts has stopped growing; a reallocation
  // during push_back could invalidate earlier ones.
  d->axis_names.clear();
  for (const std::string& t : d->axis_texts) d->axis_names.push_back(t.c_str());
  const int listed = static_cast<int>(d->axis_names.size());
  static const char* const kAdditionalLabels[kAdditional] = {"Additional Data 1:  ", "Additional Data 2:  ",
                                                             "Additional Data 3:  ", "Additional Data 4:  ",
                                                             "Additional Data 5:  ", "Additional Data 6:  "};
  for (std::size_t k = 0; k < kAdditional; ++k) {
    // The first list also offers the axis after the soft ones.
    const int count = k == 0 ? listed : std::max(listed - 1, 1);
    // With three axis names there are four entries: the first list offers 4 and the others 3. The
    // lower limit of 1 keeps the blank entry when no names are given.
    choice(d->additional_d[k], &v.additional[k], d->axis_names.data(), count);
    // Even lists go left and odd ones right, and y moves on after the right one, so the six lists
    // take three rows.
    const int l = (k % 2 == 0) ? 0 : half;
    make_list(*d, d->additional[k], d->additional_d[k], kAdditionalLabels[k], 0, &v.additional[k],
              row(l, l + half - 4), "Additional export data");
    if (k % 2 == 1) y += step;
  }
  widgets::create_label(d->lines[1], *d, row(0, inner), kRule, ui::kAlignCentre | ui::kAlignVCentre);
  y += step;
  widgets::create_label(d->lines[2], *d, row(0, inner),
                        "Export Transformations - Can be used to reverse import changes (Zolt format export)",
                        ui::kAlignLeft | ui::kAlignVCentre);
  y += step;
  const int third = inner / 3;
  make_check(*d, d->use_transforms, "Use Transforms?", &v.use_transforms, row(0, third - 4),
             "Undo the transformations used on import?");
  widgets::create_button(d->zero, *d, row(third, 2 * third - 4), "Zero", kZero, "Zero out the tranformations");
  widgets::create_button(d->transfer, *d, row(2 * third, inner), "Transfer", kTransfer,
                         "Transfer the import transformations to here");
  y += step;
  static const char* const kAxes[] = {"X", "Y", "Z"};
  static const char* const kAxisTips[] = {"X Translation to be undone", "Y Translation to be undone",
                                          "Z Translation to be undone"};
  // The fields share one row, so y stays put inside the loop.
  for (std::size_t k = 0; k < 3; ++k) {
    const int l = third * static_cast<int>(k);
    make_number(*d, d->offset[k], d->offset_d[k], kAxes[k], &v.offset[k], row(l, l + third - 4), kAxisTips[k]);
  }
  y += step;
  make_number(*d, d->rotation, d->rotation_d, "Rotate", &v.rotation, row(0, half - 4),
              "Rotation about vertical to be undone");
  make_number(*d, d->scale, d->scale_d, "Scale", &v.scale, row(half, inner), "Import scaling to be undone");
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace tavix::exchange
