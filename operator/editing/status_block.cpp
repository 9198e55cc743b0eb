/*
 * Lays out, builds and refreshes the panel of labels, browse and go-to buttons, frame slider, film
 * counters and trigger buttons under the editor's grid. One routine serves both the first build
 * and later layout passes: it computes rectangles with a pure function, then creates or moves each
 * control. Operator input leaves through small callbacks that forward to the run bar's replaceable
 * actions, while values come back through the refresh functions, which write shared state and
 * redraw. The counters live beside the block and not in it, so they outlast its destruction.
 */
#include "operator/editing/status_block.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/move_access.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/run_bar_table.h"
#include "operator/link/run_monitor.h"
#include "operator/shell/child_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::editing {

namespace {

RunBarActions& act() { return run_bar_actions(); }
FilmCounters& counters() { return status_block_state().counters; }

// Starts from a fresh descriptor, so nothing from an earlier use remains, then allows whole
// numbers from 0 to `maximum`. `value` must outlive the descriptor's use: the callers pass
// addresses inside the static state, which stay put when the block is destroyed.
void counter_desc(widgets::NumericDesc& d, int digits, float maximum, int* value) {
  d = widgets::NumericDesc{};
  d.number_type = widgets::kNumInteger;
  d.digits = digits;
  d.decimals = 0;
  d.has_minimum = 1;
  d.minimum = 0;
  d.has_maximum = 1;
  d.maximum = maximum;
  d.value = value;
  d.active_at_run_time = 1;
  widgets::number_format(d);
}

// On a later pass only the rectangle changes; text, alignment and font stay as they were. A text
// that has been updated since, such as an end frame, therefore survives a new layout.
void label(ui::Label& l, const char* text, const ui::Rect& r, shell::CTavixWnd& block, unsigned align) {
  if (l.created()) {
    l.move(r);
    return;
  }
  if (!l.create(&block, r, block.NextControlId(), text)) return;
  l.set_alignment(align | ui::kAlignVCentre | ui::kSingleLine);
  l.set_font(widgets::window_metrics().dialog_font);
  l.show();
}

void push(widgets::CPushButton& b, const char* text, const ui::Rect& r, shell::CTavixWnd& block, const char* tip) {
  // Read before Create, which changes the answer. The first pass takes a new control id; later
  // passes hand back the button's own id, so ids are not used up by each layout.
  const bool first = !b.is_created();
  b.Create(text, r, &block, first ? block.NextControlId() : b.id(), !first);
  if (first) {
    b.set_tool_tip(tip);
    b.show();
  }
}

void counter(widgets::CNumericEdit& f, widgets::NumericDesc& d, const ui::Rect& r, shell::CTavixWnd& block,
             const char* tip) {
  const bool first = !f.created();
  f.Create(r, &block, first ? block.NextControlId() : f.id(), &d, !first);
  if (first) f.set_tool_tip(tip);
}

// Carries the number bound to the go-to button: 1 start, 2 previous, 3 next, 4 end.
void on_goto_waypoint(ui::Window*, int means) { seam::run(act().goto_waypoint, "Run bar: goto_waypoint", means); }

// Releasing sends code 0 whichever mouse button was held, so one stop code ends both directions.
void browse(bool held, int code) { seam::run(act().browse_control, "Run bar: the browse control", held ? code : 0); }

void on_frames_used(float frame) {
  // Any nonzero answer counts as a failure. It is only logged; the number typed stays in the
  // field.
  if (seam::ask(act().set_camera_position, "Run bar: set_camera_position", 7, frame) != 0) {
    log_level(1, "Pos cam at %5.1f FAILED\n", static_cast<double>(frame));
  }
}
void on_feet_left(float feet) { on_feet_left_change(feet); }
void on_reload(widgets::CNumericEdit*, int) { seam::run(act().show_reload_assistant, "Run bar: show_reload_assistant"); }

std::string trigger_label(int trigger) {
  // Trigger 1 takes its name from the action when one is set and gives a non-empty text. Trigger 0
  // never asks for a name and depends on the external camera setting instead. Otherwise the label
  // is numbered, for example "Trig 1".
  if (trigger == 1 && act().trigger_name) {
    const std::string name = act().trigger_name(1);
    if (!name.empty()) return name;
  }
  if (trigger == 0 && storage::main_settings().CamExternal) return "Ext. Cam";
  char buf[16];
  std::snprintf(buf, sizeof buf, "Trig %d", trigger);
  return buf;
}

// The slider reports each finished move (code 0) and, while the thumb is
// dragged, every position it passes (code 5): the go-to decides.
void on_frame_slider(widgets::CScaleSlider* slider, float position, int code) {
  // Dividing by the slider's scale turns its position into a frame before it is passed on.
  seam::run(act().goto_slider_frame, "Run bar: goto_slider_frame", position / slider->scale(), code);
}

}  // namespace

// Computes rectangles only and touches no control. With width 1100, height 300, button height 20,
// row height 24, heading width 100 and no text widths, u is 60 and the browse row starts at 300 -
// 80 - 10 = 210, the go-to row at 230. Rows are measured up from the bottom edge, so extra height
// goes to the bar above.
StatusBlockLayout status_block_layout(int width, int height, int button_height, int row_height, int heading_width,
                                      int browse_text_width, int step_text_width) {
  StatusBlockLayout l;
  const int W = width, B = height, bh = button_height, r = row_height;
  // Multiplying first matters in integer arithmetic: 3 / 5 alone would be 0.
  const int u = heading_width * 3 / 5;
  l.unit = u;
  // The browse buttons are two button heights wide and the go-to buttons
  // one, or as wide as their texts need in a larger desktop font; the
  // slider takes what is left between them.
  const int bw = std::max(2 * bh, browse_text_width);
  const int sw = std::max(bh, step_text_width);
  // The slider spans both button rows, so it must clear the wider of one browse button and two
  // go-to buttons. Widths of 40 and 30 give max(40, 60) = 60.
  const int side = std::max(bw, 2 * sw);
  const int y1 = B - 4 * bh - 10;
  l.from_label = {0, y1, u, y1 + bh};
  l.browse_left = {u, y1, u + bw, y1 + bh};
  l.to_label = {W - u, y1, W, y1 + bh};
  l.browse_right = {W - u - bw, y1, W - u, y1 + bh};
  const int y2 = y1 + bh;
  l.start_label = {0, y2, u, y2 + bh};
  l.goto_start = {u, y2, u + sw, y2 + bh};
  l.goto_previous = {u + sw, y2, u + 2 * sw, y2 + bh};
  l.end_label = {W - u, y2, W, y2 + bh};
  l.goto_next = {W - u - 2 * sw, y2, W - u - sw, y2 + bh};
  l.goto_end = {W - u - sw, y2, W - u, y2 + bh};
  // Starts a quarter of a button height above the browse row. In the example above that is 300 -
  // 80 - 5 - 10 = 205, and the slider ends at 205 + 42 = 247, just short of the status text at
  // 255.
  const int slider_top = B - 4 * bh - bh / 4 - 10;
  l.slider = {u + side, slider_top, W - u - side, slider_top + 2 * bh + 2};
  const int text_top = B - 2 * bh - bh / 4;
  l.status_text = {4 * u, text_top, W - 4 * u, text_top + bh};
  for (int row = 0; row < 2; ++row) {
    const int top = text_top + row * bh;
    ui::Rect& field = row == 0 ? l.frames_used : l.frames_left;
    ui::Rect& name = row == 0 ? l.frames_used_label : l.frames_left_label;
    ui::Rect& film = row == 0 ? l.film_used_label : l.film_left_label;
    ui::Rect& feet = row == 0 ? l.feet_used : l.feet_left;
    field = {0, top, u, top + bh};
    // Up to the status text's column (it starts at 4u), so that a larger
    // font keeps the label whole.
    name = {u + 4, top, 4 * u - 4, top + bh};
    film = {W - 3 * u, top, W - u - 4, top + bh};
    feet = {W - u, top, W, top + bh};
    // The trigger buttons take the same place as the left counter fields and labels. That works
    // because refresh_footage_display() shows at most one of the two sets.
    l.trigger[static_cast<size_t>(row)] = {0, top, 3 * r, top + bh};
  }
  l.bar_column_width = W / 11;
  l.bar_upper_top = bh / 2;
  l.bar_lower_top = bh / 2 + r + bh / 2;
  return l;
}

// Created on the first call and kept for the life of the program, so addresses of the counters
// stay valid.
StatusBlockState& status_block_state() {
  static StatusBlockState s;
  return s;
}
// Goes further than destroy_status_block(): the counters return to their defaults of 6400 frames
// and 400 feet. They are assigned in place, so their addresses do not change.
void reset_status_block_state() {
  StatusBlockState& s = status_block_state();
  s.block.reset();
  s.counters = FilmCounters{};
}
// Makes an empty, unbuilt block if there is none. Callers may therefore get one whose controls do
// not exist yet, which is why they test created() or `built` before drawing.
StatusBlock& status_block() {
  StatusBlockState& s = status_block_state();
  if (!s.block) s.block = std::make_unique<StatusBlock>();
  return *s.block;
}

void build_status_block(shell::CTavixWnd& window, const ui::Rect& rect, int button_height, int heading_width) {
  StatusBlock& b = status_block();
  // Chooses between creating and moving for the whole pass. Callbacks and descriptors are set up
  // only when it is true.
  const bool first = !b.built;
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // What the buttons' texts need: the text, the raised face's 2 px on each
  // side and a little air.
  const auto text_width = [&m](const char* text) { return ui::measure_text(m.dialog_font, text).width + 8; };
  b.layout = status_block_layout(rect.width(), rect.height(), button_height, m.row_height, heading_width,
                                 text_width("<< >>"), std::max(text_width("<<"), text_width(">>")));
  const StatusBlockLayout& l = b.layout;

  label(b.from_label, "From", l.from_label, window, ui::kAlignCentre);
  push(b.browse_left, "<< >>", l.browse_left, window,
       "Right Button Browse Forwards, Left Button Browse Backwards ");
  label(b.to_label, "To", l.to_label, window, ui::kAlignCentre);
  push(b.browse_right, "<< >>", l.browse_right, window, "Browse towards the end of the move");
  label(b.start_label, "0", l.start_label, window, ui::kAlignCentre);
  push(b.goto_start, "<<", l.goto_start, window, "Go to the start of the move");
  push(b.goto_previous, "<", l.goto_previous, window, "Go to the waypoint before the current frame slider position");
  label(b.end_label, "100", l.end_label, window, ui::kAlignCentre);
  push(b.goto_next, ">", l.goto_next, window, "Go to the waypoint after the current frame slider position");
  push(b.goto_end, ">>", l.goto_end, window, "Go to the end of the move");
  if (first) {
    // The slider is given the address of `slider_frame`, so the value has to be set before Create.
    // A negative current frame starts at 0.
    b.slider_frame = std::max(0.0f, editor_current_frame());
    b.slider.Create("", 3, &b.slider_frame, l.slider, &window, window.NextControlId(), 0, 100);
    b.slider.set_tool_tip("Shows current frame position and can be used to drag to a frame");
    b.slider.SetOnMove(on_frame_slider);
  } else {
    b.slider.move(l.slider);
  }
  label(b.status_text, "", l.status_text, window, ui::kAlignCentre);
  if (first) b.status_text.set_tool_tip("Displays the current status of the system");

  // The camera setting is read once per block. Changing it later neither adds nor removes the
  // counters until the block has been destroyed and built again.
  if (first) b.counters = storage::main_settings().CamInternal;
  if (b.counters) {
    FilmCounters& c = counters();
    if (first) {
      counter_desc(b.frames_used_desc, 5, 16000, &c.frames_used);
      counter_desc(b.feet_used_desc, 4, 1000, &c.feet_used);
      counter_desc(b.frames_left_desc, 5, 16000, &c.frames_left);
      counter_desc(b.feet_left_desc, 4, 1000, &c.feet_left);
    }
    counter(b.frames_used, b.frames_used_desc, l.frames_used, window, "Frames shot");
    label(b.frames_used_label, "Frames used", l.frames_used_label, window, ui::kAlignLeft);
    label(b.film_used_label, "Film used", l.film_used_label, window, ui::kAlignRight);
    counter(b.feet_used, b.feet_used_desc, l.feet_used, window, "Footage shot on mag");
    counter(b.frames_left, b.frames_left_desc, l.frames_left, window, "Frames left in mag");
    label(b.frames_left_label, "Frames left", l.frames_left_label, window, ui::kAlignLeft);
    label(b.film_left_label, "Film left", l.film_left_label, window, ui::kAlignRight);
    counter(b.feet_left, b.feet_left_desc, l.feet_left, window,
            "Footage Remaining on mag - sets frames left box. R:Reload Assistant");
    if (first) {
      b.frames_used.SetOnChange(on_frames_used);
      b.feet_left.SetOnChange(on_feet_left);
      b.feet_left.SetStoreAction(on_reload, 0, "Reload");
    }
  }
  for (int t = 0; t < 2; ++t) {
    widgets::HoldButton& tb = b.trigger[static_cast<size_t>(t)];
    // Read before push(), which creates the button; afterwards it would be true even on the first
    // pass and the hold action would never be set.
    const bool made = tb.is_created();
    push(tb, trigger_label(t).c_str(), l.trigger[static_cast<size_t>(t)], window,
         "Test Trigger, output fires when button is depressed");
    if (!made) {
      // `t` is captured by value because the callback runs long after the loop has ended.
      tb.SetHold(ui::MouseButton::Left,
                 [t](bool held) { seam::run(act().trigger_test, "Run bar: the trigger test output", t, held); });
    }
  }
  if (first) {
    // Both browse buttons send the same codes: 1 for the left mouse button, 2 for the right.
    b.browse_left.SetHold(ui::MouseButton::Left, [](bool held) { browse(held, 1); });
    b.browse_left.SetSecondHold(ui::MouseButton::Right, [](bool held) { browse(held, 2); });
    b.browse_right.SetHold(ui::MouseButton::Left, [](bool held) { browse(held, 1); });
    b.browse_right.SetSecondHold(ui::MouseButton::Right, [](bool held) { browse(held, 2); });
    b.goto_start.SetOnClickWithArg(on_goto_waypoint, 1);
    b.goto_previous.SetOnClickWithArg(on_goto_waypoint, 2);
    b.goto_next.SetOnClickWithArg(on_goto_waypoint, 3);
    b.goto_end.SetOnClickWithArg(on_goto_waypoint, 4);
  }
  // Must come before the two refreshes below, since both return at once for a block that is not
  // built.
  b.built = true;
  refresh_footage_display();
  update_frame_sliders();
  build_run_control_bar(window, rect.width(), l.bar_column_width, l.bar_upper_top, l.bar_lower_top);
}

// Leaves the film counters alone, so a block built later shows the same numbers.
void destroy_status_block() {
  status_block_state().block.reset();
  run_bar_state().bar.reset();
}

void refresh_footage_display() {
  StatusBlockState& s = status_block_state();
  if (!s.block || !s.block->built) return;
  StatusBlock& b = *s.block;
  const int choice = run_bar_tables().footage_counter_display;
  // Counters need both the display choice and a block that was built with them. A choice that is
  // neither counters nor triggers hides both sets.
  const bool counters_on = b.counters && choice == kFootageCounters;
  for (ui::Window* w : std::initializer_list<ui::Window*>{&b.frames_used_label, &b.film_used_label,
                                                          &b.frames_left_label, &b.film_left_label}) {
    if (w->created()) w->show(counters_on);
  }
  for (widgets::CNumericEdit* f : {&b.frames_used, &b.feet_used, &b.frames_left, &b.feet_left}) {
    if (f->created()) f->Show(counters_on ? 1 : 0);
  }
  for (widgets::HoldButton& t : b.trigger) {
    if (t.is_created()) t.show(choice == kFootageTriggers);
  }
}

void show_status_text(const std::string& text) {
  StatusBlock& b = status_block();
  // Text that arrives before the label exists is dropped, not kept for later.
  if (b.status_text.created()) b.status_text.set_text(text);
}

void update_frame_sliders() {
  // Runs before the check for a block, so it happens even when there is no slider to update.
  seam::run(editor_state().links.interleave_show_executing, "EditorLinks::interleave_show_executing");
  StatusBlockState& s = status_block_state();
  if (!s.block || !s.block->built) return;
  StatusBlock& b = *s.block;
  EditorJob& job = editor_state().job;
  // The move runs from its first waypoint's frame to its last's.
  if (const int n = tio_waypoint_count(); n > 0) {
    // The same position call, with 0, serves both ends, so each one must directly follow the
    // tio_get_point_v() for its waypoint. If a call fails, or the frames are not finite or run
    // backwards, the job keeps its earlier start and end.
    float first = 0, last = 0;
    if (!failed(tio_get_point_v(0)) && !failed(tio_get_position_time(0, &first)) && !failed(tio_get_point_v(n - 1)) &&
        !failed(tio_get_position_time(0, &last)) && std::isfinite(first) && std::isfinite(last) && last >= first) {
      job.move_start = first;
      job.move_end = last;
    }
  }
  // Rounds outwards so that the whole move fits: 10.4 to 99.2 becomes 10 to 100. The end is never
  // less than the start.
  const int start = static_cast<int>(std::floor(job.move_start));
  const int end = std::max(start, static_cast<int>(std::ceil(job.move_end)));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", start);
  b.start_label.set_text(buf);
  std::snprintf(buf, sizeof buf, "%d", end);
  b.end_label.set_text(buf);
  b.slider.ShowKeyFrames(hold_move_mode());
  // While the thumb is being dragged, range and position are left alone, so an update does not
  // pull it away from the operator.
  if (!b.slider.dragging()) {
    b.slider.SetRange(start, end, std::max(1, job.frame_step), 1.0f);
    const float frame = editor_current_frame();
    // A frame outside the move leaves the slider at its last position.
    if (frame >= start && frame <= end) {
      b.slider_frame = frame;
      b.slider.UpdateReadout(true);
    }
  }
}

void show_film_counters(float frames_used, float film_left, float feet_left) {
  // Gives 0 for NaN or infinity and clamps before rounding, so the conversion to int cannot
  // overflow. Negative values pass through down to -limit.
  auto whole = [](float v, int limit) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, static_cast<float>(-limit), static_cast<float>(limit))));
  };
  FilmCounters& c = counters();
  // Falls back to 16 when the setting is zero or negative, which keeps the division below valid.
  const float per_foot = storage::main_settings().FramesPerFoot > 0.0f ? storage::main_settings().FramesPerFoot : 16.0f;
  c.frames_used = whole(frames_used, 1000000);
  // Counts only completed feet: 100 frames at 16 per foot is 6.25, shown as 6.
  c.feet_used = whole(std::trunc(frames_used / per_foot), 1000000);
  c.frames_left = whole(film_left, 1000000);
  c.feet_left = whole(feet_left, 1000000);
  StatusBlock& b = status_block();
  for (widgets::CNumericEdit* f : {&b.frames_used, &b.feet_used, &b.frames_left, &b.feet_left}) {
    if (f->created()) f->Refresh();
  }
}

void on_feet_left_change(float feet) {
  StatusBlock& b = status_block();
  // Without the counter fields the change is ignored, and the run monitor keeps its values.
  if (!b.frames_left.created()) return;
  FilmCounters& c = counters();
  const double frames = static_cast<double>(feet) * static_cast<double>(storage::main_settings().FramesPerFoot);
  // Rejects the entry before anything is written, so field and monitor stay in step. The upper
  // limit also keeps the rounded number within an int.
  if (!std::isfinite(frames) || frames < 0 || frames > 1e9) return;
  c.frames_left = static_cast<int>(std::lround(frames));
  b.frames_left.Refresh();
  // The run monitor counts the magazine down from what the operator typed:
  // the next shot's counters and the film warnings start from it.
  link::MonitorState& m = link::monitor_state();
  m.feet_left = feet;
  // The monitor gets the unrounded frames. At 16.5 frames per foot, 3 feet show as 50 in the field
  // but count as 49.5 here.
  m.film_left = static_cast<float>(frames);
}

}  // namespace tavix::editing
