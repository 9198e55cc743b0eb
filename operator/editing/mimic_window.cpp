#include "operator/editing/mimic_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/cartdata.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/numeric_screen.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_setup.h"
#include "operator/link/link_state.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_layout.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::editing {

namespace {

const char* const kStateNames[kMimicStates] = {" Off ", "Learn", "Add ", "Playback", " Live "};
const char* const kControllerNames[kMimicControllerChoices] = {
    "No Controller", "Auto", "Mimic 1", "Mimic 2", "Mimic 3", "Mimic 4", "Mimic 5", "Mimic 6", "Mimic 7", "Mimic 8"};
const char* const kModeNames[kMimicModes] = {"H.H.Box", "Enc Pos", "Enc Vel", "Spd Boat", "Enc Pot"};
constexpr const char* kNoHelp = "No Help available yet";

// Encoder counts per axis line: an axis line is 64 counts of the display scale.
constexpr float kCountsPerLine = 64.0f;
constexpr float kMicro = 1000000.0f;

struct MimicWindowState {
  std::unique_ptr<MimicWindow> window;
  bool shown = false;
  float encoder_lines = 2000.0f;
  widgets::CDialogWindow* calculator = nullptr;
  Axisdata calculator_copy{};  // the calculator's axis, as the controller holds it
};
MimicWindowState& mw() {
  static MimicWindowState s;
  return s;
}

int axis_of(int column) { return column + widgets::numeric_view().first_axis; }

// In the Cartesian display the columns are Cartesian axes, with their own
// records and mimic states.
bool cart_display() { return widgets::numeric_view().display_type == 3; }
bool cart_column(int column) {
  const int cart = axis_of(column);
  return column >= 0 && cart >= 0 && cart < link::kCartRecords;
}
int cart_state(int cart) {
  link::i16 s = 0;
  (void)link::read_cart_mimic_state(cart, &s);
  return s;
}

// The axis's record in the operator's form, or null for a column past the axes.
Axisdata* record_of(int column) {
  const int axis = axis_of(column);
  auto& recs = shell::axis_tables().records;
  const int soft = std::min(storage::main_settings().SoftAxes, static_cast<int>(recs.size()));
  if (column < 0 || axis < 0 || axis >= soft) return nullptr;
  return &recs[static_cast<std::size_t>(axis)];
}

int first_mimic_input() {
  const link::AxisTableState& t = link::axis_table_state();
  return seam::ask(t.env.first_mimic_input, "AxisSetupEnv::first_mimic_input", t.first_mimic_input);
}

std::string axis_name(const Axisdata& r) { return std::string(r.name.data(), strnlen(r.name.data(), r.name.size())); }

// The column's axis name, or its Cartesian axis's in the Cartesian display.
std::string column_name(int column) {
  if (cart_display()) {
    Cartdata rec;
    if (!cart_column(column) || link::tio_get_cart_record(axis_of(column), &rec) != 0) return "";
    return std::string(rec.name.data(), strnlen(rec.name.data(), rec.name.size()));
  }
  const Axisdata* rec = record_of(column);
  return rec != nullptr ? axis_name(*rec) : "";
}

void redraw_headings() { seam::run(editor_state().links.show_axis_headings, "EditorLinks::show_axis_headings"); }

bool parks(int state) { return state == kMimicLearn || state == kMimicAdd || state == kMimicLive; }

// The Cartesian axis's record changed and sent as the axis's below.
template <typename Change>
int parked_cart_change(int column, Change change) {
  if (!cart_column(column)) return 0;
  const int cart = axis_of(column);
  Cartdata rec;
  if (link::tio_get_cart_record(cart, &rec) != 0) return 0;
  const int state = cart_state(cart);
  const bool parked = parks(state);
  if (parked) (void)link::ctl_set_cart_mimic_state(cart, kMimicOff);
  change(rec);
  (void)link::tio_send_cart_data(cart, rec);
  if (!parked) return 0;
  return link::ctl_set_cart_mimic_state(cart, static_cast<link::i16>(state));
}

// Changes one field of the axis record and sends the whole record, with a
// recording or live axis parked at off meanwhile. Returns the restore's status.
template <typename Change>
int parked_change(int column, Change change) {
  Axisdata* rec = record_of(column);
  if (rec == nullptr) return 0;
  const int axis = axis_of(column);
  const int state = link::get_axis_mimic_state(axis);
  const bool parked = parks(state);
  if (parked) (void)link::ctl_set_axis_mimic_state(axis, kMimicOff);
  change(*rec);
  (void)link::tio_set_axis_record(axis, rec, 1);
  if (!parked) return 0;
  return link::ctl_set_axis_mimic_state(axis, static_cast<link::i16>(state));
}

// ---- Window callbacks

int state_getter(int column) { return get_mimic_state(column); }
std::int16_t state_change(int column, int state) { return static_cast<std::int16_t>(set_mimic_state(column, state)); }
void on_off_right(ui::Window*, int) { all_mimic_off(); }
void on_playback_right(ui::Window*, int) { all_learning_to_playback(); }
float scale_source(int column) { return get_mimic_scaling(column); }
void scale_change(int column, float value) { set_mimic_scaling(column, value); }
void on_scale_button(ui::Window*, int column) { show_mimic_scale_calculator(column); }
void on_zero_button(ui::Window*, int column) { zero_mimic_input(column); }
int controller_source(int column) { return get_mimic_controller(column); }
int controller_change(int column, int value) {
  set_mimic_controller(column, value);
  if (MimicWindow* w = mimic_window()) w->refresh();
  return 0;
}
int mode_source(int column) { return get_mimic_type(column); }
int mode_change(int column, int value) {
  set_mimic_type(column, value);
  return 0;
}

void place_label(ui::Label& l, ui::Window& parent, const ui::Rect& r, const std::string& text, bool create) {
  if (create) {
    if (l.create(&parent, r, 0xFFFF, text)) {
      l.set_alignment(ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
      l.show();
    }
  } else if (l.created()) {
    l.move(r);
  }
}

void choice_desc(widgets::ToggleDesc& d, int* value, const char* const* names, int count) {
  d = widgets::ToggleDesc{};
  d.value = value;
  d.names = names;
  d.count = count;
  d.active_at_run_time = 1;
}

void build_column(MimicWindow& w, MimicColumn& c, int i, int x, int width, int u, int row_height, bool create) {
  int y = 0;
  const auto next = [&](int h) {
    const ui::Rect r{x, y, x + width, y + h};
    y += h;
    return r;
  };
  const ui::Rect state_rect = next(5 * u);
  c.state.Create(&w, state_rect, kMimicStates, nullptr, kStateNames, state_getter, state_change, i, !create);
  if (create) {
    c.state.SetButtonCallback(kMimicOff, on_off_right);
    c.state.SetButtonCallback(kMimicPlayback, on_playback_right);
  }
  y += u;
  place_label(c.scale_label, w, next(u), "Scale", create);
  const ui::Rect scale_rect = next(row_height);
  if (create) {
    c.scale_desc = widgets::NumericDesc{};
    c.scale_desc.number_type = widgets::kNumReal;
    c.scale_desc.digits = 4;
    c.scale_desc.decimals = 7;
    c.scale_desc.allow_negative = 1;
    c.scale_desc.active_at_run_time = 1;
    widgets::number_format(c.scale_desc);
  }
  c.scale.CreateBound(scale_rect, &w, 0, &c.scale_desc, i, &c.scale_value, !create);
  if (create) {
    c.scale.SetValueSource(scale_source);
    c.scale.SetOnChangeIndexed(scale_change);
    c.scale.show();
  }
  c.calc.Create("Scale", next(u), &w, 0, !create);
  place_label(c.name, w, next(u), column_name(i), create);
  c.zero.Create("Zero", next(u), &w, 0, !create);
  const ui::Rect controller_rect = next(u);
  place_label(c.count, w, next(u), "", create);
  place_label(c.mode_label, w, next(u), "Mode", create);
  const ui::Rect mode_rect = next(u);
  if (create) {
    for (widgets::CPushButton* b : {&c.calc, &c.zero}) {
      b->set_tool_tip(kNoHelp);
      b->show();
    }
    c.calc.SetOnClickWithArg(on_scale_button, i);
    c.zero.SetOnClickWithArg(on_zero_button, i);
    choice_desc(c.controller_desc, &c.controller_value, kControllerNames, kMimicControllerChoices);
    choice_desc(c.mode_desc, &c.mode_value, kModeNames, kMimicModes);
  }
  c.controller.Create(nullptr, controller_rect, &w, &c.controller_desc, 0, -1, &c.controller_value, !create);
  c.mode.Create(nullptr, mode_rect, &w, &c.mode_desc, 0, 0, &c.mode_value, !create);
  if (create) {
    c.controller.SetUserValue(i);
    c.controller.SetValueSource(controller_source);
    c.controller.SetOnChange(controller_change);
    c.mode.SetUserValue(i);
    c.mode.SetValueSource(mode_source);
    c.mode.SetOnChange(mode_change);
  }
}

// ---- Calculator

void on_calc(ui::Window*, int) { calc_mimic_scale(); }
void on_help(ui::Window*, int) {
  shell::inform_box(
      "CALIBRATING A MIMIC POT.\nIf you have correctly set the soft limits of this axis, then you can state\nthe "
      "number of lines that your mimic pot has, and one turn of the mimic\npot will give you full range of travel on "
      "the controlled axis.  This is most\ncommonly used with a lens either Focus or Zoom.");
}
void on_exit(ui::Window*, int) {
  if (widgets::CDialogWindow* d = mw().calculator) d->destroy();
}

void button(widgets::CPushButton& b, widgets::CDialogWindow& d, const ui::Rect& r, const char* text, const char* tip,
            widgets::ButtonCallback click) {
  b.Create(text, r, &d, d.NextControlId(), false);
  b.set_tool_tip(tip);
  b.SetOnClick(click);
  b.show();
}

// Reads the column's axis as the controller holds it into the calculator's
// copy. The scale factor is the one of the axis's own motor type now, so two
// uses of the calculator give the same scaling.
void download_calculator_copy(int column) {
  Axisdata& copy = mw().calculator_copy;
  copy = Axisdata{};
  if (const Axisdata* rec = record_of(column)) copy.motor_type = rec->motor_type;
  (void)link::tio_download_axis(axis_of(column), &copy);
}

}  // namespace

// ---- Column operations

int get_mimic_state(int column) {
  if (!mw().shown) return 0;
  if (cart_display()) return cart_column(column) ? cart_state(axis_of(column)) : 0;
  if (record_of(column) == nullptr) return 0;
  return link::get_axis_mimic_state(axis_of(column));
}

int set_mimic_state(int column, int state) {
  int status = 0;
  if (cart_display()) {
    if (!cart_column(column)) return 0;
    status = link::ctl_set_cart_mimic_state(axis_of(column), static_cast<link::i16>(state));
  } else {
    if (record_of(column) == nullptr) return 0;
    status = link::ctl_set_axis_mimic_state(axis_of(column), static_cast<link::i16>(state));
  }
  if (status == 0 || status == 59) redraw_headings();
  return status;
}

void all_mimic_off() {
  if (cart_display()) {
    for (int c = 0; c < link::kCartRecords; ++c) (void)link::ctl_set_cart_mimic_state(c, kMimicOff);
  } else {
    const int soft = std::min(storage::main_settings().SoftAxes, static_cast<int>(shell::axis_tables().records.size()));
    for (int a = 0; a < soft; ++a) (void)link::ctl_set_axis_mimic_state(a, kMimicOff);
  }
  if (MimicWindow* w = mimic_window()) w->refresh();
  redraw_headings();
}

void all_learning_to_playback() {
  const auto learning = [](int s) { return s == kMimicLearn || s == kMimicAdd; };
  if (cart_display()) {
    for (int c = 0; c < link::kCartRecords; ++c) {
      if (learning(cart_state(c))) (void)link::ctl_set_cart_mimic_state(c, kMimicPlayback);
    }
  } else {
    const int soft = std::min(storage::main_settings().SoftAxes, static_cast<int>(shell::axis_tables().records.size()));
    for (int a = 0; a < soft; ++a) {
      if (learning(link::get_axis_mimic_state(a))) (void)link::ctl_set_axis_mimic_state(a, kMimicPlayback);
    }
  }
  if (MimicWindow* w = mimic_window()) w->refresh();
  redraw_headings();
}

float get_mimic_scaling(int column) {
  if (!mw().shown) return 0.0f;
  if (cart_display()) {
    // The operator's form of the Cartesian record: the controller holds a
    // millionth of it.
    Cartdata rec;
    return cart_column(column) && link::tio_get_cart_record(axis_of(column), &rec) == 0 ? rec.handwheel_scaling : 0.0f;
  }
  const Axisdata* rec = record_of(column);
  return rec != nullptr ? rec->mimic_scaling : 0.0f;
}

void set_mimic_scaling(int column, float value) {
  if (cart_display()) {
    (void)parked_cart_change(column, [value](Cartdata& r) { r.handwheel_scaling = value; });
    return;
  }
  (void)parked_change(column, [value](Axisdata& r) { r.mimic_scaling = value; });
}

namespace {
// The records hold the operator's form: -1 none, 0 automatic, n "Mimic n";
// an input beyond the mimic board reads as none.
int controller_choice(int stored) {
  if (stored > 0 && first_mimic_input() < 0) return -1;
  return std::clamp(stored, -1, kMimicControllerChoices - 2);
}
}  // namespace

int get_mimic_controller(int column) {
  if (!mw().shown) return 0;
  if (cart_display()) {
    Cartdata rec;
    return cart_column(column) && link::tio_get_cart_record(axis_of(column), &rec) == 0
               ? controller_choice(rec.mimic_controller)
               : 0;
  }
  const Axisdata* rec = record_of(column);
  return rec != nullptr ? controller_choice(rec->mimic_controller) : 0;
}

void set_mimic_controller(int column, int value) {
  if (cart_display()) {
    const int status = parked_cart_change(column, [value](Cartdata& r) { r.mimic_controller = value; });
    if (status != 0) {
      shell::error_box("Setting Axis %d mimic Controller to %d value, code %d\n", axis_of(column), value, status);
    }
    return;
  }
  Axisdata* rec = record_of(column);
  if (rec == nullptr) return;
  int stored = value;
  if (value > 0) {
    stored = first_mimic_input() < 0 ? -1 : value;
  } else if (value < 0) {
    stored = -1;
  } else {
    // "Auto" is the axis's own encoder input, read as a position.
    set_mimic_type(column, 1);
  }
  const int status = parked_change(column, [stored](Axisdata& r) { r.mimic_controller = stored; });
  if (status != 0) {
    shell::error_box("Setting Axis %d mimic Controller to %d value, code %d\n", axis_of(column), value, status);
  }
}

int get_mimic_type(int column) {
  if (!mw().shown) return 0;
  if (cart_display()) {
    Cartdata rec;
    return cart_column(column) && link::tio_get_cart_record(axis_of(column), &rec) == 0
               ? std::clamp(rec.mimic_type, 0, kMimicModes - 1)
               : 0;
  }
  const Axisdata* rec = record_of(column);
  return rec != nullptr ? std::clamp(rec->mimic_type, 0, kMimicModes - 1) : 0;
}

void set_mimic_type(int column, int value) {
  const int status = cart_display() ? parked_cart_change(column, [value](Cartdata& r) { r.mimic_type = value; })
                                    : parked_change(column, [value](Axisdata& r) { r.mimic_type = value; });
  if (status != 0) shell::error_box("Setting Axis %d mimic type to %d value, code %d\n", axis_of(column), value, status);
}

void zero_mimic_input(int column) {
  const int n = get_mimic_controller(column);
  const int first = first_mimic_input();
  if (n <= 0 || first < 0) return;
  (void)link::ctl_set_axis_position(first + n - 1, 0.0f);
}

// ---- Mimic scale

float mimic_display_counts(const Axisdata& r) {
  const float factor = r.motor_type == 3 || r.motor_type == 4 ? 1000.0f : kMicro;
  return r.display_scale * factor;
}

MimicScaleResult mimic_scale_ratio(float travel, float display_counts, float encoder_lines) {
  MimicScaleResult out;
  if (!(encoder_lines > 0.0f)) {
    out.error = "The encoder must have lines to calculate the mimic scaling";
    return out;
  }
  if (display_counts == 0.0f) {
    out.error = "This axis has no display scale: its mimic scaling cannot be calculated";
    return out;
  }
  out.axis_lines = travel * kMicro / (display_counts * kCountsPerLine);
  out.ratio = out.axis_lines / encoder_lines;
  return out;
}

float& mimic_encoder_lines() { return mw().encoder_lines; }

MimicScaleCalculator* mimic_scale_calculator() { return dynamic_cast<MimicScaleCalculator*>(mw().calculator); }

void show_mimic_scale_calculator(int column) {
  const Axisdata* rec = record_of(column);
  if (rec == nullptr) return;
  download_calculator_copy(column);
  if (MimicScaleCalculator* open = mimic_scale_calculator()) {
    open->column = column;
    open->raise();
    open->set_focus();
    return;
  }
  const int r = widgets::window_metrics().row_height;
  const int sw = storage::main_settings().ScreenWidth > 0 ? storage::main_settings().ScreenWidth
                                                          : widgets::window_metrics().screen_width;
  const int width = sw * 200 / 640;
  const std::string title = axis_name(*rec) + " Mimic Scale Calculator";
  auto d = std::make_unique<MimicScaleCalculator>();
  MimicScaleCalculator* raw = d.get();
  raw->column = column;
  if (widgets::CDialogWindow::OpenCentered(std::move(d), title, width, 4 * r, &mw().calculator, 0, nullptr) ==
      nullptr) {
    return;
  }
  ui::Rect cell;
  widgets::PlaceCell(cell, width, width / 3 - 4, 1, 3, r / 4, r);
  button(raw->calc, *raw, cell, "Calc", "Calculate handwheel scaling so 1 turn of pot is full range of travel",
         on_calc);
  widgets::PlaceCell(cell, width, width / 3 - 4, 2, 3, r / 4, r);
  button(raw->help, *raw, cell, "Help", kNoHelp, on_help);
  widgets::PlaceCell(cell, width, width / 3 - 4, 3, 3, r / 4, r);
  button(raw->exit, *raw, cell, "Exit", "Cancel the Dialog", on_exit);
  widgets::NumericDesc& d2 = raw->lines_desc;
  d2.digits = 4;
  d2.decimals = 0;
  d2.number_type = widgets::kNumReal;
  d2.has_minimum = d2.has_maximum = 1;
  d2.minimum = 0;
  d2.maximum = 9999;
  d2.value = &mw().encoder_lines;
  d2.active_at_run_time = 1;
  std::snprintf(d2.label, sizeof d2.label, "%s", "Encoder Lines");
  widgets::number_format(d2);
  raw->lines.CreateInDialog(ui::Rect{r / 2, 3 * r / 2, width - r / 2, 5 * r / 2}, *raw, &d2, false);
  raw->lines.set_tool_tip("Number of lines in encoder pot");
  raw->lines.show();
  raw->show();
  raw->FinishBuild();
}

void calc_mimic_scale() {
  MimicScaleCalculator* d = mimic_scale_calculator();
  const int column = d != nullptr ? d->column : 0;
  const Axisdata& copy = mw().calculator_copy;
  const float travel = copy.max_limit - copy.min_limit;
  const float lines = mw().encoder_lines;
  const MimicScaleResult res = mimic_scale_ratio(travel, mimic_display_counts(copy), lines);
  if (!res.ratio) {
    shell::error_box("%s", res.error);
    return;
  }
  if (editor_state().debug_level > 0) {
    log_info("Lines are %5.2f, travel %5.3f \n", static_cast<double>(lines), static_cast<double>(travel));
    log_info("Physical scale is %6.4f display is %6.4f\n", static_cast<double>(copy.internal_scale),
             static_cast<double>(copy.display_scale));
    log_info("Ratio is %10.5f  axis_lines is %f \n", static_cast<double>(*res.ratio),
             static_cast<double>(res.axis_lines));
  }
  set_mimic_scaling(column, *res.ratio);
  if (MimicWindow* w = mimic_window()) w->refresh();
  if (d != nullptr) d->destroy();
}

// ---- The window

void MimicWindow::refresh() {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    MimicColumn* c = columns[i].get();
    if (c->name.created()) c->name.set_text(column_name(static_cast<int>(i)));
    c->state.invalidate();
    if (c->scale.created()) c->scale.Refresh();
    // The choices read their values afresh through their sources.
    c->controller.send_message(widgets::kMsgRefresh, 0, 0);
    c->mode.send_message(widgets::kMsgRefresh, 0, 0);
  }
  invalidate();
}

void show_mimic_counts(const std::vector<float>& positions, int first_mimic_axis) {
  MimicWindow* w = mimic_window();
  if (w == nullptr || !mw().shown || first_mimic_axis < 0) return;
  for (std::size_t i = 0; i < w->columns.size(); ++i) {
    MimicColumn& c = *w->columns[i];
    if (!c.count.created()) continue;
    const int input = get_mimic_controller(static_cast<int>(i));
    const std::size_t axis = static_cast<std::size_t>(first_mimic_axis) + static_cast<std::size_t>(input) - 1;
    std::string text = "  ";
    if (input >= 1 && axis < positions.size() && std::isfinite(positions[axis])) {
      const double count = std::clamp(std::trunc(static_cast<double>(positions[axis]) * 1000.0), -2147483648.0,
                                      2147483647.0);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%6d", static_cast<int>(count));
      text.assign(buf, std::min<std::size_t>(std::strlen(buf), 24));
    }
    if (c.count.text() != text) c.count.set_text(text);
  }
}

void build_mimic_window(ui::Window& grid_window, bool move_only) {
  MimicWindowState& s = mw();
  const NumericScreen& scr = numeric_screen();
  const ScreenLayout& l = scr.layout();
  const int shown = std::max(scr.counts().axes, 0);
  const int lines = std::max(scr.counts().lines, 1);
  const RowCells cells = grid_row_cells(l, 0, shown);
  const int grid_height = l.grid.height();
  const ui::Rect rect{cells.axis_left, 3 * l.line_height, cells.axis_left + shown * l.axis_width, grid_height};
  const int u = grid_height / lines;
  const int row_height = widgets::window_metrics().row_height;
  const bool create = !move_only || !s.window || !s.window->created();
  if (create) {
    s.window = std::make_unique<MimicWindow>();
    if (!s.window->create(&grid_window, rect, 0, "Mimic Window")) return;
    s.window->columns.clear();
    for (int i = 0; i < shown; ++i) s.window->columns.push_back(std::make_unique<MimicColumn>());
  } else {
    s.window->move(rect);
  }
  MimicWindow& w = *s.window;
  for (int i = 0; i < static_cast<int>(w.columns.size()); ++i) {
    build_column(w, *w.columns[static_cast<std::size_t>(i)], i, i * l.axis_width, l.axis_width, u, row_height, create);
  }
  w.show(s.shown);
  if (s.shown) w.raise();
}

void show_mimic_window(bool show) {
  MimicWindowState& s = mw();
  s.shown = show;
  if (!s.window || !s.window->created()) return;
  if (show) {
    s.window->refresh();
    s.window->show(true);
    s.window->raise();
  } else {
    s.window->show(false);
  }
}

bool mimic_window_shown() { return mw().shown; }

MimicWindow* mimic_window() { return mw().window && mw().window->created() ? mw().window.get() : nullptr; }

void refresh_mimic_states() {
  link::LinkState& st = link::link_state();
  const int soft = std::clamp(storage::main_settings().SoftAxes, 0, static_cast<int>(st.axis_mimic.size()));
  // Only axes and carts under mimic control are asked: the others are off
  // on both sides.
  auto ask = [](int kind, int index, std::int16_t& state) {
    if (state == 0) return;
    std::int16_t v = static_cast<std::int16_t>(index);
    if (link::ctl_get_mimic_state(kind, &v) == 0) state = v;
  };
  for (int a = 0; a < soft; ++a) ask(0, a, st.axis_mimic[static_cast<std::size_t>(a)]);
  for (int c = 0; c < kCartCount; ++c) ask(1, c, st.cart_mimic[static_cast<std::size_t>(c)]);
  if (MimicWindow* w = mimic_window()) w->refresh();
}

void destroy_mimic_window() {
  MimicWindowState& s = mw();
  if (s.calculator != nullptr) s.calculator->destroy();
  if (s.window && s.window->created()) s.window->destroy();
  s.window.reset();
  s.shown = false;
  s.calculator_copy = Axisdata{};
}

}  // namespace tavix::editing
