/*
 * Turns mouse and key input on a vertical bar into position commands for one bound axis. Scroll is
 * the meeting point: it asks for the axis's limits afresh, lets slider_command work out the new
 * value, keeps it in value_ and passes it to the move_axis link. thumb_ counts from the top for
 * drawing and hit tests, while GetPos and SetPos count from the bottom. BindAxis needs the links
 * that Create stores, so Create comes first.
 */
#include "operator/widgets/bound_slider.h"

#include <algorithm>
#include <cmath>

namespace tavix::widgets {

namespace {
constexpr int kThumbHeight = 20;
constexpr int kTrackWidth = 6;
}  // namespace

std::optional<float> slider_command(SliderCode code, int p, float value,
                                    std::optional<std::pair<float, float>> limits) {
  if (!limits) return std::nullopt;
  const auto [minimum, maximum] = *limits;
  const float step = (maximum - minimum) / static_cast<float>(kSliderRange);
  switch (code) {
    case SliderCode::LineUp:
    case SliderCode::PageUp: return value + step;
    case SliderCode::LineDown:
    case SliderCode::PageDown: return value - step;
    case SliderCode::ThumbTrack:
    case SliderCode::ThumbPosition: {
      // With limits -10 and 30 a thumb at 2500 commands 0. A p above the range commands the
      // maximum.
      const double fraction = std::min(static_cast<double>(p) / kSliderRange, 1.0);
      return static_cast<float>(minimum + (maximum - minimum) * fraction);
    }
    default: return std::nullopt;
  }
}

int slider_thumb(float position, float minimum, float maximum) {
  // Equal limits would divide by zero below, so the thumb goes to the bottom.
  if (!(maximum != minimum)) return 0;
  const double t = (static_cast<double>(position) - minimum) / (static_cast<double>(maximum) - minimum) * kSliderRange;
  // A NaN passes through clamp unchanged, so it must be caught before the conversion to int.
  if (!std::isfinite(t)) return 0;
  return static_cast<int>(std::clamp(std::trunc(t), 0.0, static_cast<double>(kSliderRange)));
}

bool CTavixSlider::Create(ui::Window* parent, const ui::Rect& rect, int id, SliderAxis axis) {
  links_ = std::move(axis);
  if (!create(parent, rect, id)) return false;
  set_focusable(true);
  show();
  return true;
}

void CTavixSlider::SetPos(int p) {
  // Flips to the count from the top: SetPos(2500) stores 7500, a thumb three quarters of the way
  // down.
  thumb_ = kSliderRange - std::clamp(p, 0, kSliderRange);
  if (created()) invalidate();
}

void CTavixSlider::BindAxis(int axis) {
  if (axis == -1) return;
  axis_ = axis;
  const auto limits = links_.limits ? links_.limits(axis) : std::nullopt;
  if (!limits || !links_.position) return;
  // The next step goes from where the axis stands, not from 0.
  value_ = links_.position(axis);
  SetPos(slider_thumb(value_, limits->first, limits->second));
}

void CTavixSlider::Scroll(SliderCode code) {
  if (axis_ < 0) return;
  const auto limits = links_.limits ? links_.limits(axis_) : std::nullopt;
  const std::optional<float> v = slider_command(code, GetPos(), value_, limits);
  if (!v) return;
  value_ = *v;
  // In a drag on_mouse has already placed the thumb under the pointer; setting it again from the
  // rounded value could shift it. The other codes change only the value, so the thumb has to
  // follow.
  if (code != SliderCode::ThumbTrack && code != SliderCode::ThumbPosition) {
    SetPos(slider_thumb(value_, limits->first, limits->second));
  }
  if (links_.move_axis) links_.move_axis(3, axis_, value_);
}

ui::Rect CTavixSlider::thumb_rect() const {
  const ui::Size s = client_size();
  // The thumb's top edge can move over the height less the thumb itself. In a window 220 high that
  // is 200 pixels, so thumb_ 5000 draws at 100. The minimum of 1 keeps the division in thumb_at
  // valid in a very low window.
  const int travel = std::max(1, s.height - kThumbHeight);
  const int top = static_cast<int>(static_cast<long>(thumb_) * travel / kSliderRange);
  return ui::Rect{2, top, s.width - 2, top + kThumbHeight};
}

// The inverse of thumb_rect for a top edge at y; a pointer dragged past either end is held to the
// range.
int CTavixSlider::thumb_at(int y) const {
  const ui::Size s = client_size();
  const int travel = std::max(1, s.height - kThumbHeight);
  return std::clamp(static_cast<int>(static_cast<long>(y) * kSliderRange / travel), 0, kSliderRange);
}

void CTavixSlider::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, ui::rgb(90, 90, 90));
  const int mid = s.width / 2;
  // The track stops half a thumb short of both ends, where the thumb's centre comes to rest.
  p.fill_rect(ui::Rect{mid - kTrackWidth / 2, kThumbHeight / 2, mid + kTrackWidth / 2, s.height - kThumbHeight / 2},
              ui::rgb(30, 30, 30));
  p.fill_rect(thumb_rect(), dragging_ ? ui::rgb(160, 255, 0) : ui::rgb(210, 210, 210));
}

void CTavixSlider::on_mouse(const ui::MouseEvent& e) {
  const ui::Rect t = thumb_rect();
  switch (e.action) {
    case ui::MouseAction::Press:
      if (e.button != ui::MouseButton::Left) return;
      set_focus();
      if (e.pos.y >= t.top && e.pos.y < t.bottom) {
        dragging_ = true;
        // Remembers where the thumb was gripped, so that it doesn't jump to the pointer on the
        // first move. Gripped at 110 with its top at 100, it goes to 120 when the pointer reaches
        // 130.
        grab_offset_ = e.pos.y - t.top;
        invalidate();
      } else {
        Scroll(e.pos.y < t.top ? SliderCode::PageUp : SliderCode::PageDown);
      }
      e.consumed = true;
      return;
    case ui::MouseAction::Move:
      if (!dragging_) return;
      thumb_ = thumb_at(e.pos.y - grab_offset_);
      invalidate();
      Scroll(SliderCode::ThumbTrack);
      return;
    case ui::MouseAction::Release:
      if (!dragging_ || e.button != ui::MouseButton::Left) return;
      dragging_ = false;
      // The thumb is placed before Scroll, which reads the commanded position back through GetPos.
      thumb_ = thumb_at(e.pos.y - grab_offset_);
      invalidate();
      Scroll(SliderCode::ThumbPosition);
      return;
    default: return;
  }
}

void CTavixSlider::on_key(const ui::KeyEvent& e) {
  if (!e.down) return;
  switch (e.key) {
    case ui::kKeyUp: Scroll(SliderCode::LineUp); break;
    case ui::kKeyDown: Scroll(SliderCode::LineDown); break;
    case ui::kKeyPageUp: Scroll(SliderCode::PageUp); break;
    case ui::kKeyPageDown: Scroll(SliderCode::PageDown); break;
    default: return;
  }
  e.consumed = true;
}

}  // namespace tavix::widgets
