/*
 * Builds the Kinematics Setup window from the model's descriptor table, one row for each
 * parameter, with each control bound to the matching word of rig_setup. Opening the page copies
 * the record in force into rig_setup, so edits go straight into that record without touching the
 * one in force. Apply hands it to download_kinematics, which validates it and calls back to
 * repaint; Save writes it to disk without sending it, and Reload replaces it from disk. The
 * control descriptors and axis names are file-wide because the controls are given their addresses.
 */
#include "operator/setup/kinematics/kinematics_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/kine_table.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::setup {

namespace {

// The most rows a model has, and the extra "Rig Type" row of class 1.
constexpr std::size_t kMaxRows = 54;
// Limits the window's height only; rows beyond this are reached by scrolling the pane.
constexpr int kMaxShownRows = 25;

// In this list and those below, the position is the value kept in the record, counted from 0, so
// "Head 1" is stored as 0. Reordering a list would change what existing records mean, and the
// lengths are repeated as counts in kinematics_mode_choice.
constexpr const char* kHeads[] = {"Head 1", "Head 2", "Head 3", "Head 4", "Head 5", "Head 6", "Head 7", "Head 8"};
constexpr const char* kMasterOuter[] = {"Master Track", "Master Outer"};
constexpr const char* kMasterExtend[] = {"Master Track", "Master Extend"};
constexpr const char* kLiftTypes[] = {"Panther", "Column",      "Strut",        "Angular",   "Fenk Screw",
                                      "Fisher Dolly", "Sliding Pivot", "Hybrid Dolly", "Back Strut"};
constexpr const char* kJibPositions[] = {"None", "Forward", "Left", "Rear", "Right"};
constexpr const char* kHeadOrders[] = {"P/T/R", "P/R/T"};
constexpr const char* kRollModes[] = {"Independent", "Staubli-Linked", "Staubli-LinkedRev"};
constexpr const char* kMounts[] = {"End", "Top", "Bottom", "Left", "Right"};
constexpr const char* kBaseMounts[] = {"Normal", "Right", "Left"};
constexpr const char* kYesNo[] = {"No", "Yes"};
// Indexed by the sub-type that match_kinematics_model gives for class 1, so the two orders must
// stay the same.
constexpr const char* kRigTypes[] = {"Tosk", "Heldane", "Fenk", "Lustrel", "Crane", "Panther", "Sarvik", "Orbek"};

bool starts_with(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char.
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(p[i]))) return false;
  }
  return true;
}

// Labels whose value is an axis number. Their rows offer the configured axis names instead of a
// fixed list.
bool axis_label(std::string_view l) {
  return starts_with(l, "Axis Number") || starts_with(l, "Auxiliary Camera Roll") || starts_with(l, "Course Speed Axis") ||
         starts_with(l, "Multi ");
}

// fields, choices and row_labels share the row index. A row creates either its field or its
// choice, and created() tells which; labels of unused rows stay null.
struct KinePage : widgets::CDialogWindow {
  ui::Button reload;
  ui::Label heading;
  std::array<ui::Button, 4> buttons;
  shell::CTavixScrollWnd pane;
  std::array<widgets::CNumericEdit, kMaxRows> fields;
  std::array<widgets::CMultiSelect, kMaxRows> choices;
  std::array<const char*, kMaxRows> row_labels{};
  ui::Label rig_type;
};

// Null while no page is open; the other functions here use that as their test.
widgets::CDialogWindow* g_owner = nullptr;
// Filled again at each build. A control receives the address of its entry, so these must outlive
// the window's construction.
std::array<widgets::NumericDesc, kMaxRows> g_numeric{};
std::array<widgets::ToggleDesc, kMaxRows> g_toggle{};
std::vector<std::string> g_axis_names;
// Points into the strings of g_axis_names, so it has to be rebuilt whenever that list changes.
std::vector<const char*> g_axis_name_ptrs;

// The cast holds because g_owner is only handed to OpenCentered along with a KinePage.
KinePage* page() { return static_cast<KinePage*>(g_owner); }

void repaint() {
  KinePage* d = page();
  // Apply passes this function to the download even when no page is open.
  if (d == nullptr) return;
  (void)widgets::refresh_children(d->pane);
  // Rows shown as number fields have no choice created, and those are skipped.
  for (auto& c : d->choices) {
    if (c.created()) c.Reload();
  }
  d->invalidate();
}

void on_save(widgets::CDialogWindow*, int) { save_kinematics(); }
void on_apply(widgets::CDialogWindow*, int) { apply_kinematics_setup(); }
void on_reset(widgets::CDialogWindow*, int) { reset_kinematics_from_disk(); }

// "No Axis" and the configured axes' names.
void fill_axis_names(int soft_axes) {
  // Starts the list afresh with "No Axis" at index 0, so axis a stands at index a + 1.
  g_axis_names.assign(1, shell::kNoAxisName);
  const auto& names = shell::axis_tables().names;
  for (int a = 0; a < soft_axes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    // An axis without a configured name gets a number counted from 1: a = 2 becomes "Axis 3".
    std::string n = i < names.size() ? names[i] : "Axis " + std::to_string(a + 1);
    while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
    g_axis_names.push_back(n);
  }
  // Collected only after the last push_back, since a growing vector moves its strings and would
  // leave earlier pointers dangling.
  g_axis_name_ptrs.clear();
  for (const auto& n : g_axis_names) g_axis_name_ptrs.push_back(n.c_str());
}

void build() {
  KinematicsState& st = kinematics_state();
  const storage::MainSettings& s = storage::main_settings();
  const auto descs = storage::kine_descriptors(st.kine_class);
  int count = st.kine_param_total;
  // A count that disagrees with the table is reported, and the page goes on with the smaller one
  // so that no row reads past the descriptors.
  if (static_cast<int>(descs.size()) != count) {
    shell::error_box("Mismatch in number of kinematics parameters %d to %d \n Contact Zolt with details\n",
                     static_cast<int>(descs.size()), count);
    count = std::min(static_cast<int>(descs.size()), count);
  }
  // Row 0 shows this number, and the parameter calls use it as their index limit.
  st.kine_param_count = count;
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = std::max(m.row_height > 0 ? m.row_height : 14, 20);
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  // Rows take eight tenths of the page and a choice's label two thirds of
  // its row: wider where a label needs it.
  int label = 0;
  for (int n = 0; n < count; ++n) {
    label = std::max(label, ui::measure_text(m.dialog_font, descs[static_cast<std::size_t>(n)].label).width + 6);
  }
  // The factor 15/8 undoes eight tenths times two thirds. A label 320 wide asks for 608; the row
  // is then 486 and two thirds of it 324, which is enough.
  const int width = std::max({screen * 4 / 10, 360, label * 15 / 8 + 8});
  const int shown = std::min(count, kMaxShownRows);
  // Six rows are added for the heading, the buttons and the margins: 30 parameters with rows of 20
  // give (25 + 3) * 20 + 60 = 620.
  const int height = (shown + 3) * row + 3 * row;
  auto made = std::make_unique<KinePage>();
  KinePage* d = made.get();
  // Ownership passes to the window system here, so d is used only after a successful open.
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Kinematics Setup", width, height, &g_owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  d->help_topic = "Kinematics Set-up";
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 0);
  d->SetExtra1Callback(on_reset, 0);
  const int reload_width = std::max(2 * row, widgets::button_width_for("Reload"));
  widgets::create_button(d->reload, *d, ui::Rect{6, 4, 6 + reload_width, 4 + row}, "Reload", widgets::kCmdExtra1,
                         "Reload Default Settings from disk");
  widgets::create_label(d->heading, *d, ui::Rect{12 + reload_width, 4, width - 6, 4 + row}, "Kinematics Setup",
                        ui::kAlignCentre);
  static constexpr std::array<widgets::ButtonSpec, 4> kButtons{{
      {"Save", widgets::kCmdSave, "Save Kinematics Setup"},
      {"Apply", widgets::kCmdApply, "Accept Kinematics Setup"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
      {"Help", widgets::kCmdManual, "Help on the kinematics settings"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 4, 8 + row);
  const int top = 14 + 2 * row;
  d->pane.create(d, ui::Rect{0, top, width, height - 4}, 0);
  // Class 1 has one more row, its rig type, and the scroll size must include it.
  const int extra = st.kine_class == 1 ? 1 : 0;
  const int row_width = width * 8 / 10;
  d->pane.set_total_size(ui::Size{width - 20, (count + extra) * row + 4});
  d->pane.show();
  const int soft_axes = std::max(s.SoftAxes, 0);
  // Must come before the rows are made, because axis choices take the address and length of this
  // list.
  fill_axis_names(soft_axes);
  int y = 2;
  // Each call moves y down one row, so the rows appear in the order of the calls, and a rectangle
  // has to be fetched exactly once per row.
  auto row_rect = [&] {
    const ui::Rect r{4, y, 4 + row_width, y + row - 2};
    y += row;
    return r;
  };
  for (int n = 0; n < count; ++n) {
    const auto i = static_cast<std::size_t>(n);
    const storage::KineDescriptor& p = descs[i];
    d->row_labels[i] = p.label;
    // Row 0 is the parameter count, which lives outside the record, so its descriptor's offset is
    // not used.
    void* field = n == 0 ? static_cast<void*>(&st.kine_param_count)
                         : static_cast<void*>(&st.rig_setup.words[static_cast<std::size_t>(p.offset) / 4]);
    int* whole = static_cast<int*>(field);
    ModeChoice mode;
    // A drop-down needs EasySelect, an integer parameter and a known label. For an axis label the
    // second test is skipped and mode.names stays null, which is how the code below tells axis
    // lists from fixed ones.
    const bool choice = s.EasySelect != 0 && n > 0 && p.type == storage::kKineParamInt &&
                        (axis_label(p.label) || (mode = kinematics_mode_choice(p.label, st.kine_class)).names != nullptr);
    const ui::Rect r = row_rect();
    if (choice) {
      widgets::ToggleDesc& t = g_toggle[i];
      t = widgets::ToggleDesc{};
      t.value = whole;
      if (mode.names == nullptr) {
        t.names = g_axis_name_ptrs.data();
        t.count = static_cast<std::int32_t>(g_axis_name_ptrs.size());
        mode.tip = "Which system axis is assigned to this kinematics function";
      } else {
        t.names = mode.names;
        t.count = mode.count;
      }
      // Axis lists start with "No Axis" for -1.
      const int base = mode.names == nullptr ? -1 : 0;
      // The base ties list position to stored value: with -1, "No Axis" at position 0 stands for
      // -1 and position 3 for axis 2. Fixed lists start at 0.
      d->choices[i].Create(p.label, r, &d->pane, &t, d->pane.NextControlId(), base, whole, false);
      (void)d->pane.tool_tip().AddControlTip(d->choices[i], mode.tip);
    } else {
      widgets::NumericDesc& desc = g_numeric[i];
      // Cleared first, since the entry may still hold the settings of an earlier page for another
      // model.
      desc = widgets::NumericDesc{};
      std::snprintf(desc.label, sizeof desc.label, "%s", p.label);
      const bool real = p.type == storage::kKineParamReal;
      desc.number_type = real ? widgets::kNumReal : widgets::kNumInteger;
      desc.digits = 5;
      desc.decimals = real ? 7 : 0;
      desc.allow_negative = 1;
      desc.has_maximum = 1;
      desc.maximum = 10000;
      // The count follows from the table and is only shown, not edited.
      desc.read_only = n == 0 ? 1 : 0;
      desc.label_fraction = 0.6f;
      // Binds the field as float or integer by its descriptor type; the wrong one would show and
      // store the word's bits as a meaningless number.
      desc.value = real ? widgets::BoundNumber(static_cast<float*>(field)) : widgets::BoundNumber(whole);
      widgets::number_format(desc);
      d->fields[i].Create(r, &d->pane, d->pane.NextControlId(), &desc, false);
    }
    // The rig type is placed directly under the count. It is plain text, fixed when the page is
    // built, because the sub-type comes from the model name.
    if (n == 0 && extra != 0) {
      // Keeps the index inside the eight names.
      const int sub = std::clamp(st.kine_subtype, 0, 7);
      char text[64];
      std::snprintf(text, sizeof text, "Rig Type   %s", kRigTypes[sub]);
      d->rig_type.create(&d->pane, row_rect(), d->pane.NextControlId(), text);
      d->rig_type.show();
    }
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace

// Finds the fixed list for a label by its beginning, ignoring case. An empty result, with null
// names, makes build() use a plain number field.
ModeChoice kinematics_mode_choice(std::string_view label, int cls) {
  // Has to stand before the shorter "Master" test, which would match this label too.
  if (starts_with(label, "Master Head")) {
    return {kHeads, 8, "Assigns the master control head for a Multi Head system"};
  }
  if (starts_with(label, "Master")) {
    // The same parameter is worded differently for class 11, whose second choice is the outer arm
    // and not the extend.
    if (cls == 11) return {kMasterOuter, 2, "Is the Track or the Angle (outer arm) the master axis"};
    return {kMasterExtend, 2, "Is the Track or the Extend as a master axis"};
  }
  if (starts_with(label, "Column")) {
    return {kLiftTypes, 9, "Defines the lift mechanism as a rotation of some form of ballscrew etc"};
  }
  if (starts_with(label, "Jib Position")) {
    return {kJibPositions, 5, "Does the fixed jib point forwards, left, right of backwards (NSEW)"};
  }
  if (starts_with(label, "Head Order")) return {kHeadOrders, 2, "Pan Tilt Roll Head or Pan Roll Tilt Head"};
  if (starts_with(label, "Camera rolls")) return {kRollModes, 3, "Some robots turn the rolls when the tilt is moved"};
  if (starts_with(label, "Camera Mount")) {
    return {kMounts, 5, "End Mounted camera point out along the roll axis, Top point Up, etc"};
  }
  if (starts_with(label, "Base Mount")) {
    return {kBaseMounts, 3, "Normal is facing along track, Left and Right is for side mounting"};
  }
  if (starts_with(label, "Model Mover")) {
    return {kYesNo, 2, "Does the model mover rotate Target Tracking space (No for Spinrig)"};
  }
  return {};
}

void show_kinematics_setup() {
  KinematicsState& st = kinematics_state();
  // With no parameters there would be no rows, so the page does not open.
  if (st.kine_param_total == 0) {
    shell::error_box("No kinematics model defined model %d, type %d, params %d", st.kine_class, st.kine_subtype,
                     st.kine_param_total);
    return;
  }
  // The page always starts from the record in force.
  st.rig_setup = st.rig_active;
  // A page that is already open is refreshed and raised instead of built again. Edits that were
  // not applied are gone by then, replaced by the copy above.
  if (g_owner != nullptr) {
    repaint();
    g_owner->show();
    g_owner->raise();
    return;
  }
  build();
}

void close_kinematics_setup() {
  if (g_owner != nullptr) g_owner->destroy();
  // Cleared here as well, so the next show builds a new page.
  g_owner = nullptr;
}

widgets::CDialogWindow* kinematics_setup_window() { return g_owner; }

ui::Window* kinematics_setup_control(std::string_view label) {
  KinePage* d = page();
  if (d == nullptr) return nullptr;
  for (std::size_t i = 0; i < kMaxRows; ++i) {
    // Compares the text exactly, case included, unlike the prefix tests above. Null entries belong
    // to rows the model does not have.
    if (d->row_labels[i] == nullptr || label != d->row_labels[i]) continue;
    if (d->choices[i].created()) return &d->choices[i];
    if (d->fields[i].created()) return &d->fields[i];
  }
  return nullptr;
}

void save_kinematics() {
  // Checked before anything is written; the edits stay on the page and can still be applied.
  if (setup_page_state().privileged_user == 0) {
    shell::error_box(" Only Privileged Users can Save Kinematics data \n");
    return;
  }
  // Stores rig_setup as it is now edited, whether or not it has been applied.
  if (storage::write_kine_dbf(storage::settings_state().config_dir, rig_setup()) != 1) {
    // A save that did not happen is never shown as done.
    shell::error_box("Saving the kinematics data failed - see error log");
  }
}

void reset_kinematics_from_disk() {
  // Read into a copy, so a failed read keeps the edits made so far.
  Rigdata read = rig_setup();
  if (storage::read_kine_dbf(storage::settings_state().config_dir, read)) {
    // Only the edited record changes; the one in force stays until Apply.
    rig_setup() = read;
    shell::inform_box("Reset the kinematics parameters from disk");
  } else {
    shell::error_box("Reading the kinematics data failed - see error log");
  }
  repaint();
}

// The repaint runs inside the download, after validation, so the page shows any value that
// validation changed. If the download is refused, it does not run.
void apply_kinematics_setup() { download_kinematics(repaint); }

}  // namespace tavix::setup
