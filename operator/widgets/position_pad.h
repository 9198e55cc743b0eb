#pragma once
// The "Position on Screen" pad of the overlay setup pages: a small white
// window that shows a bound pair of integers as a point on its area and
// lets the operator drag the point; the drop writes the values back. Window
// thread.

#include <functional>
#include <optional>

#include "operator/widgets/push_button.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

// Where the bound values put the point: value x scale x size / range on
// each axis (truncated); nothing when a range is zero.
std::optional<ui::Point> pad_point(int x, int y, float x_range, float y_range, float x_scale, float y_scale,
                                   int width, int height);
// The values a point dropped at `at` stands for: (at + 2) x range / extent
// on each axis (truncated); nothing when an extent is zero.
std::optional<ui::Point> pad_values(ui::Point at, float x_range, float y_range, int x_extent, int y_extent);

class CPosWnd : public ui::Window {
 public:
  bool Create(const ui::Rect& rect, ui::Window* parent);
  void BindValues(int* x, int* y) { x_ = x, y_ = y; }
  void BindRanges(float* x_range, float* y_range) { x_range_ = x_range, y_range_ = y_range; }
  // The fraction of the pad's width and height the full range spans.
  void SetScale(float x, float y) { x_scale_ = x, y_scale_ = y; }
  // Windows repainted after a drop.
  void SetLinkedWindows(ui::Window* a, ui::Window* b) { linked_[0] = a, linked_[1] = b; }
  void SetOnDrop(std::function<void(CPosWnd&)> drop) { on_drop_ = std::move(drop); }
  void SetMiddleAction(ButtonCallback cb, int value) { middle_ = cb, middle_value_ = value; }
  void SetRightAction(ButtonCallback cb, int value) { right_ = cb, right_value_ = value; }

  // Where the point is drawn now (nothing when the values or ranges are
  // unbound or a range is zero).
  std::optional<ui::Point> shown_point() const;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  ui::Point clip(ui::Point p) const;

  int* x_ = nullptr;
  int* y_ = nullptr;
  float* x_range_ = nullptr;
  float* y_range_ = nullptr;
  ui::Window* linked_[2] = {nullptr, nullptr};
  float x_scale_ = 1.0f, y_scale_ = 1.0f;
  ui::Point current_;
  int x_extent_ = 0, y_extent_ = 0;
  bool pressed_ = false;
  bool dragging_ = false;
  int width_ = 0, height_ = 0;
  ButtonCallback middle_ = nullptr, right_ = nullptr;
  int middle_value_ = 0, right_value_ = 0;
  std::function<void(CPosWnd&)> on_drop_;
};

}  // namespace tavix::widgets
