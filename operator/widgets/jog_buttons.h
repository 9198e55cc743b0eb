#pragma once
// Jog buttons: held with the left (forward) or right (backward) button they
// move one axis; the axis stops on release, when the press is lost (focus
// gone, window hidden or destroyed) and on a middle click. CMoveit heads a
// numeric-editor column (axis = column + first shown axis); CRigMoveit sits
// in the 3D rig view (axis = its number).

#include <string>

#include "platform/ui/window.h"

namespace tavix::widgets {

inline constexpr int kJogAxisLimit = 32;      // editor columns jog axes below this
inline constexpr int kRigJogAxisLimit = 31;   // the rig view's buttons, below this

class JogButtonBase : public ui::Window {
 public:
  void SetText(const std::string& text) {
    text_ = text.substr(0, 255);
    invalidate();
  }
  void SetTextColour(ui::Colour c) { text_colour_ = c; }
  // The axis held moving now, or -1.
  int jogging_axis() const { return jogging_axis_; }
  // Stops the jog this button holds, as a release would (its window hidden).
  void StopJog() { stop_jog(); }

 protected:
  void make(const std::string& text, const ui::Rect& rect, ui::Window* parent, int id);
  void on_paint(ui::Painter& p) override;
  void on_key(const ui::KeyEvent& e) override;
  void on_focus(bool gained) override;
  void on_destroy() override;
  // Stops the axis this button set moving, once.
  virtual void stop_jog() = 0;

  std::string text_ = "-";
  ui::Colour text_colour_ = 0;
  int jogging_axis_ = -1;
  int jog_mode_ = 0;
};

class CMoveit : public JogButtonBase {
 public:
  ~CMoveit() override { stop_jog(); }
  void Create(const std::string& text, const ui::Rect& rect, ui::Window* parent, int column);
  int axis() const;

 protected:
  void on_mouse(const ui::MouseEvent& e) override;
  void stop_jog() override;

 private:
  void jog(float direction);
  int column_ = 0;
};

class CRigMoveit : public JogButtonBase {
 public:
  ~CRigMoveit() override { stop_jog(); }
  void Create(const std::string& text, const ui::Rect& rect, ui::Window* parent, int axis);

 protected:
  void on_mouse(const ui::MouseEvent& e) override;
  void stop_jog() override;

 private:
  int axis_ = 0;
};

// What the 3D rig view is doing (0 stopped, 1 following the rig the jog
// buttons move, ...): a rig button sets 1.
int& rig_view_mode();

}  // namespace tavix::widgets
