/*
 * Lays out, paints and runs a strip of eight buttons, and turns mouse holds into messages for a
 * target window. LayoutButtons supplies the geometry for both hit testing and the painted faces
 * and icons, so what is drawn is what reacts. A left press sets pressed_ and holding_ and starts a
 * watch timer; letting go clears holding_ and starts a short delay, whose tick posts the release
 * and clears pressed_. A hold that is lost instead ends in let_go or on_destroy, which deliver the
 * release themselves.
 */
#include "operator/tools/iconic/iconic_transport.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "operator/tools/iconic/iconic_window.h"

namespace tavix::iconic {

namespace {

// Must differ from kHoldWatchTimer: on_timer tells the two apart by id alone.
constexpr int kReleaseTimer = 10102;
constexpr int kReleaseDelayMs = 50;
// While a button is held: whether whatever holds it is still there.
constexpr int kHoldWatchTimer = 10103;
// Also the longest a lost hold normally goes unnoticed, since it is looked for only on this tick.
constexpr int kHoldWatchMs = 50;

// The values index kBase, kLight and kDark, so the order here and in those tables must match.
enum Family { kBlue, kRed, kGreen };

// The face of a pressed button, and the icon of one that is up.
constexpr ui::Argb kBase[3] = {ui::argb(255, 50, 50, 150), ui::argb(255, 150, 50, 50), ui::argb(255, 20, 150, 20)};
// The top of the resting gradient; brightened to 110 % it is also the icon on a pressed button.
constexpr ui::Argb kLight[3] = {ui::argb(255, 200, 200, 230), ui::argb(255, 230, 200, 200),
                                ui::argb(255, 200, 230, 200)};
constexpr ui::Argb kDark[3] = {ui::argb(255, 120, 120, 150), ui::argb(255, 150, 120, 120),
                               ui::argb(255, 120, 150, 120)};

Family family_of(int n) { return n == 4 ? kRed : n == 5 ? kGreen : kBlue; }

// Drops the alpha byte, so a translucent input comes out solid.
ui::Colour opaque(ui::Argb c) {
  return ui::rgb(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF));
}

// Rounds each edge by itself, not the size, so two buttons sharing a float edge share the pixel
// edge too, with no gap or overlap.
ui::Rect to_rect(const RectF& r) {
  return {static_cast<int>(std::lround(r.left)), static_cast<int>(std::lround(r.top)),
          static_cast<int>(std::lround(r.right)), static_cast<int>(std::lround(r.bottom))};
}

// The whole parent chain counts: a strip whose own flag says shown is still off the screen when a
// window above it is hidden.
bool shown_on_screen(const ui::Window* w) {
  for (; w != nullptr; w = w->parent()) {
    if (!w->shown()) return false;
  }
  return true;
}

void triangle(ui::Painter& p, float left, float top, float right, float bottom, bool pointing_left) {
  const int mid = static_cast<int>(std::lround((top + bottom) / 2));
  const int l = static_cast<int>(std::lround(left));
  const int r = static_cast<int>(std::lround(right));
  const int t = static_cast<int>(std::lround(top));
  const int b = static_cast<int>(std::lround(bottom));
  std::vector<ui::Point> pts;
  if (pointing_left) {
    pts = {{l, mid}, {r, t}, {r, b}};
  } else {
    pts = {{r, mid}, {l, t}, {l, b}};
  }
  p.polygon(pts);
}

// x is the middle of the bar, not its left edge: x 20 and width 6 fill 17 to 23. A width of zero
// or less, as a tiny icon area gives, still draws one pixel.
void bar(ui::Painter& p, float x, float top, float bottom, int width, ui::Colour c) {
  const int w = std::max(width, 1);
  const int left = static_cast<int>(std::lround(x)) - w / 2;
  p.fill_rect({left, static_cast<int>(std::lround(top + 1)), left + w, static_cast<int>(std::lround(bottom))}, c);
}

// Sizes come from the icon's width. At 31 wide, tw (triangle) is 18, pw (bar) is 5 and h2, half of
// a bar plus its 2 pixel gap, is 3. Icons 6 to 8 mirror 3 to 1.
void draw_icon(ui::Painter& p, int n, const RectF& a, ui::Colour c) {
  p.set_pen(ui::Pen{c, 1});
  p.set_brush(ui::Brush{c, false});
  const float w = a.width();
  const float tw = static_cast<float>(static_cast<int>(0.6f * w));
  const int pw = static_cast<int>((0.4f * w - 2) / 2);
  const int h2 = (pw + 2) / 2;
  const float mid = (a.left + a.right) / 2;
  switch (n) {
    case 1:
      bar(p, a.left, a.top, a.bottom, pw, c);
      bar(p, a.left + static_cast<float>(pw + 2), a.top, a.bottom, pw, c);
      triangle(p, a.right - tw, a.top, a.right, a.bottom, true);
      break;
    case 2:
      triangle(p, a.left, a.top, mid, a.bottom, true);
      triangle(p, mid, a.top, a.right, a.bottom, true);
      break;
    case 3:
      bar(p, a.left + static_cast<float>(h2), a.top, a.bottom, pw, c);
      triangle(p, a.right - static_cast<float>(h2) - tw, a.top, a.right - static_cast<float>(h2), a.bottom, true);
      break;
    case 4: {
      const float s = 0.55f * w;
      const float top = (a.top + a.bottom - s) / 2;
      p.fill_rect(to_rect({a.left + s / 2, top, a.left + s / 2 + s, top + s}), c);
      break;
    }
    case 5:
      triangle(p, a.left + tw / 2, a.top, a.left + tw / 2 + tw, a.bottom, false);
      break;
    case 6:
      bar(p, a.right - static_cast<float>(h2), a.top, a.bottom, pw, c);
      triangle(p, a.left + static_cast<float>(h2), a.top, a.left + static_cast<float>(h2) + tw, a.bottom, false);
      break;
    case 7:
      triangle(p, a.left, a.top, mid, a.bottom, false);
      triangle(p, mid, a.top, a.right, a.bottom, false);
      break;
    case 8:
      bar(p, a.right, a.top, a.bottom, pw, c);
      bar(p, a.right - static_cast<float>(pw + 2), a.top, a.bottom, pw, c);
      triangle(p, a.left, a.top, a.left + tw, a.bottom, false);
      break;
    default:
      break;
  }
}

}  // namespace

// Each button starts where the one before ended, and RectF::contains leaves out the right edge, so
// a point on a shared edge belongs to the right-hand button only.
TransportLayout LayoutButtons(const RectF& control) {
  TransportLayout l;
  const float width = control.width();
  const float height = control.height();
  // The rounded nominal width serves only the inset below. Real buttons can differ by a pixel: a
  // width of 100 gives 13 here, while the buttons come out 13 or 12 wide.
  l.button_width = static_cast<int>(width / 8 + 0.5f);
  l.inset_y = std::max(height / 4 + 0.5f, 1.0f);
  // The factor is the single-precision 1.3, the sum worked in double.
  const double inset_x = (l.button_width - static_cast<double>(height) * static_cast<double>(1.3f) +
                          static_cast<double>(l.inset_y) * 2) / 2;
  // Unless the minimum applies, the icon's width depends on the height alone: 1.3 x height less
  // twice inset_y, so 52 - 21 = 31 at height 40.
  l.inset_x = std::max(static_cast<float>(inset_x), 1.0f);
  float left = control.left;
  for (int i = 0; i < 8; ++i) {
    // The last edge is taken from the control itself, so rounding cannot leave a strip at the
    // right that belongs to no button.
    const float right = i == 7 ? control.right
                               : static_cast<float>(static_cast<int>(width * static_cast<float>(i + 1) / 8 +
                                                                      control.left + 0.5f));
    const auto k = static_cast<std::size_t>(i);
    l.buttons[k] = {left, control.top, right, control.bottom};
    l.icons[k] = {left + l.inset_x, control.top + l.inset_y, right - l.inset_x, control.bottom - l.inset_y};
    left = right;
  }
  return l;
}

ui::Argb scale_colour(ui::Argb c, int percent) {
  // The factor is single precision; the product is not rounded back to it.
  const double x = static_cast<double>(static_cast<float>(percent) / 100);
  // Truncates rather than rounds: 230 at 70 % falls just short of 161 and gives 160. 250 at 110 %
  // would be 275 and is held at 255.
  auto ch = [&](int shift) {
    const int v = static_cast<int>(static_cast<double>((c >> shift) & 0xFF) * x);
    return std::min(v, 255);
  };
  return ui::argb(ui::alpha_of_argb(c), ch(16), ch(8), ch(0));
}

const char* transport_button_name(int n) {
  static const char* const kNames[8] = {"Start",         "Browse back",    "Previous waypoint", "Stop", "Run",
                                        "Next waypoint", "Browse forward", "End"};
  return n >= 1 && n <= 8 ? kNames[n - 1] : "";
}

CIconicTransportCtrl::CIconicTransportCtrl() = default;

// Move clears every flag before setting one, so at most one is set and the first found is the
// answer; 0 means none.
int CIconicTransportCtrl::hovered() const {
  for (int i = 0; i < 8; ++i) {
    if (hovered_[static_cast<std::size_t>(i)]) return i + 1;
  }
  return 0;
}

// Works from the current client size on each call, so a resize leaves no stale layout. 0 means off
// the buttons.
int CIconicTransportCtrl::hit(ui::Point p) const {
  const ui::Size s = client_size();
  const TransportLayout l = LayoutButtons({0, 0, static_cast<float>(s.width), static_cast<float>(s.height)});
  for (int i = 0; i < 8; ++i) {
    if (l.buttons[static_cast<std::size_t>(i)].contains(static_cast<float>(p.x), static_cast<float>(p.y))) {
      return i + 1;
    }
  }
  return 0;
}

// The button number travels as the last message argument. Without a target the message is dropped,
// but the strip's own state runs on as usual.
void CIconicTransportCtrl::post(int msg, int button) {
  if (target_ != nullptr) target_->post_message(msg, 0, button);
}

void CIconicTransportCtrl::on_mouse(const ui::MouseEvent& e) {
  switch (e.action) {
    case ui::MouseAction::Press:
    // Handled like a press, so that a quick second click starts a hold as well.
    case ui::MouseAction::DoubleClick: {
      if (e.button != ui::MouseButton::Left) return;
      const int n = hit(e.pos);
      if (n == 0) return;
      // A new press inside the delay cancels the waiting release; otherwise that tick would clear
      // pressed_ under the new hold.
      kill_timer(kReleaseTimer);
      pressed_ = n;
      holding_ = true;
      set_timer(kHoldWatchTimer, kHoldWatchMs);
      post(kMsgTransportPress, n);
      invalidate();
      e.consumed = true;
      return;
    }
    case ui::MouseAction::Release:
      if (e.button != ui::MouseButton::Left) return;
      // The strip holds the pointer while a button is down: this comes
      // wherever the button is let go.
      holding_ = false;
      kill_timer(kHoldWatchTimer);
      // pressed_ stays set through the delay, because the tick needs the number for its message;
      // the button is painted pressed until then.
      set_timer(kReleaseTimer, kReleaseDelayMs);
      return;
    case ui::MouseAction::Move: {
      const int before = hovered();
      hovered_.fill(false);
      const ui::Size s = client_size();
      const bool inside = e.pos.x >= 0 && e.pos.y >= 0 && e.pos.x < s.width && e.pos.y < s.height;
      const int n = inside ? hit(e.pos) : 0;
      if (n != 0) hovered_[static_cast<std::size_t>(n - 1)] = true;
      // The tip and the repaint are needed only when the pointer crosses to another button, not on
      // each move.
      if (n != before) {
        set_tool_tip(n != 0 ? transport_button_name(n) : "");
        invalidate();
      }
      return;
    }
    // Only the hover goes; a running hold is left to the release or the watch timer.
    case ui::MouseAction::Leave:
      if (hovered() != 0) {
        hovered_.fill(false);
        invalidate();
      }
      return;
    default:
      return;
  }
}

// Skips the delay. Both timers are stopped so no second release follows, and the message goes out
// before pressed_ is cleared because it carries that number.
void CIconicTransportCtrl::let_go() {
  holding_ = false;
  kill_timer(kHoldWatchTimer);
  kill_timer(kReleaseTimer);
  post(kMsgTransportRelease, pressed_);
  pressed_ = 0;
  invalidate();
}

void CIconicTransportCtrl::on_timer(int timer_id) {
  if (timer_id == kReleaseTimer) {
    // Stopped on its first tick, so one release is posted per delay.
    kill_timer(kReleaseTimer);
    post(kMsgTransportRelease, pressed_);
    pressed_ = 0;
    invalidate();
    return;
  }
  if (timer_id == kHoldWatchTimer) {
    // A hold whose holder went (the strip hidden, the program no longer in
    // front) ends now: nothing will bring the button's release.
    if (holding_ && (!shown_on_screen(this) || ui::Window::active_window() == nullptr)) let_go();
    if (!holding_) kill_timer(kHoldWatchTimer);
  }
}

// Covers a button still held and one let go whose delay is running, as either still owes the
// target a release. target_ is a plain pointer used here, so the target object must outlive the
// strip or be cleared first through SetTargetWindow.
void CIconicTransportCtrl::on_destroy() {
  if (holding_ || timer_active(kReleaseTimer)) {
    holding_ = false;
    kill_timer(kHoldWatchTimer);
    kill_timer(kReleaseTimer);
    // Sent: the target may be on its way out too, and must hear it now.
    if (target_ != nullptr && target_->created()) target_->send_message(kMsgTransportRelease, 0, pressed_);
    pressed_ = 0;
  }
}

void CIconicTransportCtrl::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  const RectF control{0, 0, static_cast<float>(s.width), static_cast<float>(s.height)};
  const TransportLayout l = LayoutButtons(control);
  for (int n = 1; n <= 8; ++n) {
    const auto k = static_cast<std::size_t>(n - 1);
    const Family f = family_of(n);
    const bool hover = hovered_[k];
    ui::Argb top, bottom;
    // Equal ends make the gradient flat. Stop shows 150, 50, 50, or 165, 55, 55 under the pointer.
    if (n == pressed_) {
      top = bottom = hover ? scale_colour(kBase[f], 110) : kBase[f];
    } else if (hover) {
      top = scale_colour(kLight[f], 110);
      bottom = scale_colour(kLight[f], 70);
    } else {
      top = kLight[f];
      bottom = kDark[f];
    }
    p.gradient_fill(to_rect(l.buttons[k]), top, bottom);
    draw_icon(p, n, l.icons[k], opaque(n == pressed_ ? scale_colour(kLight[f], 110) : kBase[f]));
  }
  // Drawn last, over the finished faces, so the rectangle's brush must leave the inside unfilled.
  const ui::Colour outline = opaque(kBase[kBlue]);
  p.set_pen(ui::Pen{outline, 1});
  p.set_brush(ui::Brush{outline, true});
  p.rectangle({0, 0, s.width, s.height});
  for (int i = 1; i < 8; ++i) {
    // Same rounding as in LayoutButtons for a control starting at 0, so the lines fall on the
    // button edges; change the two together.
    const int x = static_cast<int>(control.width() * static_cast<float>(i) / 8 + 0.5f);
    p.line({x, 0}, {x, s.height});
  }
}

// The strip comes back hidden and owned by the caller, who has to show it.
std::unique_ptr<ui::Window> make_transport_strip(ui::Window& parent, const ui::Rect& rect, ui::Window& target) {
  auto strip = std::make_unique<CIconicTransportCtrl>();
  strip->create(&parent, rect, kIdTransport);
  strip->track_mouse(true);
  strip->SetTargetWindow(&target);
  return strip;
}

void install_iconic_transport() { iconic_window_services().make_transport = make_transport_strip; }

}  // namespace tavix::iconic
