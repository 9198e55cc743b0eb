/*
 * Lays out and serves the window where a time-lapse or an interleaved list of jobs is set up: axis
 * jog buttons and headings on top, one input band that shows either the move's positions or the
 * job list, then the run controls and the status line. One heap object owns the controls; a
 * separate layout function supplies the rectangles, and repeated builds reuse what exists. Job
 * names travel from the fields to the interleave state, and refresh_list copies the state back.
 * Switching the choice asks for a new layout, since the band changes height. Scrolling changes the
 * shared numeric view, from which the headings and the bar are then refreshed.
 */
#include "operator/tools/timelapse_window/timelapse_window.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "common/blank.h"
#include "common/seam.h"
#include "operator/link/run_display.h"
#include "operator/link/run_job.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/child_windows.h"
#include "operator/tools/timelapse/interleave.h"
#include "operator/tools/timelapse/timelapse.h"
#include "operator/tools/timelapse_window/tl_control.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/jog_buttons.h"
#include "operator/widgets/numeric_cell.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"

namespace tavix::tools {

namespace {

constexpr ui::Colour kStatusRed = ui::rgb(196, 0, 0);
constexpr ui::Colour kWindowColour = ui::rgb(255, 255, 255);
constexpr ui::Colour kGreyGrid = ui::rgb(200, 200, 200);
constexpr int kScrollHeight = 18;
constexpr int kPositionRows = 2;

TimelapseWindowServices g_services;
const TimelapseWindowServices& sv() { return g_services; }

// The bar under the Positions cells: it scrolls the axis columns.
class AxisScroll : public ui::ScrollBar {
 protected:
  // The bar's position is the index of the first axis to show, so it is passed on unchanged.
  void on_scroll(int position) override { timelapse_scroll_axes(position); }
};

// Parents are declared before their children, so the children are destroyed first. The job fields
// are given raw pointers into names, frames and frame_descs, which stay put because this object
// lives on the heap and is not copied. column_buttons and headings grow together and share one
// index.
struct Window {
  ui::Window* area = nullptr;
  widgets::CRadioBox choice;
  shell::CTavixWnd timelapse_input, interleave_input, status_block;
  ui::Label status_text;
  std::map<std::string, std::unique_ptr<ui::Window>> controls;
  std::vector<std::unique_ptr<widgets::CMoveit>> column_buttons;
  std::vector<std::unique_ptr<widgets::CPushButton>> headings;
  shell::CTavixWnd positions;  // the "Positions" window with its cells
  widgets::CNumericGrid cells;
  AxisScroll scroll;
  // One byte more than the longest name, for the terminator.
  std::array<std::array<char, kInterleaveNameLen + 1>, kInterleaveJobs> names{};
  std::array<float, kInterleaveJobs> frames{};
  std::array<widgets::NumericDesc, kInterleaveJobs> frame_descs{};
  // Handle of the run display watch; negative while none is registered.
  int watch = -1;
};
std::unique_ptr<Window> g_window;

// Makes the control object on first use, but not its window: code that may run before the build
// has to test created(). The cast is unchecked, so each key belongs to one type.
template <class T>
T& control(const std::string& name) {
  auto& slot = g_window->controls[name];
  if (!slot) slot = std::make_unique<T>();
  return static_cast<T&>(*slot);
}

// A negative count is taken as no axes, which the layout can handle.
int axes() { return std::max(0, seam::ask(sv().axis_count, "TimelapseWindowServices::axis_count", 0)); }

widgets::CPushButton& button(ui::Window& parent, const std::string& key, const std::string& caption,
                             const ui::Rect& r, const char* tip, widgets::ButtonCallback cb, int value, bool mv) {
  auto& b = control<widgets::CPushButton>(key);
  b.Create(caption, r, &parent, 0, mv);
  if (!mv) {
    b.set_tool_tip(tip);
    b.SetOnClickWithArg(cb, value);
    b.show();
  }
  return b;
}

ui::Label& text(ui::Window& parent, const std::string& key, const char* words, const ui::Rect& r, bool mv,
                unsigned align) {
  auto& l = control<ui::Label>(key);
  // An existing label is only moved, so its text and whether it is shown survive a new layout.
  if (mv && l.created()) {
    l.move(r);
    return l;
  }
  l.create(&parent, r, 0);
  l.set_text(words);
  l.set_alignment(align | ui::kSingleLine);
  l.show();
  return l;
}

// The list's fields and buttons take input by the list's rule; `limit4`
// keeps the fifth row closed until the list is compacted.
void enable_rows(bool limit4) {
  for (int i = 0; i < kInterleaveJobs; ++i) {
    bool on = interleave_row_enabled(i);
    if (limit4 && i >= kInterleaveJobs - 1) on = false;
    control<widgets::CTextEdit>("Job " + std::to_string(i)).enable(on);
    control<widgets::CPushButton>("Browse " + std::to_string(i)).enable(on);
  }
}

// Copies the interleave state into the window, never the other way. Fields whose windows are not
// created yet are skipped, though their buffers are filled.
void refresh_list() {
  if (!g_window) return;
  Window& w = *g_window;
  InterleaveState& st = interleave_state();
  for (int i = 0; i < kInterleaveJobs; ++i) {
    const std::size_t j = static_cast<std::size_t>(i);
    // Cuts a longer name to the buffer and always terminates it.
    std::snprintf(w.names[j].data(), w.names[j].size(), "%s", st.names[j].c_str());
    const float n = st.step_counts[j];
    // A blank count, as the first build leaves it, is shown as 0.
    w.frames[j] = is_blank_value(n) ? 0.0f : n;
    auto& edit = control<widgets::CTextEdit>("Job " + std::to_string(i));
    if (edit.created()) edit.set_text(st.names[j]);
    auto& count = control<widgets::CNumericEdit>("Frames " + std::to_string(i));
    if (count.created()) count.Refresh();
  }
}

// The Enter callback takes no argument, so the row is built into the function as a template
// parameter. The typed name goes from the row's buffer into the state and the list is compacted;
// only then are the rows enabled, because that rule reads the list.
template <int I>
void on_name_entered() {
  interleave_set_name(I, g_window->names[I].data());
  interleave_compact_list();
  enable_rows(false);
}
// Indexed by row: entry n must handle row n.
constexpr std::array<void (*)(), kInterleaveJobs> kOnEnter = {on_name_entered<0>, on_name_entered<1>,
                                                              on_name_entered<2>, on_name_entered<3>,
                                                              on_name_entered<4>};

void build_interleave_input(const TimelapseWindowLayout& l, bool mv) {
  Window& w = *g_window;
  ui::Window& p = w.interleave_input;
  const int R = widgets::window_metrics().row_height;
  const int a = l.a;
  // With a = 1000 and R = 20 the name field runs from 80 to 780, the Executing mark from 790 to
  // 890 and the frame count from 910 to 990. In a narrow area the field keeps a width of one row
  // height.
  const int field_w = std::max(R, a - 15 * R);
  const int exec_x = 4 * R + field_w + R / 2;
  const int frames_x = std::max(exec_x + 5 * R, a - 6 * R);
  text(p, "Jobs to be Interleaved", "Jobs to be Interleaved", ui::Rect{4 * R, 0, std::max(4 * R, a - 11 * R), R}, mv,
       ui::kAlignCentre);
  text(p, "Current Job", "Current Job", ui::Rect{exec_x, 0, exec_x + 5 * R, R}, mv, ui::kAlignCentre);
  text(p, "Frames", "Frames", ui::Rect{frames_x, 0, frames_x + 6 * R, R}, mv, ui::kAlignCentre);
  for (int i = 0; i < kInterleaveJobs; ++i) {
    const std::size_t j = static_cast<std::size_t>(i);
    const std::string n = std::to_string(i);
    const int y = (i + 1) * R;
    button(p, "Browse " + n, "Browse", ui::Rect{R / 2, y, R / 2 + 3 * R, y + R}, "Browse for a job file to be used",
           [](ui::Window*, int k) { interleave_browse_job(k); }, i, mv);
    auto& edit = control<widgets::CTextEdit>("Job " + n);
    const ui::Rect er{4 * R, y, 4 * R + field_w, y + R};
    if (mv && edit.created()) {
      edit.move(er);
    } else {
      // The field works on the row's own buffer, from which on_name_entered reads; the length
      // passed leaves out the terminator.
      edit.Create("", er, &p, w.names[j].data(), 0, static_cast<int>(kInterleaveNameLen));
      edit.set_tool_tip("File name of the job to be interleaved");
      edit.SetOnEnter(kOnEnter[j]);
      edit.show();
    }
    auto& executing =
        text(p, "Executing " + n, "Executing", ui::Rect{exec_x, y, exec_x + 5 * R, y + R}, mv, ui::kAlignCentre);
    // text() shows what it creates, so the mark is hidden again here; interleave_show_executing
    // brings it up for the running job.
    if (!mv) executing.hide();
    widgets::NumericDesc& d = w.frame_descs[j];
    d.digits = 6;
    d.decimals = 0;
    // Read-only: the count is filled in by refresh_list from the state.
    d.read_only = 1;
    d.value = &w.frames[j];
    d.number_type = widgets::kNumReal;
    widgets::number_format(d);
    auto& count = control<widgets::CNumericEdit>("Frames " + n);
    count.Create(ui::Rect{frames_x + R, y, frames_x + 5 * R, y + R}, &p, 0, &d, mv);
    if (!mv) {
      count.SetReadOnly(true);
      count.set_tool_tip("Frame count for the move being interleaved - updated when calced");
      count.show();
    }
  }
  // The title and five job rows end at 6 R. Half a row of gap puts the buttons at 6.5 R to 7.5 R,
  // inside the 8 R band of the interleave layout.
  const int by = 6 * R + R / 2;
  const int bw = std::max(2 * R, a / 8);
  button(p, "Save Interleave", "Save Interleave", ui::Rect{R / 2, by, R / 2 + bw, by + R},
         "Store Interleave jobs as a text file", [](ui::Window*, int) { interleave_save_list_dialog(); }, 0, mv);
  button(p, "Read Interleave", "Read Interleave", ui::Rect{R + bw, by, R + 2 * bw, by + R},
         "Read Jobs to be interleaved from text file", [](ui::Window*, int) { interleave_read_list_dialog(); }, 0, mv);
  button(p, "Calc Interleave", "Calc Interleave", ui::Rect{3 * R / 2 + 2 * bw, by, 3 * R / 2 + 3 * bw, by + R},
         "Test if all positions and exposures are greater than the timelapse delay",
         [](ui::Window*, int) { interleave_test(); }, 0, mv);
  // Only for new controls: a later layout must not close rows that have been opened since.
  if (!mv) {
    refresh_list();
    enable_rows(true);
  }
}

ui::Colour grid_colour() {
  const int g = seam::ask(sv().grey_grid, "TimelapseWindowServices::grey_grid", 0);
  return g == 0 ? kWindowColour : g == 1 ? ui::button_face_colour() : kGreyGrid;
}

// A cell's action, as the editor's axis cells have it: the rig's present
// position of the axis into the cell's waypoint.
void on_store_axis_position(ui::Window* w, int) {
  // Anything that is not a position cell is ignored.
  auto* c = dynamic_cast<widgets::CNumShow*>(w);
  if (c == nullptr) return;
  // The absolute line and axis are passed because after a scroll a cell's place on the screen no
  // longer tells its axis.
  seam::run(sv().store_axis_position, "TimelapseWindowServices::store_axis_position", c->absolute_line(),
            c->absolute_axis());
  // Redrawn after the store, so that the cells can show the new position.
  seam::run(sv().draw_positions, "TimelapseWindowServices::draw_positions");
}

// Row 0 stands for the move's first waypoint, row 1 for its last.
int waypoint_of_row(int row) { return row == 0 ? 0 : std::max(0, widgets::numeric_view().line_count - 1); }

// The Positions window: two rows of cells, one column per axis column,
// with the bar that scrolls the columns under it.
void build_positions(const TimelapseWindowLayout& l) {
  Window& w = *g_window;
  const int R = widgets::window_metrics().row_height;
  const int n = static_cast<int>(l.headings.size());
  if (w.positions.created()) {
    w.positions.move(l.positions);
  } else {
    w.positions.Create("Positions", &w.timelapse_input, l.positions, 0);
    w.positions.SetBackgroundColour(grid_colour());
    w.positions.show();
  }
  // Cells are rebuilt only when the number of columns or rows changes. New cells have neither
  // colour nor action, so both are set again here; otherwise the old cells are just moved below.
  if (w.cells.axes() != n || w.cells.lines() != kPositionRows) {
    w.cells.BuildRows(&w.positions, kPositionRows, n, waypoint_of_row, [] {
      seam::run(sv().draw_positions, "TimelapseWindowServices::draw_positions");
    });
    const ui::Colour back = grid_colour();
    for (int row = 0; row < kPositionRows; ++row) {
      for (int i = 0; i < n; ++i) {
        widgets::CNumShow* c = w.cells.cell(row, i);
        c->background = back;
        c->right_action = on_store_axis_position;
        c->right_text = "Store Axis Position";
      }
    }
  }
  for (int row = 0; row < kPositionRows; ++row) {
    for (int i = 0; i < n; ++i) {
      // Each cell ends one pixel early, which leaves a line between columns: with a column of 60,
      // cell 1 spans 60 to 119.
      w.cells.cell(row, i)->move(ui::Rect{i * l.column, row * R, (i + 1) * l.column - 1, (row + 1) * R});
    }
  }
  if (w.scroll.created()) {
    w.scroll.move(l.scroll);
  } else {
    w.scroll.set_vertical(false);
    w.scroll.create(&w.timelapse_input, l.scroll, 0);
    w.scroll.set_tool_tip("Scrolls left and right to show all axes");
    w.scroll.show();
  }
}

// The headings name the axes their columns show, the bar stands at the
// first of them.
void show_columns() {
  Window& w = *g_window;
  const widgets::NumericView& v = widgets::numeric_view();
  const int n = static_cast<int>(w.headings.size());
  for (int i = 0; i < n; ++i) {
    // Column i shows axis first_axis + i. With 6 columns scrolled to axis 2 the headings name axes
    // 2 to 5 and the last two are empty.
    const int axis = v.first_axis + i;
    w.headings[static_cast<std::size_t>(i)]->SetLabel(
        axis < n ? seam::ask(sv().axis_name, "TimelapseWindowServices::axis_name", std::string(), axis)
                 : std::string());
  }
  if (w.scroll.created()) {
    // The editor's scroll: a page of the columns it shows.
    const int page = v.shown_axes > 0 ? std::min(v.shown_axes, n) : n;
    // With no axes the range is 0 to 0 and the page is still 1.
    w.scroll.set_info(0, std::max(0, n - 1), std::max(1, page), v.first_axis);
    // A view that is already scrolled keeps the bar usable even when all columns would fit, so
    // that it can be brought back to 0.
    w.scroll.enable(page < n || v.first_axis > 0);
  }
}

void build_timelapse_input(const TimelapseWindowLayout& l, bool mv) {
  Window& w = *g_window;
  ui::Window& p = w.timelapse_input;
  const int R = widgets::window_metrics().row_height;
  // Splits the strip left of the cells in three: a strip of 180 gives Store 0 to 56, Goto 60 to
  // 116 and the captions 120 to 180, as long as a row is not higher than 60.
  const int o = std::max(R, l.left / 3);
  // The same tops as the two cell rows, whose window starts at R / 2, so each button stands beside
  // the waypoint it serves.
  const int r1 = R / 2, r2 = 3 * R / 2;
  button(p, "Store start", "Store", ui::Rect{0, r1, o - 4, r1 + R}, "Store the move start position",
         [](ui::Window*, int k) { seam::run(sv().store_position, "TimelapseWindowServices::store_position", k); }, 0,
         mv);
  button(p, "Store end", "Store", ui::Rect{0, r2, o - 4, r2 + R}, "Store the move ending position",
         [](ui::Window*, int k) { seam::run(sv().store_position, "TimelapseWindowServices::store_position", k); }, 1,
         mv);
  // The two services number the ends differently: store_position gets 0 and 1, goto_waypoint gets
  // 1 and 4.
  button(p, "Goto start", "Goto", ui::Rect{o, r1, 2 * o - 4, r1 + R}, "Go to the start of the move",
         [](ui::Window*, int k) { seam::run(sv().goto_waypoint, "TimelapseWindowServices::goto_waypoint", k); }, 1,
         mv);
  button(p, "Goto end", "Goto", ui::Rect{o, r2, 2 * o - 4, r2 + R}, "Go to the end of the move",
         [](ui::Window*, int k) { seam::run(sv().goto_waypoint, "TimelapseWindowServices::goto_waypoint", k); }, 4,
         mv);
  text(p, "Start", "Start", ui::Rect{2 * o, r1, 3 * o, r1 + R}, mv, ui::kAlignCentre);
  text(p, "End", "End", ui::Rect{2 * o, r2, 3 * o, r2 + R}, mv, ui::kAlignCentre);
  build_positions(l);
}

// Called by the run display watch. It looks for the window itself and leaves an unchanged text
// alone.
void show_status_text(const link::RunDisplay& d) {
  if (g_window && g_window->status_text.created() && g_window->status_text.text() != d.status_text) {
    g_window->status_text.set_text(d.status_text);
  }
}

}  // namespace

TimelapseWindowServices& timelapse_window_services() { return g_services; }
void reset_timelapse_window_services() { g_services = TimelapseWindowServices{}; }

// Worked for 1002 x 602 with 4 axes, R = 20 and no interleave: a = 1000 and b = 600, columns of
// 200, a left strip of 200, the input band from 40 to 120, the control from 330 to 540 and the
// status block from 540 to 600.
TimelapseWindowLayout timelapse_window_layout(int width, int height, int axes, bool interleave, int R) {
  TimelapseWindowLayout l;
  l.a = std::max(0, width - 2);
  l.b = std::max(0, height - 2);
  // No axes: no axis block (never a division by 0).
  l.column = axes > 0 ? (l.a * 4 / 5) / axes : 0;
  // The left strip takes the rounding rest, so the last column ends exactly at a: 3 axes give
  // columns of 266 and a strip of 202.
  l.left = l.a - l.column * axes;
  l.band = (interleave ? 8 : 4) * R;
  // A small area leaves no lower part rather than a negative one.
  l.lower = std::max(0, l.b - 2 * R - 3 * R - l.band);
  l.choice = ui::Rect{0, R / 2, l.left, R / 2 + R};
  for (int i = 0; i < axes; ++i) {
    const int x = l.left + i * l.column;
    l.column_buttons.push_back(ui::Rect{x, 0, x + l.column, R / 2 + 0});
    l.headings.push_back(ui::Rect{x, R, x + l.column, 2 * R});
  }
  for (auto& r : l.column_buttons) r.bottom = R;
  l.input = ui::Rect{0, 2 * R, l.a, 2 * R + l.band};
  // positions and scroll are relative to the input band, and status_text to the status block; the
  // other rectangles are relative to the area. The band starts at x = 0, so cells and headings
  // still line up.
  l.positions = ui::Rect{l.left, R / 2, l.left + l.column * axes, R / 2 + kPositionRows * R};
  l.scroll = ui::Rect{l.left, 5 * R / 2, l.left + l.column * axes, 5 * R / 2 + kScrollHeight};
  // The control takes the lower half of the remaining height.
  l.control = ui::Rect{0, 2 * R + l.band + l.lower / 2, l.a, 2 * R + l.band + l.lower};
  // In a short area the top can lie below b; the bottom then follows it, so the height is 0 and
  // not negative.
  l.status = ui::Rect{0, 2 * R + l.band + l.lower, l.a, std::max(2 * R + l.band + l.lower, l.b)};
  l.status_text = ui::Rect{0, 2 * R / 3, l.a, 2 * R / 3 + 2 * R};
  return l;
}

void build_timelapse_window(ui::Window& area, int width, int height, bool move_only) {
  // Every layout: the frames of a time-lapse follow the move.
  timelapse_state().move_frames = seam::ask(timelapse_services().move_length, "TimelapseServices::move_length",
                                            timelapse_state().move_frames);
  const bool first = !g_window;
  // The first build starts the list afresh: no names counted and blank step counts. Later builds
  // leave the state alone.
  if (first) {
    g_window = std::make_unique<Window>();
    g_window->area = &area;
    InterleaveState& st = interleave_state();
    st.name_count = 0;
    st.step_counts.fill(blank_float());
    st.list_changed = true;
  }
  // move_only counts only once there is something to move.
  const bool mv = !first && move_only;
  Window& w = *g_window;
  const int R = widgets::window_metrics().row_height;
  const int n = axes();
  // Read before the layout, because the choice sets the height of the band and with it everything
  // below.
  const bool interleave = timelapse_state().interleave_choice == 1;
  const TimelapseWindowLayout l = timelapse_window_layout(width, height, n, interleave, R);

  static const char* const kChoices[] = {"Timelapse", "Interleave"};
  static const int kValues[] = {0, 1};
  w.choice.Create("", 2, kChoices, kValues, &timelapse_state().interleave_choice, l.choice, &area, 2, mv);
  if (!mv) {
    w.choice.set_tool_tip("Timelapse Display not Interleave");
    w.choice.button(0).set_tool_tip("Timelapse Display not Interleave");
    w.choice.button(1).set_tool_tip("Show Interleaving Display");
    w.choice.SetOnSelect(select_timelapse_or_interleave);
    w.choice.Show(true);
  }
  // The axis block: a column button and a heading per axis.
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // New axes get their controls here; the lists do not shrink. Both grow together, so testing
    // one size is enough.
    if (k >= w.column_buttons.size()) {
      w.column_buttons.push_back(std::make_unique<widgets::CMoveit>());
      w.headings.push_back(std::make_unique<widgets::CPushButton>());
    }
    widgets::CMoveit& c = *w.column_buttons[k];
    widgets::CPushButton& h = *w.headings[k];
    // Decided per axis and not by mv, because an axis added later still needs its callbacks while
    // the older headings are only moved.
    const bool made = h.is_created();
    // A jog button over the axis' column: held, it moves the axis.
    c.Create("0.01", l.column_buttons[k], &area, i);
    c.set_font(ui::Font{"Sans Serif", 10, 400});
    h.Create(seam::ask(sv().axis_name, "TimelapseWindowServices::axis_name", std::string(), i), l.headings[k], &area,
             0, made);
    if (!made) {
      h.set_tool_tip("L:Turns On/Off the Axis  M:Disables axis  R:Axis Context Menu");
      // The last argument tells axis_heading which mouse button was used: 0 left, 1 middle, 2
      // right.
      h.SetOnClickWithArg(
          [](ui::Window* b, int k2) { seam::run(sv().axis_heading, "TimelapseWindowServices::axis_heading", b, k2, 0); }, i);
      h.SetOnMiddleDownWithArg(
          [](ui::Window* b, int k2) { seam::run(sv().axis_heading, "TimelapseWindowServices::axis_heading", b, k2, 1); }, i);
      h.SetOnRightClickWithArg(
          [](ui::Window* b, int k2) { seam::run(sv().axis_heading, "TimelapseWindowServices::axis_heading", b, k2, 2); }, i);
      c.show();
      h.show();
    }
  }
  // The input band: both areas in one rectangle, one shown.
  for (auto [win, title] : {std::pair{&w.interleave_input, "InterleaveInput"}, std::pair{&w.timelapse_input, "TimelapseInput"}}) {
    if (win->created()) win->move(l.input);
    else win->Create(title, &area, l.input, 0);
  }
  // Set on every layout, since the choice may have changed since the last one.
  w.timelapse_input.show(!interleave);
  w.interleave_input.show(interleave);
  // Both inputs get !first instead of mv: once built they are only moved, even on a full rebuild,
  // so typed names and opened rows stay.
  build_timelapse_input(l, !first);
  build_interleave_input(l, !first);
  build_timelapse_control(area, l.control.left, l.control.top, l.control.right, l.control.bottom, !first, false);
  if (w.status_block.created()) {
    w.status_block.move(l.status);
  } else {
    w.status_block.Create("Status Block", &area, l.status, 0);
    if (seam::ask(sv().tavix_colour, "TimelapseWindowServices::tavix_colour", false)) {
      w.status_block.SetBackgroundColour(kStatusRed);
    }
    w.status_block.show();
  }
  if (w.status_text.created()) {
    w.status_text.move(l.status_text);
  } else {
    w.status_text.create(&w.status_block, l.status_text, 0);
    w.status_text.set_alignment(ui::kAlignCentre | ui::kSingleLine);
    w.status_text.set_font(ui::Font{"Sans Serif", 20, 700});
    w.status_text.set_tool_tip("Status");
    // Shows the present status at once; the watch registered below brings the later ones.
    w.status_text.set_text(link::run_display().status_text);
    w.status_text.show();
    // Registered only together with the label, so later layouts do not add a second watch.
    w.watch = link::watch_run_display(show_status_text);
  }
  // Last, because it fills controls that have to exist by now.
  timelapse_window_refresh();
}

void select_timelapse_or_interleave(int choice) {
  // Any value other than 1 means Timelapse.
  timelapse_state().interleave_choice = choice == 1 ? 1 : 0;
  if (g_window) {
    g_window->timelapse_input.show(choice != 1);
    g_window->interleave_input.show(choice == 1);
  }
  // The areas are already switched above; the new layout is needed because the band is 8 rows high
  // for Interleave and 4 for Timelapse.
  seam::run(sv().relayout, "TimelapseWindowServices::relayout");
}

// Brings the headings, cells, job list and run controls up to date without moving anything; before
// the first build it does nothing.
void timelapse_window_refresh() {
  if (!g_window) return;
  Window& w = *g_window;
  show_columns();
  if (w.cells.axes() > 0) seam::run(sv().draw_positions, "TimelapseWindowServices::draw_positions");
  refresh_list();
  tl_control_refresh();
}

void timelapse_scroll_axes(int first) {
  if (!g_window) return;
  widgets::NumericView& v = widgets::numeric_view();
  const int n = static_cast<int>(g_window->headings.size());
  const int page = v.shown_axes > 0 ? std::min(v.shown_axes, n) : n;
  // Stops where the last page is full: 12 axes with 5 shown allow first axes 0 to 7. It is set
  // before the service and the refresh are called, so both find the new value in the view.
  v.first_axis = std::clamp(first, 0, std::max(0, n - page));
  seam::run(sv().axes_scrolled, "TimelapseWindowServices::axes_scrolled");
  timelapse_window_refresh();
}

// The pointer is good only until destroy_timelapse_window; callers should fetch it anew and expect
// null when there is no window.
widgets::CNumericGrid* timelapse_position_cells() { return g_window ? &g_window->cells : nullptr; }

void interleave_show_executing() {
  if (!g_window) return;
  const int current = interleave_executing_entry();
  for (int i = 0; i < kInterleaveJobs; ++i) {
    auto& l = control<ui::Label>("Executing " + std::to_string(i));
    // An index outside the list matches no row and so hides every mark.
    if (l.created()) l.show(i == current);
  }
}

void interleave_browse_job(int index) {
  if (index < 0 || index >= kInterleaveJobs) return;
  const std::string path = seam::ask(sv().browse_job, "TimelapseWindowServices::browse_job", std::string());
  // An empty path means no file was chosen; the row keeps its name.
  if (path.empty()) return;
  interleave_set_name(index, path);
  refresh_list();
  // Opens just the row after the one filled, the fifth included; the last row has none after it.
  // The list is not compacted here, unlike after a typed name.
  if (g_window && index < kInterleaveJobs - 1) {
    const std::string next = std::to_string(index + 1);
    control<widgets::CTextEdit>("Job " + next).enable(true);
    control<widgets::CPushButton>("Browse " + next).enable(true);
  }
}

void interleave_save_list_dialog() {
  // The last argument tells the service the purpose: true to save, false to read.
  const std::string path = seam::ask(sv().choose_list_file, "TimelapseWindowServices::choose_list_file", std::string(), true);
  if (!path.empty()) (void)interleave_save_list(path);
}

void interleave_read_list_dialog() {
  const std::string path = seam::ask(sv().choose_list_file, "TimelapseWindowServices::choose_list_file", std::string(), false);
  if (path.empty()) return;
  (void)interleave_read_list(path);
  refresh_list();
  // After a read the fifth row follows the list's own rule like the others.
  if (g_window) enable_rows(false);
}

// Takes the keys used at creation, which are not always the captions: "Store start" is a button
// that reads "Store". Controls kept outside the map are tested first, and an unknown name gives
// null without creating anything.
ui::Window* timelapse_window_find(const std::string& name) {
  if (!g_window) return nullptr;
  Window& w = *g_window;
  if (name == "InterleaveInput") return &w.interleave_input;
  if (name == "TimelapseInput") return &w.timelapse_input;
  if (name == "Status Block") return &w.status_block;
  if (name == "status text") return &w.status_text;
  if (name == "Positions") return &w.positions;
  if (name == "axis scroll") return &w.scroll;
  if (name.rfind("heading ", 0) == 0) {
    // A negative number turns into a huge index and fails the size test, so it gives null.
    const std::size_t i = static_cast<std::size_t>(std::atoi(name.c_str() + 8));
    return i < w.headings.size() ? w.headings[i].get() : nullptr;
  }
  if (name == "Timelapse") return &w.choice.button(0);
  if (name == "Interleave") return &w.choice.button(1);
  auto it = w.controls.find(name);
  return it == w.controls.end() ? nullptr : it->second.get();
}

void destroy_timelapse_window() {
  // Runs even when this window was never built, as the run controls are kept apart from it.
  destroy_timelapse_control();
  if (!g_window) return;
  // The handle is lost with the window, so the watch has to be given back first; otherwise it
  // would stay registered and the next build would add another.
  if (g_window->watch >= 0) link::unwatch_run_display(g_window->watch);
  g_window.reset();
}

}  // namespace tavix::tools
