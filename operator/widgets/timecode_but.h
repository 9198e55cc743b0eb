#pragma once
// A field that shows a bound frame count as a duration or timecode text in
// one of eight view forms and takes typed timecodes ("12:34:" ...); its
// context menu offers the view forms and two page actions.

#include <string>

#include "operator/widgets/numeric_desc.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

class CDialogWindow;
class CTimecodeBut;

using TimecodeAction = void (*)(ui::Window* control, int value);
using TimecodeChange = void (*)(int frames);

enum TimecodeMenuCommand : int { kTcStore = 148, kTcMiddle = 149, kTcFirstForm = 150 };

class CTimecodeBut : public ui::Window {
 public:
  void Create(const ui::Rect& rect, ui::Window* parent, NumericDesc* desc, int* frames);
  void CreateInDialog(const ui::Rect& rect, CDialogWindow& dialog, NumericDesc* desc, int* frames);
  void CreateWithFraction(const ui::Rect& rect, ui::Window* parent, NumericDesc* desc, int* frames, float fraction);
  void SetViewFormat(int form);
  void Show(bool on);
  void SetOnChange(TimecodeChange cb) { change_ = cb; }
  void SetStoreAction(TimecodeAction cb, int value, const std::string& text);
  void SetMiddleAction(TimecodeAction cb, int value, const std::string& text);
  void EnableMenu(bool on) { menu_enabled_ = on ? 1 : 0; }

  // The text shown now: the typed entry while one runs, else the count.
  std::string shown_text() const;
  bool editing() const { return editing_ != 0; }
  int view_form() const { return view_form_; }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_key(const ui::KeyEvent& e) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_focus(bool gained) override;
  void on_command(int command_id) override;
  void on_destroy() override;

 private:
  void make(const ui::Rect& rect, ui::Window* parent, NumericDesc* desc, int* frames, int id);
  void type(int c);
  void complete(int key);
  float rate() const;

  int control_id_ = 0;
  int read_only_ = 0;
  int editing_ = 0;
  int max_chars_ = 11;
  int chars_typed_ = 0;
  TimecodeChange change_ = nullptr;
  bool focused_ = false;
  std::string text_;
  int* frames_ = nullptr;
  ui::Label label_;
  TimecodeAction store_action_ = nullptr;
  int store_value_ = 0;
  TimecodeAction middle_action_ = nullptr;
  int middle_value_ = 0;
  int menu_enabled_ = 0;
  int view_form_ = -1;
  bool keep_own_font_ = false;
  std::string store_text_ = "Store";
  std::string middle_text_ = "Middle";
  bool created_ = false;
};

}  // namespace tavix::widgets
