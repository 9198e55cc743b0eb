/*
 * Builds one modeless window that edits the CGI settings record and starts imports from it. Data
 * travels in a loop: load copies the record into the dialog's Values, the controls edit those
 * through pointers, and the change callbacks call store to copy them back. Actions that change the
 * record outside the controls therefore store first, change the record, then call reload_open so
 * the window shows the result. The callbacks carry no dialog pointer and find the window through
 * g_owner, which is null while no dialog is open. The filter path lives in a global here and not
 * in the record, but load and store carry it along with the rest.
 */
#include "operator/exchange/dialogs/cgi_import_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/seam.h"
#include "operator/exchange/dialogs/cgi_dialog_parts.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/file_ex_dialog.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::exchange {

namespace {

// Labels and patterns alternate, separated by bars, and the double bar ends the list. Both file
// pickers use it.
constexpr const char* kFilter =
    "Data files(*.xyz; *.dat; *.txt; *.tqz; *.fbx; *.ref)|*.xyz;*.dat;*.txt;*.tqz;*.fbx; *.ref|All Files (*.*)|*.*||";
constexpr const char* kRule = "------------------------------------";
constexpr unsigned kOpenFlags = widgets::kFileHideReadOnly | widgets::kFileMustExist | widgets::kFileResizable;

// The values the controls edit: a copy of the record's fields (the record
// is a byte image; the controls bind to plain numbers), written back into
// the record on every change.
struct Values {
  // The path buffers hold one char more than kPathLen for the terminator, which matches the
  // kPathLen limit given to the two text fields.
  char file_name[CGIdata::kPathLen + 1] = {};
  char filter[CGIdata::kPathLen + 1] = {};
  int read_granularity = 1;
  float import_scale = 1.0f;
  int set_speed = 0, import_aperture = 0;
  float import_start = 0, import_end = 0;
  int start_at_zero = 0, import_range = 0;
  int master_axes = 1;
  int import_as_mimic = 0, mimic_granularity = 1;
  // last_offsets, and last_rotation below, are for display: load fills them but store leaves them
  // out, so nothing typed or reloaded here can alter what the record remembers of the last import.
  std::array<float, 3> adjust{}, last_offsets{};
  int translate = 0, match_head = 0, rotate_to_camera = 0;
  float rotate_move = 0, last_rotation = 0;
};

enum Command : int {
  kBrowse = widgets::kCmdExtra1,
  kBrowseFilter,
  kReset,
  kTransfer,
  kAdd,
};

// Owns the edited values together with the controls and descriptors bound to them, so the pointers
// into v stay valid as long as the controls do. The object must not be copied or moved once the
// controls exist.
struct ImportDialog : widgets::CDialogWindow {
  Values v;
  std::array<ui::Button, 3> top;
  ui::Button browse, browse_filter, reset, transfer, add;
  widgets::CTextEdit file, filter;
  widgets::CNumericEdit granularity, scale, start, end, mimic_granularity, rotate_move, last_rotation;
  std::array<widgets::CNumericEdit, 3> adjust, offsets;
  widgets::NumericDesc granularity_d, scale_d, start_d, end_d, mimic_granularity_d, rotate_move_d, last_rotation_d;
  std::array<widgets::NumericDesc, 3> adjust_d, offsets_d;
  widgets::CRadioBox set_speed, aperture, at_zero, range, master, mimic, translate, match_head, rotate_to_camera;
  std::array<ui::Label, 9> labels;
  std::array<ui::Label, 10> radio_labels;
  // Counts the radio boxes made so far, which is also the index of the next free entry in
  // radio_labels. A build uses seven, or eight with the master axes row, out of ten.
  std::size_t radio_count = 0;
  int label_width = 0;

 protected:
  void on_command(int id) override;
};

// Set through the address that show_cgi_import_dialog hands to OpenCentered. Being null is the
// normal state between dialogs, so whatever goes through it has to check.
widgets::CDialogWindow* g_owner = nullptr;
std::string g_filter_path;
std::string g_last_path;

// The downcast holds because the one window opened with g_owner as its owner slot is an
// ImportDialog. Opening another class of window on that slot would break it.
ImportDialog* open_dialog() { return static_cast<ImportDialog*>(g_owner); }

CGIdata* record() { return dialog_parts::cgi_record(); }

// Overwrites every edited value, so an edit not yet stored is lost. Callers that want to keep
// edits run store first.
void load(Values& v, const CGIdata& c) {
  dialog_parts::copy_path(v.file_name, c.path());
  dialog_parts::copy_path(v.filter, g_filter_path);
  v.read_granularity = c.i32(CGIdata::kReadGranularity);
  v.import_scale = c.f32(CGIdata::kImportScale);
  v.set_speed = c.i32(CGIdata::kSetSpeed);
  v.import_aperture = c.i32(CGIdata::kImportAperture);
  v.import_start = c.f32(CGIdata::kImportStart);
  v.import_end = c.f32(CGIdata::kImportEnd);
  v.start_at_zero = c.i32(CGIdata::kStartAtZero);
  v.import_range = c.i32(CGIdata::kImportRange);
  v.master_axes = c.i32(CGIdata::kMasterAxes);
  v.import_as_mimic = c.i32(CGIdata::kImportAsMimic);
  v.mimic_granularity = c.i32(CGIdata::kMimicGranularity);
  for (std::size_t k = 0; k < 3; ++k) {
    // The three floats lie one after another, four bytes each, so axis k is at the base offset
    // plus 4 * k: X at +0, Y at +4, Z at +8.
    v.adjust[k] = c.f32(CGIdata::kAdjust + 4 * k);
    v.last_offsets[k] = c.f32(CGIdata::kLastOffsets + 4 * k);
  }
  v.translate = c.i32(CGIdata::kTranslate);
  v.match_head = c.i32(CGIdata::kMatchHead);
  v.rotate_to_camera = c.i32(CGIdata::kRotateToCamera);
  v.rotate_move = c.f32(CGIdata::kRotateMove);
  v.last_rotation = c.f32(CGIdata::kLastRotation);
}

// The edited values into the record (the shown-only ones stay the record's).
void store(const Values& v, CGIdata& c) {
  c.set_path(v.file_name);
  g_filter_path = v.filter;
  c.set_i32(CGIdata::kReadGranularity, v.read_granularity);
  c.set_f32(CGIdata::kImportScale, v.import_scale);
  c.set_i32(CGIdata::kSetSpeed, v.set_speed);
  c.set_i32(CGIdata::kImportAperture, v.import_aperture);
  c.set_f32(CGIdata::kImportStart, v.import_start);
  c.set_f32(CGIdata::kImportEnd, v.import_end);
  c.set_i32(CGIdata::kStartAtZero, v.start_at_zero);
  c.set_i32(CGIdata::kImportRange, v.import_range);
  c.set_i32(CGIdata::kMasterAxes, v.master_axes);
  c.set_i32(CGIdata::kImportAsMimic, v.import_as_mimic);
  // Raises 0 or a negative number to 1 in the record only. The dialog's own copy keeps the typed
  // number until the next reload_open shows the 1.
  c.set_i32(CGIdata::kMimicGranularity, std::max(v.mimic_granularity, 1));
  for (std::size_t k = 0; k < 3; ++k) c.set_f32(CGIdata::kAdjust + 4 * k, v.adjust[k]);
  c.set_i32(CGIdata::kTranslate, v.translate);
  c.set_i32(CGIdata::kMatchHead, v.match_head);
  c.set_i32(CGIdata::kRotateToCamera, v.rotate_to_camera);
  c.set_f32(CGIdata::kRotateMove, v.rotate_move);
}

// Does nothing when either the dialog or the record is absent, so the callbacks and the browse
// functions can call it without checking.
void store_open() {
  ImportDialog* d = open_dialog();
  CGIdata* c = record();
  if (d != nullptr && c != nullptr) store(d->v, *c);
}
// The callbacks ignore the number or choice they are given: the control has already put it into
// Values through its bound pointer, and the whole set is stored each time.
void store_number(float) { store_open(); }
void store_choice(int) { store_open(); }

// Import Start and Import End accept typing only while Import Range is Yes. It reads the dialog's
// copy and not the record, so that copy must be current, and both fields must have been created.
void set_range_read_only(ImportDialog& d) {
  const bool read_only = d.v.import_range == 0;
  d.start.SetReadOnly(read_only);
  d.end.SetReadOnly(read_only);
}

// Shows the record's values again in every control.
void reload_open() {
  ImportDialog* d = open_dialog();
  CGIdata* c = record();
  if (d == nullptr || c == nullptr) return;
  load(d->v, *c);
  d->file.set_text(d->v.file_name);
  d->filter.set_text(d->v.filter);
  // The two text fields got their text explicitly above; the other controls are refreshed here
  // from the values they are bound to. The read-only state is not a bound value, so it is worked
  // out again afterwards, since the record may hold a different Import Range.
  widgets::refresh_children(*d);
  set_range_read_only(*d);
  d->invalidate();
}

void range_changed(int) {
  store_open();
  if (ImportDialog* d = open_dialog()) set_range_read_only(*d);
}

std::string folder_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

std::string cgi_folder() { return seam::ask(cgi_import_services().cgi_folder, "CgiImportServices::cgi_folder", {}); }

void ImportDialog::on_command(int id) {
  // May be null. The transform buttons then skip their work, and the reload_open that follows
  // returns early as well.
  CGIdata* c = record();
  switch (id) {
    case widgets::kCmdApply:
      store_open();
      return import_cgi_file(this);
    case widgets::kCmdCalc:
      // The import service works from the record, so the dialog's values have to be there before
      // the import starts. No reload follows, because a successful import destroys this dialog.
      store_open();
      seam::run(cgi_import_services().test_file, "CgiImportServices::test_file");
      // The test may rewrite Import Start and Import End in the record, so the fields are loaded
      // again from it.
      return reload_open();
    case kBrowse:
      return cgi_browse_import_file(this);
    case kBrowseFilter:
      return cgi_browse_filter_file(this);
    case kReset:
      // Storing first keeps the other edits, which the reload would otherwise replace with the
      // record's older values. The transform has to come after the store, or the store would put
      // the old adjustments back.
      if (c != nullptr) store(v, *c), reset_import_transforms(*c);
      return reload_open();
    case kTransfer:
      if (c != nullptr) store(v, *c), transfer_import_transforms(*c);
      return reload_open();
    case kAdd:
      // The answer is dropped because a refusal has changed no transform; the reload then shows
      // the values just stored.
      if (c != nullptr) store(v, *c), (void)add_scaling_transforms(*c);
      return reload_open();
    default:
      // Exit arrives here: its button sends kCmdExit, which has no case above, so the base class
      // handles it.
      widgets::CDialogWindow::on_command(id);
  }
}

// Fills a descriptor from scratch and returns the same object, so a call can be nested inside
// make_number. A caller that needs other settings, such as read_only or no label space, changes
// the returned descriptor before the field is created from it.
widgets::NumericDesc& number(widgets::NumericDesc& d, const char* label, int digits, int decimals, bool negative,
                             float maximum, widgets::BoundNumber value, bool integer = false) {
  d = widgets::NumericDesc{};
  std::snprintf(d.label, sizeof d.label, "%s", label);
  d.number_type = integer ? widgets::kNumInteger : widgets::kNumReal;
  d.digits = digits;
  d.decimals = decimals;
  d.allow_negative = negative ? 1 : 0;
  // A maximum of 0 means no upper limit: Import Start passes 0 and gets has_maximum 0, while Scale
  // Movement passes 9999 and is limited to that.
  d.has_maximum = maximum > 0 ? 1 : 0;
  d.maximum = maximum;
  d.value = value;
  d.label_fraction = 0.5f;
  return d;
}

void make_number(ImportDialog& d, widgets::CNumericEdit& field, widgets::NumericDesc& desc, const ui::Rect& r,
                 const char* tip) {
  field.CreateInDialog(r, d, &desc, false);
  field.SetOnChange(store_number);
  if (tip != nullptr && tip[0] != '\0') d.tool_tip().AddControlTip(field, tip);
}

const char* const kNoYes[] = {"No", "Yes"};

// A radio box with its label on the left (wider than the box's own).
void make_radio(ImportDialog& d, widgets::CRadioBox& box, const char* label, int count, const char* const* names,
                int* bound, const ui::Rect& r, const char* tip, void (*on_select)(int) = store_choice) {
  // The counter picks the next label, so each box gets its own as long as there are no more boxes
  // than radio_labels entries. Past ten, the remainder would wrap round and reuse the first label.
  dialog_parts::labelled_radio(d, d.radio_labels[d.radio_count++ % d.radio_labels.size()], d.label_width, box, label,
                               count, names, bound, r, tip, on_select);
}

}  // namespace

// One shared set for the whole program, made on first use and returned by reference so that the
// caller can fill in or replace its functions.
CgiImportServices& cgi_import_services() {
  static CgiImportServices s;
  return s;
}

// A path written through this reference does not appear in an open dialog until a reload, and a
// store before that replaces it with the dialog's own text.
std::string& frame_filter_path() { return g_filter_path; }
std::string& last_cgi_path() { return g_last_path; }
widgets::CDialogWindow* cgi_import_dialog() { return g_owner; }

void reset_import_transforms(CGIdata& c) {
  for (std::size_t k = 0; k < 3; ++k) c.set_f32(CGIdata::kAdjust + 4 * k, 0.0f);
  c.set_f32(CGIdata::kRotateMove, 0.0f);
}

// Makes the last import's transform the current one. Rotate to Camera and Translate are set to 0,
// so the next import uses the copied numbers with those two choices off. Match Head is left as it
// is.
void transfer_import_transforms(CGIdata& c) {
  for (std::size_t k = 0; k < 3; ++k) c.set_f32(CGIdata::kAdjust + 4 * k, c.f32(CGIdata::kLastOffsets + 4 * k));
  c.set_f32(CGIdata::kRotateMove, c.f32(CGIdata::kLastRotation));
  c.set_i32(CGIdata::kRotateToCamera, 0);
  c.set_i32(CGIdata::kTranslate, 0);
}

// Puts the scaling setup's rotation and translation on top of the current adjustment. All checks
// come before the first write, so a false return leaves the record unchanged. The result builds on
// what is there: adding twice applies the transform twice.
bool add_scaling_transforms(CGIdata& c) {
  CgiImportServices& s = cgi_import_services();
  if (seam::ask(s.scaling_flag, "CgiImportServices::scaling_flag", 0) != 1) {
    shell::error_box("Needs to be slave move to import offsets\n");
    return false;
  }
  ScalingTransform t;
  if (!seam::ask(s.scaling_setup, "CgiImportServices::scaling_setup", false, t)) return false;
  if (t.scale_to != 2.0f) {
    shell::error_box("Needs to be scaled to the origin to import offsets\n");
    return false;
  }
  const float r = t.azimuth * 3.1415927f / 180.0f;
  const float cs = std::cos(r), sn = std::sin(r);
  // All three are read before anything is written, because the new Y needs the old X.
  const float x = c.f32(CGIdata::kAdjust), y = c.f32(CGIdata::kAdjust + 4), z = c.f32(CGIdata::kAdjust + 8);
  // Turns the adjustment about Z by the azimuth, then adds the translation; Z is only shifted.
  // With adjustment (1, 0, 0), azimuth 90 and no translation, X becomes 1 * 0 - 0 * 1 = 0 and Y
  // becomes 0 * 0 + 1 * 1 = 1. A Rotate Move of 10 would become 100.
  c.set_f32(CGIdata::kAdjust, x * cs - y * sn + t.translation[0]);
  c.set_f32(CGIdata::kAdjust + 4, y * cs + x * sn + t.translation[1]);
  c.set_f32(CGIdata::kAdjust + 8, z + t.translation[2]);
  c.set_f32(CGIdata::kRotateMove, c.f32(CGIdata::kRotateMove) + t.azimuth);
  return true;
}

void cgi_browse_import_file(ui::Window* parent) {
  widgets::CFileExDialog dialog(true, "", "", kOpenFlags, kFilter, parent);
  dialog.folder = cgi_folder();
  if (!dialog.DoModal()) return;
  g_last_path = dialog.GetPathName();
  // The record takes at most kPathLen characters, while g_last_path keeps the full path, from
  // which the folder is taken below.
  if (CGIdata* c = record()) c->set_path(g_last_path.substr(0, CGIdata::kPathLen));
  seam::run(cgi_import_services().set_cgi_folder, "CgiImportServices::set_cgi_folder", folder_of(g_last_path));
  reload_open();
}

void cgi_browse_filter_file(ui::Window* parent) {
  widgets::CFileExDialog dialog(true, "", "", kOpenFlags, kFilter, parent);
  dialog.folder = cgi_folder();
  if (!dialog.DoModal()) return;
  // Has to run before the new path is assigned: store copies the dialog's old filter text into
  // g_filter_path and would overwrite the choice. It also saves the other edits from the reload
  // below.
  store_open();
  g_filter_path = dialog.GetPathName().substr(0, CGIdata::kPathLen);
  reload_open();
}

void import_cgi_file(widgets::CDialogWindow* dialog) {
  CgiImportServices& s = cgi_import_services();
  // Checked before anything else, so a refused import during a run does not stop live control
  // either.
  if (seam::ask(s.running, "CgiImportServices::running", false)) {
    shell::error_box("Invalid run state to import data\n Get out of run state and try again");
    return;
  }
  seam::run(s.stop_live_control, "CgiImportServices::stop_live_control");
  // An answer of 0 leaves the dialog open for another try, and the imported service is not called.
  if (seam::ask(s.import_file, "CgiImportServices::import_file", 0) == 0) return;
  const std::string path = record() != nullptr ? record()->path() : std::string();
  seam::run(s.imported, "CgiImportServices::imported", path);
  // Destroying comes last and only for the dialog still registered in g_owner. A null argument
  // imports without closing anything.
  if (dialog != nullptr && dialog == g_owner) dialog->destroy();
}

void show_cgi_import_dialog() {
  CGIdata* c = record();
  if (c == nullptr) return seam::not_built("CgiImportServices::cgi");
  // Done before load, so a record with 0 here opens showing 1. It also applies when the dialog is
  // already open, though that window is only brought to the front and not reloaded.
  if (c->i32(CGIdata::kMimicGranularity) < 1) c->set_i32(CGIdata::kMimicGranularity, 1);
  if (ImportDialog* open = open_dialog()) {
    open->show();
    open->raise();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // The whole layout is measured in row heights, and the floor of 14 keeps it usable when the
  // metrics give a smaller one.
  const int rh = std::max(m.row_height, 14);
  const int rig = seam::ask(cgi_import_services().rig_type, "CgiImportServices::rig_type", 0);
  const bool master_row = rig == 1 || rig == 6 || rig == 8;
  const int screen = storage::main_settings().ScreenWidth > 0 ? storage::main_settings().ScreenWidth : m.screen_width;
  // The larger of 55 percent of the screen and 40 row heights. A 1920 pixel screen with rows of 20
  // compares 1056 with 800 and takes 1056.
  const int width = std::max(static_cast<int>(0.55 * screen), 40 * rh);
  // Must cover the rows laid out below. With rows of 20 the height is 550, the step is 25, and the
  // last row starts at 5 + 20 * 25 = 505 and ends at 525. The master axes row adds 20 to the
  // height and 25 to that end, giving 545 within 570. A further row needs more height here.
  const int height = static_cast<int>(27.5 * rh) + (master_row ? rh : 0);
  auto made = std::make_unique<ImportDialog>();
  // Taken before the move, since made is empty afterwards. It is used only once OpenCentered has
  // returned a window.
  ImportDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "CGI Data Import", width, height, &g_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  // Fills the values before any control is created, so the controls start with the record's
  // contents. From here on v is the storage they are bound to.
  load(d->v, *c);
  Values& v = d->v;
  const int margin = rh / 2;
  const int inner = width - 2 * margin;
  const int half = inner / 2;
  const int step = rh + rh / 4;
  d->label_width = std::max(6 * rh, half / 2);
  int y = rh / 4;
  // Captures y by reference, so each call uses the current row. The arguments are left and right
  // edges measured from the margin, not a position and a width.
  auto row = [&](int l, int r) { return ui::Rect{margin + l, y, margin + r, y + rh}; };
  // Moves on to the next row by itself, unlike the other helpers, so no step follows its calls.
  auto rule = [&](ui::Label& label, const char* text) {
    widgets::create_label(label, *d, row(0, inner), text, ui::kAlignCentre | ui::kAlignVCentre);
    y += step;
  };

  static constexpr std::array<widgets::ButtonSpec, 3> kTop{{
      {"Import", widgets::kCmdApply, "Import CGI Data"},
      {"Test", widgets::kCmdCalc, "Test file for import"},
      {"Exit", widgets::kCmdExit, "Cancel Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->top.data(), d->top.size()), kTop, *d, width, 6 * rh, y);
  y += step;

  const int button = 6 * rh;
  widgets::create_button(d->browse, *d, row(0, button - 4), "Browse", kBrowse,
                         "Bring up File Dialog to select file to import");
  d->file.CreateInDialog("", row(button, inner), *d, v.file_name, 0, CGIdata::kPathLen);
  // The text fields store on Enter; Import, Test and the transform buttons also store before they
  // act.
  d->file.SetOnEnter([] { store_open(); });
  d->tool_tip().AddControlTip(d->file, "File to import");
  y += step;
  widgets::create_button(d->browse_filter, *d, row(0, button * 3 / 2 - 4), "Browse Filter", kBrowseFilter,
                         "Select ascii frame count filter file");
  d->filter.CreateInDialog("", row(button * 3 / 2, inner), *d, v.filter, 0, CGIdata::kPathLen);
  d->filter.SetOnEnter([] { store_open(); });
  d->tool_tip().AddControlTip(d->filter, "Ascii file listing frame counts to filter in");
  y += step;

  make_number(*d, d->granularity,
              number(d->granularity_d, "Read Granularity", 3, 0, false, 0, &v.read_granularity, true), row(0, half),
              "Import every nth frame");
  y += step;
  make_number(*d, d->scale, number(d->scale_d, "Scale Movement", 5, 4, false, 9999, &v.import_scale), row(0, half),
              "Scale data in distance");
  y += step;
  make_radio(*d, d->set_speed, "Set Speed  ", 2, kNoYes, &v.set_speed, row(0, half - 4),
             "Set the system move speed per data in file");
  make_radio(*d, d->aperture, "Import Aperture  ", 2, kNoYes, &v.import_aperture, row(half, inner),
             "Import the aperture settings if set in import file");
  y += step;
  rule(d->labels[0], kRule);

  make_number(*d, d->start, number(d->start_d, "Import Start", 5, 0, false, 0, &v.import_start), row(0, half - 4),
              "First frame of CG data to import - Use Test to reset");
  make_number(*d, d->end, number(d->end_d, "Import End", 5, 0, false, 0, &v.import_end), row(half, inner),
              "Last frame of CG data to import - Use Test to reset");
  y += step;
  make_radio(*d, d->at_zero, "Start move at 0?  ", 2, kNoYes, &v.start_at_zero, row(0, half - 4),
             "Import the move to start at frame 0");
  // Uses its own callback in place of store_choice, because this choice also locks or unlocks the
  // two fields above it.
  make_radio(*d, d->range, "Import Range?  ", 2, kNoYes, &v.import_range, row(half, inner), "", range_changed);
  y += step;
  rule(d->labels[1], kRule);

  // The row appears for some rig types only. Without it, master_axes still goes through load and
  // store unchanged.
  if (master_row) {
    static const char* const kMaster[] = {"Current Pos", "Blank", "File Posns."};
    make_radio(*d, d->master, "Master Axes", 3, kMaster, &v.master_axes, row(0, inner),
               "How to set Master Axis positions");
    y += step;
  }
  make_radio(*d, d->mimic, "Import as Mimic?  ", 2, kNoYes, &v.import_as_mimic, row(0, half - 4),
             "Import data as a mimic data");
  make_number(*d, d->mimic_granularity,
              number(d->mimic_granularity_d, "Mimic Granularity", 3, 0, false, 0, &v.mimic_granularity, true),
              row(half, inner), "Mimic Import data sampling > 1 smoothes data");
  y += step;
  rule(d->labels[2], kRule);

  static const char* const kAxis[] = {"X Adjust", "Y Adjust", "Z Adjust"};
  static const char* const kAdjustTip[] = {"Adjust data in X", "Adjust data in Y", "Adjust data in Z"};
  static const char* const kOffsetTip[] = {"X Adjustment used when last move was imported",
                                           "Y Adjustment used when last move was imported",
                                           "Z Adjustment used when last move was imported"};
  const int third = inner / 3;
  for (std::size_t k = 0; k < 3; ++k) {
    const int l = third * static_cast<int>(k);
    widgets::create_label(d->labels[3 + k], *d, row(l, l + third - 4), kAxis[k], ui::kAlignCentre | ui::kAlignVCentre);
  }
  y += step;
  for (std::size_t k = 0; k < 3; ++k) {
    const int l = third * static_cast<int>(k);
    widgets::NumericDesc& desc = number(d->adjust_d[k], "", 5, 3, true, 9999, &v.adjust[k]);
    // The axis names stand in the row above, so the field needs no room for a label of its own.
    desc.label_fraction = 0;
    make_number(*d, d->adjust[k], desc, row(l + 4, l + third - 8), kAdjustTip[k]);
    // Copies one axis from the last import's offsets into the adjustment: axis 1 reads
    // kLastOffsets + 4 and writes kAdjust + 4. Unlike Transfer, it leaves the other axes, the
    // rotation and the choices alone. The lambda captures nothing; the axis comes in as the
    // argument registered with it.
    d->adjust[k].SetStoreAction(
        [](widgets::CNumericEdit*, int axis) {
          if (CGIdata* r = record()) {
            store_open();
            const std::size_t a = static_cast<std::size_t>(axis);
            r->set_f32(CGIdata::kAdjust + 4 * a, r->f32(CGIdata::kLastOffsets + 4 * a));
            reload_open();
          }
        },
        static_cast<int>(k), "Store");
  }
  y += step;
  widgets::create_label(d->labels[6], *d, row(0, inner), "Offsets used when last move was imported",
                        ui::kAlignLeft | ui::kAlignVCentre);
  y += step;
  for (std::size_t k = 0; k < 3; ++k) {
    const int l = third * static_cast<int>(k);
    widgets::NumericDesc& desc = number(d->offsets_d[k], "", 5, 3, true, 9999, &v.last_offsets[k]);
    desc.label_fraction = 0;
    desc.read_only = 1;
    make_number(*d, d->offsets[k], desc, row(l + 4, l + third - 8), kOffsetTip[k]);
  }
  y += step;

  // One of the two boxes is built, depending on the rig. The value without a box keeps whatever
  // the record held.
  if (rig == 4) {
    make_radio(*d, d->match_head, "Match Head", 2, kNoYes, &v.match_head, row(0, inner),
               "Adjust imported data to just Pans and Tilts");
  } else {
    static const char* const kTranslate[] = {"None", "Target", "Camera"};
    make_radio(*d, d->translate, "Translate to current", 3, kTranslate, &v.translate, row(0, inner),
               "Translate data so first line matches Camera/Target");
  }
  y += step;
  make_radio(*d, d->rotate_to_camera, "Rotate to Camera", 2, kNoYes, &v.rotate_to_camera, row(0, inner), "");
  y += step;
  make_number(*d, d->rotate_move, number(d->rotate_move_d, "Rotate Move", 4, 4, true, 360, &v.rotate_move),
              row(0, half - 4), "Rotate imported move");
  d->rotate_move.SetStoreAction(
      [](widgets::CNumericEdit*, int) {
        if (CGIdata* r = record()) {
          store_open();
          r->set_f32(CGIdata::kRotateMove, r->f32(CGIdata::kLastRotation));
          reload_open();
        }
      },
      0, "Store");
  widgets::NumericDesc& last = number(d->last_rotation_d, "Last Rotation", 4, 4, true, 360, &v.last_rotation);
  last.read_only = 1;
  make_number(*d, d->last_rotation, last, row(half, inner), "Rotation applied when last move was imported");
  y += step;
  widgets::create_label(d->labels[7], *d, row(0, half - 4), "Translations + Rotations",
                        ui::kAlignLeft | ui::kAlignVCentre);
  const int quarter = half / 2;
  widgets::create_button(d->reset, *d, row(half, half + quarter - 4), "Reset", kReset,
                         "Reset current Translations and Rotation to 0.0");
  widgets::create_button(d->transfer, *d, row(half + quarter, inner), "Transfer", kTransfer,
                         "Transfer Translations and Rotation from lastused to current");
  y += step;
  widgets::create_label(d->labels[8], *d, row(0, half - 4), "Add Scaling Transforms", ui::kAlignLeft | ui::kAlignVCentre);
  widgets::create_button(d->add, *d, row(half, inner), "Add", kAdd, "Add the scaling transforms to the import transforms");

  // Needs both range fields to exist, so it runs after the layout is complete.
  set_range_read_only(*d);
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace tavix::exchange
