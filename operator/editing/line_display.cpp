#include "operator/editing/line_display.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/move_access.h"
#include "operator/editing/numeric_screen.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/number_entry.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/timecode_text.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::editing {

namespace {

using widgets::CNumShow;
using widgets::numeric_view;

// Text colours of the cells (0x00BBGGRR).
constexpr ui::Colour kBlack = 0x000000;
constexpr ui::Colour kWhite = 0xFFFFFF;
constexpr ui::Colour kRed = 0x0000C4;
constexpr ui::Colour kFocusMode2 = 0x004A95;
constexpr ui::Colour kFocusOther = 0x078CA0;
constexpr ui::Colour kZoomMode2 = 0xC81400;
constexpr ui::Colour kGreen = 0x008C00;

// Axis type bits of the lens axes.
constexpr int kTypeFocus = 0x20;
constexpr int kTypeZoom = 0x40;
constexpr int kTypeIris = 0x80;

bool target_column() { return numeric_screen().target_column; }
bool hold_move() { return hold_move_mode(); }

CNumShow* cell(int row, int column) { return numeric_screen().grid.cell(row, column); }

// The time-lapse display's rows, when that display is made and shown by the
// settings.
widgets::CNumericGrid* timelapse_rows() {
  if (storage::main_settings().TimelapseDisplay == 0) return nullptr;
  return seam::ask(editor_state().links.timelapse_rows, "EditorLinks::timelapse_rows", nullptr);
}

std::string value_text(const widgets::NumericDesc& d, float v) {
  if (is_blank_value(v)) return {};
  return widgets::format_value(d.format, d.number_type != widgets::kNumReal, v);
}

void set_cell(CNumShow* c, const std::string& text, ui::Colour colour, bool shown) {
  if (c == nullptr) return;
  if (c->text_colour != colour) {
    c->text_colour = colour;
    c->invalidate();
  }
  c->SetText(text);
  if (c->shown() != shown) c->show(shown);
}

// Time kind of the frame and time cells: increments for kinds 2 and 3.
int time_kind() {
  int k = editor_state().column_kind;
  return k == kKindIncFrames || k == kKindIncTime ? 3 : 0;
}
bool shows_frames() {
  int k = editor_state().column_kind;
  return k == kKindFrames || k == kKindIncFrames;
}

void redraw_line_cells(int row) {
  show_frame_cell(row);
  show_time_cell(row);
  show_position_number_cell(row);
  show_hold_frames_cell(row);
  show_move_frames_cell(row);
  if (target_column()) show_target_distance_cell(row);
  NumericScreen& s = numeric_screen();
  if (static_cast<size_t>(row) < s.fdx_fields.size() && s.fdx_fields[static_cast<size_t>(row)] &&
      !s.fdx_fields[static_cast<size_t>(row)]->shown()) {
    s.fdx_fields[static_cast<size_t>(row)]->show();
  }
  show_axis_cells(row, 0);
}

// The rates the time cells and the cells' typed timecodes use.
void share_rates() {
  const EditorJob& job = editor_state().job;
  widgets::NumericView& v = numeric_view();
  float source = job.transfer_speed != 0 ? job.transfer_speed : job.camera_speed;
  v.move_rate = source;
  v.timecode_move_start = job.timecode_move_start;
  v.frame_count_kind = editor_state().column_kind;
  widgets::widget_state().timecode_base_fps = job.timecode_base_fps != 0 ? job.timecode_base_fps : job.camera_speed;
}

void restore_cursor() {
  const widgets::NumericView& v = numeric_view();
  if (v.current_line >= 0 && v.current_line < v.line_count) (void)tio_get_point_v(v.current_line);
  if (v.current_axis >= 0) (void)getnthaxis_v(v.current_axis);
}

}  // namespace

void display_lines(int mode) {
  NumericScreen& s = numeric_screen();
  if (!s.built()) return;
  widgets::NumericView& v = numeric_view();
  share_rates();
  const int shown = v.shown_lines;
  int a = v.first_line;
  int b = v.first_line + shown;
  int c = std::min(v.line_count, b);
  switch (mode) {
    case kAllLines: break;
    case kCurrentLine:
      a = std::max(v.current_line, 0);
      c = b = a + 1;
      break;
    case kCurrentToEnd: a = std::max(v.current_line, 0); break;
    case kLineAfter:
      a = std::max(v.current_line + 1, 0);
      c = b = a + 1;
      break;
    case kLineBefore:
      a = v.current_line > 0 ? v.current_line - 1 : 0;
      c = b = a + 1;
      break;
    default:
      log_level(0, "Error line display, another case exists %d!\n", mode);
      break;
  }
  // Only lines the move has are drawn (the line after the last one is a
  // row to hide); the rows past them are hidden below.
  c = std::min(c, v.line_count);
  for (int n = a; n < c; ++n) {
    const int row = n - v.first_line;
    if (row < 0 || row >= shown) {
      log_error("Err line %d first %d line %d screenpos %d\n", row, v.first_line, n, shown);
      continue;
    }
    if (failed(tio_get_point_v(n))) continue;
    redraw_line_cells(row);
  }
  for (int n = std::max(c, a); n < b; ++n) hide_row(n - v.first_line);
  restore_cursor();
  show_timelapse_rows();
}

void display_row(int row) {
  const widgets::NumericView& v = numeric_view();
  if (!numeric_screen().built() || row < 0 || row >= v.shown_lines) return;
  share_rates();
  const int n = v.first_line + row;
  if (n < v.line_count && !failed(tio_get_point_v(n))) {
    redraw_line_cells(row);
  } else {
    hide_row(row);
  }
  restore_cursor();
}

void hide_row(int row) {
  if (row < 0 || row >= numeric_view().shown_lines) return;
  NumericScreen& s = numeric_screen();
  for (int col : {widgets::kColFrameCount, widgets::kColPositionNumber, widgets::kColHoldFrames,
                  widgets::kColMoveFrames, widgets::kColTargetDistance}) {
    if (CNumShow* c = cell(row, col); c != nullptr && c->shown()) c->hide();
  }
  if (static_cast<size_t>(row) < s.fdx_fields.size() && s.fdx_fields[static_cast<size_t>(row)]) {
    s.fdx_fields[static_cast<size_t>(row)]->hide();
  }
  for (int i = 0; i < numeric_view().shown_axes; ++i) {
    if (CNumShow* c = cell(row, i); c != nullptr && c->shown()) c->hide();
  }
}

void show_frame_cell(int row) {
  if (!shows_frames()) return;
  float t = blank_float();
  (void)tio_get_position_time(time_kind(), &t);
  set_cell(cell(row, widgets::kColFrameCount), value_text(numeric_screen().desc(kDescFrameCount), t), kBlack,
           !hold_move());
}

void show_time_cell(int row) {
  if (shows_frames()) return;
  const EditorJob& job = editor_state().job;
  const float source = job.transfer_speed != 0 ? job.transfer_speed : job.camera_speed;
  const float tc_rate = job.timecode_base_fps != 0 ? job.timecode_base_fps : job.camera_speed;
  float t = blank_float();
  (void)tio_get_position_time(time_kind(), &t);
  std::string text;
  if (!is_blank_value(t)) {
    if (editor_state().column_kind == kKindTimecode) {
      // Move frames at the source rate become timecode frames after the
      // move's start.
      const float ratio = source != 0 ? tc_rate / source : 1.0f;
      text = widgets::duration_text(t * ratio + job.timecode_move_start, tc_rate, -1);
    } else {
      text = widgets::duration_text(t, source, -1);
    }
  }
  set_cell(cell(row, widgets::kColFrameCount), text, kBlack, !hold_move());
}

void show_position_number_cell(int row) {
  const int line = row + numeric_view().first_line;
  std::string text = value_text(numeric_screen().desc(kDescPositionNumber), static_cast<float>(line + 1));
  int deactivated = 0, holding = 0;
  (void)tio_get_waypoint_active_v(&deactivated);
  (void)tio_get_hold(&holding);
  ui::Colour colour = deactivated == 1 ? kWhite : holding != 0 ? kRed : kBlack;
  set_cell(cell(row, widgets::kColPositionNumber), text, colour, true);
}

void show_hold_frames_cell(int row) {
  float f = blank_float();
  (void)tio_get_hold_time(&f);
  set_cell(cell(row, widgets::kColHoldFrames), value_text(numeric_screen().desc(kDescHoldFrames), f), kBlack,
           hold_move());
}

void show_move_frames_cell(int row) {
  float f = blank_float();
  (void)tio_get_move_frames(&f);
  set_cell(cell(row, widgets::kColMoveFrames), value_text(numeric_screen().desc(kDescMoveFrames), f), kBlack,
           hold_move());
}

void show_target_distance_cell(int row) {
  float d = blank_float();
  (void)tio_get_target_distance_v(&d);
  set_cell(cell(row, widgets::kColTargetDistance), value_text(numeric_screen().desc(kDescTargetDistance), d),
           kBlack, true);
}

void show_axis_cell(int row, int axis, int kind) {
  const widgets::NumericView& v = numeric_view();
  const int column = axis - v.first_axis;
  widgets::CNumericGrid* rows = kind == kTimelapseRowKind ? timelapse_rows() : nullptr;
  if (kind == kTimelapseRowKind) {
    // The time-lapse rows have columns of their own.
    if (rows == nullptr || row < 0 || row > 1 || column < 0 || column >= rows->axes()) return;
  } else if (row < 0 || row >= v.shown_lines || column < 0 || column >= v.shown_axes) {
    return;
  }
  NumericScreen& s = numeric_screen();
  const int dt = v.display_type;
  float value = blank_float();
  bool cart = false;
  int axis_off = 0, wayp_off = 0;
  if (dt != 0 && dt != 11 && dt != 13 && axis < s.rig.cart_axes) {
    cart = true;
    (void)tio_get_waypoint_cart(axis, &value);
  } else {
    (void)tio_get_position_v(axis, &value);
    (void)tio_get_active(1, &axis_off);
  }
  (void)tio_get_active(0, &wayp_off);
  const bool enabled = axis_off != 1 && wayp_off != 1;

  ui::Colour colour = kBlack;
  const widgets::NumericDesc* fmt = nullptr;
  const AxisColumn* col = axis >= 0 && axis < static_cast<int>(s.axes.size()) ? &s.axes[static_cast<size_t>(axis)] : nullptr;
  if (!cart && col != nullptr) {
    const int mode = col->lens_mode;
    const RigRoles& rig = s.rig;
    if ((col->type & kTypeFocus) != 0 && mode != 0) {
      colour = mode == 2 ? kFocusMode2 : kFocusOther;
      fmt = &s.desc(kDescTargetDistance);
    } else if ((col->type & kTypeZoom) != 0 && mode >= 2 && mode <= 4) {
      colour = mode == 2 ? kZoomMode2 : kGreen;
      fmt = &s.desc(kDescHorizonAngle);
    } else if ((col->type & kTypeIris) != 0 && mode == 1) {
      colour = kRed;
      fmt = &s.desc(kDescTargetDistance);
    } else if (axis == rig.roll_axis && rig.roll_mode == 2) {
      colour = kGreen;
      fmt = &s.desc(kDescHorizonAngle);
    } else if (rig.autofocus && (axis == rig.lens_focus_axis || axis == rig.rig_focus_axis)) {
      colour = kRed;
      fmt = &s.desc(kDescTargetDistance);
    }
  }
  if (fmt == nullptr) {
    fmt = col != nullptr ? &col->desc : &s.grid.captions[0];
    if (!is_blank_value(value) && (value > kStrangePosition || value < -kStrangePosition)) {
      log_info("Axis %s line %d has a strange position %5.3f %8x\n", col != nullptr ? col->name.c_str() : "",
               row, static_cast<double>(value), std::bit_cast<std::uint32_t>(value));
    }
  }
  if (kind != 0 && kind != 3 && kind != kTimelapseRowKind) return;
  CNumShow* c = rows != nullptr ? rows->cell(row, column) : cell(row, column);
  if (c == nullptr) return;
  if (c->active != enabled) {
    c->active = enabled;
    c->invalidate();
  }
  set_cell(c, value_text(*fmt, value), colour, true);
}

void show_axis_cells(int row, int kind) {
  const widgets::NumericView& v = numeric_view();
  if (kind == kTimelapseRowKind) {
    widgets::CNumericGrid* rows = timelapse_rows();
    const int columns = rows != nullptr ? rows->axes() : 0;
    for (int i = 0; i < columns && i + v.first_axis < v.axis_count; ++i) show_axis_cell(row, i + v.first_axis, kind);
    return;
  }
  for (int i = 0; i < v.axis_count && i < v.shown_axes; ++i) show_axis_cell(row, i + v.first_axis, kind);
}

void show_timelapse_rows() {
  widgets::CNumericGrid* rows = timelapse_rows();
  if (rows == nullptr) return;
  const widgets::NumericView& v = numeric_view();
  const int lines = tio_waypoint_count();
  for (int r = 0; r < rows->lines() && r < 2; ++r) {
    // Row 0 the first waypoint, row 1 the last: a move of one line has no
    // last row of its own.
    const bool drawn = r == 0 ? lines > 0 && !failed(tio_get_point_v(0))
                              : lines > 1 && !failed(tio_get_point_v(lines - 1));
    if (drawn) show_axis_cells(r, kTimelapseRowKind);
    for (int c = 0; c < rows->axes(); ++c) {
      CNumShow* cl = rows->cell(r, c);
      if (cl != nullptr && cl->shown() && (!drawn || c + v.first_axis >= v.axis_count)) cl->hide();
    }
  }
  restore_cursor();
}

void redraw_with_timelapse_rows() {
  if (numeric_screen().built()) display_lines(kAllLines);  // its last step draws the time-lapse rows
  else show_timelapse_rows();
}

namespace {
template <class F>
void refresh_column(F write) {
  const widgets::NumericView& v = numeric_view();
  if (!numeric_screen().built()) return;
  for (int n = v.first_line; n < v.line_count && n < v.first_line + v.shown_lines; ++n) {
    if (failed(tio_get_point_v(n))) continue;
    write(n - v.first_line);
  }
  restore_cursor();
}
}  // namespace

void refresh_from_move() {
  widgets::NumericView& v = numeric_view();
  v.line_count = tio_waypoint_count();
  if (v.current_line >= v.line_count) v.current_line = v.line_count - 1;
  v.first_line = std::clamp(v.first_line, 0, std::max(0, v.line_count - 1));
  display_lines(kAllLines);
  update_line_scrollbar();
  // A job read also renames the move above the lines.
  if (NumericScreen& screen = numeric_screen(); screen.job_label.created()) screen.job_label.invalidate();
  update_frame_sliders();
}

void refresh_shown_lines() {
  share_rates();
  refresh_column([](int row) {
    show_frame_cell(row);
    show_time_cell(row);
  });
  update_frame_sliders();
}
void refresh_target_distance_column() { refresh_column(show_target_distance_cell); }
void refresh_hold_frames_column() { refresh_column(show_hold_frames_cell); }
void refresh_move_frames_column() { refresh_column(show_move_frames_cell); }

void update_line_scrollbar() {
  NumericScreen& s = numeric_screen();
  if (!s.line_scroll.created()) return;
  const widgets::NumericView& v = numeric_view();
  s.line_scroll.set_info(0, v.line_count - 1, std::min(v.shown_lines, v.line_count), v.first_line);
  s.line_scroll.invalidate();
}

void update_axis_scrollbar() {
  NumericScreen& s = numeric_screen();
  const widgets::NumericView& v = numeric_view();
  const int soft = static_cast<int>(s.axes.size());
  if (s.axis_scroll.created()) {
    s.axis_scroll.set_info(0, v.display_type == 3 ? 15 : soft - 1, v.shown_axes, v.first_axis);
    s.axis_scroll.invalidate();
  }
  EditorLinks& links = editor_state().links;
  if (links.show_axis_headings) {
    links.show_axis_headings();
  } else {
    // The least the headings need: the names of the axes now shown.
    for (size_t i = 0; i < s.axis_headings.size(); ++i) {
      const size_t axis = static_cast<size_t>(v.first_axis) + i;
      s.axis_headings[i]->SetLabel(axis < s.axes.size() ? s.axes[axis].name : std::string());
    }
  }
  seam::run(links.refresh_mimic_states, "EditorLinks::refresh_mimic_states");
  // Every shown value is drawn again by the next position poll.
  widgets::NumericView& view = numeric_view();
  view.shown_value.fill(blank_float());
}

}  // namespace tavix::editing
