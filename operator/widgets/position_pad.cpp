#include "operator/widgets/position_pad.h"

#include <algorithm>

namespace tavix::widgets {

namespace {
constexpr ui::Colour kPadWhite = ui::rgb(255, 255, 255);
}  // namespace

std::optional<ui::Point> pad_point(int x, int y, float x_range, float y_range, float x_scale, float y_scale,
                                   int width, int height) {
  // A zero range has no place for any value: no point is drawn.
  if (x_range == 0.0f || y_range == 0.0f) return std::nullopt;
  return ui::Point{static_cast<int>(static_cast<float>(x) * x_scale * static_cast<float>(width) / x_range),
                   static_cast<int>(static_cast<float>(y) * y_scale * static_cast<float>(height) / y_range)};
}

std::optional<ui::Point> pad_values(ui::Point at, float x_range, float y_range, int x_extent, int y_extent) {
  if (x_extent == 0 || y_extent == 0) return std::nullopt;
  return ui::Point{static_cast<int>(static_cast<float>(at.x + 2) * x_range / static_cast<float>(x_extent)),
                   static_cast<int>(static_cast<float>(at.y + 2) * y_range / static_cast<float>(y_extent))};
}

bool CPosWnd::Create(const ui::Rect& rect, ui::Window* parent) {
  set_background(kPadWhite);
  width_ = rect.width();
  height_ = rect.height();
  x_extent_ = width_;
  y_extent_ = height_;
  if (!create(parent, rect, 0)) return false;
  show();
  return true;
}

std::optional<ui::Point> CPosWnd::shown_point() const {
  if (dragging_) return current_;
  if (x_ == nullptr || y_ == nullptr || x_range_ == nullptr || y_range_ == nullptr) return std::nullopt;
  return pad_point(*x_, *y_, *x_range_, *y_range_, x_scale_, y_scale_, width_, height_);
}

ui::Point CPosWnd::clip(ui::Point p) const {
  return ui::Point{std::clamp(p.x, 0, std::max(0, x_extent_)), std::clamp(p.y, 0, std::max(0, y_extent_))};
}

void CPosWnd::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, kPadWhite);
  if (const std::optional<ui::Point> at = shown_point()) {
    p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 1, ui::PenStyle::Solid});
    p.set_brush(ui::Brush{kPadWhite, true});
    p.ellipse(ui::Rect{at->x - 2, at->y - 2, at->x + 2, at->y + 2});
  }
}

void CPosWnd::on_mouse(const ui::MouseEvent& e) {
  switch (e.action) {
    case ui::MouseAction::Press:
      if (e.button != ui::MouseButton::Left) return;
      x_extent_ = static_cast<int>(static_cast<float>(width_) * x_scale_);
      y_extent_ = static_cast<int>(static_cast<float>(height_) * y_scale_);
      current_ = clip(e.pos);
      pressed_ = true;
      return;
    case ui::MouseAction::Move:
      if (!pressed_) return;
      dragging_ = true;
      current_ = clip(e.pos);
      invalidate();
      return;
    case ui::MouseAction::Release:
      if (e.button == ui::MouseButton::Left && pressed_) {
        pressed_ = false;
        dragging_ = false;
        if (const std::optional<ui::Point> v =
                x_ != nullptr && y_ != nullptr && x_range_ != nullptr && y_range_ != nullptr
                    ? pad_values(current_, *x_range_, *y_range_, x_extent_, y_extent_)
                    : std::nullopt) {
          *x_ = v->x;
          *y_ = v->y;
        }
        for (ui::Window* w : linked_) {
          if (w != nullptr) w->invalidate();
        }
        if (on_drop_) on_drop_(*this);
        invalidate();
      } else if (e.button == ui::MouseButton::Middle && middle_ != nullptr) {
        middle_(this, middle_value_);
        invalidate();
      } else if (e.button == ui::MouseButton::Right && right_ != nullptr) {
        right_(this, right_value_);
        invalidate();
      }
      return;
    default: return;
  }
}

}  // namespace tavix::widgets
