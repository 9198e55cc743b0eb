#pragma once
// Two small static controls: a separator line that fades in and out at its
// ends, one pixel line per colour stop, and a text label with its own colour
// and font that can act as a link (a click opens its text, or starts a mail
// to it). Run on the window thread.

#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace tavix::widgets {

// Pixels over which a separator line fades at each end: 20, or half the
// width when the line is narrower than 40.
int grad_fade_length(int x1, int x2);

class CGradLine : public ui::Window {
 public:
  // Three stops: an etched light-dark-white line three pixels high.
  CGradLine();
  std::vector<ui::Argb> stops;

 protected:
  void on_paint(ui::Painter& p) override;
};

class CLabelEx : public ui::Label {
 public:
  // The label's font starts as the dialog font; call after create.
  void SetTextColor(ui::Colour colour);
  void SetFontUnderline(bool underline);
  // A link reacts to clicks (a mail link opens "mailto:" and its text); a
  // label that is no link leaves clicks to its parent.
  void SetLink(bool link, bool email);

  bool link() const { return link_; }
  bool email() const { return email_; }

 protected:
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  bool link_ = false;
  bool email_ = false;
};

}  // namespace tavix::widgets
