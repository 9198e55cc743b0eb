#include "operator/widgets/range_cntrl.h"

#include <algorithm>
#include <cmath>

#include "operator/widgets/widget_links.h"
#include "platform/ui/menus.h"

namespace tavix::widgets {

namespace {

int channel(ui::Argb c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

ui::Argb adjusted(ui::Argb c, int dr, int dg, int db, int alpha) {
  const auto fit = [](int v) { return std::clamp(v, 0, 255); };
  return ui::argb(alpha, fit(channel(c, 16) + dr), fit(channel(c, 8) + dg), fit(channel(c, 0) + db));
}

ui::Argb brighter(ui::Argb c) {
  const auto up = [](int v) { return std::min(v * 120 / 100, 255); };
  return ui::argb(ui::alpha_of_argb(c), up(channel(c, 16)), up(channel(c, 8)), up(channel(c, 0)));
}

ui::Colour opaque(ui::Argb c) { return ui::rgb(channel(c, 16), channel(c, 8), channel(c, 0)); }

int round_half_up(double v) { return static_cast<int>(v + 0.5); }

}  // namespace

RangeColours range_colours(ui::Argb light, ui::Argb dark, ui::Argb accent, int alpha, int tick_alpha) {
  RangeColours c;
  c.light = light;
  c.dark = dark;
  c.accent = accent;
  c.selection_top = ui::with_alpha(light, alpha);
  c.selection_bottom = ui::with_alpha(dark, alpha);
  c.drag_top = adjusted(light, 25, 25, -10, alpha);
  c.drag_bottom = adjusted(dark, 25, 25, -10, alpha);
  c.handle_top = brighter(light);
  c.handle_bottom = brighter(dark);
  c.tick = ui::with_alpha(accent, tick_alpha);
  c.tick_label = ui::with_alpha(accent, 200);
  return c;
}

RangeLayout range_layout(const RangeTrack& t, const RangeSelection& s, int thickness, int h) {
  RangeLayout l;
  l.start_x = t.x_of(s.start);
  l.end_x = t.x_of(s.end);
  const auto box = [](int x, int y, int w, int ht) { return ui::Rect{x, y, x + w, y + ht}; };
  l.selection = box(l.start_x - h, 0, l.end_x + 2 * h - l.start_x, thickness);
  l.left_handle = box(l.start_x - h, 0, h - 2, thickness);
  l.right_handle = box(l.end_x + 2, 0, h - 2, thickness);
  l.left_end = box(0, 0, t.margin, thickness);
  l.right_end = box(t.length + t.margin, 0, t.margin, thickness);
  return l;
}

bool range_hit(const ui::Rect& r, ui::Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

CRangeCntrl::CRangeCntrl(bool horizontal, int minimum, int maximum, int start, int end) : horizontal_(horizontal) {
  SetRange(minimum, maximum);
  SetSelection(start, end);
  SetColours(ui::argb(255, 200, 200, 220), ui::argb(255, 120, 120, 160), ui::argb(255, 50, 50, 180), 100);
  font_ = ui::font_from_points("Arial", 9, 700);
}

bool CRangeCntrl::Create(ui::Window* parent, const ui::Rect& rect, int id) {
  if (!create(parent, rect, id)) return false;
  track_mouse(true);
  (void)measure();
  show();
  return true;
}

void CRangeCntrl::clamp_all() {
  selection_.start = std::clamp(selection_.start, minimum_, maximum_);
  selection_.end = std::clamp(selection_.end, selection_.start, maximum_);
  position_ = std::clamp(position_, minimum_, maximum_);
}

void CRangeCntrl::SetRange(int minimum, int maximum) {
  minimum_ = minimum < 0 && !negative_start_allowed_ ? 0 : minimum;
  maximum_ = std::max(maximum, minimum_);
  clamp_all();
  relayout();
  if (created()) invalidate();
}

void CRangeCntrl::SetSelection(int start, int end) {
  selection_.start = start;
  selection_.end = end;
  clamp_all();
  relayout();
}

void CRangeCntrl::SetPos(int frame) {
  const int p = std::clamp(frame, minimum_, maximum_);
  if (p == position_) return;
  position_ = p;
  if (created()) invalidate();
}

void CRangeCntrl::AddKeyFrame(int frame, bool inside_range_only) {
  if (inside_range_only && (frame < minimum_ || frame > maximum_)) return;
  key_frames_.insert(std::upper_bound(key_frames_.begin(), key_frames_.end(), frame), frame);
}

void CRangeCntrl::RemoveAllKeyFrames() { key_frames_.clear(); }

int CRangeCntrl::FindKeyFrame(int frame) const {
  const auto it = std::lower_bound(key_frames_.begin(), key_frames_.end(), frame);
  return it != key_frames_.end() && *it == frame ? static_cast<int>(it - key_frames_.begin()) : -1;
}

void CRangeCntrl::SetTimecodeDisplay(bool timecode) {
  if (!switchable_) return;
  show_frames_ = !timecode;
  if (created()) invalidate();
}

void CRangeCntrl::SetColours(ui::Argb light, ui::Argb dark, ui::Argb accent, int alpha) {
  colours_ = range_colours(light, dark, accent, alpha, tick_alpha_);
}

void CRangeCntrl::relayout() {
  track_.minimum = minimum_;
  track_.maximum = maximum_;
  layout_ = range_layout(track_, selection_, thickness_, handle_width_);
}

ui::Point CRangeCntrl::to_track(ui::Point w) const {
  if (horizontal_) return w;
  // The inverse of the -90 degree turn the paint draws with.
  return ui::Point{client_size().height - w.y, w.x};
}

int CRangeCntrl::part_at(ui::Point p) const {
  int part = -1;
  if (range_hit(layout_.selection, p)) part = 0;
  if (range_hit(layout_.left_handle, p)) part = 1;
  if (range_hit(layout_.right_handle, p)) part = 2;
  return part;
}

void CRangeCntrl::move_selection(RangePart part, int d) {
  if (!selection_.move(part, d, minimum_, maximum_)) return;
  relayout();
  if (ui::Window* p = parent(); p != nullptr) (void)p->send_message(kMsgRangeChanged, id(), 0);
}

std::string CRangeCntrl::hover_label() const {
  const int half = thickness_ / 2;
  for (int k : key_frames_) {
    const int x = track_.x_of(k);
    if (!range_hit(ui::Rect{x - 3, half, x + 3, half + 6}, hover_)) continue;
    // The format's one "%s" takes the value text; no other directive is read.
    std::string label = key_format_;
    const std::size_t at = label.find("%s");
    if (at != std::string::npos) label.replace(at, 2, value_text(k));
    return label;
  }
  return {};
}

int CRangeCntrl::measure() {
  const ui::Size c = client_size();
  const int full = horizontal_ ? c.width : c.height;
  thickness_ = horizontal_ ? c.height : c.width;
  label_width_ = std::max(ui::measure_text(font_, value_text(minimum_)).width,
                          ui::measure_text(font_, value_text(maximum_)).width);
  track_.margin = label_width_ + 10;
  track_.length = full - 2 * track_.margin;
  relayout();
  return full;
}

void CRangeCntrl::on_paint(ui::Painter& p) {
  const int full = measure();
  const int t = thickness_;
  const int label = label_width_;
  if (!horizontal_) p.rotate_minus_90(full);
  p.gradient_fill(ui::Rect{0, 0, full, t}, colours_.dark, colours_.light);
  p.set_font(font_);
  const std::string min_text = value_text(minimum_), max_text = value_text(maximum_);
  // A track shorter than its end margins shows nothing but its ground.
  if (track_.length <= 0) {
    p.reset_transform();
    return;
  }
  const auto vline = [&](int x, int y0, int y1, ui::Argb colour) { p.blend_rect(ui::Rect{x, y0, x + 1, y1}, colour); };
  vline(label, 0, t, ui::argb(255, 0, 0, 0));
  vline(full - label, 0, t, ui::argb(255, 0, 0, 0));
  p.set_text_colour(opaque(colours_.accent));
  p.text(ui::Rect{0, 0, label, t}, min_text, ui::kAlignLeft | ui::kAlignBottom | ui::kSingleLine);
  p.text(ui::Rect{full - label, 0, full, t}, max_text, ui::kAlignLeft | ui::kAlignBottom | ui::kSingleLine);

  // The ruler.
  const int spacing = std::max(5, static_cast<int>((label / 10) * 1.7));
  const int step = range_tick_step(track_, spacing);
  const int first = minimum_ / step + (minimum_ % step != 0 ? 1 : 0);
  const int last = maximum_ / step;
  p.set_text_colour(opaque(colours_.tick_label));
  for (int i = first; i <= last; ++i) {
    const int v = i * step;
    if (v == minimum_ || v == maximum_) continue;
    const int x = track_.x_of(v);
    vline(x, 0, i % 10 == 0 ? t / 2 : i % 5 == 0 ? t / 3 : t / 4, colours_.tick);
    if (i % 10 != 0) continue;
    const std::string text = value_text(v);
    const int w = p.text_extent(text).width;
    const int left = std::clamp(x - w / 2, label, std::max(label, full - label - w));
    p.text(ui::Rect{left, 0, left + w, t}, text, ui::kAlignLeft | ui::kAlignBottom | ui::kSingleLine);
  }

  // Key frames, and the label of the one under the pointer.
  p.set_pen(ui::Pen{opaque(colours_.key_frame)});
  p.set_brush(ui::Brush{0, true});
  for (int k : key_frames_) {
    if (k < minimum_ || k > maximum_) continue;
    const int x = track_.x_of(k);
    vline(x, 0, t / 2, colours_.key_frame);
    p.ellipse(ui::Rect{x - 3, t / 2, x + 3, t / 2 + 6});
  }
  if (const std::string hover = hover_label(); !hover.empty()) {
    const ui::Size s = p.text_extent(hover);
    int left = hover_.x + 5;
    if (left + s.width > track_.margin + track_.length) left = hover_.x - 5 - s.width;
    const ui::Rect box{left, hover_.y - 10, left + s.width, hover_.y - 10 + s.height};
    p.blend_rect(box, ui::with_alpha(colours_.light, 128));
    p.set_text_colour(opaque(colours_.accent));
    p.text(box, hover, ui::kAlignLeft | ui::kSingleLine);
  }

  vline(track_.x_of(position_), 0, t, colours_.accent);

  if (show_selection_) {
    const RangeLayout& l = layout_;
    p.gradient_fill(l.selection, dragging_ ? colours_.drag_top : colours_.selection_top,
                    dragging_ ? colours_.drag_bottom : colours_.selection_bottom);
    vline(l.start_x, 0, t / 2, colours_.accent);
    vline(l.end_x, t / 2, t, colours_.accent);
    // A two-pixel frame one pixel inside, light at the top, dark below.
    const ui::Rect in{l.selection.left + 1, l.selection.top + 1, l.selection.right - 1, l.selection.bottom - 1};
    p.blend_rect(ui::Rect{in.left, in.top, in.right, in.top + 2}, colours_.light);
    p.blend_rect(ui::Rect{in.left, in.bottom - 2, in.right, in.bottom}, colours_.dark);
    p.gradient_fill(ui::Rect{in.left, in.top, in.left + 2, in.bottom}, colours_.light, colours_.dark);
    p.gradient_fill(ui::Rect{in.right - 2, in.top, in.right, in.bottom}, colours_.light, colours_.dark);
    const auto handle = [&](const ui::Rect& r, int part) {
      if (hot_ == part) {
        p.gradient_fill(r, ui::argb(255, 255, 255, 200), ui::argb(255, 150, 150, 100));
      } else {
        p.gradient_fill(r, colours_.handle_top, colours_.handle_bottom);
      }
    };
    handle(l.left_handle, 1);
    handle(l.right_handle, 2);
    if (extra_info_) {
      p.set_text_colour(opaque(colours_.accent));
      if (selection_.start != minimum_) {
        const std::string s = value_text(selection_.start);
        const int w = p.text_extent(s).width;
        p.text(ui::Rect{l.left_handle.left - w - 1, 1, l.left_handle.left - 1, t}, s,
               ui::kAlignLeft | ui::kAlignTop | ui::kSingleLine);
      }
      if (selection_.end != maximum_) {
        const std::string s = value_text(selection_.end);
        const int w = p.text_extent(s).width;
        p.text(ui::Rect{l.right_handle.right + 1, 1, l.right_handle.right + 1 + w, t}, s,
               ui::kAlignLeft | ui::kAlignTop | ui::kSingleLine);
      }
      const std::string len = value_text(selection_.end - selection_.start);
      const int w = p.text_extent(len).width;
      if (w < l.end_x - l.start_x) {
        const int left = (l.start_x + l.end_x - w) / 2;
        p.text(ui::Rect{left, 1, left + w, t}, len, ui::kAlignLeft | ui::kAlignTop | ui::kSingleLine);
      }
    }
  }
  p.reset_transform();
}

void CRangeCntrl::on_mouse(const ui::MouseEvent& e) {
  (void)measure();
  const ui::Point pt = to_track(e.pos);
  switch (e.action) {
    case ui::MouseAction::Press:
      e.consumed = true;
      if (e.button == ui::MouseButton::Left) {
        if (dragging_) break;
        if (range_hit(layout_.selection, pt)) {
          dragging_ = true;
          hot_ = part_at(pt);
        } else {
          hot_ = -1;
          if (range_hit(layout_.left_end, pt) || range_hit(layout_.right_end, pt)) {
            dragging_ = true;
            hot_ = range_hit(layout_.left_end, pt) ? 3 : 4;
          } else {
            move_selection(RangePart::Body, round_half_up((pt.x - layout_.start_x) * track_.units_per_pixel()));
          }
        }
        press_ = pt;
        last_ = pt;
        invalidate();
      } else if (e.button == ui::MouseButton::Right) {
        const int part = part_at(pt);
        if (part >= 0) {
          move_selection(static_cast<RangePart>(part), 1);
        } else {
          context_menu(e.pos);
        }
        invalidate();
      }
      break;
    case ui::MouseAction::Move:
      hover_ = pt;
      if (dragging_) {
        drag_fraction_ += (pt.x - last_.x) * track_.units_per_pixel();
        const int d = static_cast<int>(drag_fraction_);
        drag_fraction_ -= d;
        if (hot_ >= 0 && hot_ <= 2 && d != 0) move_selection(static_cast<RangePart>(hot_), d);
        last_ = pt;
      } else {
        hot_ = part_at(pt);
        drag_fraction_ = 0.0;
      }
      invalidate();
      break;
    case ui::MouseAction::Release:
      if (e.button != ui::MouseButton::Left) break;
      e.consumed = true;
      dragging_ = false;
      hot_ = -1;
      if (range_hit(layout_.selection, pt) && pt.x == press_.x && pt.y == press_.y) {
        hot_ = part_at(pt);
        move_selection(static_cast<RangePart>(std::max(hot_, 0)), -1);
      }
      invalidate();
      break;
    default: break;
  }
}

void CRangeCntrl::context_menu(ui::Point window_point) {
  std::vector<ui::MenuItem> items;
  if (switchable_) items.push_back({kCmdRangeTimecode, show_frames_ ? "&Show Time Code" : "&Show Frames"});
  items.push_back({kCmdRangeExtraInfo, extra_info_ ? "Remove extra &info" : "Show extra &info"});
  const int cmd = ui::track_popup_menu(this, to_screen(window_point), "", items, menu_mouse_watch());
  if (cmd != 0) on_command(cmd);
}

void CRangeCntrl::on_command(int id) {
  if (id == kCmdRangeTimecode) show_frames_ = !show_frames_;
  if (id == kCmdRangeExtraInfo) extra_info_ = !extra_info_;
  invalidate();
}

}  // namespace tavix::widgets
