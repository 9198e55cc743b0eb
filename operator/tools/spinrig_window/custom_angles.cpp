/*
 * Shows a column or two of angle texts and lets the operator edit them in place. Keys, clicks and
 * the public calls change the selection in `rows_` and open one editor window over the selected
 * cell. The editor only posts `kEndEditMessage` back; `EndEdit` then takes its text, lets
 * `CustomAngleRows::store` re-place the row and runs `on_changed`. Values are kept as text and
 * parsed whenever they are compared. `top_`, the first row shown, links painting, hit testing and
 * the editor's place, so it has to be settled before a cell rectangle is asked for.
 */
#include "operator/tools/spinrig_window/custom_angles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/app.h"

namespace tavix::tools {

namespace {

// The buffer bounds the result: a number with more digits than fit is cut at 63 characters.
std::string fmt3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

constexpr ui::Colour kGridLine = ui::rgb(200, 200, 200);
constexpr ui::Colour kSelected = ui::rgb(51, 153, 255);

}  // namespace

// `strtod` stops at the first character that cannot continue the number: "1.5-2" reads as 1.5, and
// "" or "-" as 0.
double custom_angle_value(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Checks the characters, not the form of the number. "1-2" passes and is later read as 1, while a
// blank, a plus sign or an exponent is refused.
bool custom_angle_text_valid(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

// Rows 10 and 25 give a difference of 15 and a new row of 40.000. A single row of 30 is measured
// from 0 and gives 60.000; an empty list starts at 0.000. The row goes at the end without sorting,
// so 90, 80 continues with 70.
int CustomAngleRows::add_next() {
  const int n = count();
  if (n >= kCustomAngleRows) return -1;
  const double last = n > 0 ? custom_angle_value(rows[static_cast<std::size_t>(n - 1)].angle) : 0.0;
  const double previous = n > 1 ? custom_angle_value(rows[static_cast<std::size_t>(n - 2)].angle) : 0.0;
  const double difference = n > 0 ? last - previous : 0.0;
  rows.push_back(CustomAngleRow{fmt3(last + difference), "0.000"});
  // The new row becomes the selected one because `BeginEdit` works on the selection.
  selection = n;
  return n;
}

bool CustomAngleRows::delete_selected() {
  if (selection < 0 || selection >= count()) return false;
  rows.erase(rows.begin() + selection);
  // After the erase the same index names the following row. Only when the last row went does the
  // mark step back, and an emptied list gives -1, the mark for none.
  if (selection >= count()) selection = count() - 1;
  return true;
}

// With angles 0, 10, 20, 30, storing "25" in row 1 first leaves 0, 20, 30, then inserts at index
// 2: 0, 20, 25, 30. The row is taken out before the search so that its old angle plays no part in
// finding the new place.
int CustomAngleRows::store(int row, int column, const std::string& typed) {
  if (row < 0 || row >= count() || !custom_angle_text_valid(typed)) return -1;
  const std::string value = fmt3(custom_angle_value(typed));
  CustomAngleRow r = rows[static_cast<std::size_t>(row)];
  if (column == 1) {
    r.height = value;
  } else {
    r.angle = value;
  }
  rows.erase(rows.begin() + row);
  // Read back from the rounded text, so that it compares on equal terms with the other rows. Equal
  // angles are passed over, which puts the row behind its equals, even when only its height was
  // edited.
  const double angle = custom_angle_value(r.angle);
  int at = 0;
  while (at < count() && custom_angle_value(rows[static_cast<std::size_t>(at)].angle) <= angle) ++at;
  rows.insert(rows.begin() + at, r);
  selection = at;
  return at;
}

// ---------------------------------------------------------------- editor

void CCustomAnglesEditHelper::on_key(const ui::KeyEvent& e) {
  // `EndEdit` clears `list` before it destroys the editor; events that arrive after that are
  // ignored.
  if (list == nullptr) return;
  // Enter and Escape are the editor's own: the list beneath must not take
  // them as its own Enter (which keeps the text).
  if (e.key == ui::kKeyReturn || e.key == ui::kKeyEscape) e.consumed = true;
  // The press is only consumed; the release ends the edit.
  if (e.down) return;
  // `EndEdit` destroys this editor, so the request goes to the list as a message rather than as a
  // direct call from the editor's own handler.
  if (e.key == ui::kKeyReturn) list->post_message(CCustomAnglesList::kEndEditMessage, 1, 0);
  if (e.key == ui::kKeyEscape) list->post_message(CCustomAnglesList::kEndEditMessage, 0, 0);
}

// Losing the focus keeps the text, as Enter does. `EndEdit` resets `row` and `list` first, so the
// loss it causes itself posts nothing.
void CCustomAnglesEditHelper::on_focus(bool gained) {
  if (!gained && list != nullptr && row >= 0) list->post_message(CCustomAnglesList::kEndEditMessage, 1, 0);
}

// ---------------------------------------------------------------- list

void CCustomAnglesList::Create(const ui::Rect& rect, ui::Window* parent, bool heights) {
  // Once the window exists, only the rectangle counts: parent and `heights` are fixed by the first
  // call. `on_destroy` clears `created_`, after which the next call makes the window anew.
  if (created_ && created()) {
    move(rect);
    invalidate();
    return;
  }
  heights_ = heights;
  create(parent, rect, 0);
  set_focusable(true);
  set_opaque_paint(true);
  show();
  created_ = true;
}

void CCustomAnglesList::set_rows(std::vector<CustomAngleRow> rows) {
  // An open edit refers to a row of the old list, so it is dropped before the rows are replaced.
  // `on_changed` does not run here; the caller brings the plan up to date.
  if (editing()) EndEdit(false);
  rows_.rows = std::move(rows);
  // The mark stays where it can: 5 becomes 2 when three rows arrive, and -1 stays -1.
  rows_.selection = rows_.rows.empty() ? -1 : std::min(rows_.selection, rows_.count() - 1);
  top_ = 0;
  invalidate();
}

int CCustomAnglesList::row_height() const { return ui::measure_text(font(), "Ag").height + 6; }

// The first shown row lies right under the header: with `top_` 3 and a row height of 20, row 5
// starts at 60. The last column takes the pixel lost in the division, so a width of 101 splits
// into 0 to 50 and 50 to 101.
ui::Rect CCustomAnglesList::cell_rect(int row, int column) const {
  const ui::Size s = client_size();
  const int h = row_height();
  const int w = s.width / columns();
  const int y = row < 0 ? 0 : h * (row - top_ + 1);
  const int left = column * w;
  const int right = column == columns() - 1 ? s.width : left + w;
  return ui::Rect{left, y, right, y + h};
}

void CCustomAnglesList::scroll_into_view(int row) {
  // The header takes one row's height: 130 pixels at 20 a row show 5 rows, and asking for row 9
  // from the top sets `top_` to 5. At least one row is assumed, so a very low control still
  // follows the selection.
  const int visible = std::max(client_size().height / row_height() - 1, 1);
  if (row < top_) top_ = row;
  if (row >= top_ + visible) top_ = row - visible + 1;
  if (top_ < 0) top_ = 0;
}

void CCustomAnglesList::on_paint(ui::Painter& p) {
  // Drawn off screen, copied once.
  const ui::Size s = client_size();
  if (s.width <= 0 || s.height <= 0) return;
  ui::Image img(s.width, s.height, ui::rgb(255, 255, 255));
  {
    // This painter's scope ends before the image is copied to the window.
    ui::Painter q(img);
    q.set_font(font());
    const int h = row_height();
    q.fill_rect(ui::Rect{0, 0, s.width, h}, ui::button_face_colour());
    static constexpr const char* kTitles[2] = {"Angle", "Height"};
    for (int c = 0; c < columns(); ++c) {
      ui::Rect r = cell_rect(-1, c);
      r.left += 4;
      q.text(r, kTitles[c], ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
    }
    for (int row = top_; row < rows_.count(); ++row) {
      const ui::Rect line = {0, cell_rect(row, 0).top, s.width, cell_rect(row, 0).bottom};
      if (line.top >= s.height) break;
      const bool selected = row == rows_.selection;
      if (selected) q.fill_rect(line, kSelected);
      q.set_text_colour(selected ? ui::rgb(255, 255, 255) : ui::rgb(0, 0, 0));
      const CustomAngleRow& r = rows_.rows[static_cast<std::size_t>(row)];
      for (int c = 0; c < columns(); ++c) {
        ui::Rect cell = cell_rect(row, c);
        cell.left += 4;
        q.text(cell, c == 0 ? r.angle : r.height, ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
      }
    }
    // Grid lines.
    q.set_pen(ui::Pen{kGridLine, 1});
    // Drawn after the rows, because the selection's fill would cover the lines. They run on to the
    // foot, so the empty part is ruled too.
    for (int y = h; y < s.height; y += h) q.line({0, y}, {s.width, y});
    for (int c = 1; c < columns(); ++c) q.line({cell_rect(-1, c).left, 0}, {cell_rect(-1, c).left, s.height});
    q.set_pen(ui::Pen{ui::rgb(130, 130, 130), 1});
    // The frame spans the whole control; a filling brush would wipe out the rows already drawn.
    q.set_brush(ui::Brush{0, true});
    q.rectangle(ui::Rect{0, 0, s.width, s.height});
  }
  p.draw_image(ui::Point{0, 0}, img);
}

void CCustomAnglesList::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Press && e.action != ui::MouseAction::Release) return;
  const int h = row_height();
  // The header gives -1. Below it, y 45 with a row height of 20 and `top_` 3 gives 3 + 2 - 1 = row
  // 4.
  const int row = e.pos.y < h ? -1 : top_ + e.pos.y / h - 1;
  if (e.action == ui::MouseAction::Press && e.button == ui::MouseButton::Left) {
    set_focus();
    if (row >= 0 && row < rows_.count()) rows_.selection = row;
    invalidate();
    return;
  }
  if (e.action == ui::MouseAction::Release && e.button == ui::MouseButton::Right) {
    // The right button edits only the row already selected, so a left press has to come first.
    if (row < 0 || row >= rows_.count() || row != rows_.selection) return;
    if (cell_rect(row, 0).contains(e.pos)) {
      BeginEdit(0);
    } else if (heights_ && cell_rect(row, 1).contains(e.pos)) {
      BeginEdit(1);
    }
  }
}

void CCustomAnglesList::on_key(const ui::KeyEvent& e) {
  if (!e.down) return;
  if (editor_ && editor_->has_focus()) return;  // the editor's keys
  switch (e.key) {
    case ui::kKeyInsert: AddAngle(); break;
    case ui::kKeyDelete: DeleteSelected(); break;
    case ui::kKeyReturn:
    case ui::kKeyEscape: EndEdit(true); break;
    case ui::kKeyUp:
      if (rows_.selection > 0) --rows_.selection, scroll_into_view(rows_.selection), invalidate();
      break;
    case ui::kKeyDown:
      if (rows_.selection + 1 < rows_.count()) ++rows_.selection, scroll_into_view(rows_.selection), invalidate();
      break;
    default: break;
  }
}

void CCustomAnglesList::on_wheel(const ui::WheelEvent& e) {
  // One notch is 120; smaller deltas divide to 0. The last row may become the top one, but no
  // further.
  top_ = std::clamp(top_ - e.delta / 120, 0, std::max(rows_.count() - 1, 0));
  invalidate();
}

std::intptr_t CCustomAnglesList::on_message(int msg, std::intptr_t wparam, std::intptr_t) {
  if (msg == kEndEditMessage) EndEdit(wparam != 0);
  return 0;
}

// The editor is a child of this window and goes with it.
void CCustomAnglesList::on_destroy() {
  if (editor_ && editor_->created()) editor_->destroy();
  editor_.reset();
  created_ = false;
}

// The row is in the list before its edit begins, so giving up the edit leaves it there with the
// worked-out angle.
void CCustomAnglesList::AddAngle() {
  if (editing()) return;
  const int row = rows_.add_next();
  if (row < 0) return;
  scroll_into_view(row);
  invalidate();
  BeginEdit(0);
}

void CCustomAnglesList::DeleteSelected() {
  // The text is dropped: storing it could move the row, and with it the selection that is about to
  // be deleted.
  if (editing()) EndEdit(false);
  if (!rows_.delete_selected()) return;
  invalidate();
  // The lists changed: the views and the steps follow (a deleted angle
  // must not stay in the plan until the next rebuild).
  if (on_changed) on_changed();
}

void CCustomAnglesList::EditSelected(int column) {
  if (rows_.selection < 0) return;
  BeginEdit(column);
}

void CCustomAnglesList::BeginEdit(int column) {
  const int row = rows_.selection;
  if (row < 0 || row >= rows_.count() || editing()) return;
  if (column == 1 && !heights_) return;
  // Scrolling comes before `cell_rect`, which depends on `top_`.
  scroll_into_view(row);
  invalidate();
  ui::Rect r = cell_rect(row, column);
  r.top -= 2;
  r.bottom += 2;
  editor_ = std::make_unique<CCustomAnglesEditHelper>();
  // Set before the window is made, since the editor's handlers read these fields.
  editor_->list = this;
  editor_->row = row;
  editor_->column = column;
  editor_->create(this, r, 1);
  editor_->set_font(font());
  const CustomAngleRow& cell = rows_.rows[static_cast<std::size_t>(row)];
  editor_->set_text(column == 0 ? cell.angle : cell.height);
  editor_->show();
  editor_->select_all();
  editor_->set_focus();
}

void CCustomAnglesList::EndEdit(bool keep) {
  if (!editor_) return;
  // The editor goes first, so its focus loss cannot end the edit twice.
  std::unique_ptr<CCustomAnglesEditHelper> ed = std::move(editor_);
  const int row = ed->row, column = ed->column;
  const std::string typed = ed->text();
  ed->row = ed->column = -1;
  ed->list = nullptr;
  if (row >= 0) scroll_into_view(row);
  // A text that `store` refuses leaves the cell as it was, and the edit closes all the same.
  if (keep && row >= 0 && rows_.store(row, column, typed) >= 0) {
    // `store` may have moved the row; the selection now names its new place. `editing()` is
    // already false when `on_changed` runs.
    scroll_into_view(rows_.selection);
    if (on_changed) on_changed();
  }
  if (ed->created()) ed->destroy();
  invalidate();
  set_focus();
}

}  // namespace tavix::tools
