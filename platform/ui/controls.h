#pragma once
// Child controls: push buttons that send their id as a command to their
// parent, static texts and single-line edit fields.

#include <string>
#include <string_view>

#include "platform/ui/window.h"

namespace tavix::ui {

class Button : public Window {
 public:
  // A clicked button runs its parent's command handler with the button's id.
  // A default button is pressed by Return and keypad Enter while it holds
  // the keyboard focus, as a dialog box's buttons are; others take only
  // Space and clicks.
  void set_default(bool on);

 protected:
  bool make_widget(Window* parent, WindowKind kind) override;
};

class Label : public Window {
 public:
  // Alignment of the text (TextAlign flags); word wrap unless kSingleLine.
  void set_alignment(unsigned align);

 protected:
  bool make_widget(Window* parent, WindowKind kind) override;
};

class Edit : public Window {
 public:
  void set_alignment(unsigned align);
  void set_read_only(bool on);
  bool read_only() const;
  // A password field shows a mask for each character typed; its text cannot
  // be copied or cut out of it.
  void set_password(bool on);
  // At most this many characters may be typed (0: no limit).
  void set_max_length(int chars);
  void select_all();
  // Collapses the selection to the caret, leaving the caret where it is.
  void deselect();
  bool has_selection() const;
  bool all_selected() const;
  bool can_undo() const;
  void undo();
  void cut();
  void copy();
  void paste();
  // Replaces the selection (or inserts at the caret) with `text`.
  void insert(std::string_view text);
  // Whether a right click opens the control's own edit menu (on by default);
  // fields with a menu of their own turn it off.
  void set_default_menu(bool on);

 protected:
  bool make_widget(Window* parent, WindowKind kind) override;
};

// A multi-line text field with a vertical scroll bar; Return starts a new
// line. Its text is the Window text ("\n" between lines).
class TextArea : public Window {
 public:
  void set_read_only(bool on);

 protected:
  bool make_widget(Window* parent, WindowKind kind) override;
};

// A date field with a calendar that drops down at its right. Dates are
// local calendar days.
struct CalendarDate {
  int year = 2000;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  bool operator==(const CalendarDate&) const = default;
};
class DatePicker : public Window {
 public:
  void set_date(const CalendarDate& d);
  CalendarDate date() const;

 protected:
  bool make_widget(Window* parent, WindowKind kind) override;
};

// A drop-down list of texts. A choice the user makes reaches
// on_choice; setting the current index from code does not.
class ComboBox : public Window {
 public:
  void clear();
  void add_item(std::string_view text);
  int count() const;
  std::string item(int index) const;
  void set_current(int index);  // -1: none
  int current() const;

 protected:
  virtual void on_choice(int /*index*/) {}
  bool make_widget(Window* parent, WindowKind kind) override;
};

// A horizontal slider. A position the user moves it to reaches on_slide;
// setting it from code does not. While the thumb is dragged each position
// it passes arrives with dragging() true, and the drag ends with one more
// on_slide at the release, dragging() false.
class Slider : public Window {
 public:
  void set_range(int minimum, int maximum);
  int minimum() const;
  int maximum() const;
  void set_steps(int line, int page);
  int page_step() const;
  void set_position(int position);
  int position() const;
  // Tick marks above the track (true) or none.
  void set_ticks(bool above);
  // True while the user holds the thumb.
  bool dragging() const;

 protected:
  virtual void on_slide(int /*position*/) {}
  bool make_widget(Window* parent, WindowKind kind) override;
};

// A scroll bar, vertical or horizontal (chosen before it is created). Its
// range is given as a list is: positions `minimum` .. `maximum` of which
// `page` are seen at once; the bar's position is the first one seen and
// stops where the last page shows. A position the user moves it to reaches
// on_scroll; setting it from code does not.
class ScrollBar : public Window {
 public:
  void set_vertical(bool on) { vertical_ = on; }
  bool vertical() const { return vertical_; }
  void set_info(int minimum, int maximum, int page, int position);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  int page() const { return page_; }
  int position() const;

 protected:
  virtual void on_scroll(int /*position*/) {}
  bool make_widget(Window* parent, WindowKind kind) override;

 private:
  bool vertical_ = true;
  int minimum_ = 0, maximum_ = 0, page_ = 0;
};

// A scrolling view: its children sit on a content area of the total size,
// scrolled inside the view's rectangle.
class ScrollView : public Window {
 public:
  void set_total_size(Size size);
  Size total_size() const;
  // No frame and no background of its own: the parent's painting shows
  // behind the children (set before it is created).
  void set_see_through(bool on) { see_through_ = on; }

 protected:
  bool make_widget(Window* parent, WindowKind kind) override;

 private:
  bool see_through_ = false;
};

}  // namespace tavix::ui
