#pragma once
// A list box of text lines, a progress bar and a push-like check button (a button that
// stays in when pressed). The check button sends its id as a command to its
// parent on each press, like a push button.

#include <string>
#include <string_view>

#include "platform/ui/window.h"

namespace tavix::ui {

class ListBox : public Window {
 public:
  void add_item(std::string_view text);
  void delete_item(int index);
  void clear();
  int count() const;
  std::string item(int index) const;
  // Selects a line and scrolls it into view (-1: none).
  void select(int index);
  int selected() const;

 protected:
  bool make_widget(Window* parent, WindowKind kind) override;
};

class CheckButton : public Window {
 public:
  void set_checked(bool on);
  bool checked() const;

 protected:
  bool make_widget(Window* parent, WindowKind kind) override;
};

// A progress bar over a range (0 to 100 unless set).
class ProgressBar : public Window {
 public:
  void set_range(int minimum, int maximum);
  void set_position(int position);
  int position() const;
  int maximum() const;

 protected:
  bool make_widget(Window* parent, WindowKind kind) override;
};

}  // namespace tavix::ui
