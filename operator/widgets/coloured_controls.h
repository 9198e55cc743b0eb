#pragma once
// A static text in chosen colours (a reset click clears bound values) and
// the owner-drawn push button that pages use for their standard commands.

#include <string>

#include "platform/ui/window.h"

namespace tavix::widgets {

class CDialogWindow;

inline constexpr ui::Colour kNoColour = 0xFFFFFFFFu;

class CFStatic : public ui::Window {
 public:
  // Background: the dialog's colour; text black.
  void Create(const std::string& text, unsigned style, const ui::Rect& rect, CDialogWindow& dialog, int id);
  // Text black; background red RGB(196, 0, 0) in the coloured scheme, else
  // the button face.
  void CreatePlain(const std::string& text, unsigned style, const ui::Rect& rect, ui::Window* parent, int id);
  // First call creates (id 0xFFFF), later calls only move.
  void CreateOrMove(const std::string& text, unsigned style, const ui::Rect& rect, ui::Window* parent);
  void SetText(const std::string& text);
  const std::string& Text() const { return text_; }
  void SetColours(ui::Colour back, ui::Colour text) {
    back_ = back;
    text_colour_ = text;
    invalidate();
  }
  // What a reset click (middle release, or Ctrl+left release) clears:
  // `count` ints of each array to 0 and floats to the blank value.
  void SetResetValues(int count, float* floats, int* ints1 = nullptr, int* ints2 = nullptr);

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_destroy() override { created_ = false; }

 private:
  void make(const std::string& text, unsigned style, const ui::Rect& rect, ui::Window* parent, int id);

  std::string text_;
  unsigned style_ = 0;
  ui::Colour text_colour_ = 0xFFFFFF;
  ui::Colour back_ = kNoColour;
  int reset_count_ = 0;
  int* reset_ints1_ = nullptr;
  int* reset_ints2_ = nullptr;
  float* reset_floats_ = nullptr;
  bool created_ = false;
};

// Pressed, sends its command id to its parent on release.
class CFButton : public ui::Window {
 public:
  void Create(const std::string& label, const ui::Rect& rect, CDialogWindow& dialog, int command);
  void SetText(const std::string& text) {
    label_ = text;
    invalidate();
  }
  void Disable(bool on) { enable(!on); }
  bool pressed() const { return pressed_; }
  void SetColours(ui::Colour face, ui::Colour text) {
    face_ = face;
    text_colour_ = text;
  }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  bool pressed_ = false;
  std::string label_;
  ui::Colour text_colour_ = 0xFFFFFF;
  ui::Colour face_ = 0;
};

}  // namespace tavix::widgets
