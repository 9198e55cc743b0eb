#pragma once
// A large lit button of the multi-camera panel: a bitmap (another one while
// pressed) with its caption drawn over it in Arial, and callbacks for the
// left button going down and up, the right button going down and up, and a
// hold of three seconds (timer 6543).
//
// Whatever a press starts ends with its release, and a release is also what
// the button does when the pointer leaves it while held, when it loses the
// keyboard focus (its window deactivated), when it is hidden or closed, and
// when it goes away: a held trigger or jog never outlives the hand on it.
// A left press and release inside the button is a click: the parent's
// command handler runs with the button's id.
//
// Window thread only.

#include <functional>
#include <string>

#include "platform/ui/window.h"

namespace tavix::widgets {

inline constexpr int kHoldTimerId = 6543;
inline constexpr int kHoldMs = 3000;

class CTavixImageButton : public ui::Window {
 public:
  CTavixImageButton() = default;
  ~CTavixImageButton() override;
  CTavixImageButton(const CTavixImageButton&) = delete;
  CTavixImageButton& operator=(const CTavixImageButton&) = delete;

  // Creates the button window (visible child with id `id`).
  bool Create(ui::Window* parent, const ui::Rect& rect, int id);
  void SetImages(int image, int pressed_image);
  void SetTextColour(ui::Colour c);
  void SetImageRef(int id) { image_ref_ = id; }
  void SetText(const std::string& text);
  void SetFont(int height, int weight);
  void SetOnPress(std::function<void()> f) { on_press_ = std::move(f); }
  void SetOnRelease(std::function<void()> f) { on_release_ = std::move(f); }
  // With the button's control id.
  void SetOnHold(std::function<void(int id)> f) { on_hold_ = std::move(f); }
  void SetOnRightPress(std::function<void()> f) { on_right_press_ = std::move(f); }
  void SetOnRightRelease(std::function<void()> f) { on_right_release_ = std::move(f); }
  // The first call creates the button (id 0) with `image` and the caption;
  // later calls only move it to `rect` and repaint.
  void Place(const ui::Rect& rect, ui::Window* parent, int image, const std::string& text, ui::Colour colour);

  // Lets go of a held button as its mouse button going up would (the
  // panel's hide and close).
  void Release();

  int image() const { return image_; }
  int pressed_image() const { return pressed_image_; }
  int image_ref() const { return image_ref_; }
  bool pressed() const { return pressed_; }
  bool held() const { return held_ != ui::MouseButton::None; }
  const std::string& caption() const { return text_; }
  ui::Colour text_colour() const { return text_colour_; }
  bool placed() const { return placed_; }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_timer(int timer_id) override;
  void on_focus(bool gained) override;
  void on_destroy() override;

 private:
  void let_go(bool click);
  void fit_caption();

  std::string text_;
  int image_ref_ = 0;
  int image_ = -1;
  int pressed_image_ = -1;
  ui::Colour text_colour_ = 0;
  bool pressed_ = false;
  int font_height_ = 13;
  int font_weight_ = 400;
  bool placed_ = false;
  ui::MouseButton held_ = ui::MouseButton::None;
  std::function<void()> on_press_, on_release_, on_right_press_, on_right_release_;
  std::function<void(int)> on_hold_;
};

// The caption's Arial font of `height` pixels, smaller where the text would
// not fit `width` on one line.
ui::Font panel_caption_font(const std::string& text, int width, int height, int weight);
// Paints bitmap `id` at (0, 0) of a control of `size` (a grey face where the
// bitmap is missing) and `text` centred over it.
void paint_panel_face(ui::Painter& p, ui::Size size, int id, const std::string& text, ui::Colour colour,
                      const ui::Font& font);

}  // namespace tavix::widgets
