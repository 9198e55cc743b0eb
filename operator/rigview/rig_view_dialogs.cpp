/*
 * Builds and runs two settings windows whose controls are bound by pointer to the live settings
 * records, so an edit lands in the record at once. A descriptor is filled by number() or choice()
 * and handed to its control, and both sit in the dialog object. The Save and Read buttons go
 * through file choosers, while Apply carries the values on to the cameras, ground glass, part sets
 * and scene cubes. Two file-level pointers hold the open windows; the show functions, accessors
 * and mark-field refresh all go through them.
 */
#include "operator/rigview/rig_view_dialogs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <span>

#include "common/log.h"
#include "common/rigdata.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/rigview/view_cameras.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/toggle_button.h"
#include "platform/ui/app.h"
#include "platform/ui/group_box.h"

namespace tavix::rigview {

namespace {

// Rows are 24 high on a pitch of 26, which leaves 2 between neighbours. kGap is the margin at the
// window's edge and between columns.
constexpr int kRow = 24;
constexpr int kPitch = 26;
constexpr int kGap = 6;

// Null while the dialog is closed. OpenCentered gets the address of the pointer, and both show
// functions test it to decide between focusing the open window and building a new one.
widgets::CDialogWindow* g_draw_rig = nullptr;
widgets::CDialogWindow* g_objects = nullptr;

// A name's position is the value stored in the settings, so reordering a list changes the meaning
// of saved choices: head_selection 4 is "Garrimel". The counts passed to choice() are written by
// hand and must follow these arrays.
const char* const kHeadNames[] = {"Best Guess", "Ostrevin", "Brennix Fwd.", "Brennix Rev",
                                  "Garrimel",   "Vesk-Head", "JWQ-30",      "JWQ-50"};
const char* const kCameraNames[] = {"Best Guess", "Arri 435", "Mitchell", "Red", "Canon 5D"};
const char* const kOrientationNames[] = {"Best Guess", "Down", "Up"};
const char* const kSwanNames[] = {"Up", "Down"};

// Three fifths of the screen width, but at least 600: a 1920 screen gives 1152, an 800 screen
// would give 480 and gets 600.
int dialog_width() { return std::max(600, ui::screen_size().width * 3 / 5); }

// Describes a real-number field bound to *value. The maximum is set in each case, but the minimum
// is switched on only when negative is false. Head Height passes lo = -9999 with negative true, so
// that bound is stored with has_minimum at 0.
void number(widgets::NumericDesc& d, const char* label, float* value, int digits, int decimals, float lo, float hi,
            bool negative) {
  // Starts from a blank descriptor, so anything a caller wants beyond these settings, such as
  // read_only, has to be set after this call.
  d = widgets::NumericDesc{};
  std::snprintf(d.label, sizeof d.label, "%s", label);
  d.number_type = widgets::kNumReal;
  d.digits = digits;
  d.decimals = decimals;
  d.allow_negative = negative ? 1 : 0;
  d.has_maximum = 1;
  d.maximum = hi;
  d.has_minimum = negative ? 0 : 1;
  d.minimum = lo;
  d.active_at_run_time = 1;
  d.label_alignment = 1;
  d.value = widgets::BoundNumber(value);
}

// Describes a list bound to *value, where the stored number is an index into names. at_run_time
// decides whether the list still accepts a choice while a run is active; the ground glass passes
// false, the head and camera lists true.
void choice(widgets::ToggleDesc& d, int* value, const char* const* names, int count, bool at_run_time) {
  d = widgets::ToggleDesc{};
  d.value = value;
  d.names = names;
  d.count = count;
  d.active_at_run_time = at_run_time ? 1 : 0;
}

// The third argument is the right edge, not a width; the height is fixed. row_rect(6, 45, 100)
// ends at 69.
ui::Rect row_rect(int left, int top, int right) { return ui::Rect{left, top, right, top + kRow}; }

// ---- Draw Rig Settings

struct DrawRigDialog : widgets::CDialogWindow {
  // Save As, Read, Apply, Help and Exit, in the order of the button specs.
  std::array<ui::Button, 5> buttons;
  // The controls are created with the addresses of these descriptors, so the two are kept together
  // in the one dialog object.
  widgets::NumericDesc near_desc, far_desc, fov_desc;
  widgets::CNumericEdit near_clip, far_clip, fov;
  widgets::ToggleDesc glass_desc{}, head_desc{}, camera_desc{}, orientation_desc{}, swan_desc{};
  widgets::CMultiSelect glass, head, camera, orientation, swan;
  // Slots 0 to 2 hold the group titles, 3 to 8 the Width and Height headings under them.
  std::array<ui::Label, 9> headings;
  std::array<widgets::NumericDesc, 6> mark_desc;
  std::array<widgets::CNumericEdit, 6> marks;
  std::array<widgets::CCheckBox, 7> checks;
  widgets::NumericDesc deck_desc, weight_desc, head_height_desc, tilt_desc, length_desc, width_desc, height_desc;
  widgets::CNumericEdit deck, weight, head_height, tilt, length, width, height;
  ui::GroupBox head_group, camera_group;
};

// Runs when a format is picked from the list. At rest, picking format 5 brings that format's marks
// into the settings and makes the six mark fields read-only.
int on_ground_glass(int, int value) {
  (void)apply_ground_glass_format(value, 1);
  return 0;
}

// ---- Scene Objects Settings

struct ObjectsDialog : widgets::CDialogWindow {
  // The first five form the command row; the sixth is "Import Scene" on a row of its own.
  std::array<ui::Button, 6> buttons;
  std::array<widgets::CCheckBox, 3> show_cube;
  // Three section headings and seven row labels. A row added to the table below needs another slot
  // here, and one more if it has a heading.
  std::array<ui::Label, 10> labels;
  // Indexed by cube first, then by table row, the same as fields.
  std::array<std::array<widgets::NumericDesc, 7>, 3> desc;
  std::array<std::array<widgets::CNumericEdit, 7>, 3> fields;
};

// Runs whatever action has been installed; with none installed the operator gets an error box
// instead.
void import_scene(widgets::CDialogWindow*, int) {
  std::function<void()>& f = import_scene_action();
  if (f) f();
  else shell::error_box("Import Scene is not part of this build");
}

}  // namespace

std::function<void()>& import_scene_action() {
  // Created on the first call and returned by reference, so a caller installs the import by
  // assigning to the result and removes it by assigning nullptr.
  static std::function<void()> f;
  return f;
}

widgets::CDialogWindow* draw_rig_settings_dialog() { return g_draw_rig; }
widgets::CDialogWindow* scene_objects_dialog() { return g_objects; }

// Either argument can be enough by itself: rig types 3 and 4 show the row for any sub-model, and
// sub-models 0, 4, 6 and 7 show it for any rig type.
bool shows_head_orientation(int rig_type, int kmodel_type) {
  return rig_type == 3 || rig_type == 4 || kmodel_type == 0 || kmodel_type == 4 || kmodel_type == 6 ||
         kmodel_type == 7;
}
// These sub-models are a subset of those above, so the swan row never appears without the
// head-orientation row.
bool shows_swan_orientation(int kmodel_type) { return kmodel_type == 0 || kmodel_type == 6 || kmodel_type == 7; }

void save_draw_rig_settings(widgets::CDialogWindow*, int) { (void)choose_draw_rig_settings_file(true); }

// When the chooser returns false, the dialog and the view are left as they were. Otherwise the
// controls are refreshed, because the values they are bound to have changed beneath them. Passing
// the field of view to the cameras is not done here but in apply_draw_rig_settings.
void load_draw_rig_settings(widgets::CDialogWindow* dialog, int) {
  if (!choose_draw_rig_settings_file(false)) return;
  if (dialog != nullptr) (void)widgets::refresh_children(*dialog);
  rig_view_redraw();
}

void apply_draw_rig_settings(widgets::CDialogWindow*, int) {
  const float fov = storage::draw_rig_settings().vertical_fov;
  // The Camera view is left out because its field of view is worked out separately. With 33 in
  // every camera and 40 in the settings, these four become 40 and the Camera view keeps 33 unless
  // it is the one selected.
  for (const int type : {kViewPerspective, kViewTop, kViewFront, kViewSide}) {
    view_cameras()[static_cast<std::size_t>(type)].fov = fov;
  }
  (void)apply_ground_glass_format(0, 0);
  // Selecting the current view again makes it recompute its field of view; with another view on
  // screen this is not needed.
  if (rig_view_panel_state().view_type == kViewCamera) (void)select_view_type(kViewCamera);
  // The rebuild comes before the redraw so that the picture is drawn from the new part sets.
  rig_view_rebuild();
  rig_view_redraw();
}

void save_cg_objects(widgets::CDialogWindow*, int) { (void)choose_cg_objects_file(true); }

void load_cg_objects(widgets::CDialogWindow* dialog, int) {
  if (!choose_cg_objects_file(false)) return;
  if (dialog != nullptr) (void)widgets::refresh_children(*dialog);
  rig_view_redraw();
}

void refresh_ground_glass_fields(int format) {
  // A format can be applied with the dialog closed, and then there are no fields to update.
  if (g_draw_rig == nullptr) return;
  // The cast holds because g_draw_rig is only handed to OpenCentered together with a
  // DrawRigDialog. Opening another dialog type through this pointer would break it.
  auto* d = static_cast<DrawRigDialog*>(g_draw_rig);
  for (widgets::CNumericEdit& f : d->marks) {
    // The ground-glass list is created before the marks, so a mark may not have its window yet.
    if (!f.created()) continue;
    f.SetReadOnly(format != 0);
    // The values may have changed along with the format, so the text is refreshed as well as the
    // lock.
    f.Refresh();
  }
}

void show_draw_rig_settings() {
  // One window at most: a second request brings the existing one forward and builds nothing.
  if (g_draw_rig != nullptr) {
    g_draw_rig->show();
    g_draw_rig->raise();
    g_draw_rig->set_focus();
    return;
  }
  const int w = dialog_width();
  auto made = std::make_unique<DrawRigDialog>();
  // Taken before the move, since ownership passes to OpenCentered. It is used only once the open
  // has succeeded.
  DrawRigDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Draw Rig Settings", w, 25 * kPitch, &g_draw_rig, 0,
                                           nullptr) == nullptr) {
    return;
  }
  // The dialog edits two records: s is the stored draw-rig settings, v the rig view's own settings
  // with the marks, XYZ, fill light, counterweight and swan values.
  storage::DrawRigSettings& s = storage::draw_rig_settings();
  RigViewSettings& v = rig_view_settings();
  d->help_topic = "CHAPTER 12 - RIG MODEL DISPLAY";
  static constexpr std::array<widgets::ButtonSpec, 5> kButtons{{
      {"Save As", widgets::kCmdSave, "No Help available yet"},
      {"Read", widgets::kCmdExtra1, "No Help available yet"},
      {"Apply", widgets::kCmdApply, "Accept film effects"},
      {"Help", widgets::kCmdManual, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), d->buttons.size()), kButtons, *d, w, 90, kGap);
  d->SetSaveCallback(save_draw_rig_settings, 0);
  // "Read" uses the dialog's first spare command, so its handler goes in through the Extra1
  // callback.
  d->SetExtra1Callback(load_draw_rig_settings, 0);
  d->SetApplyCallback(apply_draw_rig_settings, 0);

  // 6 + 26 + 13 = 45, which puts the first field below the command row with half a row to spare.
  int top = kGap + kPitch + kPitch / 2;
  const int field_right = kGap + w * 3 / 5;
  const auto field = [&](widgets::CNumericEdit& e, widgets::NumericDesc& desc, const char* tip, const ui::Rect& r) {
    e.CreateInDialog(r, *d, &desc, false);
    d->tool_tip().AddControlTip(e, tip);
  };
  number(d->near_desc, "Near Clip(cm)", &s.near_clipping, 3, 2, 0, 999, false);
  field(d->near_clip, d->near_desc, "Near Clipping plane", row_rect(kGap, top, field_right));
  top += kPitch;
  number(d->far_desc, "Far Clip(cm)", &s.far_clipping, 6, 1, 0, 999999, false);
  field(d->far_clip, d->far_desc, "Far Clipping plane", row_rect(kGap, top, field_right));
  top += kPitch;
  number(d->fov_desc, "Vertical Fov(deg)", &s.vertical_fov, 4, 3, 0, 9999, false);
  field(d->fov, d->fov_desc, "Vertical Field of View for Orth. and Persp. views.", row_rect(kGap, top, field_right));
  top += kPitch;

  // Static because the list is given a pointer to this array and the dialog stays open after this
  // function returns. It is filled once, on the first opening, in format order, so the index
  // matches s.ground_glass.
  static std::array<const char*, kGroundGlassFormatCount> glass_names = [] {
    std::array<const char*, kGroundGlassFormatCount> n{};
    for (int i = 0; i < kGroundGlassFormatCount; ++i) n[static_cast<std::size_t>(i)] = ground_glass_formats()[static_cast<std::size_t>(i)].name;
    return n;
  }();
  choice(d->glass_desc, &s.ground_glass, glass_names.data(), kGroundGlassFormatCount, false);
  d->glass.CreateInDialog("Ground Glass", row_rect(kGap, top, field_right), *d, &d->glass_desc, d->NextControlId(), 0,
                          &s.ground_glass, false);
  d->glass.SetOnChange(on_ground_glass);
  d->tool_tip().AddControlTip(d->glass, "Ground Glass for rig view");
  top += kPitch;

  // Six equal columns, one for each mark. With w at 1152 a column is 190 wide, and the group
  // titles, each two columns across, start at 6, 386 and 766.
  const int col = (w - 2 * kGap) / 6;
  static constexpr std::array<const char*, 3> kGroups{"Aperture", "Outer Lines", "Inner Lines"};
  for (int g = 0; g < 3; ++g) {
    const int left = kGap + 2 * g * col;
    widgets::create_label(d->headings[static_cast<std::size_t>(g)], *d, row_rect(left, top, left + 2 * col),
                          kGroups[static_cast<std::size_t>(g)], ui::kAlignCentre);
  }
  top += kPitch;
  for (int c = 0; c < 6; ++c) {
    const int left = kGap + c * col;
    widgets::create_label(d->headings[static_cast<std::size_t>(3 + c)], *d, row_rect(left, top, left + col - kGap),
                          c % 2 == 0 ? "Width" : "Height", ui::kAlignCentre);
  }
  top += kPitch;
  // Aperture, then the outer and the inner frame lines: marks 0, 1, 2, 3, 4, 5.
  const bool custom = s.ground_glass == 0;
  for (int c = 0; c < 6; ++c) {
    widgets::NumericDesc& md = d->mark_desc[static_cast<std::size_t>(c)];
    number(md, "", &v.ground_glass_marks[static_cast<std::size_t>(c)], 2, 3, 0, 99, false);
    // Has to stand between number(), which would clear it, and field(), which creates the control
    // from the descriptor. Only format 0 opens with editable marks.
    md.read_only = custom ? 0 : 1;
    const int left = kGap + c * col;
    field(d->marks[static_cast<std::size_t>(c)], md, "Dimensions of the ground glass in inches",
          row_rect(left, top, left + col - kGap));
  }
  top += kPitch;

  struct Check {
    const char* label;
    int* value;
    const char* tip;
  };
  const std::array<Check, 7> checks{{
      {"Show Frustum?", &s.show_frustum, "Show the viewing frustum"},
      {"Line To Target?", &s.line_to_target, "Draw a line from Camera to Target"},
      {"Camera Arrows?", &s.camera_arrows, "Draw a line from Camera to Target"},
      {"Show Frame #?", &s.show_framecount, "Show the current frame count"},
      {"Show Name", &s.show_filename, "Show the current frame count"},
      {"Show XYZ pos?", &v.show_xyz_positions, "Display the rig XYZ positions Normal TT only"},
      {"Fill Light", &v.fill_light, "Show the current frame count"},
  }};
  // Two columns with three gaps: w of 1152 gives 567 each, the left one starting at 6 and the
  // right one at 579.
  const int half = (w - 3 * kGap) / 2;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const int left = i % 2 == 0 ? kGap : 2 * kGap + half;
    d->checks[i].Create(checks[i].label, row_rect(left, top, left + half * 2 / 3), d, checks[i].value,
                        d->NextControlId(), false);
    d->tool_tip().AddControlTip(d->checks[i], checks[i].tip);
    // Moves down after each right-hand box and after the last one. Seven boxes step at indexes 1,
    // 3, 5 and 6, making four rows, so the odd box at the end is not overlapped by the next
    // fields.
    if (i % 2 == 1 || i + 1 == checks.size()) top += kPitch;
  }
  number(d->deck_desc, "Deck Height (cm)", &s.deck_height, 3, 3, 0, 999, false);
  field(d->deck, d->deck_desc, "Height of deck under rig (Non functional)", row_rect(kGap, top, kGap + half));
  number(d->weight_desc, "C/Weight if arm > (cm)", &v.counterweight_arm_length, 3, 3, 0, 999, false);
  field(d->weight, d->weight_desc, "Draw Counter weights if arm > this size",
        row_rect(2 * kGap + half, top, w - kGap));
  top += kPitch;

  // Head setup.
  const Rigdata& rig = setup::rig_active();
  // The rig is looked at only while the dialog is being built. If the active rig changes, the rows
  // stay as they are until the dialog is closed and opened again.
  const bool head_row = shows_head_orientation(rig.model(), rig.i32(rig::kSubType));
  const bool swan_row = shows_swan_orientation(rig.i32(rig::kSubType));
  // Must agree with the rows created below, since it sets the height of the group box. Rig type 1
  // with sub-model 4 has three rows, so the box is 3 * 26 + 26 = 104 high.
  const int head_rows = 2 + (head_row ? 1 : 0) + (swan_row ? 1 : 0);
  (void)d->head_group.create(d, ui::Rect{kGap, top, w - kGap, top + head_rows * kPitch + kPitch}, d->NextControlId(),
                             "Head setup");
  d->head_group.show();
  // Leaves 19 at the top of the box for its title.
  top += kPitch * 3 / 4;
  const int inner_l = 2 * kGap, inner_r = w - 2 * kGap, inner_half = (inner_r - inner_l - kGap) / 2;
  choice(d->head_desc, &s.head_selection, kHeadNames, 8, true);
  d->head.CreateInDialog("Camera Head ", row_rect(inner_l, top, inner_l + inner_half), *d, &d->head_desc,
                         d->NextControlId(), 0, &s.head_selection, false);
  d->tool_tip().AddControlTip(d->head, "Head style Brennix, Ostrevin etc");
  number(d->head_height_desc, "Head Height", &s.head_height, 4, 1, -9999, 9999, true);
  field(d->head_height, d->head_height_desc, "TO be added",
        row_rect(inner_l + inner_half + kGap, top, inner_r));
  top += kPitch;
  choice(d->camera_desc, &s.camera_type, kCameraNames, 5, true);
  d->camera.CreateInDialog("Camera Type ", row_rect(inner_l, top, inner_l + inner_half), *d, &d->camera_desc,
                           d->NextControlId(), 0, &s.camera_type, false);
  d->tool_tip().AddControlTip(d->camera, "Head style Brennix, Ostrevin etc");
  number(d->tilt_desc, "Tilt to Side", &s.tilt_to_side, 4, 1, 0, 9999, false);
  field(d->tilt, d->tilt_desc, "TO be added", row_rect(inner_l + inner_half + kGap, top, inner_r));
  top += kPitch;
  // top advances only when a row is made, so the rows below close up when one is absent.
  if (head_row) {
    choice(d->orientation_desc, &s.head_orientation, kOrientationNames, 3, true);
    d->orientation.CreateInDialog("Head Orientation ", row_rect(inner_l, top, inner_l + inner_half), *d,
                                  &d->orientation_desc, d->NextControlId(), 0, &s.head_orientation, false);
    d->tool_tip().AddControlTip(d->orientation, "Head orientation");
    top += kPitch;
  }
  if (swan_row) {
    // Bound to neck_down, so 0 reads "Up" and 1 reads "Down".
    choice(d->swan_desc, &v.neck_down, kSwanNames, 2, true);
    d->swan.CreateInDialog("Swan Orientation ", row_rect(inner_l, top, inner_l + inner_half), *d, &d->swan_desc,
                           d->NextControlId(), 0, &v.neck_down, false);
    d->tool_tip().AddControlTip(d->swan, "Swan neck orientation");
    top += kPitch;
  }
  // The rows started 19 into the box and this adds 13, 32 in all, against the 26 the box has
  // beyond its rows. The camera box therefore starts 6, one kGap, below the head box.
  top += kPitch / 2;

  // Camera setup.
  (void)d->camera_group.create(d, ui::Rect{kGap, top, w - kGap, top + 3 * kPitch}, d->NextControlId(),
                               "Camera setup");
  d->camera_group.show();
  top += kPitch * 3 / 4;
  number(d->length_desc, "Camera Length", &s.camera_length, 4, 1, 0, 9999, false);
  field(d->length, d->length_desc, "TO be added", row_rect(inner_l, top, inner_l + inner_half));
  number(d->width_desc, "Camera Width", &s.camera_width, 4, 1, 0, 9999, false);
  field(d->width, d->width_desc, "TO be added", row_rect(inner_l + inner_half + kGap, top, inner_r));
  top += kPitch;
  number(d->height_desc, "Camera Height", &s.camera_height, 4, 1, 0, 9999, false);
  field(d->height, d->height_desc, "TO be added", row_rect(inner_l, top, inner_l + inner_half));

  // Shown only after the controls have been created, with FinishBuild as the last step.
  d->show();
  d->raise();
  d->FinishBuild();
}

void show_scene_objects_settings() {
  if (g_objects != nullptr) {
    g_objects->show();
    g_objects->raise();
    g_objects->set_focus();
    return;
  }
  const int w = dialog_width();
  auto made = std::make_unique<ObjectsDialog>();
  ObjectsDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Scene Objects Settings", w, 18 * kPitch, &g_objects, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->help_topic = "Objects";
  static constexpr std::array<widgets::ButtonSpec, 5> kButtons{{
      {"Save As", widgets::kCmdSave, "No Help available yet"},
      {"Read", widgets::kCmdExtra1, "No Help available yet"},
      {"Apply", widgets::kCmdApply, "No Help available yet"},
      {"Help", widgets::kCmdManual, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  // Limited to five because the array's sixth button belongs to the import row.
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), 5), kButtons, *d, w, 90, kGap);
  d->SetSaveCallback(save_cg_objects, 0);
  d->SetExtra1Callback(load_cg_objects, 0);
  // The cubes in the scene take over the settings here; ticking a box or editing a field changes
  // only the stored values.
  d->SetApplyCallback([](widgets::CDialogWindow* dialog, int value) { apply_scene_objects(dialog, value); }, 0);
  int top = kGap + kPitch;
  // The command after kCmdExtra1 is the one answered by the Extra2 callback set below, so the two
  // must be kept in step.
  static constexpr std::array<widgets::ButtonSpec, 1> kImport{{{"Import Scene", widgets::kCmdExtra1 + 1,
                                                                "No Help available yet"}}};
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data() + 5, 1), kImport, *d, w, 120, top);
  d->SetExtra2Callback(import_scene, 0);
  top += kPitch;

  // Four columns: labels in column 0, the red, green and blue cubes in 1 to 3. With w at 1152 a
  // column is 285 and the cubes start at 291, 576 and 861.
  const int col = (w - 2 * kGap) / 4;
  const auto column = [&](int c) { return kGap + c * col; };
  std::array<storage::CgCube, 3>& cubes = storage::cg_objects_settings().cubes;
  static constexpr std::array<const char*, 3> kShow{"Red Cube?", "Green Cube?", "Blue Cube?"};
  static constexpr std::array<const char*, 3> kShowTips{
      "Show the red cube - man size", "Show the green cube - car size", "Show the blue cube - table size"};
  for (std::size_t i = 0; i < 3; ++i) {
    const int left = column(static_cast<int>(i) + 1);
    d->show_cube[i].Create(kShow[i], row_rect(left, top, left + col - kGap), d, &cubes[i].show, d->NextControlId(), false);
    d->tool_tip().AddControlTip(d->show_cube[i], kShowTips[i]);
  }
  top += kPitch;
  struct Row {
    const char* heading;  // a heading row before it, when set
    const char* label;
    // A pointer to member, so one table row can serve the same value in all three cubes.
    float storage::CgCube::*value;
    bool negative;
    const char* tip;
  };
  // The position in this table is the second index of desc and fields.
  static constexpr std::array<Row, 7> kRows{{
      {"Size (cm)", " X Length", &storage::CgCube::length, false, "Cube Dimensions in GL space"},
      {nullptr, "Y Width", &storage::CgCube::width, false, "Cube Dimensions in GL space"},
      {nullptr, "Z Height", &storage::CgCube::height, false, "Cube Dimensions in GL space"},
      {"Position (cm)", "X Pos", &storage::CgCube::x, true, "Position of the cube in GL space"},
      {nullptr, "Y Pos", &storage::CgCube::y, true, "Position of the cube in GL space"},
      {nullptr, "Z Pos", &storage::CgCube::z, true, "Position of the cube in GL space"},
      {"Rotation", "Rot.", &storage::CgCube::rotate_y, true, "Rotation about vertical"},
  }};
  // Counts label slots apart from r, because headings use slots too. At "X Pos", r is 3, its
  // heading takes slot 4 and its label slot 5; the "Rot." label ends in slot 9, the last.
  std::size_t label = 0;
  for (std::size_t r = 0; r < kRows.size(); ++r) {
    const Row& row = kRows[r];
    if (row.heading != nullptr) {
      widgets::create_label(d->labels[label++], *d, row_rect(kGap, top, w - kGap), row.heading, ui::kAlignLeft);
      top += kPitch;
    }
    widgets::create_label(d->labels[label++], *d, row_rect(kGap, top, kGap + col - kGap), row.label, ui::kAlignLeft);
    for (std::size_t i = 0; i < 3; ++i) {
      widgets::NumericDesc& desc = d->desc[i][r];
      // Binds the field straight to the stored cube: i = 1 with the "Y Width" row edits the green
      // cube's width. Sizes stop at 0, while positions and the rotation have no minimum.
      number(desc, "", &(cubes[i].*row.value), 4, 3, row.negative ? -9999 : 0, 9999, row.negative);
      const int left = column(static_cast<int>(i) + 1);
      d->fields[i][r].CreateInDialog(row_rect(left, top, left + col - kGap), *d, &desc, false);
      d->tool_tip().AddControlTip(d->fields[i][r], row.tip);
    }
    top += kPitch;
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace tavix::rigview
