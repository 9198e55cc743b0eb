#pragma once
// The custom angle lists of the spin rig: the spin angles, or the lift
// angles with a camera height each, typed by the operator instead of equal
// steps. Rows hold texts with three decimals; an edited row goes back before
// the first row with a greater angle, so an ascending list stays ascending.
//
// `CustomAngleRows` is the list as values; `CCustomAnglesList` is the
// report-style control that shows and edits it: grid lines, full-row
// selection, a one-line editor laid over a cell, Insert adds, Delete
// deletes, Enter and Escape end an edit, the right button opens a cell.
//
// Window thread only.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::tools {

// The most rows the editor makes (the plan's angle arrays hold 500).
inline constexpr int kCustomAngleRows = 500;

struct CustomAngleRow {
  std::string angle = "0.000";
  std::string height = "0.000";
};

// A text as a number: its leading number, 0 for none.
double custom_angle_value(const std::string& text);
// Whether a typed text may be stored: digits, "." and "-" only (empty too).
bool custom_angle_text_valid(const std::string& text);

class CustomAngleRows {
 public:
  std::vector<CustomAngleRow> rows;
  int selection = -1;  // the selection mark, -1 none

  int count() const { return static_cast<int>(rows.size()); }
  // Appends the next angle (last + the last difference); its index, or -1
  // when the list is full.
  int add_next();
  // Deletes the selected row; false when none is selected.
  bool delete_selected();
  // Stores a typed text into a cell (column 0 angle, 1 height) and moves the
  // row before the first row with a greater angle; the row's new index, or
  // -1 when the text is not valid (nothing changes).
  int store(int row, int column, const std::string& typed);
};

class CCustomAnglesList;

// The one-line editor over a cell.
class CCustomAnglesEditHelper : public ui::Edit {
 public:
  CCustomAnglesList* list = nullptr;
  int row = -1;
  int column = -1;

 protected:
  void on_key(const ui::KeyEvent& e) override;
  void on_focus(bool gained) override;
};

class CCustomAnglesList : public ui::Window {
 public:
  // Message from the editor: end the edit, first parameter 1 keeps the text.
  static constexpr int kEndEditMessage = 0x8841;

  // First call makes the control with its columns ("Angle", or "Angle" and
  // "Height" when `heights`); later calls move it.
  void Create(const ui::Rect& rect, ui::Window* parent, bool heights);
  void AddAngle();
  void DeleteSelected();
  void EditSelected(int column);
  void BeginEdit(int column);
  void EndEdit(bool keep);

  CustomAngleRows& model() { return rows_; }
  const CustomAngleRows& model() const { return rows_; }
  void set_rows(std::vector<CustomAngleRow> rows);
  bool editing() const { return editor_ != nullptr; }
  CCustomAnglesEditHelper* editor() const { return editor_.get(); }
  // The cell's rectangle in the control (row -1: the header).
  ui::Rect cell_rect(int row, int column) const;
  int row_height() const;
  int first_visible() const { return top_; }
  // Runs when an edit was stored (the lists changed) or a row deleted.
  std::function<void()> on_changed;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_key(const ui::KeyEvent& e) override;
  void on_wheel(const ui::WheelEvent& e) override;
  std::intptr_t on_message(int msg, std::intptr_t wparam, std::intptr_t lparam) override;
  void on_destroy() override;

 private:
  void scroll_into_view(int row);
  int columns() const { return heights_ ? 2 : 1; }
  CustomAngleRows rows_;
  std::unique_ptr<CCustomAnglesEditHelper> editor_;
  bool created_ = false;
  bool heights_ = false;
  int top_ = 0;
};

}  // namespace tavix::tools
