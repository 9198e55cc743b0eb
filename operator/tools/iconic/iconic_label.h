#pragma once
// The launcher's large text label: its text in a chosen font, colours and
// alignment, a lighter background while it holds the keyboard focus, and,
// with an edit callback, typing: letters (as capitals), main-keyboard digits,
// Backspace and Delete make a candidate text the callback may rewrite and
// accepts or refuses. Texts are cut at 255 characters.
//
// Window thread only.

#include <functional>
#include <string>

#include "platform/ui/window.h"

namespace tavix::iconic {

inline constexpr std::size_t kLabelMaxText = 255;

class CIconicGdiLabel : public ui::Window {
 public:
  // The candidate text, rewritable; true accepts it.
  using EditCallback = std::function<bool(std::string& candidate)>;

  // Created in `parent`, shown, taking the focus when clicked.
  bool Create(ui::Window* parent, const ui::Rect& rect, int id);

  void SetText(const std::string& text);
  const std::string& GetText() const { return text_; }
  // Style bit 1 is bold.
  void SetFont(const std::string& face, int points, int style);
  // 0 near, 1 centre, 2 far.
  void SetAlignment(int a) { align_ = a; }
  void SetLineAlignment(int a) { line_align_ = a; }
  void SetBackColour(ui::Colour c) { back_ = c; }
  void SetFocusBackColour(ui::Colour c) { focus_back_ = c; }
  void SetTextColour(ui::Colour c) { text_colour_ = c; }
  void SetBottomInset(int pixels) { bottom_inset_ = pixels; }
  void SetEditCallback(EditCallback cb) { edit_ = std::move(cb); }
  bool focused() const { return focused_; }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_focus(bool gained) override;
  void on_key(const ui::KeyEvent& e) override;

 private:
  std::string text_;
  std::string face_ = "Arial";
  int points_ = 10;
  int style_ = 0;
  int align_ = 1, line_align_ = 1;
  ui::Colour back_ = ui::rgb(192, 192, 192);
  ui::Colour focus_back_ = ui::rgb(215, 215, 235);
  ui::Colour text_colour_ = ui::rgb(0, 0, 0);
  bool focused_ = false;
  int bottom_inset_ = 0;
  EditCallback edit_;
};

}  // namespace tavix::iconic
