/*
 * Runs the lens setup page around one shared working lens. Opening the page loads a lens.dbf slot
 * into it, the form fields point straight at its members, and Save, Apply, Reset, Copy Lens and
 * the file dialog move it to or from disk and the engine. The name is the exception: it is edited
 * in a separate buffer and must be taken over with take_name before the working lens is saved,
 * sent or handed on. Code that replaces the working lens assigns into the same object and then
 * repaints, so the bound fields stay valid. Save and Apply also move the current lens and its
 * check mark in the menu.
 */
#include "operator/setup/lens/lens_setup_page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/lens_records.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/lens/lens_calibration_pages.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/lens/nodal_lineup_page.h"
#include "operator/setup/common/setup_form.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_handlers.h"
#include "operator/shell/messages.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/file_ex_dialog.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "platform/ui/app.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

// Engine flag 21 holds the cart control mode; 0 is "Carts Off".
constexpr int kFlagCartControl = 21;
// Lens n has menu id 301 + n, so lens 0 is 301 and lens 12 is 313.
constexpr int kLensMenuFirst = 301;
// The calibration buttons' commands, after the standard ones.
constexpr int kCmdCalibrateFocus = widgets::kCmdExtra1 + 2;
constexpr int kCmdCalibrateZoom = widgets::kCmdExtra1 + 3;
constexpr int kCmdCalibrateIris = widgets::kCmdExtra1 + 4;
constexpr int kCmdCopyLens = widgets::kCmdExtra1 + 5;
constexpr int kUndoCopyLens = 32;

// The lens axes a lens carries: focus, zoom, iris; the axis page's lens mode
// of each is -1 - its slot.
enum LensAxis { kFocus = 0, kZoom = 1, kIris = 2 };

// The button array follows the order of kButtons in build, and other code picks by index: 0 is
// Save and 1 is Save As. Reordering the specs means changing those indexes too.
struct LensPage : widgets::CDialogWindow {
  ui::Button reload;
  ui::Button copy;
  ui::Label title;
  std::array<ui::Button, 5> buttons;
  std::array<ui::Button, 3> calibrate;
  std::array<widgets::CPushButton, 3> axis_setup;
  widgets::CTextEdit name;
  SetupForm form;
};

struct CopyLensPage : widgets::CDialogWindow {
  std::array<ui::Button, 2> buttons;
  ui::Label label;
  widgets::CNumericEdit field;
};

// Kept outside the windows because controls hold pointers into it: the name edit uses name, and
// the copy field uses copy_desc and copy_slot. These must stay in place for as long as the
// controls exist.
struct PageState {
  widgets::CDialogWindow* owner = nullptr;
  std::int16_t head = 0;
  int shown = 0;  // the lens argument of the last opening (-1: a ".lns" lens)
  widgets::CDialogWindow* copy_owner = nullptr;
  int copy_slot = 0;
  widgets::NumericDesc copy_desc;
  std::string title;
  std::array<char, Lensdata::kNameLen + 1> name{};
};
PageState g;

// Null while the page is not open, so callers test it. The cast holds because build, which creates
// a LensPage, is what passes g.owner to be filled.
LensPage* page() { return static_cast<LensPage*>(g.owner); }

std::string name_of(const Lensdata& l) { return fixed_text(l.lens_name); }

ui::MenuBar* menu_bar() {
  shell::CMainWindow* main = shell::main_window();
  return main != nullptr ? main->menu_bar() : nullptr;
}

// The lens menu's entry of lens n: its text and check mark (the menu keeps
// the column breaks it was built with).
void mark_lens_menu(int n, bool on, const std::string* text = nullptr) {
  ui::MenuBar* bar = menu_bar();
  // A missing menu or a lens without an entry is passed over quietly, so callers can hand in the
  // table's current number unchecked.
  if (bar == nullptr || n < 0 || !bar->has(kLensMenuFirst + n)) return;
  if (text != nullptr) bar->set_item_text(kLensMenuFirst + n, *text);
  bar->set_checked(kLensMenuFirst + n, on);
}

// The name field's text into the working lens.
void take_name() {
  // The last byte is forced to zero so that reading the buffer as a C string cannot run past its
  // end.
  g.name.back() = '\0';
  set_fixed_text(working_lens().lens.lens_name, std::string(g.name.data()));
}

// The opposite of take_name: it overwrites whatever was typed with the working lens's name. Call
// it only when the working lens is the newer of the two.
void show_name() {
  const std::string n = name_of(working_lens().lens);
  g.name.fill('\0');
  std::snprintf(g.name.data(), g.name.size(), "%s", n.c_str());
  if (LensPage* d = page()) d->name.set_text(g.name.data());
}

// Needed after each change to the working lens made outside the form. The name is shown separately
// because its edit control is not part of the form, and the title goes to both the label and the
// window caption. Does nothing when the page is closed.
void repaint() {
  if (LensPage* d = page()) {
    show_name();
    d->form.refresh();
    d->title.set_text(g.title);
    d->set_text(g.title);
  }
}

void on_save(widgets::CDialogWindow*, int) { save_lens_setup(); }
void on_apply(widgets::CDialogWindow*, int) { download_lens_setup(); }
void on_reset(widgets::CDialogWindow*, int) { reset_lens_setup(); }
void on_exit(widgets::CDialogWindow*, int) { close_lens_setup(); }
// The number is the button's index in axis_setup, which matches LensAxis. A left click arrives
// here to edit the stored record; a right click goes to on_axis_fetch, which replaces it from the
// controller.
void on_axis_setup(ui::Window*, int which) {
  if (which == kFocus) edit_lens_focus_axis();
  if (which == kZoom) edit_lens_zoom_axis();
  if (which == kIris) edit_lens_iris_axis();
}
void on_axis_fetch(ui::Window*, int which) {
  if (which == kFocus) fetch_lens_focus_axis();
  if (which == kZoom) fetch_lens_zoom_axis();
  if (which == kIris) fetch_lens_iris_axis();
}

// The head's lens axis of `which` (-1 none).
int head_axis(LensAxis which) {
  const link::AxisTableState& t = link::axis_table_state();
  // The head comes from the caller of show_lens_setup, so it is clamped to keep the table lookups
  // in range.
  const auto h = static_cast<std::size_t>(std::clamp<int>(g.head, 0, link::kHeads - 1));
  return which == kFocus ? t.focus[h] : which == kZoom ? t.zoom[h] : t.iris[h];
}

// Opens the axis page in lens mode on the working lens's record of `which`.
void edit_lens_axis(LensAxis which) {
  take_name();
  // The axis page works on its own copy, filled here before it opens.
  axis_work() = working_lens().axes[static_cast<std::size_t>(which)];
  // Focus, zoom and iris become -1, -2 and -3, which cannot be confused with real axis numbers
  // from 0 up.
  show_axis_setup(-1 - which);
}

// The engine's record of the head's axis into the lens's record of `which`.
bool fetch_lens_axis(LensAxis which) {
  const int axis = head_axis(which);
  if (axis < 0) return false;
  // The download goes into a local that starts from the stored record, so a failed read leaves the
  // lens's own record unchanged.
  Axisdata record = working_lens().axes[static_cast<std::size_t>(which)];
  // The box shows axis + 1, so axis 0 appears to the user as axis 1.
  if (link::tio_download_axis(axis, &record) != 0) {
    shell::error_box("The controller's record of axis %d could not be read\n", axis + 1);
    return false;
  }
  working_lens().axes[static_cast<std::size_t>(which)] = record;
  return true;
}

void on_copy_lens(widgets::CDialogWindow* d, int) { copy_lens_from_slot(d, g.copy_slot); }
// The nodal fields' right-button commands: the line-up of axis 0 (X), 1 (Y), 2 (Z).
void on_find_nodal(widgets::CNumericEdit*, int axis) { find_nodal(axis); }
// Infinity Offset's store action takes the page's head's focus axis.
void on_store_infinity(widgets::CNumericEdit*, int) { store_infinity_offset(head_axis(kFocus)); }

// Expects g.title and the working lens to be filled already, as show_lens_setup does. Rows are
// handed out from top to bottom, so the order of the form calls is the layout on screen.
void build() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  const bool table_focus = storage::main_settings().TableFocus;
  const int width = std::max(screen * 2 / 3, 600);
  // With table focus most offset fields are left out, so fewer rows are needed. A row height of 14
  // gives 276 pixels for 11 rows and 376 for 16.
  const int height = (table_focus ? 11 : 16) * (row + 6) + 4 * row;
  auto made = std::make_unique<LensPage>();
  LensPage* d = made.get();
  // The window owns itself from here on; d is only a view of it and is valid only when the call
  // returns non-null.
  if (widgets::CDialogWindow::OpenCentered(std::move(made), g.title, width, height, &g.owner, 0, nullptr) == nullptr) {
    return;
  }
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 1);
  d->SetExtra1Callback(on_reset, 0);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  d->set_command(widgets::kCmdExtra1 + 1, [](widgets::CDialogWindow*, int) { lens_file_dialog(1); }, 0);
  static constexpr std::array<widgets::ButtonSpec, 5> kButtons{{
      {"Save", widgets::kCmdSave, "Save the lens setup to disk - does not 'accept' it"},
      {"Save As", widgets::kCmdExtra1 + 1, "Save the lens setup as a lens file"},
      {"Apply", widgets::kCmdApply, "Implements the displayed lens settings"},
      {"Exit", widgets::kCmdExit, "Cancels the display and ignores changes"},
      {"Help", widgets::kCmdManual, "Lens Set-up"},
  }};
  create_page_top(*d, d->reload, d->title, g.title, d->buttons, kButtons, width, row);
  {
    // "Copy Lens" at the right of the title row.
    const int bw =
        std::max((width - 40) / static_cast<int>(kButtons.size() + 2), widgets::button_width_for("Copy Lens"));
    // The title is narrowed on both sides to make room for the new button. At width 600 and a
    // button width of 80 it spans 100 to 500, and Copy Lens spans 510 to 590.
    d->title.move(ui::Rect{20 + bw, 6, width - 20 - bw, 6 + 2 * row});
    widgets::create_button(d->copy, *d, ui::Rect{width - 10 - bw, 6, width - 10, 6 + 2 * row}, "Copy Lens",
                           kCmdCopyLens, "Copy another lens into this slot");
    d->set_command(kCmdCopyLens, [](widgets::CDialogWindow*, int) { show_copy_lens(); }, 0);
  }
  // Save As writes ".lns" files, a developer's tool.
  d->buttons[1].enable(storage::main_settings().Developer);
  const int u = row * 2;
  // The fields below keep addresses inside this object, so an edit changes the working lens at
  // once, without waiting for Save or Apply.
  Lensdata& l = working_lens().lens;
  SetupForm& f = d->form;
  f.begin(*d, 18 + 2 * u, width, row + 2);
  const ui::Rect name_row = f.take_rows(1);
  // Fills the name buffer first, because the edit control is created from it just below.
  show_name();
  d->name.CreateInDialog("Lens name", ui::Rect{name_row.left, name_row.top, name_row.left + (width - 30) / 2,
                                               name_row.top + row + 2},
                         *d, g.name.data(), d->NextControlId(), static_cast<int>(Lensdata::kNameLen));
  (void)d->tool_tip().AddControlTip(d->name, "Name of lens");
  f.number({"Focal Length(mm) ", &l.focal_length, false, 1, 1000, 2, "Focal Length in millimetres", true});
  f.number({"Infinity Offset ", &l.infinity_offset, true, 0, 9999, 6,
            "Distance from zero to infinity focus in physical units"})
      .SetStoreAction(on_store_infinity, 0, "Store");
  (void)f.check("Lens Moves?", &l.lens_moves, "Does the lens move (not camera) when you focus ?");
  // Fields that are not shown keep their values in the working lens, and these are still saved and
  // sent with the rest.
  if (table_focus) {
    f.number({"Table Offset ", &l.table_offset, true, 0, 9999, 6, "Table Offset from Camera Zero Position"});
  } else {
    f.number({"Measure Offset ", &l.measure_offset, true, 0, 9999, 3,
              "Distance from measure point to film plane (lens front for a video camera)"});
    f.number({"Lens Factor", &l.lens_factor, true, 0, 9999, 3, "Internally used factor related to the focal length"});
    f.number({"View Offset ", &l.view_offset, true, 0, 9999, 3, "Offset from the nodal point to the desired view point"});
    f.number({"X Nodal Offset", &l.x_nodal_offset, true, 0, 9999, 3,
              "Distance from Tilt axis forward to nodal point - right click - calibration"})
        .SetStoreAction(on_find_nodal, 0, "Find X Nodal");
    f.number({"Y Nodal Offset", &l.y_nodal_offset, true, 0, 9999, 3, "Distance the nodal point is left of the Pan axis"})
        .SetStoreAction(on_find_nodal, 1, "Find Y Nodal");
    f.number({"Z Nodal Offset", &l.z_nodal_offset, true, 0, 9999, 3,
              "Distance the nodal point is above the Tilt axis - right click - calibration"})
        .SetStoreAction(on_find_nodal, 2, "Find Z Nodal");
    f.number({"Measure Optical Offset ", &l.measure_optical_offset, true, 0, 9999, 3,
              "Distance from Tilt axis forward to the measuring point"});
    f.number({"Measure Normal Offset ", &l.measure_normal_offset, true, 0, 9999, 3,
              "Distance the measure point is to the left of the Pan axis"});
    (void)f.check("Snorkel?", &l.snorkel, "Snorkel? Does the lens look up when the camera is level?");
    (void)f.check("Snorkel Rolls?", &l.snorkel_rolls, "Does the snorkel turn when you roll - INOP v4.0");
  }
  f.new_row();
  (void)f.check("Customised Focus?", &l.customised_focus, "Is there an accurate focus axis setup stored with this lens?");
  f.new_row();
  (void)f.check("Customised Zoom?", &l.customised_zoom, "Is there an accurate zoom axis setup stored with this lens?");
  f.new_row();
  (void)f.check("Customised Iris?", &l.customised_iris, "Is there an accurate iris axis setup stored with this lens?");
  static constexpr std::array<const char*, 3> kAxisLabels{"Focus Axis Setup", "Zoom Axis Setup", "Iris Axis Setup"};
  static constexpr std::array<const char*, 3> kAxisTips{"Edit the stored focus axis setup",
                                                         "Edit the stored zoom lens setup",
                                                         "Edit the stored iris axis setup"};
  {
    const ui::Rect axis_row = f.take_rows(1);
    // A quarter of the page each, or what the labels need while three fit.
    int bw = (width - 40) / 4;
    // At width 600 a quarter is 140 and the upper bound is 194. If the labels fit in 140, the gap
    // is 45 and the buttons start at 45, 230 and 415, leaving 45 free at the right.
    for (const char* label : kAxisLabels) bw = std::max(bw, widgets::button_width_for(label));
    bw = std::min(bw, (width - 16) / 3);
    const int gap = (width - 3 * bw) / 4;
    for (std::size_t i = 0; i < d->axis_setup.size(); ++i) {
      const int left = gap + static_cast<int>(i) * (bw + gap);
      d->axis_setup[i].Create(kAxisLabels[i], ui::Rect{left, axis_row.top, left + bw, axis_row.top + row + 2}, d,
                              d->NextControlId(), false);
      d->axis_setup[i].SetOnClickWithArg(on_axis_setup, static_cast<int>(i));
      d->axis_setup[i].SetOnRightClickWithArg(on_axis_fetch, static_cast<int>(i));
      (void)d->tool_tip().AddControlTip(d->axis_setup[i], kAxisTips[i]);
    }
  }
  static constexpr std::array<widgets::ButtonSpec, 3> kCalibrate{{
      {"Calibrate Focus", kCmdCalibrateFocus, "Calibrate the focus"},
      {"Calibrate Zoom", kCmdCalibrateZoom, "Linearize/Calibrate the zoom"},
      {"Calibrate Iris", kCmdCalibrateIris, "Calibrate the iris to works in stops"},
  }};
  const ui::Rect calibrate_row = f.take_rows(1);
  widgets::create_button_row(d->calibrate, kCalibrate, *d, width, (width - 40) / 4, calibrate_row.top);
  d->set_command(kCmdCalibrateFocus, [](widgets::CDialogWindow*, int) { show_focus_calibration(); }, 0);
  d->set_command(kCmdCalibrateZoom, [](widgets::CDialogWindow*, int) { show_zoom_calibration(); }, 0);
  d->set_command(kCmdCalibrateIris, [](widgets::CDialogWindow*, int) { show_iris_calibration(); }, 0);
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace

// Lens 0 named "35mm" gives "Job:  35mm", and lens 7 gives " 7  35mm". The length is passed
// explicitly because a string_view need not end in a zero, and text beyond 63 characters is cut
// off.
std::string lens_menu_text(int lens, std::string_view name) {
  char text[64];
  if (lens == 0) {
    std::snprintf(text, sizeof text, "Job:  %.*s", static_cast<int>(name.size()), name.data());
  } else {
    std::snprintf(text, sizeof text, "%2d  %.*s", lens, static_cast<int>(name.size()), name.data());
  }
  return text;
}

// A lens of 0 or more is read from lens.dbf; a negative one means the caller has already filled
// the working lens and lns_name. An open page is reused and repainted, otherwise one is built.
void show_lens_setup(int lens, std::int16_t head) {
  WorkingLens& w = working_lens();
  g.head = head;
  g.shown = lens;
  char title[96];
  if (lens < 0) {
    std::snprintf(title, sizeof title, "LENS %s SETUP", w.lns_name.c_str());
  } else {
    // Reading into locals means an unreadable slot leaves the working lens alone. The axes start
    // as a copy, so any record the read does not fill keeps its present content.
    Lensdata read{};
    LensAxes axes = w.axes;
    if (!read_lens_dbf(&read, &axes, static_cast<std::int16_t>(lens))) return;
    w.lens = read;
    w.axes = axes;
    // Save writes to the slot in lens_number, so it is set from the slot asked for and not left to
    // what the entry holds.
    w.lens.lens_number = lens;
    if (head != 0) {
      std::snprintf(title, sizeof title, "LENS FOR HEAD #%2d SETUP", head);
    } else {
      std::snprintf(title, sizeof title, "LENS #%2d SETUP", lens);
    }
  }
  g.title = title;
  // Reduces any nonzero value to 1 for the check box bound to this field.
  w.lens.lens_moves = w.lens.lens_moves != 0 ? 1 : 0;
  if (LensPage* d = page()) {
    repaint();
    d->buttons[0].enable(lens != 0);
    d->show();
    d->raise();
    return;
  }
  build();
  // The page can still be null here if the window did not open. Save is disabled for lens 0.
  if (LensPage* d = page()) d->buttons[0].enable(lens != 0);
}

// The dependent pages go first, and they are closed even if the main page is not open. The typed
// name is then taken into the working lens while the page still exists.
void close_lens_setup() {
  close_lens_calibration_pages();
  close_nodal_lineup();
  close_copy_lens();
  widgets::CDialogWindow* d = g.owner;
  if (d == nullptr) return;
  take_name();
  // Destroyed, not closed: this runs as the Exit callback of the close box
  // too, where a second close would be refused and the page would stay.
  d->destroy();
}

widgets::CDialogWindow* lens_setup_window() { return g.owner; }

// Controls built outside the form are matched by label here; any other label is looked up in the
// form. Returns null when the page is closed.
ui::Window* lens_setup_control(std::string_view label) {
  LensPage* d = page();
  if (d == nullptr) return nullptr;
  if (label == "Lens name") return &d->name;
  if (label == "Save") return &d->buttons[0];
  if (label == "Save As") return &d->buttons[1];
  if (label == "Copy Lens") return &d->copy;
  if (label == "Focus Axis Setup") return &d->axis_setup[kFocus];
  if (label == "Zoom Axis Setup") return &d->axis_setup[kZoom];
  if (label == "Iris Axis Setup") return &d->axis_setup[kIris];
  return d->form.control(label);
}

std::string lens_setup_title() { return g.title; }
void refresh_lens_setup() { repaint(); }
std::int16_t lens_setup_head() { return g.head; }

// Writes the working lens to its lens.dbf slot and makes it the current lens in the table, but
// sends nothing to the engine; that is left to download_lens_setup. The name is taken first
// because both the record and the menu text use it.
void save_lens_setup() {
  if (!may_save()) return;
  take_name();
  WorkingLens& w = working_lens();
  const int n = w.lens.lens_number;
  const std::string text = lens_menu_text(n, name_of(w.lens));
  shell::LensTable& t = shell::lens_table();
  mark_lens_menu(t.current, false);
  if (!write_lens_dbf(&w.lens, &w.axes, static_cast<std::int16_t>(n))) return;
  // The written lens is head 0's current lens now.
  t.current = n;
  // The number is checked against the table size, since lens_number may lie outside the names that
  // were loaded.
  if (n >= 0 && static_cast<std::size_t>(n) < t.names.size()) t.names[static_cast<std::size_t>(n)] = name_of(w.lens);
  mark_lens_menu(n, true, &text);
}

void reset_lens_setup() {
  // Lens 0 and a lens read from a ".lns" file have no entry of their own to
  // go back to.
  if (g.shown <= 0) return;
  WorkingLens& w = working_lens();
  Lensdata read{};
  LensAxes axes = w.axes;
  if (!read_lens_dbf(&read, &axes, static_cast<std::int16_t>(w.lens.lens_number))) return;
  // Reset restores the slot's data but keeps the working number, so a later Save goes back to the
  // same slot whatever number the entry holds.
  const int n = w.lens.lens_number;
  w.lens = read;
  w.lens.lens_number = n;
  w.axes = axes;
  repaint();
  shell::inform_box("Reset the lens config from Disk\n");
}

// Makes the working lens the current one in the engine and in the lens table, without writing
// lens.dbf. The name is taken before the permission check, so a refused download still keeps what
// was typed.
void download_lens_setup() {
  take_name();
  if (!may_download("Lens Setups")) return;
  WorkingLens& w = working_lens();
  shell::LensTable& t = shell::lens_table();
  mark_lens_menu(t.current, false);
  t.current = w.lens.lens_number;
  // The Cartesian values follow the lens's nodal point: carts are switched
  // off while it changes and set up again at the new position.
  int mode = 0;
  (void)link::tio_get_flag(kFlagCartControl, &mode);
  // A mode of 0 means the carts were already off, so neither this switch nor the restore further
  // down is run.
  if (mode != 0) (void)link::tio_set_flag(kFlagCartControl, 0);
  // The engine call gets its own copy, so the table below receives the working lens itself and not
  // something the call may have altered.
  Lensdata sent = w.lens;
  (void)link::tio_download_lens(0, &sent, &w.axes, true);
  t.current_record.lens = w.lens;
  // Both sizes are checked, so the copy stays in bounds even if the two arrays differ in length.
  for (std::size_t i = 0; i < w.axes.size() && i < t.current_record.axes.size(); ++i) {
    t.current_record.axes[i] = w.axes[i];
  }
  // The position is set up before the old mode returns; the other way round, cart control would be
  // back on while still using values from the previous nodal point.
  if (mode != 0) {
    (void)link::ctl_init_xyz(0);
    (void)link::tio_set_flag(kFlagCartControl, mode);
  }
  const std::string text = lens_menu_text(w.lens.lens_number, name_of(w.lens));
  mark_lens_menu(w.lens.lens_number, true, &text);
  // Runs last, once the table already holds the new lens, so the service can rely on the current
  // record.
  seam::run(lens_setup_services().load_rig_axis_limits, "LensSetupServices::load_rig_axis_limits");
}

// One shared instance, created on first use. Services must be set on the returned reference;
// changes to a copy would not reach download_lens_setup.
LensSetupServices& lens_setup_services() {
  static LensSetupServices s;
  return s;
}

// A nonzero argument saves the working lens to a file, zero loads one into it. Only run states 1
// and 2 are accepted, and the local starts at 0, which is refused.
void lens_file_dialog(int save) {
  std::int16_t state = 0;
  (void)link::ctl_get_run_state(&state);
  if (state != 1 && state != 2) {
    shell::error_box("Illegal run state for lens storage/retrieval");
    return;
  }
  WorkingLens& w = working_lens();
  // Starts in the configuration folder the first time, and afterwards in the folder of the last
  // file chosen.
  if (w.lns_folder.empty()) w.lns_folder = storage::settings_state().config_dir;
  const unsigned flags = widgets::kFileResizable | widgets::kFileHideReadOnly | (save ? 0u : widgets::kFileMustExist);
  shell::CMainWindow* main = shell::main_window();
  widgets::CFileExDialog dialog(save == 0, "lns", "*.lns", flags, "Lens files(*.lns)|*.lns|All Files (*.*)|*.*||",
                                main);
  dialog.title = save ? "Save lens as file" : "Open a lens file";
  dialog.folder = w.lns_folder.string();
  if (!dialog.DoModal()) return;
  const std::filesystem::path path = dialog.GetPathName();
  if (path.empty()) return;
  // Remembered as soon as a file is chosen, so the next dialog opens there even if reading or
  // writing this one fails.
  w.lns_folder = path.parent_path();
  log_level(5, "Set default len storage path to %s\n", w.lns_folder.c_str());
  if (save) {
    take_name();
    // The path and name change only after a successful write, so they keep naming the last file
    // that really holds a lens.
    if (write_lens_file(&w.lens, &w.axes, path)) {
      w.lns_path = path;
      w.lns_name = path.stem().string();
      shell::inform_box("Saved Lens as %s\n", w.lns_name.c_str());
    }
    return;
  }
  log_level(0, "Reading in lens %s\n", path.c_str());
  Lensdata read{};
  LensAxes axes = w.axes;
  // A file that cannot be read leaves the working lens as it was.
  if (!read_lens_file(&read, &axes, path)) return;
  w.lns_path = path;
  // Must be set before show_lens_setup(-1, 0), which builds its title from it: "wide.lns" gives
  // "LENS wide SETUP".
  w.lns_name = path.stem().string();
  w.lens = read;
  w.axes = axes;
  // Saved into lens.dbf only under a number given explicitly.
  w.lens.lens_number = 0;
  show_lens_setup(-1, 0);
}

// Takes the focus axis's present position as the infinity point and stores it negated in internal
// units. It changes the working lens only, so Save or Apply is still needed. An axis of -1 means
// the head has none, and nothing happens.
void store_infinity_offset(int axis) {
  if (axis == -1) return;
  float position = 0;
  (void)link::tio_get_axis_position_v(axis, 0, &position);
  Axisdata record{};
  (void)link::tio_download_axis(axis, &record);
  // The scale is a divisor below, so with zero the old offset is kept.
  if (record.display_scale == 0.0f) return;
  // Position 50 with display scale 100 and internal scale 10 gives -(50 / 100 * 10) = -5.
  working_lens().lens.infinity_offset = -(position / record.display_scale * record.internal_scale);
  repaint();
}

// A missing axis only brings a warning; the page still opens, because the record being edited
// belongs to the lens and not to the head.
void edit_lens_focus_axis() {
  const int axis = head_axis(kFocus);
  if (axis < 0) {
    shell::warning_box("No focus axis is assigned %d, Make sure \n the focus axis has its type set correctly", axis);
  }
  // The focus axis record carries the lens's name.
  take_name();
  // Has to follow take_name, or the axis record would get the name from before the last edit.
  working_lens().axes[kFocus].name = working_lens().lens.lens_name;
  edit_lens_axis(kFocus);
}

void edit_lens_zoom_axis() {
  if (head_axis(kZoom) < 0) shell::warning_box("No zoom axis is assigned to head%d", g.head);
  edit_lens_axis(kZoom);
}

// As with focus and zoom, the message does not stop the edit of the stored record.
void edit_lens_iris_axis() {
  if (head_axis(kIris) < 0) shell::error_box("No iris axis is assigned to head %d", g.head);
  edit_lens_axis(kIris);
}

// Unlike the edit, this needs a real axis to read from and stops without one. It overwrites the
// record in the working lens, and the disk keeps the old one until Save.
void fetch_lens_focus_axis() {
  if (head_axis(kFocus) < 0) {
    shell::error_box("No focus axis is assigned - head %d", g.head);
    return;
  }
  // fetch_lens_axis has already shown the error box, so a failure returns without a second
  // message.
  if (!fetch_lens_axis(kFocus)) return;
  shell::inform_box("Current focus axis config \n read into lens setup, head %d", g.head + 1);
  ui::beep(440, 100);
}

void fetch_lens_zoom_axis() {
  if (head_axis(kZoom) < 0) {
    shell::error_box("No Zoom axis is assigned - Head %d", g.head);
    return;
  }
  if (!fetch_lens_axis(kZoom)) return;
  shell::inform_box("Current zoom axis config \n read into lens setup, head %d", g.head + 1);
  ui::beep(440, 100);
}

void fetch_lens_iris_axis() {
  const int axis = head_axis(kIris);
  if (axis < 0) {
    shell::error_box("No Iris axis is assigned %d", axis);
    return;
  }
  // The box and the beep confirm a finished copy, so they come only after the record is in the
  // working lens.
  if (!fetch_lens_axis(kIris)) return;
  shell::inform_box("Current iris axis config \n read into lens setup");
  ui::beep(440, 100);
}

// Only one copy window exists at a time; a second request brings the open one forward and gives it
// the focus.
void show_copy_lens() {
  if (g.copy_owner != nullptr) {
    g.copy_owner->raise();
    g.copy_owner->set_focus();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  const int width = std::max(screen * 3 / 10, 260);
  // Four rows of 14 would be 56, so the minimum of 90 applies. The input row below then spans 47
  // to 86, clear of the buttons.
  const int height = std::max(row * 4, 90);
  auto made = std::make_unique<CopyLensPage>();
  CopyLensPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Copy Lens", width, height, &g.copy_owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  d->SetExtra1Callback(on_copy_lens, 0);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Copy", widgets::kCmdExtra1, "Copy lens data from the named lens slot"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, width / 3, 4);
  const int u = height / 2 - 6;
  const ui::Rect second{8, 8 + u, width - 8, 8 + 2 * u};
  // Reset on each opening and bound again to g.copy_slot, so the field comes up with the slot used
  // last. It must be complete, including its format, before the field is created from it.
  g.copy_desc = widgets::NumericDesc{};
  g.copy_desc.number_type = widgets::kNumInteger;
  g.copy_desc.digits = 2;
  g.copy_desc.has_maximum = 1;
  g.copy_desc.maximum = 99;
  g.copy_desc.value = widgets::BoundNumber(&g.copy_slot);
  widgets::number_format(g.copy_desc);
  d->label.create(d, ui::Rect{second.left, second.top, width / 2, second.bottom}, d->NextControlId(),
                  "Copy Lens Setup:");
  d->label.show();
  d->field.Create(ui::Rect{width / 2 + 4, second.top, second.right, second.bottom}, d, d->NextControlId(),
                  &g.copy_desc, false);
  (void)d->tool_tip().AddControlTip(d->field, "Slot number to copy lens data from");
  d->show();
  d->raise();
  d->FinishBuild();
}

widgets::CDialogWindow* copy_lens_window() { return g.copy_owner; }

ui::Window* copy_lens_slot_control() {
  auto* d = static_cast<CopyLensPage*>(g.copy_owner);
  return d != nullptr ? &d->field : nullptr;
}

// Clearing the pointer makes a repeated call harmless; close_lens_setup calls this whether or not
// the window is open.
void close_copy_lens() {
  if (g.copy_owner != nullptr) g.copy_owner->destroy();
  g.copy_owner = nullptr;
}

void copy_lens_from_slot(widgets::CDialogWindow*, int slot) {
  // The snapshot is taken before anything is changed, and so also when the slot turns out to be
  // invalid.
  jobs::save_undo(kUndoCopyLens);
  WorkingLens& w = working_lens();
  Lensdata read{};
  LensAxes axes = w.axes;
  // A slot that cannot be read leaves the working lens as it was.
  if (slot < 0 || !read_lens_dbf(&read, &axes, static_cast<std::int16_t>(slot))) {
    log_error("File read error, lens  %d data not read in.\n", slot);
    shell::error_box("Invalid lens selection");
    return;
  }
  // Copying slot 5 while editing lens 12 keeps the number 12, so a later Save writes the copied
  // data to slot 12 and not back to slot 5.
  const std::int32_t number = w.lens.lens_number;
  w.lens = read;
  w.lens.lens_number = number;
  w.axes = axes;
  w.lens.lens_moves = w.lens.lens_moves != 0 ? 1 : 0;
  // This may destroy the window whose Copy button led here, so nothing after it touches that
  // window.
  close_copy_lens();
  repaint();
  // The copy also works with the setup page closed: the working lens is changed, and there is just
  // no page to bring forward.
  if (g.owner != nullptr) {
    g.owner->show();
    g.owner->raise();
  }
}

}  // namespace tavix::setup
