/*
 * Shows and edits the reference points stored in the CGI record: a column per point, with its
 * target distance, axis positions, a use box and a name. Opening the window reads the record into
 * a copy inside the dialog, and the controls are bound directly to that copy. Store fills a column
 * from the machine's present position, Goto sends a column to the axes, and Apply checks the copy
 * and writes it back to the record. These actions find the dialog through one shared pointer and
 * do nothing when no dialog is open. In each point's values the engine axes come first and the
 * target distance sits right after them.
 */
#include "operator/exchange/dialogs/reference_points_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/exchange/dialogs/cgi_dialog_parts.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::exchange {

namespace {

// The focus mode in which Goto takes the focus from the point's target distance. In other non-zero
// modes it takes the value stored for the focus axis, and in mode 0 it converts nothing.
constexpr int kFocusFromDistance = 2;
// Command ids of the Store and Goto buttons, clear of the dialog's own
// commands and of its control ids.
constexpr int kCmdStoreFirst = 11000;
// Ten ids lie between the two ranges, so at most ten points can be shown before Store ids run into
// Goto ids.
constexpr int kCmdGotoFirst = 11010;
constexpr int kTargetField = -1;  // the store action's value on the Target row

// The fields, check boxes and name edits keep pointers into `copy`, and the numeric fields also
// point at the descriptors. Both must therefore stay at the same address for as long as the
// controls live.
struct RefDialog : widgets::CDialogWindow {
  ReferencePoints copy;
  // Also the index of the target distance in a point's values. It is taken once at opening, so the
  // slot doesn't move while the dialog is up.
  int engine_axes = 0;
  // The number of axis rows, never more than `engine_axes`.
  int kinematic_axes = 0;
  std::array<ui::Button, 2> top;
  std::array<ui::Button, kRefPointsShown> store, go;
  ui::Label target_label, use_label;
  std::array<ui::Label, kRefPointsShown> name_label_controls;
  std::vector<std::unique_ptr<ui::Label>> axis_labels;
  widgets::NumericDesc target_desc{};
  std::vector<widgets::NumericDesc> axis_descs;
  // Rows: the Target row, then one per kinematic axis.
  std::vector<std::array<std::unique_ptr<widgets::CNumericEdit>, kRefPointsShown>> fields;
  std::array<widgets::CCheckBox, kRefPointsShown> use;
  std::array<widgets::CTextEdit, kRefPointsShown> names;
  std::array<std::array<char, 16>, kRefPointsShown> name_labels{};

 protected:
  // Turns a button id back into a column: 11002 stores point index 2 and 11012 goes to it. Other
  // ids, Apply and Exit among them, are left to the base class.
  void on_command(int id) override {
    if (id >= kCmdStoreFirst && id < kCmdStoreFirst + kRefPointsShown) return store_reference_point(id - kCmdStoreFirst);
    if (id >= kCmdGotoFirst && id < kCmdGotoFirst + kRefPointsShown) return goto_reference_point(id - kCmdGotoFirst);
    widgets::CDialogWindow::on_command(id);
  }
};

widgets::CDialogWindow* g_owner = nullptr;
// The cast holds because this slot is handed out only when a RefDialog is opened. Don't open
// another kind of window with it.
RefDialog* open_dialog() { return static_cast<RefDialog*>(g_owner); }

ReferencePointServices& services() { return reference_point_services(); }

int engine_axis_count() {
  // The upper limit is one less than the number of values per point, which keeps a slot free for
  // the target distance behind the last axis.
  return std::clamp(seam::ask(services().engine_axes, "ReferencePointServices::engine_axes", 0), 0, kRefValues - 1);
}

// Gives an empty name for an axis outside the table, and drops trailing spaces and line feeds so
// the name fits in a label or in the middle of a message.
std::string axis_name(int a) {
  const auto& names = shell::axis_tables().names;
  if (a < 0 || static_cast<std::size_t>(a) >= names.size()) return {};
  std::string n = names[static_cast<std::size_t>(a)];
  while (!n.empty() && (n.back() == '\n' || n.back() == ' ')) n.pop_back();
  return n;
}

// The store action of a field: an axis row takes the axis's present
// position, the Target row the present target distance.
void store_into_field(widgets::CNumericEdit* field, int axis) {
  if (field == nullptr) return;
  if (axis == kTargetField) {
    // Unlike the column's Store button, this takes the target distance whatever the focus mode is.
    field->SetValue(seam::ask(services().target_distance, "ReferencePointServices::target_distance", blank_float()));
  } else {
    float p = 0;
    // A non-zero status means no position was read, and the field then keeps its old value.
    if (seam::ask(services().axis_position, "ReferencePointServices::axis_position", 1, axis, p) != 0) return;
    field->SetValue(p);
  }
  field->Refresh();
}

// Needed after `copy` is changed from code: the fields are bound to it but still show the old
// numbers until redrawn.
void refresh_column(RefDialog& d, int n) {
  for (auto& row : d.fields) row[static_cast<std::size_t>(n)]->Refresh();
}

}  // namespace

// Reads every point of the record, including those beyond the columns shown. The values lie point
// after point, so value 2 of point 1 is at 4 * (kRefValues + 2) bytes past kRefValues' offset. A
// name may fill its bytes in the record without an end mark, so one is added behind them.
ReferencePoints read_reference_points(const CGIdata& cgi) {
  ReferencePoints r;
  for (std::size_t p = 0; p < kRefPoints; ++p) {
    r.in_use[p] = cgi.i32(CGIdata::kRefInUse + 4 * p);
    for (std::size_t v = 0; v < kRefValues; ++v) r.values[p][v] = cgi.f32(CGIdata::kRefValues + 4 * (p * kRefValues + v));
    std::memcpy(r.names[p].data(), cgi.bytes.data() + CGIdata::kRefNames + p * kRefNameBytes, kRefNameBytes);
    r.names[p][kRefNameBytes] = '\0';
  }
  return r;
}

void write_reference_points(const ReferencePoints& r, CGIdata& cgi) {
  for (std::size_t p = 0; p < kRefPoints; ++p) {
    cgi.set_i32(CGIdata::kRefInUse + 4 * p, r.in_use[p]);
    for (std::size_t v = 0; v < kRefValues; ++v) cgi.set_f32(CGIdata::kRefValues + 4 * (p * kRefValues + v), r.values[p][v]);
    // The name's bytes after its end are cleared, so the record holds no
    // remnant of a longer earlier name.
    std::uint8_t* to = cgi.bytes.data() + CGIdata::kRefNames + p * kRefNameBytes;
    // A name that fills the whole field is written without a zero at its end;
    // read_reference_points puts one back.
    const std::size_t n = strnlen(r.names[p].data(), kRefNameBytes);
    std::memset(to, 0, kRefNameBytes);
    std::memcpy(to, r.names[p].data(), n);
  }
}

ReferencePointServices& reference_point_services() {
  static ReferencePointServices s;
  return s;
}

widgets::CDialogWindow* reference_points_dialog() { return g_owner; }

// Returns without a message when a move is running, leaving the record and the job's modified mark
// alone. The dialog stays as it is, so Apply can be pressed again afterwards.
void apply_reference_points() {
  RefDialog* d = open_dialog();
  CGIdata* cgi = dialog_parts::cgi_record();
  if (d == nullptr || cgi == nullptr) return;
  if (seam::ask(services().running, "ReferencePointServices::running", false)) return;
  seam::run(services().set_job_modified, "ReferencePointServices::set_job_modified");
  ReferencePoints& c = d->copy;
  // Points without a column can't be seen or switched off by the user, so they are taken out of
  // use here. Their values and names are kept, and the check below skips them.
  for (std::size_t p = kRefPointsShown; p < kRefPoints; ++p) c.in_use[p] = 0;
  for (std::size_t p = 0; p < kRefPoints; ++p) {
    if (c.in_use[p] == 0) continue;
    for (int a = 0; a < d->kinematic_axes; ++a) {
      if (is_blank_value(c.values[p][static_cast<std::size_t>(a)])) {
        shell::error_box("Illegal blank value in reference point %d axis %s position\n", static_cast<int>(p) + 1,
                         axis_name(a).c_str());
        // One box per point is enough for the axes, and the target is still checked after it. A
        // point with axes 0 and 3 and its target blank gives two boxes: axis 0, then the target.
        break;
      }
    }
    if (is_blank_value(c.values[p][static_cast<std::size_t>(d->engine_axes)])) {
      shell::error_box("Illegal blank target in reference point %d \n", static_cast<int>(p) + 1);
    }
  }
  // Blanks are reported, not refused. Only the reference point fields go
  // back: an export setting changed while the dialog was open stays.
  write_reference_points(c, *cgi);
}

// Fills column n of the copy from the machine; the record isn't touched until Apply. An axis whose
// position can't be read keeps its earlier value, so a stored point can mix new and old positions.
void store_reference_point(int n) {
  RefDialog* d = open_dialog();
  if (d == nullptr || n < 0 || n >= kRefPointsShown) return;
  auto& values = d->copy.values[static_cast<std::size_t>(n)];
  // Goes over all engine axes, also those without a row, so a position can change here that the
  // window doesn't show.
  for (int a = 0; a < d->engine_axes; ++a) {
    float p = 0;
    if (seam::ask(services().axis_position, "ReferencePointServices::axis_position", 1, a, p) == 0) {
      values[static_cast<std::size_t>(a)] = p;
    }
  }
  // In focus mode 0 the target distance is left as it was.
  if (seam::ask(services().focus_mode, "ReferencePointServices::focus_mode", 0) != 0) {
    values[static_cast<std::size_t>(d->engine_axes)] =
        seam::ask(services().target_distance, "ReferencePointServices::target_distance", blank_float());
  }
  refresh_column(*d, n);
  log_level(2, "Store the current posns into the array vector %d\n", n);
}

// Sends the column as it stands in the copy, so a point can be tried before it is applied, whether
// or not its use box is ticked.
void goto_reference_point(int n) {
  RefDialog* d = open_dialog();
  if (d == nullptr || n < 0 || n >= kRefPointsShown) return;
  // A go-to while a move runs would fight the run for the axes.
  if (seam::ask(services().running, "ReferencePointServices::running", false)) {
    shell::error_box(" Illegal runstate for going to a position ");
    return;
  }
  seam::run(services().stop_live_control, "ReferencePointServices::stop_live_control");
  const auto& values = d->copy.values[static_cast<std::size_t>(n)];
  // Starts with every axis blank. Axes beyond the kinematic ones stay so, apart from the focus
  // axis when it is worked out below.
  std::vector<float> targets(static_cast<std::size_t>(d->engine_axes), blank_float());
  for (int a = 0; a < d->kinematic_axes; ++a) targets[static_cast<std::size_t>(a)] = values[static_cast<std::size_t>(a)];
  const int focus = shell::axis_tables().focus_axis;
  const int mode = seam::ask(services().focus_mode, "ReferencePointServices::focus_mode", 0);
  // With a focus mode on, the focus axis's stored value is itself treated as a distance and
  // converted, replacing what the loop above put there. With the mode at 0 or no valid focus axis,
  // the loop's value stands.
  if (focus >= 0 && focus < d->engine_axes && mode != 0) {
    const float shown = mode == kFocusFromDistance ? values[static_cast<std::size_t>(d->engine_axes)]
                                                   : values[static_cast<std::size_t>(focus)];
    float t = blank_float();
    if (!is_blank_value(shown)) {
      const float metres = seam::ask(services().units_to_internal, "ReferencePointServices::units_to_internal", shown, shown);
      t = metres;
      // `t` goes in as metres and comes back as the focus position, which is why `metres` is kept
      // apart for the log line.
      if (const int status = seam::ask(services().metres_to_focus, "ReferencePointServices::metres_to_focus", 1, t);
          status != 0) {
        log_error("Error converting target distance %4.3f to focus position code %d\n", static_cast<double>(metres),
                  status);
        // Without this the distance in metres could be sent to the axis as if it were a focus
        // position.
        t = blank_float();
      }
    }
    targets[static_cast<std::size_t>(focus)] = t;
  }
  (void)seam::ask(services().goto_targets, "ReferencePointServices::goto_targets", false, targets, n);
}

void show_reference_points_setup(ui::Window* parent) {
  // An open dialog is only brought forward. Its copy isn't read again, so changes not yet applied
  // survive.
  if (RefDialog* open = open_dialog()) {
    open->show();
    open->raise();
    return;
  }
  CGIdata* cgi = dialog_parts::cgi_record();
  if (cgi == nullptr) return seam::not_built("CgiImportServices::cgi");
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int rh = std::max(m.row_height, 14);
  const int screen = storage::main_settings().ScreenWidth > 0 ? storage::main_settings().ScreenWidth : m.screen_width;
  // About 43 percent of the screen, rounded down to a multiple of 5: a width of 1366 gives 586 and
  // then 585. Multiplying before dividing keeps the whole-number arithmetic from losing the
  // fraction.
  const int width = screen * 275 / 640 / 5 * 5;
  const int engine_axes = engine_axis_count();
  // Limited to the engine axes, so no axis row can be bound to the slot that holds the target
  // distance.
  const int shown = std::clamp(seam::ask(services().kinematic_axes, "ReferencePointServices::kinematic_axes", 0), 0,
                               engine_axes);
  // The 13 has to hold three button rows, the Target and UsePoint rows and a name row per point;
  // each axis adds one more.
  const int height = (13 + shown) * rh;

  auto made = std::make_unique<RefDialog>();
  // Ownership moves into OpenCentered, so this plain pointer is what the rest of the build uses.
  // If opening fails it must not be touched again.
  RefDialog* d = made.get();
  d->copy = read_reference_points(*cgi);
  d->engine_axes = engine_axes;
  d->kinematic_axes = shown;
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Reference Points Setup", width, height, &g_owner, 0,
                                           parent) == nullptr) {
    return;
  }
  d->SetApplyCallback([](widgets::CDialogWindow*, int) { apply_reference_points(); }, 0);
  const int col = width / 6;
  int y = 0;
  // Captures `y` by reference, so each row is placed by raising `y` before the next call. With a
  // width of 825 a column is 137 wide, and cell(1) runs from 139 to 272.
  auto cell = [&](int c, int span = 1) { return ui::Rect{c * col + 2, y + 1, (c + span) * col - 2, y + rh - 1}; };

  widgets::create_button(d->top[0], *d, cell(0), "Apply", widgets::kCmdApply, "Accept Reference points");
  widgets::create_button(d->top[1], *d, cell(1), "Exit", widgets::kCmdExit, "Cancel the Dialog");
  y += rh;
  for (int n = 0; n < kRefPointsShown; ++n) {
    widgets::create_button(d->store[static_cast<std::size_t>(n)], *d, cell(n + 1), "Store", kCmdStoreFirst + n,
                           "Store this Reference point as current positions");
  }
  y += rh;
  for (int n = 0; n < kRefPointsShown; ++n) {
    widgets::create_button(d->go[static_cast<std::size_t>(n)], *d, cell(n + 1), "Goto", kCmdGotoFirst + n,
                           "Goto this Reference point");
  }
  y += rh;

  // Descriptors stay put once the fields hold pointers to them.
  d->axis_descs.resize(static_cast<std::size_t>(shown));
  d->fields.resize(static_cast<std::size_t>(shown) + 1);
  d->target_desc.number_type = widgets::kNumReal;
  d->target_desc.digits = 6;
  d->target_desc.decimals = 3;
  // Builds one field per point for a row. `value_index` picks the slot in the copy that the field
  // edits, while `store_value` is what store_into_field later receives as its axis. They differ on
  // the Target row, where the slot is `engine_axes` and the store value is kTargetField.
  const auto make_row = [&](std::size_t row, widgets::NumericDesc& desc, int value_index, int store_value,
                            const char* tip) {
    for (int n = 0; n < kRefPointsShown; ++n) {
      auto field = std::make_unique<widgets::CNumericEdit>();
      float* bound = &d->copy.values[static_cast<std::size_t>(n)][static_cast<std::size_t>(value_index)];
      field->CreateBoundInDialog(cell(n + 1), *d, &desc, store_value, widgets::BoundNumber(bound), false);
      field->SetStoreAction(store_into_field, store_value, "Store");
      d->tool_tip().AddControlTip(*field, tip);
      d->fields[row][static_cast<std::size_t>(n)] = std::move(field);
    }
  };
  widgets::create_label(d->target_label, *d, cell(0), "Target", ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
  make_row(0, d->target_desc, engine_axes, kTargetField, "Distance to Reference point");
  y += rh;
  const auto& descs = shell::axis_tables().fields;
  for (int a = 0; a < shown; ++a) {
    auto label = std::make_unique<ui::Label>();
    widgets::create_label(*label, *d, cell(0), axis_name(a), ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
    d->axis_labels.push_back(std::move(label));
    widgets::NumericDesc& desc = d->axis_descs[static_cast<std::size_t>(a)];
    if (static_cast<std::size_t>(a) < descs.size()) desc = descs[static_cast<std::size_t>(a)];
    // The descriptor comes from the shared axis table. Its label is dropped because the row has
    // its own, and its bound value is cleared because each field is bound to a point in the copy.
    desc.label[0] = '\0';
    desc.value = widgets::BoundNumber();
    make_row(static_cast<std::size_t>(a) + 1, desc, a, a, "Axis Position at this Reference point");
    y += rh;
  }
  widgets::create_label(d->use_label, *d, cell(0), "UsePoint", ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
  for (int n = 0; n < kRefPointsShown; ++n) {
    // The box writes straight into the copy's in-use number, which decides whether Apply checks
    // the point for blanks.
    d->use[static_cast<std::size_t>(n)].Create("", cell(n + 1), d, &d->copy.in_use[static_cast<std::size_t>(n)],
                                               d->NextControlId(), false);
  }
  y += rh;
  for (int n = 0; n < kRefPointsShown; ++n) {
    auto& label = d->name_labels[static_cast<std::size_t>(n)];
    std::snprintf(label.data(), label.size(), "Ref point %d\n", n + 1);
    // A one-line label: the text's line feed would push it onto a second line.
    label[strcspn(label.data(), "\n")] = '\0';
    auto& name = d->names[static_cast<std::size_t>(n)];
    // The label takes half a column more than the others: the text is longer
    // than a value column at large desktop fonts.
    const int split = col + col / 2;
    widgets::create_label(d->name_label_controls[static_cast<std::size_t>(n)], *d,
                          ui::Rect{2, y + 1, split - 2, y + rh - 1}, label.data(),
                          ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
    name.CreateInDialog(nullptr, ui::Rect{split, y + 1, width - 2, y + rh - 1}, *d,
                        d->copy.names[static_cast<std::size_t>(n)].data(), 0, kRefNameShown + 1);
    d->tool_tip().AddControlTip(name, "Name for this reference point e.g. Top Left Corner");
    y += rh;
  }
  d->FinishBuild();
}

}  // namespace tavix::exchange
