#pragma once
// A small window of stacked push-like buttons, one of which is the current
// choice; the page reads the choice through a getter and is asked before a
// new one is taken.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "operator/widgets/push_button.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

class CRadioGroup;

using RadioGetter = int (*)(int argument);
// 0 and 59 accept the new index; anything else refuses it.
using RadioChangeCallback = std::int16_t (*)(int argument, int index);

class CRadioPushButton : public ui::Window {
 public:
  void Create(const std::string& label, const ui::Rect& rect, CRadioGroup* group, int index, int argument,
              bool move_only);
  // Drawn selected: index above 0 and equal to the group's selection.
  bool drawn_selected() const;
  const std::string& label() const { return label_; }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  ui::Colour text_colour_ = 0;
  ui::Colour face_colour_ = 0;
  std::string label_;
  CRadioGroup* group_ = nullptr;
  int shown_selection_ = 0;
  int index_ = 0;
  int argument_ = 0;
};

class CRadioGroup : public ui::Window {
 public:
  CRadioGroup();
  ~CRadioGroup() override;
  // `values` is accepted and not used.
  void Create(ui::Window* parent, ui::Rect rect, int count, const int* values, const char* const* names,
              RadioGetter getter, RadioChangeCallback change, int argument, bool move_only);
  int GetSelection() const { return selection_; }
  // 2 without a change callback; else the callback's answer, 0 and 59
  // storing the index (and answering 0).
  std::int16_t TryChange(int argument, int index);
  void SetButtonCallback(int index, ButtonCallback cb);
  void ButtonRightClick(int argument, int index);
  CRadioPushButton* button(int i) { return i >= 0 && i < static_cast<int>(buttons_.size()) ? buttons_[static_cast<size_t>(i)].get() : nullptr; }

 protected:
  void on_paint(ui::Painter& p) override;

 private:
  RadioGetter getter_ = nullptr;
  RadioChangeCallback change_ = nullptr;
  std::vector<std::unique_ptr<CRadioPushButton>> buttons_;
  std::vector<ButtonCallback> callbacks_;
  int selection_ = 0;
  int argument_ = 0;
};

}  // namespace tavix::widgets
