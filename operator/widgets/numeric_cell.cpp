/*
 * Runs a grid of number cells over the lines of a camera move: it shows values, takes typed
 * entries and handles block selection and clipboard text. A key goes from on_key through
 * TranslateKey to handle, which navigates or feeds an entry; a finished entry reaches store, which
 * calls the link's callbacks and reads the text back. Cells hold shown positions, and the shared
 * numeric view's first line and first axis turn these into absolute ones. Build makes the
 * scrolling editor, while BuildRows makes a fixed grid that maps rows through a callback. Either
 * must run before cells are used, and the link's callbacks reach the move's data.
 */
#include "operator/widgets/numeric_cell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/key_mapping.h"
#include "operator/widgets/number_entry.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/timecode_text.h"
#include "operator/widgets/widget_links.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"

namespace tavix::widgets {

// The function-local static is built on first call and shared by the whole program, so a callback
// installed through this reference is seen by the cells of all grids.
NumericGridLink& numeric_grid_link() {
  static NumericGridLink link;
  return link;
}
// Assigns a fresh link over the old one instead of replacing the object, so references already
// taken from numeric_grid_link() stay valid.
void reset_numeric_grid_link() { numeric_grid_link() = NumericGridLink{}; }

namespace {

constexpr ui::Colour kBlockColour = 0xFFDCDC;  // pale blue
constexpr int kColumnCount = kSideColumns;

// Undo action numbers of the column handlers.
int undo_action(int column, bool op) {
  // Target distance has two numbers because an operator entry and a plain value are different undo
  // steps. Axis columns have no case of their own and take the default, 8.
  switch (column) {
    case kColFrameCount: return 1;
    case kColPositionNumber: return 6;
    case kColTargetDistance: return op ? 10 : 3;
    case kColHoldFrames: return 4;
    case kColMoveFrames: return 5;
    default: return 8;
  }
}

// A blank value becomes empty text here, so an unset value shows as an empty cell and not as a
// number.
std::string value_text(const std::string& fmt, bool integer, float v) {
  if (is_blank_value(v)) return {};
  return format_value(fmt, integer, v);
}

}  // namespace

// ---- CNumShow

CNumShow::CNumShow() : background(ui::button_face_colour()) {}

// Resets the entry state before the window is made. The target-distance caption set here is a
// starting point: Build and BuildRows follow with SetCaption for the cell's real column.
void CNumShow::Create(const ui::Rect& rect, ui::Window* parent, CNumericGrid& grid, int line, int column) {
  grid_ = &grid;
  line_ = line;
  column_ = column;
  buffer_.reset();
  current_ = false;
  text_.clear();
  SetCaption(grid.caption_for(kColTargetDistance));
  if (!create(parent, rect, 0, "")) return;
  set_focusable(true);
  // Typed keys are numbers for this field, never jogs or speed steps.
  set_text_entry(true);
  set_font(window_metrics().dialog_font);
}

// Copies the limits out of the descriptor, so a later change to the grid's captions reaches the
// cell only through another SetCaption. Null leaves the earlier limits in force. integer_ has to
// be set before SetFormat, which picks the conversion by it.
void CNumShow::SetCaption(const NumericDesc* c) {
  caption_ = c;
  if (c == nullptr) return;
  allow_negative_ = c->allow_negative;
  integer_ = c->number_type != kNumReal ? 1 : 0;
  active_at_run_time_ = c->active_at_run_time;
  SetFormat(c->digits, c->decimals);
}

void CNumShow::SetFormat(int digits, int decimals) {
  digits_ = digits;
  decimals_ = decimals;
  char buf[20];
  // Builds the printf format from the limits: 6 digits as an integer gives "%6d", while 5 digits
  // with 3 decimals gives "%8.3f". The width is the sum of both counts, without room for the
  // point. The clamps keep the format well inside buf.
  if (integer_ != 0) std::snprintf(buf, sizeof buf, "%%%dd", std::clamp(digits, 0, 99));
  else std::snprintf(buf, sizeof buf, "%%%d.%df", std::clamp(digits + decimals, 0, 99), std::clamp(decimals, 0, 30));
  format_ = buf;
}

int CNumShow::absolute_line() const {
  if (grid_ != nullptr && grid_->fixed_rows()) return grid_->line_of_row(line_);
  return numeric_view().first_line + line_;
}
// An axis index for columns 0 and up. Side columns are negative, so for them what() tells which
// value is meant.
int CNumShow::absolute_axis() const { return numeric_view().first_axis + column_; }

// The position number also falls to Axis here, but store and ReadBack deal with that column before
// they pass a kind to the link.
CellValue CNumShow::what() const {
  switch (column_) {
    case kColFrameCount: return CellValue::FrameCount;
    case kColTargetDistance: return CellValue::TargetDistance;
    case kColHoldFrames: return CellValue::HoldFrames;
    case kColMoveFrames: return CellValue::MoveFrames;
    default: return CellValue::Axis;
  }
}

EntryRules CNumShow::rules() const {
  EntryRules r;
  r.digits = digits_ + decimals_;  // the whole entry's digit limit
  r.decimals = decimals_;
  r.allow_negative = allow_negative_ != 0;
  r.real = integer_ == 0;
  r.highest_digit = '9' + 1;  // no highest-digit test
  r.start_on_plus = true;
  r.escape_gives_code = true;
  return r;
}

// Publishes the cell's place in the shared view. A side column leaves current_axis as it was,
// since it stands for no axis. Another cell's current flag is not cleared here; that takes its own
// LoseCurrent.
void CNumShow::MakeCurrent() {
  current_ = true;
  NumericView& v = numeric_view();
  if (column_ >= 0) v.current_axis = absolute_axis();
  v.current_line = absolute_line();
  invalidate();
}

// Leaving a cell counts as Enter: code 13 goes through handle so that a half-typed number is
// stored. This must come before the reset, which would discard the typed text.
void CNumShow::LoseCurrent() {
  if (buffer_.editing() || timecode_editing_) handle(13, false);
  buffer_.reset();
  current_ = false;
  invalidate();
}

// Tries the widest redraw first: a fixed grid redraws its rows, an installed display_row hook
// redraws the row, and otherwise one value is fetched. A nonzero result from get_value leaves the
// text as it is, and the position number has no stored value to fetch.
void CNumShow::ReadBack() {
  if (grid_ != nullptr && grid_->fixed_rows()) {
    grid_->DisplayLines();
    return;
  }
  if (auto& row = numeric_grid_link().display_row) {
    row(line_);
    return;
  }
  auto& get = numeric_grid_link().get_value;
  if (!get || column_ == kColPositionNumber) return;
  float v = 0;
  if (get(absolute_line(), what(), absolute_axis(), numeric_view().column_kind, &v) == 0) {
    SetText(value_text(format_, integer_ != 0, v));
  }
}

void CNumShow::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  ui::Rect r{0, 0, s.width, s.height};
  const WindowMetrics& m = window_metrics();
  p.set_font(text_colour != 0 ? m.font_default_bold : m.dialog_font);
  // The whole cell is filled black and the rectangle then shrinks by 2 pixels a side, so the later
  // background fill leaves a black frame around the current cell.
  if (current_) {
    p.fill_rect(r, ui::rgb(0, 0, 0));
    r = ui::Rect{2, 2, s.width - 2, s.height - 2};
  }
  p.fill_rect(r, in_block_ ? kBlockColour : background);
  p.set_text_colour(text_colour);
  p.text(r, text_, ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
  // An inactive cell with text is struck through by a dotted line at half height. At a width of 72
  // it runs from x 9 to x 64.
  if (!active && !text_.empty()) {
    p.set_pen(ui::Pen{0x4B4B4B, 1, ui::PenStyle::Dot});
    p.line(ui::Point{s.width / 8, s.height / 2}, ui::Point{s.width - s.width / 9, s.height / 2});
  }
}

// Since LoseCurrent enters what was typed, moving the focus away by any means ends a pending entry
// like Enter does.
void CNumShow::on_focus(bool gained) {
  if (gained) MakeCurrent();
  else LoseCurrent();
}

// The neighbour in `c`'s direction; true when `c` was a navigation key.
bool CNumShow::navigate(int c) {
  // Returns true for an arrow key even when the cell is at an edge and nothing moves, because
  // handle uses the result to tell navigation from typing.
  if (c != kNavDown && c != kNavUp && c != kNavRight && c != kNavLeft) return false;
  NumericView& v = numeric_view();
  NumericGridLink& link = numeric_grid_link();
  CNumShow* next = nullptr;
  if (grid_->fixed_rows()) {
    // Its own rows and columns only: no line is added, nothing scrolls.
    const int last_line = grid_->lines() - 1, last_axis = grid_->axes() - 1;
    if (c == kNavDown) next = grid_->cell(std::min(line_ + 1, last_line), column_);
    else if (c == kNavUp) next = grid_->cell(std::max(line_ - 1, 0), column_);
    else if (c == kNavRight) next = grid_->cell(line_, std::min(column_ + 1, last_axis));
    else next = grid_->cell(line_, std::max(column_ - 1, 0));
    // At an edge the clamped target is this same cell, and its focus is then left alone. Clamping
    // to column 0 on the left also avoids the empty side-column slots that BuildRows leaves.
    if (next != nullptr && next != this) next->set_focus();
    return true;
  }
  if (c == kNavDown) {
    // Down on the move's last line asks the link for a new line. Otherwise the grid scrolls only
    // from the bottom shown row, where the target row is clamped and the same row shows the next
    // line.
    if (absolute_line() >= v.line_count - 1) {
      seam::run(link.add_line, "NumericGridLink::add_line");
    } else if (line_ == v.shown_lines - 1) {
      grid_->Scroll(1);
    }
    next = grid_->cell(std::min(line_ + 1, v.shown_lines - 1), column_);
  } else if (c == kNavUp) {
    if (line_ == 0 && v.first_line > 0) grid_->Scroll(-1);
    next = grid_->cell(std::max(line_ - 1, 0), column_);
  } else if (c == kNavRight) {
    // The side columns are negative numbers and cannot be stepped like axes, so their order is
    // spelled out: frame count, position number, target distance, then axis 0. Hold frames leads
    // to move frames, and that to axis 0.
    int to = column_ >= 0 ? column_ + 1 : column_ == kColFrameCount ? kColPositionNumber
                                       : column_ == kColPositionNumber ? kColTargetDistance
                                       : column_ == kColHoldFrames      ? kColMoveFrames
                                                                        : 0;
    // The last shown axis is the right-hand end; this view does not scroll sideways.
    if (column_ >= 0 && column_ >= v.shown_axes - 1) to = column_;
    next = grid_->cell(line_, to);
  } else {
    // Left from axis 0 goes to target distance, position number and frame count, where it stops.
    // Move frames goes to hold frames, which leads on to position number.
    int to = column_ > 0 ? column_ - 1 : column_ == 0 ? kColTargetDistance
                                     : column_ == kColPositionNumber ? kColFrameCount
                                     : column_ == kColMoveFrames     ? kColHoldFrames
                                     : column_ == kColFrameCount     ? kColFrameCount
                                                                     : kColPositionNumber;
    next = grid_->cell(line_, to);
  }
  if (next != nullptr && next != this) next->set_focus();
  return true;
}

// Takes a finished entry into the move; key is the one that ended it and decides between a plain
// value and an operator. Undo is saved first, because the branches below change the move.
void CNumShow::store(float v, int key) {
  NumericGridLink& link = numeric_grid_link();
  NumericView& view = numeric_view();
  int line = absolute_line();
  seam::run(link.save_undo, "NumericGridLink::save_undo", undo_action(column_, is_operator_key(key)));
  if (column_ == kColPositionNumber) {
    // A typed n copies waypoint n (1-based) onto this one.
    int n = static_cast<int>(v);
    // Typing 3 on the cell of line index 7 calls copy_waypoint(2, 7). A number outside 1 to
    // line_count copies nothing, and the redraw below still follows.
    if (n >= 1 && n <= view.line_count) seam::run(link.copy_waypoint, "NumericGridLink::copy_waypoint", n - 1, line);
    grid_->DisplayLine(line_);
    return;
  }
  bool holding = seam::ask(link.is_holding, "NumericGridLink::is_holding", false, line);
  // A holding line refuses axis values and target distance with a beep, and ReadBack replaces the
  // typed text with the stored value. Frame count, hold and move entries still go through.
  if (holding && (column_ >= 0 || column_ == kColTargetDistance)) {
    ui::beep(440, 100);
    log_info(column_ >= 0 ? "Holding\n" : "Holding|n");
    ReadBack();
    return;
  }
  // For an operator key v is the operand and not the new value. The link works out the result, so
  // the whole line is redrawn from the move.
  if (is_operator_key(key)) {
    seam::run(link.apply_operator, "NumericGridLink::apply_operator", key, what(), v);
    grid_->DisplayLine(line_);
  } else if (link.set_value) {
    link.set_value(line, what(), absolute_axis(), view.column_kind, v);
    ReadBack();
  }
  // Auto copy has to follow the store above, so that the holding line after this one receives the
  // new value and not the old one.
  if (grid_->holding_policy == 3 && seam::ask(link.is_holding, "NumericGridLink::is_holding", false, line + 1) && link.copy_waypoint) {
    link.copy_waypoint(line, line + 1);
    grid_->DisplayLine(line_ + 1);
  }
}

bool CNumShow::takes_text_now() const { return widget_state().run_active == 0; }

void CNumShow::handle(int c, bool shift) {
  // Navigation comes before the run check, so arrows still move between cells while a run is
  // armed. Turning the arrow into 13 then makes it end a pending entry like Enter.
  const bool moved = navigate(c);
  if (moved) c = 13;
  if (widget_state().run_active != 0) {
    // The armed run holds the move as it was: a typed value would be shown
    // and stored while the shot runs the old one. A letter is no part of a
    // value: it went to the keyboard's jogs, and is refused without a beep.
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!moved && !letter) {
      ui::beep(kRefusalBeepHz, kRefusalBeepMs);
      log_info("Control not active at run time\n");
    }
    return;
  }
  NumericGridLink& link = numeric_grid_link();
  // Delete and Insert act on whole lines in this column alone; in the others they pass on to the
  // entry code. Shift skips the question, and the return after a No keeps the key out of the
  // number buffer.
  if (column_ == kColPositionNumber) {
    if (c == kNavDelete) {
      if (shift) {
        seam::run(link.delete_line, "NumericGridLink::delete_line");
      } else if (ui::message_box(this, "Delete Current Line, Shift Delete\n will not prompt", "Confirm",
                                 ui::BoxButtons::YesNo, ui::BoxIcon::Question) == ui::BoxAnswer::Yes) {
        seam::run(link.delete_line, "NumericGridLink::delete_line");
      }
      return;
    }
    if (c == kNavInsert) {
      seam::run(link.insert_line, "NumericGridLink::insert_line");
      return;
    }
  }
  float v = 0;
  int kind = numeric_view().frame_count_kind;
  // Frame-count kinds 0 and 2 are typed as plain numbers through buffer_. The other kinds are
  // typed as timecode and keep their state in timecode_, so the two entries never mix.
  if (column_ == kColFrameCount && kind != 0 && kind != 2) {
    KeyBuffer::Result tr = timecode_entry(c, &v);
    if (tr == KeyBuffer::kEscaped) ReadBack();
    if (tr == KeyBuffer::kValue) store(v, c);
    return;
  }
  KeyBuffer::Result r = buffer_.feed(c, rules(), 0, &v);
  // Echoes the entry, at most 25 characters, while it is open. Once it ends, the text comes from
  // store or ReadBack.
  if (buffer_.editing()) SetText(buffer_.text().substr(0, 25));
  if (r == KeyBuffer::kEscaped) {
    if (column_ != kColPositionNumber) ReadBack();
    return;
  }
  if (r != KeyBuffer::kValue) return;
  store(v, c);
}

// Feeds one key to the timecode entry and returns kValue with the frame number in *frames,
// kEscaped when it is cancelled or refused, or kIncomplete while it goes on. Enter, Escape and 0
// do not open an entry, so with none open they return kNothing.
KeyBuffer::Result CNumShow::timecode_entry(int c, float* frames) {
  if (!timecode_editing_ && c != 0 && c != 13 && c != 27) {
    timecode_editing_ = true;
    timecode_.clear();
  }
  if (!timecode_editing_) return KeyBuffer::kNothing;
  auto digits_typed = [this] {
    int n = 0;
    for (char ch : timecode_) n += ch >= '0' && ch <= '9' ? 1 : 0;
    return n;
  };
  if (c == 13 || (is_operator_key(c) && !timecode_.empty())) {
    const NumericView& v = numeric_view();
    // A rate that is not positive is replaced by the default, which also keeps the division for
    // kind 4 away from zero.
    float move_rate = v.move_rate > 0 ? v.move_rate : kDefaultFrameRate;
    float base = widget_state().timecode_base_fps > 0 ? widget_state().timecode_base_fps : kDefaultFrameRate;
    TimecodeEntry entry = read_timecode_entry(timecode_, v.frame_count_kind == 4 ? base : move_rate, kDefaultViewForm);
    // The entry is closed before the error is shown. If the message takes the focus, LoseCurrent
    // then finds no open timecode and does not enter it a second time.
    timecode_editing_ = false;
    timecode_.clear();
    if (!entry.ok) {
      // A field past its unit's range is refused, never wrapped.
      show_input_error(this, entry.error);
      // Reported as an escape so that handle puts the stored value back in place of the refused
      // text.
      return KeyBuffer::kEscaped;
    }
    // Kind 4 is typed as a timecode at the base rate, so the move's start is taken off and the
    // rest is scaled to move frames. With base 24, move rate 48 and start 240, an entry of 480
    // frames gives (480 - 240) / (24 / 48) = 480.
    if (v.frame_count_kind == 4) {
      *frames = (static_cast<float>(entry.frames) - v.timecode_move_start) / (base / move_rate);
    } else {
      *frames = static_cast<float>(entry.frames);
    }
    return KeyBuffer::kValue;
  }
  if (c == 27 && !timecode_.empty()) {
    timecode_editing_ = false;
    timecode_.clear();
    return KeyBuffer::kEscaped;
  }
  // The limit counts digits and not colons, so a caption of 6 digits still has room for three full
  // pairs. Digits beyond it are dropped.
  if (c >= '0' && c <= '9' && digits_typed() < digits_ + decimals_) {
    size_t at = timecode_.size();
    // Tens of minutes and seconds stop at 5, tens of frames at 2.
    if ((at == 3 || at == 6) && c > '5') c = '5';
    if (at == 9 && c > '3') c = '2';
    timecode_ += static_cast<char>(c);
    // Adds the colon after a full pair: 1, 2, 3, 4 shows "12:34:". After a fourth pair the text is
    // already 11 characters long and gets no further colon.
    if (timecode_.size() < 10 && digits_typed() % 2 == 0) timecode_ += ':';
  } else if (c == ':' && !timecode_.empty() && timecode_.back() != ':') {
    timecode_ += ':';
  } else if ((c == 8 || c == 127) && !timecode_.empty()) {
    timecode_.pop_back();
    if (!timecode_.empty() && timecode_.back() == ':') timecode_.pop_back();
  }
  SetText(timecode_);
  return KeyBuffer::kIncomplete;
}

void CNumShow::on_key(const ui::KeyEvent& e) {
  // Set before the test for a key press, so releases are consumed here as well.
  e.consumed = true;
  if (!e.down) return;
  bool ctrl = (e.modifiers & ui::kModControl) != 0;
  // The clipboard and block keys work on the editor's lines only.
  const bool block_key = ctrl || ((e.key == ui::kKeyDelete || e.key == ui::kKeyInsert) &&
                                  e.scan_flags == (ui::kScanHigh | ui::kScanExtended));
  // Any Control combination counts as a block key, so in a fixed grid all of them stop here and
  // none is taken as typing.
  if (grid_->fixed_rows() && block_key) return;
  // Delete with exactly these scan flags cuts in an axis column. In the side columns it goes on to
  // handle, where the position number column uses it to delete a line.
  if (column_ >= 0 && e.key == ui::kKeyDelete && e.scan_flags == (ui::kScanHigh | ui::kScanExtended)) {
    grid_->CutBlock(*this);
    return;
  }
  if (column_ >= 0 && e.key == ui::kKeyInsert && e.scan_flags == (ui::kScanHigh | ui::kScanExtended)) {
    grid_->Paste(*this);
    return;
  }
  if (ctrl) {
    // The letters only: as key codes 0x63, 0x78 and 0x76 would also be
    // keypad 3, F9 and F7.
    if (e.key == 'C') return grid_->CopyBlock(*this);
    if (e.key == 'X') return grid_->CutBlock(*this);
    if (e.key == 'V') return grid_->Paste(*this);
  }
  // There is no return here: Escape drops the block highlight and then also travels on to cancel
  // an open entry.
  if (e.key == ui::kKeyEscape) grid_->UnmarkBlock();
  if (e.key == ui::kKeyControl || e.key == ui::kKeyShift) return;
  int c = TranslateKey(e);
  log_level(10, "CNumShow key press %d  - sendchar %d  nFlags %02x\n", e.key, c, e.scan_flags);
  if (c == 0) return;
  handle(c, (e.modifiers & ui::kModShift) != 0);
}

void CNumShow::on_mouse(const ui::MouseEvent& e) {
  e.consumed = true;  // a cell's clicks are its own, never also the grid's
  if (e.action != ui::MouseAction::Press) return;
  bool shift = (e.modifiers & ui::kModShift) != 0;
  if (e.button == ui::MouseButton::Left) {
    // Ends the entry in the cell clicked before, while the view and the block still describe the
    // old state. It is needed because MakeCurrent does not clear another cell's current flag.
    if (grid_->last_clicked != nullptr && grid_->last_clicked != this) grid_->last_clicked->LoseCurrent();
    grid_->last_clicked = this;
    CNumericGrid::Block& b = grid_->block;
    if (grid_->fixed_rows()) {
      // No blocks here: a click (shifted or not) makes the cell current.
    } else if (shift && column_ >= 0) {
      // The old highlight goes first, so a block that shrinks leaves no marked cells behind. The
      // anchor is kept from the last plain click; without one, the block starts and ends at this
      // cell.
      grid_->UnmarkBlock();
      if (b.anchor_line < 0) {
        b.anchor_line = absolute_line();
        b.anchor_axis = absolute_axis();
      }
      b.end_line = absolute_line();
      b.end_axis = absolute_axis();
      const NumericView& v = numeric_view();
      grid_->SetBlock(true, b.anchor_line - v.first_line, b.anchor_axis - v.first_axis, line_, column_);
    } else if (shift) {
      // A shift click in a side column drops the selection and returns before the cell is made
      // current or focused.
      grid_->UnmarkBlock();
      b.end_line = b.end_axis = -1;
      b.anchor_line = b.anchor_axis = -1;
      return;
    } else {
      // A plain click starts a new selection. An unset end means a block of one cell; in a side
      // column the anchor is unset too, which makes CopyBlock and ClearBlock do nothing.
      grid_->UnmarkBlock();
      b.end_line = b.end_axis = -1;
      b.anchor_line = column_ >= 0 ? absolute_line() : -1;
      b.anchor_axis = column_ >= 0 ? absolute_axis() : -1;
    }
    MakeCurrent();
    set_focus();
  } else if (e.button == ui::MouseButton::Middle) {
    if (middle_action != nullptr) {
      middle_action(this, middle_value);
      invalidate();
    }
    operator_stop();  // a middle click on any cell stops the rig
  } else if (e.button == ui::MouseButton::Right) {
    // Shift reaches the right-click action even when the menu is enabled. With the menu enabled
    // and no shift, columns that have no menu ignore the click.
    if (shift && right_action != nullptr) {
      right_action(this, right_value);
      invalidate();
    } else if (menu_enabled) {
      if (column_ == kColFrameCount || column_ == kColHoldFrames || column_ == kColMoveFrames) show_menu(e.pos);
    } else if (right_action != nullptr) {
      right_action(this, right_value);
    }
  }
}

void CNumShow::on_wheel(const ui::WheelEvent& e) {
  e.consumed = true;
  // A delta of 120 scrolls three lines towards the start of the move. Integer division turns
  // deltas below 40 into 0, which only redraws.
  if (!grid_->fixed_rows()) grid_->Scroll(-e.delta / 40);
}

void CNumShow::show_menu(ui::Point at) {
  std::vector<ui::MenuItem> items;
  NumericGridLink& link = numeric_grid_link();
  bool frame_menu = column_ == kColFrameCount;
  items.push_back({100, frame_menu ? "Frame Count Context Menu" : "Hold / Move Context Menu"});
  items.push_back({0, "", false, true, true});
  if (right_action != nullptr) items.push_back({101, right_text.empty() ? " Right Click" : right_text});
  if (middle_action != nullptr) items.push_back({102, middle_text.empty() ? "Middle Click" : middle_text});
  int policy = grid_->holding_policy;
  if (frame_menu) {
    // The hold commands carry no line number, so this cell's line is first published as the view's
    // current line.
    MakeCurrent();
    set_focus();
    bool holding = seam::ask(link.is_holding, "NumericGridLink::is_holding", false, absolute_line());
    items.push_back({103, "Add a Hold"});
    items.push_back({0, "", false, true, true});
    items.push_back({108, "Make Holding", false, !holding && absolute_line() != 0});
    items.push_back({109, "UnMake Holding", false, holding});
    items.push_back({110, "Help with Holding"});
    items.push_back({0, "", false, true, true});
    items.push_back({120, "Don't use Holding Waypoints", policy == 0});
    items.push_back({121, "Warn differing Holding Waypoint", policy == 1});
    items.push_back({122, "Copy Holding Waypoint when run", policy == 2});
    items.push_back({123, "Auto Copy Holding Waypoint", policy == 3});
  } else {
    items.push_back({0, "", false, true, true});
    items.push_back({112, "Help with Holds and Moves"});
  }
  int cmd = ui::track_popup_menu(this, to_screen(at), "", items, menu_mouse_watch());
  auto inform = [](const char* text) {
    seam::run(dialog_services().inform, "DialogServices::inform", text);
  };
  switch (cmd) {
    case 100: inform(" FRAME COUNT CONTEXT MENU HELP\n The frame count column sets the frame of each waypoint."); break;
    case 101: if (right_action != nullptr) right_action(this, right_value); break;
    case 102: if (middle_action != nullptr) middle_action(this, middle_value); break;
    case 103: seam::run(link.add_hold, "NumericGridLink::add_hold"); break;
    case 108: seam::run(link.set_holding, "NumericGridLink::set_holding", true); break;
    case 109: seam::run(link.set_holding, "NumericGridLink::set_holding", false); break;
    case 110: inform(" HOLDING WAYPOINTS HELP\n A holding waypoint repeats the waypoint before it."); break;
    // The four command numbers follow the policy values in order, so 122 sets policy 2. The check
    // marks above rely on the same order.
    case 120: case 121: case 122: case 123: grid_->holding_policy = cmd - 120; break;
    default: break;
  }
  invalidate();
}

// ---- CNumericGrid

CNumericGrid::CNumericGrid() {
  const char* names[kSideColumns + 1] = {"Axis", "Frame Count", "Position Number", "Target Distance", "Hold Frames",
                                        "Move Frames"};
  // The index is the negated column number, so the names must stay in the order of CellColumn.
  // Axis values and target distance are signed reals with 5 digits and 3 decimals; the rest are
  // unsigned integers of 6 digits.
  for (size_t i = 0; i < captions.size(); ++i) {
    std::snprintf(captions[i].label, sizeof captions[i].label, "%s", names[i]);
    captions[i].allow_negative = i == 0 || i == 3 ? 1 : 0;
    captions[i].number_type = i == 0 || i == 3 ? kNumReal : kNumInteger;
    captions[i].digits = i == 0 || i == 3 ? 5 : 6;
    captions[i].decimals = i == 0 || i == 3 ? 3 : 0;
  }
}
CNumericGrid::~CNumericGrid() = default;

// Column -4 gives captions[4], all axes share captions[0], and an unknown side column falls back
// to target distance. The pointer leads into this grid's own array and is valid as long as the
// grid lives.
const NumericDesc* CNumericGrid::caption_for(int column) const {
  if (column >= 0) return &captions[0];
  int i = -column;
  return i >= 1 && i <= kSideColumns ? &captions[static_cast<size_t>(i)] : &captions[3];
}

void CNumericGrid::Build(ui::Window* parent, int lines, int axes, int cell_w, int cell_h) {
  // Destroys the earlier cells, so a pointer obtained from cell() must not be kept across a
  // rebuild. Clearing the row map below is what makes fixed_rows() false.
  cells_.clear();
  line_of_row_ = nullptr;
  redraw_rows_ = nullptr;
  lines_ = lines;
  axes_ = axes;
  NumericView& v = numeric_view();
  v.shown_lines = lines;
  v.shown_axes = axes;
  for (int l = 0; l < lines; ++l) {
    // Side columns come first in each row, from -5 up. cell() computes its index from this order,
    // so the two must change together.
    for (int c = -kColumnCount; c < axes; ++c) {
      auto cell = std::make_unique<CNumShow>();
      int x = (c + kColumnCount) * cell_w;
      // On a window of its own a row starts at y 0, since positions are relative to the parent. On
      // the shared parent, row l starts at l * cell_h.
      const bool own_row = static_cast<size_t>(l) < row_parents.size() && row_parents[static_cast<size_t>(l)] != nullptr;
      ui::Window* p = own_row ? row_parents[static_cast<size_t>(l)] : parent;
      const int y = own_row ? 0 : l * cell_h;
      cell->Create(ui::Rect{x, y, x + cell_w, y + cell_h}, p, *this, l, c);
      cell->SetCaption(caption_for(c));
      cell->show();
      cells_.push_back(std::move(cell));
    }
  }
}

void CNumericGrid::BuildRows(ui::Window* parent, int lines, int axes, std::function<int(int row)> line_of_row,
                             std::function<void()> redraw_rows) {
  cells_.clear();
  lines_ = std::max(0, lines);
  axes_ = std::max(0, axes);
  line_of_row_ = std::move(line_of_row);
  redraw_rows_ = std::move(redraw_rows);
  // fixed_rows() tests whether this map is set, so a missing one is replaced by the identity;
  // otherwise the grid would behave as the scrolling editor.
  if (!line_of_row_) line_of_row_ = [](int row) { return row; };
  for (int l = 0; l < lines_; ++l) {
    for (int c = -kColumnCount; c < axes_; ++c) {
      // The null entries keep five side slots in each row, so that cell()'s index works for both
      // kinds of grid. Loops over cells_ must test for null because of them.
      if (c < 0) {
        cells_.push_back(nullptr);  // no side columns in these rows
        continue;
      }
      auto cell = std::make_unique<CNumShow>();
      // A placeholder size; unlike Build, this neither lays the cells out nor shows them.
      cell->Create(ui::Rect{0, 0, 1, 1}, parent, *this, l, c);
      cell->SetCaption(caption_for(c));
      cells_.push_back(std::move(cell));
    }
  }
}

CNumShow* CNumericGrid::cell(int line, int column) {
  if (line < 0 || line >= lines_ || column < -kColumnCount || column >= axes_) return nullptr;
  return cells_[static_cast<size_t>(line * (axes_ + kColumnCount) + column + kColumnCount)].get();
}

void CNumericGrid::DisplayLine(int line) {
  if (fixed_rows()) {
    DisplayLines();
    return;
  }
  NumericGridLink& link = numeric_grid_link();
  if (link.display_row) {
    link.display_row(line);
    return;
  }
  const NumericView& v = numeric_view();
  // store may ask for the row below the bottom one after an auto copy; such a row is dropped here.
  if (line < 0 || line >= lines_) return;
  int abs = v.first_line + line;
  std::vector<float> values;
  // One read fetches the whole row. A line past the end of the move, a missing callback or a
  // failed read shows empty cells, as do axes beyond the values returned.
  bool have = abs < v.line_count && link.read_axes &&
              link.read_axes(abs, v.first_axis, axes_, v.column_kind, values);
  for (int c = 0; c < axes_; ++c) {
    CNumShow* cl = cell(line, c);
    cl->SetText(have && c < static_cast<int>(values.size()) ? value_text(cl->format(), false, values[static_cast<size_t>(c)])
                                                            : std::string());
  }
  char num[16];
  std::snprintf(num, sizeof num, "%d", abs + 1);
  cell(line, kColPositionNumber)->SetText(abs < v.line_count ? num : "");
}

// A fixed grid uses its own callback and never the editor's hooks. In the editor, display_all
// replaces the line-by-line redraw when it is installed.
void CNumericGrid::DisplayLines() {
  if (fixed_rows()) {
    if (redraw_rows_) redraw_rows_();
    return;
  }
  if (auto& all = numeric_grid_link().display_all) {
    all();
    return;
  }
  for (int l = 0; l < lines_; ++l) DisplayLine(l);
}

void CNumericGrid::SetBlock(bool mark, int line0, int col0, int line1, int col1) {
  // Without lines or axes the clamps below would have an upper bound of -1, under the lower one,
  // which std::clamp does not allow.
  if (lines_ == 0 || axes_ == 0) return;
  // The corners may come in any order and lie partly off the grid: rows 4 and -3 mark rows 0 to 4.
  int l0 = std::clamp(std::min(line0, line1), 0, lines_ - 1), l1 = std::clamp(std::max(line0, line1), 0, lines_ - 1);
  int c0 = std::clamp(std::min(col0, col1), 0, axes_ - 1), c1 = std::clamp(std::max(col0, col1), 0, axes_ - 1);
  for (int l = l0; l <= l1; ++l) {
    for (int c = c0; c <= c1; ++c) {
      CNumShow* cl = cell(l, c);
      // Marking a current cell first enters what was typed in it, through LoseCurrent.
      if (mark && cl->current()) cl->LoseCurrent();
      cl->SetBlock(mark);
    }
  }
}

// Removes the highlight but leaves the anchor and end in block. CutBlock depends on this:
// CopyBlock unmarks, and ClearBlock still finds the same range.
void CNumericGrid::UnmarkBlock() {
  for (auto& c : cells_) {
    if (c && c->in_block()) c->SetBlock(false);
  }
}

// Reads the values from the move and not from the cells, so lines scrolled out of view are copied
// too. Values are joined by tabs and lines by "\r\n", with three decimals whatever the column's
// format.
void CNumericGrid::CopyBlock(CNumShow& from) {
  if (block.anchor_axis < 0) return;
  int l0 = block.anchor_line, l1 = block.end_line < 0 ? l0 : block.end_line;
  int a0 = block.anchor_axis, a1 = block.end_axis < 0 ? a0 : block.end_axis;
  if (l0 > l1) std::swap(l0, l1);
  if (a0 > a1) std::swap(a0, a1);
  auto& get = numeric_grid_link().get_value;
  std::string text;
  int kind = numeric_view().column_kind;
  for (int l = l0; l <= l1; ++l) {
    if (l > l0) text += "\r\n";
    for (int a = a0; a <= a1; ++a) {
      if (a > a0) text += "\t";
      float v = 0;
      if (get) get(l, CellValue::Axis, a, kind, &v);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%4.3f", static_cast<double>(v));
      text += buf;
    }
  }
  UnmarkBlock();
  from.MakeCurrent();
  from.set_focus();
  if (!ui::set_clipboard_text(text)) {
    ui::message_box(&from, "Unable to set Clipboard data", "Clipboard", ui::BoxButtons::Ok, ui::BoxIcon::Error);
  }
}

void CNumericGrid::ClearBlock() {
  if (block.anchor_axis < 0) return;
  const NumericView& v = numeric_view();
  int l0 = block.anchor_line, l1 = block.end_line < 0 ? l0 : block.end_line;
  int a0 = block.anchor_axis, a1 = block.end_axis < 0 ? a0 : block.end_axis;
  if (l0 > l1) std::swap(l0, l1);
  if (a0 > a1) std::swap(a0, a1);
  auto& set = numeric_grid_link().set_value;
  for (int l = l0; l <= l1; ++l) {
    for (int a = a0; a <= a1; ++a) {
      if (set) set(l, CellValue::Axis, a, v.column_kind, blank_float());
      // Lines and axes out of view have no cell, and cell() returns null for them; their stored
      // values are blanked all the same.
      if (CNumShow* c = cell(l - v.first_line, a - v.first_axis)) c->SetText("");
    }
  }
}

void CNumericGrid::CutBlock(CNumShow& from) {
  if (from.column() < 0) return;
  // With no end set the cut takes just this cell. In both branches the copy must come before the
  // clear, which overwrites the values.
  if (block.end_line < 0) {
    block.anchor_line = from.absolute_line();
    block.anchor_axis = from.absolute_axis();
    CopyBlock(from);
    ClearBlock();
  } else {
    CopyBlock(from);
    ClearBlock();
    UnmarkBlock();
  }
  // Collapses the selection to this cell, so a following cut or copy does not act on the old range
  // again.
  block.anchor_line = from.absolute_line();
  block.anchor_axis = from.absolute_axis();
  block.end_line = block.end_axis = -1;
  from.set_focus();
  from.MakeCurrent();
}

void CNumericGrid::Paste(CNumShow& at) {
  if (at.column() < 0) return;
  std::optional<std::string> clip = ui::clipboard_text();
  if (!clip) return;
  std::string text = *clip;
  // A final line break would open one more row with a single empty field, and that would be stored
  // as 0 on the line after the pasted ones.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  // Into the table of 100 lines by 20 values; what lies beyond is ignored.
  std::vector<std::vector<std::string>> table(1, std::vector<std::string>(1));
  bool beyond = false;  // past the last value of this line
  for (char ch : text) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      // A line break after the 100th row ends the reading, and the rest of the text is dropped.
      if (static_cast<int>(table.size()) >= kClipLines) break;
      table.emplace_back(1);
      beyond = false;
    } else if (ch == '\t' || ch == '\0') {
      // Past the 20th value the flag makes the remaining characters of the line fall away; without
      // it they would be joined to the 20th value. The next line break clears it.
      if (static_cast<int>(table.back().size()) < kClipAxes) table.back().emplace_back();
      else beyond = true;
    } else if (!beyond) {
      table.back().back() += ch;
    }
  }
  const NumericView& v = numeric_view();
  auto& set = numeric_grid_link().set_value;
  int line0 = at.absolute_line(), axis0 = at.absolute_axis();
  for (size_t i = 0; i < table.size(); ++i) {
    for (size_t j = 0; j < table[i].size(); ++j) {
      float f = 0;
      // A field that does not start with a number, an empty one included, is stored as 0.
      if (std::sscanf(table[i][j].c_str(), "%f", &f) != 1) f = 0;
      int line = line0 + static_cast<int>(i), axis = axis0 + static_cast<int>(j);
      if (set) set(line, CellValue::Axis, axis, v.column_kind, f);
      if (CNumShow* c = cell(line - v.first_line, axis - v.first_axis)) c->ReadBack();
    }
  }
  // The anchor moves to the first pasted cell, so a shift click afterwards extends from there.
  block.anchor_line = line0;
  block.anchor_axis = axis0;
  at.MakeCurrent();
  at.set_focus();
}

// The cells stay where they are and first_line moves, so the line each cell stands for changes
// with it. At either end it returns without a redraw.
void CNumericGrid::Scroll(int lines) {
  if (fixed_rows()) return;
  NumericView& v = numeric_view();
  if (lines < 0) {
    if (v.first_line <= 0) return;
    v.first_line = std::max(0, v.first_line + lines);
  } else if (lines > 0) {
    // The furthest start that still fills the view: 25 lines with 10 shown give 15. A move shorter
    // than the view gives 0 and does not scroll down.
    int last_full = std::max(0, v.line_count - v.shown_lines);
    if (v.first_line >= last_full) return;
    v.first_line = std::min(v.first_line + lines, last_full);
  }
  DisplayLines();
}

}  // namespace tavix::widgets
