#pragma once
// The numeric move editor's grid: one CNumShow cell per shown line and axis
// column, plus the frame-count, position-number, target-distance, hold and
// move columns. A cell shows a text, takes typed numbers through its own
// key buffer and stores them into the move, walks to its neighbours with
// the arrow keys, selects blocks of axis values with the mouse and copies,
// cuts and pastes them as tab-separated text.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "operator/widgets/key_buffer.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/widgets/numeric_grid_link.h"
#include "operator/widgets/push_button.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

class CNumericGrid;

// Side columns of the grid.
enum CellColumn : int {
  kColFrameCount = -1,
  kColPositionNumber = -2,
  kColTargetDistance = -3,
  kColHoldFrames = -4,
  kColMoveFrames = -5,
};
inline constexpr int kSideColumns = 5;

// The clipboard table a copy fills and a paste reads.
inline constexpr int kClipLines = 100;
inline constexpr int kClipAxes = 20;

class CNumShow : public ui::Window {
 public:
  void Create(const ui::Rect& rect, ui::Window* parent, CNumericGrid& grid, int line, int column);
  void SetText(const std::string& text) {
    std::string t = text.substr(0, 49);
    if (t == text_) return;  // unchanged: no repaint
    text_ = std::move(t);
    invalidate();
  }
  const std::string& Text() const { return text_; }
  void SetCaption(const NumericDesc* caption);
  void SetFormat(int digits, int decimals);
  const std::string& format() const { return format_; }
  void SetBlock(bool on) {
    in_block_ = on;
    invalidate();
  }
  bool in_block() const { return in_block_; }
  bool current() const { return current_; }
  int line() const { return line_; }
  int column() const { return column_; }
  int absolute_line() const;
  int absolute_axis() const;
  void MakeCurrent();
  void LoseCurrent();
  // Re-reads the stored value into the text.
  void ReadBack();

  ui::Colour text_colour = 0;
  ui::Colour background;
  bool active = true;
  bool menu_enabled = false;
  ButtonCallback middle_action = nullptr;
  int middle_value = 0;
  ButtonCallback right_action = nullptr;
  int right_value = 0;
  std::string right_text;
  std::string middle_text;

  CNumShow();

  // An armed run holds the move: the cell takes no typed value then, and
  // the keys go on to the keyboard's jogs (a browse is driven by them).
  bool takes_text_now() const override;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_key(const ui::KeyEvent& e) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_wheel(const ui::WheelEvent& e) override;
  void on_focus(bool gained) override;

 private:
  CellValue what() const;
  EntryRules rules() const;
  void handle(int c, bool shift);
  bool navigate(int c);
  void store(float v, int key);
  // The typed timecode of the frame-count column's time forms.
  KeyBuffer::Result timecode_entry(int c, float* frames);
  void show_menu(ui::Point at);

  CNumericGrid* grid_ = nullptr;
  int line_ = 0;
  int column_ = 0;
  bool in_block_ = false;
  bool current_ = false;
  std::string text_;
  std::string format_ = "%6.2f";
  const NumericDesc* caption_ = nullptr;
  int integer_ = 0;
  int allow_negative_ = 1;
  int digits_ = 4;
  int decimals_ = 2;
  int active_at_run_time_ = 1;
  KeyBuffer buffer_;
  std::string timecode_;
  bool timecode_editing_ = false;
};

// The cells of the editor and the program-wide block selection.
class CNumericGrid {
 public:
  CNumericGrid();
  ~CNumericGrid();
  // Makes lines x axes cells (and the side columns) on `parent`, each
  // `cell_w` x `cell_h`, axis columns right of the side columns.
  void Build(ui::Window* parent, int lines, int axes, int cell_w, int cell_h);
  // A grid of fixed rows outside the editor (the time-lapse display's first
  // and last waypoint): `lines` x `axes` axis cells on `parent`, no side
  // columns, the editor's view left alone. Row r stands for waypoint
  // line_of_row(r) and `redraw_rows` draws every row again; arrow keys stay
  // inside the grid, and the line-range commands of the editor (block
  // selection, clipboard, scrolling, adding a line) are not offered.
  void BuildRows(ui::Window* parent, int lines, int axes, std::function<int(int row)> line_of_row,
                 std::function<void()> redraw_rows);
  bool fixed_rows() const { return static_cast<bool>(line_of_row_); }
  int line_of_row(int row) const { return line_of_row_ ? line_of_row_(row) : row; }
  int lines() const { return lines_; }
  int axes() const { return axes_; }
  CNumShow* cell(int line, int column);
  // Redraws shown lines: one read of the move per line.
  void DisplayLines();
  void DisplayLine(int line);

  // Block selection in absolute lines and axes; -1 when unset.
  struct Block {
    int anchor_line = -1, anchor_axis = -1, end_line = -1, end_axis = -1;
  };
  Block block;
  CNumShow* last_clicked = nullptr;
  // Marks (or unmarks) the cells between two corners in shown positions.
  void SetBlock(bool mark, int line0, int col0, int line1, int col1);
  void UnmarkBlock();
  void CopyBlock(CNumShow& from);
  void CutBlock(CNumShow& from);
  void ClearBlock();
  void Paste(CNumShow& at);
  void Scroll(int lines);

  const NumericDesc* caption_for(int column) const;
  std::array<NumericDesc, kSideColumns + 1> captions;  // [0] axis values, [1..5] the side columns
  int holding_policy = 0;  // 0 none, 1 warn, 2 copy at run time, 3 auto copy
  // When set (one per line), each line's cells are made on its own window
  // instead of `parent`: fewer siblings for the window system to clip.
  std::vector<ui::Window*> row_parents;

 private:
  std::vector<std::unique_ptr<CNumShow>> cells_;
  std::function<int(int row)> line_of_row_;
  std::function<void()> redraw_rows_;
  int lines_ = 0;
  int axes_ = 0;
};

}  // namespace tavix::widgets
