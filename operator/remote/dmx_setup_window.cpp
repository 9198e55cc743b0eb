/*
 * Carries the job's DMX channel list into editable controls and back: rebuild_rows turns the list
 * into rows, and apply_rows reads the rows, checks them and replaces the list in one step. Between
 * the two, the controls are the only store of an edit, so painting, probing and applying go
 * through DmxRow::read. The setup window owns its rows, and a change to the rows, their key lines
 * or their expansion ends in stack, which places them anew. Open windows sit in a shared list as
 * raw pointers and take themselves out in on_destroy.
 */
#include "operator/remote/dmx_setup_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "operator/jobs/job_record.h"
#include "operator/jobs/job_state.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_state_vars.h"
#include "operator/remote/dmx_output.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_kinds.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/group_box.h"
#include "platform/ui/painter.h"
#include "platform/ui/wizard_sheet.h"

namespace tavix::remote {

namespace {

constexpr int kSaveJobCommand = 1501;
constexpr int kGap = 6;
constexpr int kLine = 25;          // a key line's height
// Equals the expanded height of a row with one key (25 + 5), so expanding such a row moves nothing
// below it.
constexpr int kCollapsed = 30;     // a collapsed row's height
constexpr int kRowWidth = 628;
constexpr int kScrollWidth = 640;  // the rows' view
constexpr int kWindowWidth = kScrollWidth + 2 * kGap;
constexpr int kWindowHeight = 520;
constexpr int kBarHeight = 25;
constexpr int kTextRow = 26;       // a label's or button's height

// Columns of a row, left to right; each heading spans its column.
constexpr int kPlusX = 4, kPlusW = 22;
constexpr int kChannelX = 30, kChannelW = 60;
constexpr int kFrameX = 100, kFrameW = 64;
constexpr int kValueX = 170, kValueW = 54;
constexpr int kFadeX = 230, kFadeW = 40;
constexpr int kRepeatX = 286, kRepeatW = 56;
constexpr int kCopyX = 366, kCopyW = 40;
constexpr int kAxisX = 474, kAxisW = kRowWidth - kAxisX - 4;
// The bar starts at the Frame column and runs 628 - 100 - 4 = 524 pixels. It shares that space
// with the key lines, so arrange shows one or the other.
constexpr int kBarX = kFrameX, kBarW = kRowWidth - kBarX - 4;

constexpr ui::Colour kRowColour = ui::rgb(212, 208, 200);
constexpr ui::Colour kSelectedColour = ui::rgb(160, 190, 230);

const char* const kHelpText =
    "The DMX setup allows configuration of upto 512 DMX channels.  Each DMX channel can have any number of frame "
    "positions where the value can be set.\n\nWhen a channel is added, a new row appears in the view with a + button "
    "and a bar that represents an overview of the value changes for that channel through the move.  Clicking on the "
    "+ button will expand the channel to show the channel settings and frame settings.\n\nClicking on the - button "
    "to collapse a channels settings will show the overview bar, this is useful to compare channels.  The overview "
    "bar shows a greyscale of the values through the move, white represents a value of 255 and black represents a "
    "value of 0.\n\nEach channel has a channel number (this is a number between 1 and 512 and is the unique address "
    "of each device in your DMX setup).  A channel can be configured to copy an axis or be configured to change "
    "values at specific frames using the 'Copy Axis' check box.  The sequence of value changes can be repeated by "
    "entering the number of frames between each repeat into the 'Repeat' field.\n\nWhen a channel is selected and "
    "expanded, additional frames can be added.  Each frame row allows entry of the 'Frame' number, the 'Value' it "
    "should be at this frame (between 0 and 255), and a 'Fade' check box that will create a linear fade from the "
    "previous rows value to this rows value.\n\nClicking 'Apply' will allow you to try your settings but will not "
    "save them to disk.  Clicking 'Save' will save the settings to disk into the current job file.\n\nWhen the move "
    "is run from the numeric screen, the DMX values will be updated at regular timer intervals (default is 250 "
    "milliseconds).  This timer setting is configurable by clicking on the 'Settings...' button.";

// Text as an integer the way the setup reads it: a leading number, else 0.
int number_of(const std::string& text) { return std::atoi(text.c_str()); }

// The fraction is cut off: a length of 120.9 counts as 120 frames. Callers must handle zero, which
// DmxBar::on_paint and dmx_bar_levels do before dividing by it or sizing by it.
int move_frames() { return static_cast<int>(link::job_f32(jobs::jobf::kMoveLength)); }

class DmxSetupWindow;
class DmxRow;

// A copied axis' grey levels, one per frame, worked out once per Apply (or
// when the bar's move or axis changed), not at every paint.
struct AxisLevels {
  // -1 matches no row, because DmxRow::read never returns a negative axis. A fresh AxisLevels
  // therefore forces the next paint of a copying row to work the levels out.
  int axis = -1;
  int frames = 0;
  // Stays false when preparing the move failed. With axis and frames already filled in, that
  // failure is remembered and not tried again at each paint.
  bool prepared = false;
  std::vector<int> levels;
};

class DmxBar : public ui::Window {
 public:
  // Points at the row that holds this bar as a member, so the two live equally long. It is set in
  // DmxRow::build before the bar is created, so that a paint finds it.
  DmxRow* row = nullptr;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
};

// The controls of one key. Each KeyLine sits on the heap behind a unique_ptr, so its controls keep
// their addresses when the row's list grows.
struct KeyLine {
  ui::Edit frame, value;
  ui::CheckBox fade;
};

// One channel as a child window of the scroll view. It holds no channel data beside its controls:
// build fills them once, and read puts a channel together from them on demand.
class DmxRow : public ui::Window {
 public:
  DmxSetupWindow* owner = nullptr;
  bool expanded = false;
  // Mirrors the owner's selected pointer for on_paint. Change it through DmxSetupWindow::select,
  // or two rows can show as selected.
  bool selected = false;
  ui::Button plus;
  ui::Edit channel;
  DmxBar bar;
  ui::Edit repeat;
  ui::CheckBox copy;
  ui::ComboBox axis;
  std::vector<std::unique_ptr<KeyLine>> keys;
  AxisLevels axis_levels;

  // Creates the controls from a channel but leaves their visibility to arrange, which stack calls
  // for each row. Call it once per row, after the row window itself exists, since the row is their
  // parent.
  void build(const jobs::DmxChannel& ch, int axes, const std::vector<std::string>& axis_names) {
    plus.create(this, ui::Rect{kPlusX, 2, kPlusX + kPlusW, 2 + 25}, kDmxRowExpand, "+");
    channel.create(this, ui::Rect{kChannelX, 2, kChannelX + kChannelW, 2 + 22}, 101, std::to_string(ch.number));
    bar.row = this;
    bar.create(this, ui::Rect{kBarX, 2, kBarX + kBarW, 2 + kBarHeight}, 103);
    repeat.create(this, ui::Rect{kRepeatX, 2, kRepeatX + kRepeatW, 2 + 22}, 104, std::to_string(ch.repeat));
    copy.create(this, ui::Rect{kCopyX + 12, 2, kCopyX + kCopyW, 2 + 22}, kDmxRowCopyAxis);
    copy.set_checked(ch.copy_axis != 0);
    axis.create(this, ui::Rect{kAxisX, 2, kAxisX + kAxisW, 2 + 22}, 105);
    for (int a = 0; a < axes; ++a) {
      axis.add_item(a < static_cast<int>(axis_names.size()) ? axis_names[static_cast<std::size_t>(a)]
                                                            : "Axis " + std::to_string(a + 1));
    }
    // An axis outside the list selects nothing: with 4 axes, 6 gives -1. The read method turns
    // that into axis 0.
    axis.set_current(ch.axis >= 0 && ch.axis < axes ? ch.axis : -1);
    // A channel without keys gets one default key line. The delete paths keep at least one line
    // too, so a built row is never without one.
    if (ch.keys.empty()) {
      add_key(jobs::DmxKey{});
    } else {
      for (const jobs::DmxKey& k : ch.keys) add_key(k);
    }
  }

  // Adds a line below the existing ones. Position and ids come from the line's index: the third
  // line (n = 2) sits at y = 52 with ids 206, 207 and 208. This stays consistent only because
  // lines are removed from the end. The caller must run stack afterwards to show the line and make
  // the row taller.
  void add_key(const jobs::DmxKey& k) {
    auto line = std::make_unique<KeyLine>();
    const int n = static_cast<int>(keys.size());
    const int y = 2 + n * kLine;
    const int id = 200 + 3 * n;
    line->frame.create(this, ui::Rect{kFrameX, y, kFrameX + kFrameW, y + 22}, id, std::to_string(k.frame));
    line->value.create(this, ui::Rect{kValueX, y, kValueX + kValueW, y + 22}, id + 1, std::to_string(k.value));
    line->fade.create(this, ui::Rect{kFadeX + 10, y, kFadeX + kFadeW, y + 22}, id + 2);
    line->fade.set_checked(k.fade != 0);
    keys.push_back(std::move(line));
  }

  // Destroys the three child windows before the object that holds them goes. The last remaining
  // line is kept, so height and read have at least one key to work with.
  void remove_last_key() {
    if (keys.size() <= 1) return;
    keys.back()->frame.destroy();
    keys.back()->value.destroy();
    keys.back()->fade.destroy();
    keys.pop_back();
  }

  // Three keys expanded give 25 * 3 + 5 = 80. The stack method relies on this to place the rows
  // below.
  int height() const { return expanded ? kLine * static_cast<int>(keys.size()) + 5 : kCollapsed; }

  // Shows what the row's state shows and enables what it allows.
  void arrange() {
    // Copying an axis and playing keys exclude each other: the axis list is enabled only while
    // copying, and repeat and the keys only while not. The disabled controls keep their contents,
    // so clearing the check box brings the old keys back into use.
    const bool copying = copy.checked();
    plus.set_text(expanded ? "-" : "+");
    plus.show();
    channel.show();
    bar.show(!expanded);
    // Settings may have been edited while the bar was hidden, so it is painted afresh when the row
    // collapses.
    if (!expanded) bar.invalidate();
    copy.show(expanded);
    axis.show(expanded);
    axis.enable(copying);
    repeat.show(expanded);
    repeat.enable(!copying);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      KeyLine& k = *keys[i];
      k.frame.show(expanded);
      k.value.show(expanded);
      k.frame.enable(!copying);
      k.value.enable(!copying);
      // The first key starts the move: it has nothing to fade from.
      k.fade.show(expanded && i > 0);
      k.fade.enable(!copying && i > 0);
    }
  }

  // Returns what the controls say, unchecked: numbers may be out of range, and empty text reads as
  // 0. The range checks belong to apply_rows. Keys come out in line order, not sorted by frame.
  jobs::DmxChannel read() const {
    jobs::DmxChannel ch;
    ch.number = number_of(channel.text());
    ch.copy_axis = copy.checked() ? 1 : 0;
    // With nothing selected the index is negative, and it becomes axis 0 here.
    ch.axis = std::max(axis.current(), 0);
    ch.repeat = number_of(repeat.text());
    for (const auto& k : keys) {
      ch.keys.push_back(jobs::DmxKey{number_of(k->frame.text()), number_of(k->value.text()),
                                     static_cast<std::uint8_t>(k->fade.checked() ? 1 : 0)});
    }
    return ch;
  }

 protected:
  void on_command(int id) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_paint(ui::Painter& p) override {
    p.fill_rect(ui::Rect{0, 0, rect().width(), rect().height()}, selected ? kSelectedColour : kRowColour);
  }
};

class DmxSettingsWindow;

// The window's copy of the channel list and period, apart from the job until Apply. Rows own their
// controls, this window owns the rows, and the settings window is only pointed at.
class DmxSetupWindow : public widgets::CDialogWindow {
 public:
  // Starts from the job's period in show_dmx_setup, changes when "DMX Settings" is accepted, and
  // goes into the job in apply_rows.
  int period_ms = 250;
  ui::GroupBox test_group;
  ui::Label channel_label, value_labels[3];
  ui::Edit test_channel, test_values[3];
  ui::Button go[3];
  ui::Button tools[9];
  ui::Label headings[7];
  ui::ScrollView scroll;
  std::vector<std::unique_ptr<DmxRow>> rows;
  // Points into rows or is null. It must be cleared before the row it names is destroyed, because
  // select writes to the old row.
  DmxRow* selected = nullptr;
  // Null while no settings window is open. The settings window clears it in its own on_destroy.
  widgets::CDialogWindow* settings = nullptr;

  void build();
  void rebuild_rows();
  void add_row(const jobs::DmxChannel& ch);
  // Moves the highlight to a row, or removes it for null. Both rows are repainted because their
  // background depends on the flag; picking the selected row again does nothing.
  void select(DmxRow* row) {
    if (selected == row) return;
    if (selected != nullptr) {
      selected->selected = false;
      selected->invalidate();
    }
    selected = row;
    if (row != nullptr) {
      row->selected = true;
      row->invalidate();
    }
  }
  // Stacks the rows in order and sets the scroll range to their heights.
  void stack() {
    // Rows of heights 30, 80 and 30 get their tops at 0, 30 and 110, and the total is 140.
    // Arranging comes with it, so one call after a change brings both visibility and places up to
    // date.
    int y = 0;
    for (auto& r : rows) {
      r->arrange();
      r->move(ui::Rect{0, y, kRowWidth, y + r->height()});
      y += r->height();
    }
    // With no rows the sum is 0, and the scroll range is kept at 1 pixel or more.
    scroll.set_total_size(ui::Size{kRowWidth, std::max(y, 1)});
  }
  void apply_rows();
  void test_go(int which);
  void add_channel();
  void delete_channel();
  void add_frame();
  void delete_frame();
  void open_settings();

 protected:
  void on_command(int id) override;
  void on_destroy() override;
};

// In order of opening, so back() is the window opened last. The list does not own the windows:
// show_dmx_setup adds one and its on_destroy takes it out.
std::vector<DmxSetupWindow*>& open_windows() {
  static std::vector<DmxSetupWindow*> w;
  return w;
}

// Paints one grey column per pixel, from a copied axis or from the keys. The channel is read from
// the controls at each paint, so the bar shows edits that have not been applied.
void DmxBar::on_paint(ui::Painter& p) {
  const int w = rect().width();
  const int h = rect().height();
  if (row == nullptr) return;
  const jobs::DmxChannel ch = row->read();
  const int frames = move_frames();
  if (frames <= 0) {
    p.fill_rect(ui::Rect{0, 0, w, h}, kRowColour);
    p.text(ui::Rect{0, 0, w, h}, "Move has zero frames", ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
    return;
  }
  std::vector<int> levels;
  if (ch.copy_axis != 0) {
    AxisLevels& cache = row->axis_levels;
    if (cache.axis != ch.axis || cache.frames != frames) {
      // The key of the cache is stored before the move is prepared. If prepjob fails, the next
      // paint finds a matching cache with prepared false and shows the message instead of
      // preparing again.
      cache = AxisLevels{ch.axis, frames, false, {}};
      if (runcontrol::prepjob(runcontrol::kPrepareOnly) == 0) {
        cache.prepared = true;
        cache.levels.resize(static_cast<std::size_t>(frames));
        for (int k = 0; k < frames; ++k) {
          float at = 0;
          (void)link::tio_get_run_position(static_cast<float>(k) / static_cast<float>(frames), &at, ch.axis, 0);
          // Keeps the low eight bits of the whole part, so 300 gives 44 and -1 gives 255. A
          // position that is not finite counts as 0, since converting it to int would be
          // undefined.
          cache.levels[static_cast<std::size_t>(k)] = std::isfinite(at) ? (static_cast<int>(at) & 0xFF) : 0;
        }
      }
    }
    if (!cache.prepared) {
      p.fill_rect(ui::Rect{0, 0, w, h}, kRowColour);
      p.text(ui::Rect{0, 0, w, h}, "Move has not been pre-calculated",
             ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
      return;
    }
    levels.resize(static_cast<std::size_t>(std::max(w, 0)));
    for (int x = 0; x < w; ++x) {
      // Maps a column to a frame in 64 bits, so a long move cannot overflow the product. Column
      // 523 of 524 over 200 frames gives 199; the result stays below frames, within the cached
      // levels.
      const long long k = static_cast<long long>(x) * frames / std::max(w, 1);
      levels[static_cast<std::size_t>(x)] = cache.levels[static_cast<std::size_t>(k)];
    }
  } else {
    // Key levels are cheap enough to work out at each paint and need no prepared move, so they are
    // not cached.
    levels = dmx_bar_levels(ch, w, frames);
  }
  for (int x = 0; x < static_cast<int>(levels.size()); ++x) {
    const int g = levels[static_cast<std::size_t>(x)];
    p.fill_rect(ui::Rect{x, 0, x + 1, h}, ui::rgb(g, g, g));
  }
}

// The bar covers much of a collapsed row, so it passes its clicks on to select the row, just as
// DmxRow::on_mouse does for the background.
void DmxBar::on_mouse(const ui::MouseEvent& e) {
  if (e.action == ui::MouseAction::Press && row != nullptr && row->owner != nullptr) row->owner->select(row);
}

void DmxRow::on_mouse(const ui::MouseEvent& e) {
  if (e.action == ui::MouseAction::Press && owner != nullptr) owner->select(this);
}

// A command from a row's control first makes that row the selected one, so Add Frame and Delete
// Frame then act on the row being worked on.
void DmxRow::on_command(int id) {
  if (owner == nullptr) return;
  owner->select(this);
  switch (id) {
    case kDmxRowExpand:
      expanded = !expanded;
      // The row's height has changed, so the rows below must move as well.
      owner->stack();
      return;
    // Copying only enables and disables controls. The height stays the same, and arranging this
    // row is enough.
    case kDmxRowCopyAxis: arrange(); return;
    default: return;
  }
}

// Appends a collapsed row for the channel without placing it: it starts at the top of the view,
// and the caller runs stack when it has finished adding.
void DmxSetupWindow::add_row(const jobs::DmxChannel& ch) {
  auto row = std::make_unique<DmxRow>();
  row->owner = this;
  const int y = 0;
  row->create(&scroll, ui::Rect{0, y, kRowWidth, y + kCollapsed}, 1000 + static_cast<int>(rows.size()));
  const auto& all = shell::axis_tables().names;
  // The setting is held to the size of the name table, because the next line builds the name list
  // by stepping that far into it.
  const int axes = std::clamp(storage::main_settings().SoftAxes, 0, static_cast<int>(all.size()));
  const std::vector<std::string> names(all.begin(), all.begin() + axes);
  row->build(ch, axes, names);
  row->show();
  rows.push_back(std::move(row));
}

// Throws away the rows and makes them anew from the job's list. Edits not yet applied, the
// selection and the expanded states are lost.
void DmxSetupWindow::rebuild_rows() {
  // Comes first because select writes to the row that was selected, which must still exist.
  select(nullptr);
  for (auto& r : rows) r->destroy();
  rows.clear();
  for (const jobs::DmxChannel& ch : jobs::job_state().dmx.channels) add_row(ch);
  stack();
}

// Lays the window out from top to bottom, with y running down past the test group, the tool
// buttons and the headings; the scroll view takes the height that is left. Called once, after the
// window has been opened.
void DmxSetupWindow::build() {
  const int w = kWindowWidth;
  int y = kGap;
  test_group.create(this, ui::Rect{kGap, y, w - kGap, y + 94}, 0, "Test DMX Channel");
  int ty = y + 28;
  int tx = kGap + 6;
  // Places a label at the running position and moves tx past it, so the next control starts where
  // the label's measured width ends.
  const auto label_at = [&](ui::Label& l, const char* text) {
    const int lw = widgets::button_width_for(text);
    l.create(this, ui::Rect{tx, ty, tx + lw, ty + kTextRow}, 0, text);
    l.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
    tx += lw + 2;
  };
  label_at(channel_label, "DMX Channel:");
  test_channel.create(this, ui::Rect{tx, ty, tx + 44, ty + kTextRow}, kDmxTestChannel, "1");
  // The levels on a line of their own.
  tx = kGap + 6;
  ty += kTextRow + 4;
  static constexpr const char* kValueNames[3] = {"Value 1:", "Value 2:", "Value 3:"};
  static constexpr const char* kStart[3] = {"0", "128", "255"};
  static constexpr int kValueIds[3] = {kDmxTestValue1, kDmxTestValue2, kDmxTestValue3};
  static constexpr int kGoIds[3] = {kDmxGo1, kDmxGo2, kDmxGo3};
  const int go_w = widgets::button_width_for("Go") + 8;
  for (int i = 0; i < 3; ++i) {
    label_at(value_labels[i], kValueNames[i]);
    test_values[i].create(this, ui::Rect{tx, ty, tx + 40, ty + kTextRow}, kValueIds[i], kStart[i]);
    tx += 42;
    go[i].create(this, ui::Rect{tx, ty, tx + go_w, ty + kTextRow}, kGoIds[i], "Go");
    tx += go_w + 8;
  }
  y += 94 + kGap;
  struct Tool {
    const char* text;
    int id;
  };
  static constexpr Tool kTools[9] = {{"Add Channel", kDmxAddChannel}, {"Delete Channel", kDmxDeleteChannel},
                                     {"Add Frame", kDmxAddFrame},     {"Delete Frame", kDmxDeleteFrame},
                                     {"Settings...", kDmxSettings},   {"Help...", kDmxHelp},
                                     {"Apply", kDmxApply},            {"Save", kDmxSave},
                                     {"Exit", kDmxExit}};
  int x = kGap;
  for (int i = 0; i < 9; ++i) {
    const int bw = std::max(80, widgets::button_width_for(kTools[i].text) + 16);
    // A button that would cross the right margin starts a new line. The number of lines depends on
    // the measured text widths, so what follows is placed from y and not at fixed heights.
    if (x + bw > w - kGap) {
      x = kGap;
      y += kTextRow + 4;
    }
    tools[i].create(this, ui::Rect{x, y, x + bw, y + kTextRow}, kTools[i].id, kTools[i].text);
    x += bw + 4;
  }
  y += kTextRow + kGap;
  struct Heading {
    const char* text;
    int x;
    int width;
  };
  // Offsets are those of the row columns. "Channel" begins at 4 and is 94 wide, so it spans the +
  // button as well as the channel number.
  static constexpr Heading kHeadings[7] = {{"Channel", 4, kFrameX - 6},
                                           {"Frame", kFrameX, kValueX - kFrameX - 2},
                                           {"Value", kValueX, kFadeX - kValueX - 2},
                                           {"Fade", kFadeX, kRepeatX - kFadeX - 2},
                                           {"Repeat", kRepeatX, kCopyX - kRepeatX - 2},
                                           {"Copy Axis", kCopyX, kAxisX - kCopyX - 2},
                                           {"Axis", kAxisX, kAxisW}};
  for (int i = 0; i < 7; ++i) {
    // The scroll view starts at kGap, and the headings need the same shift to stand over their
    // columns.
    const int hx = kGap + kHeadings[i].x;
    headings[i].create(this, ui::Rect{hx, y, hx + kHeadings[i].width, y + kTextRow}, 0, kHeadings[i].text);
    headings[i].set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
  }
  headings[4].set_tool_tip("Repeat every n frames");
  y += kTextRow + 2;
  scroll.create(this, ui::Rect{kGap, y, kGap + kScrollWidth, kWindowHeight - kGap}, 0);
  for (ui::Window* c : std::initializer_list<ui::Window*>{&test_group, &channel_label, &test_channel, &scroll}) c->show();
  for (int i = 0; i < 3; ++i) {
    value_labels[i].show();
    test_values[i].show();
    go[i].show();
  }
  for (ui::Button& b : tools) b.show();
  for (ui::Label& h : headings) h.show();
  // Rows are children of the scroll view, so they can be made only once it exists.
  rebuild_rows();
}

// Sends one level straight from the test fields, without touching the rows or the job. Empty text
// reads as 0: an empty channel is refused, while an empty value sends level 0.
void DmxSetupWindow::test_go(int which) {
  const int channel = number_of(test_channel.text());
  const int level = number_of(test_values[which].text());
  if (channel < 1 || channel > devices::kDmxChannels) {
    shell::error_box("DMX Channel %d is not a channel: use 1 to 512", channel);
    return;
  }
  if (level < 0 || level > 255) {
    shell::error_box("Value %d (%d) is not a DMX level: use 0 to 255", which + 1, level);
    return;
  }
  dmx_send_now(channel, level);
}

void DmxSetupWindow::add_channel() {
  jobs::DmxChannel ch;
  // Counts on from the last row as its field reads now: after 12 comes 13, and the first row gets
  // 1. Other rows are not searched for the same number, and after 512 the new 513 is refused by
  // apply_rows until it is edited.
  ch.number = rows.empty() ? 1 : rows.back()->read().number + 1;
  ch.keys.push_back(jobs::DmxKey{});
  add_row(ch);
  stack();
}

void DmxSetupWindow::delete_channel() {
  // The last row cannot be deleted, so a list with channels never becomes empty this way.
  if (selected == nullptr || rows.size() < 2) return;
  DmxRow* gone = selected;
  // Clears the pointer while the row is still alive; gone keeps its address for the search below.
  select(nullptr);
  const auto it = std::find_if(rows.begin(), rows.end(), [gone](const auto& r) { return r.get() == gone; });
  if (it == rows.end()) return;
  (*it)->destroy();
  rows.erase(it);
  stack();
}

void DmxSetupWindow::add_frame() {
  // Works on an expanded row only, where the new line can be seen.
  if (selected == nullptr || !selected->expanded) return;
  selected->add_key(jobs::DmxKey{});
  stack();
}

void DmxSetupWindow::delete_frame() {
  // Takes away the last key line, whichever line was being edited, and leaves one at least.
  if (selected == nullptr || !selected->expanded || selected->keys.size() <= 1) return;
  selected->remove_last_key();
  stack();
}

// Makes the rows the job's channel list, all or nothing. The new list is built and checked in full
// before the job is touched, so a refused row leaves the job, the timer and the channel count as
// they were.
void DmxSetupWindow::apply_rows() {
  std::vector<jobs::DmxChannel> list;
  int highest = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    jobs::DmxChannel ch = rows[i]->read();
    const int row = static_cast<int>(i) + 1;
    // Nothing out of range reaches the list: the interface would drop it
    // silently and the job would keep it.
    if (ch.number < 1 || ch.number > devices::kDmxChannels) {
      shell::error_box("Row %d: DMX channel %d is not a channel: use 1 to 512", row, ch.number);
      return;
    }
    for (std::size_t k = 0; k < ch.keys.size(); ++k) {
      // Key values of a copying row are not checked: its key fields are disabled, so an error
      // there could not be corrected.
      if (ch.copy_axis == 0 && (ch.keys[k].value < 0 || ch.keys[k].value > 255)) {
        shell::error_box("Row %d, frame line %d: value %d is not a DMX level: use 0 to 255", row,
                         static_cast<int>(k) + 1, ch.keys[k].value);
        return;
      }
    }
    // The output is given the highest channel number and not the number of rows: rows for 3, 17
    // and 5 give 17.
    highest = std::max(highest, ch.number);
    list.push_back(std::move(ch));
  }
  jobs::JobState& js = jobs::job_state();
  js.dmx.channels = std::move(list);
  js.dmx.period_ms = period_ms;
  dmx_restart_timer(period_ms);
  dmx_set_channel_count(highest);
  for (auto& r : rows) {
    // An axis may move differently since the levels were worked out, so the cache is emptied and
    // the next paint of a copying row prepares the move again.
    r->axis_levels = AxisLevels{};
    r->bar.invalidate();
  }
}

// "DMX Settings": the output period, 0..10000 ms.
class DmxSettingsWindow : public widgets::CDialogWindow {
 public:
  // The setup window that opened this one. DmxSetupWindow::on_destroy destroys this window first,
  // so the pointer does not outlive its target.
  DmxSetupWindow* setup = nullptr;
  ui::Label label;
  ui::Edit period;
  ui::Button ok, cancel;

 protected:
  void on_command(int id) override {
    if (id == 1) {
      const std::string text = period.text();
      const int ms = number_of(text);
      // Conversion stops at the first character that is not a digit, so "50x" would pass as 50;
      // the character test refuses it, and a minus sign too. Empty text is accepted as 0. After a
      // refusal the window stays open for another try.
      if (text.find_first_not_of(" 0123456789") != std::string::npos || ms < 0 || ms > 10000) {
        shell::error_box("Please enter an integer between 0 and 10000.");
        return;
      }
      if (setup != nullptr) {
        setup->period_ms = ms;
        // The output follows at once; the job keeps its period until Apply.
        dmx_restart_timer(ms);
      }
      destroy();
      return;
    }
    if (id == 2) {
      destroy();
      return;
    }
    widgets::CDialogWindow::on_command(id);
  }
  void on_destroy() override {
    // Without this, open_settings would raise a window that has gone instead of making a new one.
    if (setup != nullptr && setup->settings == this) setup->settings = nullptr;
    widgets::CDialogWindow::on_destroy();
  }
};

// Allows one settings window per setup window; a second request raises the one already open.
void DmxSetupWindow::open_settings() {
  if (settings != nullptr) {
    settings->raise();
    return;
  }
  auto made = std::make_unique<DmxSettingsWindow>();
  // The plain pointer is taken before ownership moves into OpenCentered, because made is empty
  // afterwards.
  DmxSettingsWindow* d = made.get();
  d->setup = this;
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "DMX Settings", 280, 90, nullptr, 0, nullptr) ==
      nullptr) {
    return;
  }
  // Set only once the window has opened, so a failed attempt leaves the pointer null and can be
  // repeated.
  settings = d;
  const int lw = widgets::button_width_for("Timer (ms):");
  d->label.create(d, ui::Rect{kGap, kGap, kGap + lw, kGap + kTextRow}, 0, "Timer (ms):");
  d->label.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
  d->period.create(d, ui::Rect{kGap + lw + 4, kGap, 270, kGap + kTextRow}, kDmxSettingsPeriod,
                   std::to_string(period_ms));
  d->ok.create(d, ui::Rect{50, 52, 130, 52 + kTextRow}, 1, "OK");
  d->cancel.create(d, ui::Rect{150, 52, 230, 52 + kTextRow}, 2, "Cancel");
  for (ui::Window* c : std::initializer_list<ui::Window*>{&d->label, &d->period, &d->ok, &d->cancel}) c->show();
  d->show();
  d->raise();
  d->FinishBuild();
}

void DmxSetupWindow::on_command(int id) {
  switch (id) {
    case kDmxGo1: test_go(0); return;
    case kDmxGo2: test_go(1); return;
    case kDmxGo3: test_go(2); return;
    case kDmxAddChannel: add_channel(); return;
    case kDmxDeleteChannel: delete_channel(); return;
    case kDmxAddFrame: add_frame(); return;
    case kDmxDeleteFrame: delete_frame(); return;
    case kDmxSettings: open_settings(); return;
    case kDmxHelp: shell::inform_box("%s", kHelpText); return;
    case kDmxApply: apply_rows(); return;
    case kDmxSave:
      apply_rows();
      if (shell::CMainWindow* m = shell::main_window()) m->send_command(kSaveJobCommand);
      return;
    case kDmxExit: destroy(); return;
    default: widgets::CDialogWindow::on_command(id); return;
  }
}

void DmxSetupWindow::on_destroy() {
  auto& w = open_windows();
  // Taken off the list first, so dmx_rebuild_open_windows and the probe functions no longer reach
  // this window.
  w.erase(std::remove(w.begin(), w.end(), this), w.end());
  // The settings window holds a pointer to this one and writes through it while closing, so it
  // must go while this window is still whole.
  if (settings != nullptr) settings->destroy();
  selected = nullptr;
  widgets::CDialogWindow::on_destroy();
}

}  // namespace

std::vector<int> dmx_bar_levels(const jobs::DmxChannel& ch, int width, int frames) {
  std::vector<int> out;
  if (frames <= 0 || width <= 0) return out;
  out.resize(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    // Whole-number division gives the frame at which the column starts: column 99 of 100 over 50
    // frames is frame 49. That frame is then folded by the channel's repeat before the keys are
    // looked up.
    const float f = static_cast<float>(static_cast<long long>(x) * frames / width);
    out[static_cast<std::size_t>(x)] = dmx_wire_level(dmx_key_level(ch, dmx_repeat_frame(ch, f)));
  }
  return out;
}

// The period is set before the window can be used, and the window joins the list only after
// opening succeeded. From then on OpenCentered has taken ownership, and d is only a view of it.
void show_dmx_setup() {
  auto made = std::make_unique<DmxSetupWindow>();
  DmxSetupWindow* d = made.get();
  d->period_ms = jobs::job_state().dmx.period_ms;
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "DMX Setup", kWindowWidth, kWindowHeight, nullptr, 0,
                                           nullptr) == nullptr) {
    return;
  }
  open_windows().push_back(d);
  d->build();
  d->show();
  d->raise();
  d->FinishBuild();
}

void dmx_rebuild_open_windows() {
  for (DmxSetupWindow* w : open_windows()) w->rebuild_rows();
}

void close_dmx_windows() {
  // Works on a copy, because each destroyed window removes itself from the list and would upset a
  // loop over it.
  const std::vector<DmxSetupWindow*> open = open_windows();
  for (DmxSetupWindow* w : open) w->destroy();
}

// Reports the window opened last and returns false, leaving out untouched, when there is none. The
// channels are read from the controls, so they include edits not yet applied or out of range.
bool dmx_setup_probe(DmxSetupProbe& out) {
  if (open_windows().empty()) return false;
  const DmxSetupWindow& w = *open_windows().back();
  out = DmxSetupProbe{};
  out.rows = static_cast<int>(w.rows.size());
  for (std::size_t i = 0; i < w.rows.size(); ++i) {
    if (w.rows[i].get() == w.selected) out.selected = static_cast<int>(i);
    out.channels.push_back(w.rows[i]->read());
    out.expanded.push_back(w.rows[i]->expanded);
    out.key_lines.push_back(static_cast<int>(w.rows[i]->keys.size()));
  }
  out.period_ms = w.period_ms;
  return true;
}

ui::Window* dmx_setup_last() { return open_windows().empty() ? nullptr : open_windows().back(); }

// The pointer holds only until the row is deleted or the rows are rebuilt, since the window owns
// the row.
ui::Window* dmx_setup_row(int index) {
  if (open_windows().empty()) return nullptr;
  auto& rows = open_windows().back()->rows;
  return index >= 0 && index < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(index)].get() : nullptr;
}

ui::Window* dmx_setup_bar(int index) {
  if (open_windows().empty()) return nullptr;
  auto& rows = open_windows().back()->rows;
  return index >= 0 && index < static_cast<int>(rows.size()) ? &rows[static_cast<std::size_t>(index)]->bar : nullptr;
}

}  // namespace tavix::remote
