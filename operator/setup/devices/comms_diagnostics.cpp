/*
 * Turns a block of per-board link counters into a table of counts and error rates, in a window
 * that opens and closes by the show mode. The poll counts its calls, fetches a block and hands it
 * to the update, which works out the rates, decides whether to show, and fills the cells. The
 * settings and counters live in g and outlast the window, which is reached through g_owner. Polls
 * do nothing until the window has been opened once, since opening it is what turns testing on.
 */
#include "operator/setup/devices/comms_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/le_bytes.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

constexpr int kColumns = 7;  // label, Total, Up Fail, Down Fail, Up Check, Down Check, Rate
constexpr int kCounters = 5;

// The two descriptors are members because the controls are handed pointers to them; locals of the
// build function would be gone while the window is still open.
struct CommsWindow : widgets::CDialogWindow {
  ui::Label heading;
  std::array<ui::Button, 3> buttons;
  widgets::ToggleDesc mode_desc{};
  widgets::CMultiSelect mode;
  widgets::NumericDesc level_desc{};
  widgets::CNumericEdit level;
  std::array<ui::Label, kColumns> headings;
  std::array<std::array<ui::Label, kColumns>, kLinkStatBoards> cells;
};

CommsDiagnostics g;
widgets::CDialogWindow* g_owner = nullptr;

// The cast holds because the one window opened into g_owner is a CommsWindow.
CommsWindow* window() { return static_cast<CommsWindow*>(g_owner); }

// Counter `column` (0 Total .. 4 Down Check) of a board, from the block.
int counter(int column, int board) {
  // Each counter kind fills 32 bytes: 16 boards of 2 bytes, low byte first. Column 2 of board 3
  // starts at 2 * 32 + 3 * 2 = 70. The word is read as signed, so 0x8000 and above come out
  // negative.
  const std::size_t at = static_cast<std::size_t>(column) * 32 + static_cast<std::size_t>(board) * 2;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(g.stats[at] | (g.stats[at + 1] << 8)));
}

int board_rows() {
  const storage::MainSettings& s = storage::main_settings();
  if (s.Hardware == 1 || s.Hardware == 4) {
    // The sum is held to the 16 rows that the cells and the rate array have: 12 + 8 boards give
    // 16.
    return std::clamp(s.LoadBoards + s.LoadXBoards, 0, kLinkStatBoards);
  }
  return kLinkStatBoards;
}

// Whether a board's errors call for the window, by the show mode.
bool board_fails(int board) {
  // Column 0 is the packet total, so the scan starts at 1. Counters are compared one by one, not
  // summed: at level 3, two counts of 2 do not call for the window, a single 4 does.
  for (int c = 1; c < kCounters; ++c) {
    const int errors = counter(c, board);
    if (g.show_mode == kShowAnyError && errors > 0) return true;
    if (g.show_mode == kShowAboveLevel && errors > g.error_level) return true;
  }
  return false;
}

void on_exit(widgets::CDialogWindow*, int) { close_comms_diagnostics(); }

void set_cell(int board, int column, const char* text) {
  CommsWindow* w = window();
  if (w == nullptr) return;
  ui::Label& l = w->cells[static_cast<std::size_t>(board)][static_cast<std::size_t>(column)];
  // Text is set only where it differs, so an update leaves unchanged cells alone.
  if (l.created() && l.text() != text) l.set_text(text);
}

}  // namespace

CommsDiagnostics& comms_diagnostics() { return g; }
void reset_comms_diagnostics() {
  if (g_owner != nullptr) g_owner->destroy();
  g_owner = nullptr;
  // Unlike close_comms_diagnostics, this also puts the show mode, the error level and the counters
  // back to their defaults.
  g = CommsDiagnostics{};
}

widgets::CDialogWindow* comms_diagnostics_window() { return g_owner; }

void show_comms_diagnostics() {
  // An open window keeps its board count, because its cells were created for that many rows.
  if (g_owner != nullptr) return;
  g.board_count = board_rows();
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int h = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  // With the fallbacks 14 and 640 the width is max(448, 560) = 560, and 16 boards give a height of
  // 22 * 14 + 42 = 350.
  const int width = std::max(screen * 7 / 10, 40 * h);
  const int height = (g.board_count + 6) * h + 3 * h;
  auto made = std::make_unique<CommsWindow>();
  CommsWindow* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Diagnose Axis Board Communication", width, height,
                                           &g_owner, 0, nullptr) == nullptr) {
    return;
  }
  // Set after the window has opened, so a failed open does not start testing.
  g.on = true;
  g.clean_updates = 0;
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  widgets::create_label(d->heading, *d, ui::Rect{0, 4, width, 4 + h}, "Communications Diagnostics",
                        ui::kAlignCentre | ui::kSingleLine);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Apply", widgets::kCmdApply, "Accept reporting level"},
      {"Exit", widgets::kCmdExit, "Turns off comms testing and closes dialog"},
      {"Help", widgets::kCmdManual, "Display some help on this dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, width / 5, 4 + h + 4);
  int top = 4 + 2 * h + 8 + h / 2;
  static constexpr const char* kModes[] = {"Any Error", "Above Level", "Always"};
  // The mode and the level are bound to g, not to the window, so the choices survive when it
  // closes itself and is opened again.
  d->mode_desc.value = &g.show_mode;
  d->mode_desc.names = kModes;
  d->mode_desc.count = 3;
  d->mode_desc.active_at_run_time = 1;
  // Brought into the range of the three names before the control is built over it.
  g.show_mode = std::clamp(g.show_mode, 0, 2);
  d->mode.CreateInDialog("Show Dialog: ", ui::Rect{width / 12, top, width / 12 + width / 3, top + h + 2}, *d,
                         &d->mode_desc, -1, 0, nullptr, false);
  (void)d->tool_tip().AddControlTip(d->mode, "Auto Map Dialog on Error?");
  widgets::NumericDesc& lv = d->level_desc;
  std::snprintf(lv.label, sizeof lv.label, "Error Level");
  lv.number_type = widgets::kNumInteger;
  lv.digits = 3;
  lv.decimals = 0;
  lv.has_maximum = 1;
  lv.maximum = 100;
  lv.has_minimum = 1;
  lv.minimum = 0;
  lv.active_at_run_time = 1;
  lv.value = &g.error_level;
  widgets::number_format(lv);
  d->level.CreateInDialog(ui::Rect{width / 2, top, width / 2 + width / 3, top + h + 2}, *d, &lv, false);
  (void)d->tool_tip().AddControlTip(d->level, "Number of errors before dialog maps");
  top += h * 3 / 2 + 4;
  static constexpr std::array<const char*, kColumns> kHeadings{"Board #",  "Total",      "Up Fail", "Down Fail",
                                                              "Up Check", "Down Check", "Rate"};
  const int column = width / kColumns;
  for (int c = 0; c < kColumns; ++c) {
    widgets::create_label(d->headings[static_cast<std::size_t>(c)], *d,
                          ui::Rect{c * column, top, (c + 1) * column, top + h}, kHeadings[static_cast<std::size_t>(c)],
                          ui::kAlignCentre | ui::kSingleLine);
  }
  const storage::MainSettings& s = storage::main_settings();
  for (int b = 0; b < g.board_count; ++b) {
    top += h;
    char label[32];
    // With LoadBoards at 4, row index 3 is "Main 4" and index 4 is "Auxiliary 1". Hardware 0
    // labels all rows as main boards.
    if (s.Hardware != 0 && b >= s.LoadBoards) std::snprintf(label, sizeof label, "Auxiliary %d", b - s.LoadBoards + 1);
    else std::snprintf(label, sizeof label, "Main %d", b + 1);
    for (int c = 0; c < kColumns; ++c) {
      widgets::create_label(d->cells[static_cast<std::size_t>(b)][static_cast<std::size_t>(c)], *d,
                            ui::Rect{c * column, top, (c + 1) * column, top + h}, c == 0 ? label : "0",
                            ui::kAlignCentre | ui::kSingleLine);
    }
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

void update_comms_diagnostics() {
  for (int b = 0; b < g.board_count && b < kLinkStatBoards; ++b) {
    const int errors = counter(1, b) + counter(2, b) + counter(3, b) + counter(4, b);
    const int total = counter(0, b);
    // Errors of all four kinds per hundred packets: 3 errors in 200 packets give 1.5. A total of 0
    // is replaced by 100, which avoids dividing by zero and makes the rate equal the error count.
    g.rate[static_cast<std::size_t>(b)] = static_cast<float>(errors) * 100.0f / static_cast<float>(total != 0 ? total : 100);
  }
  bool show = false;
  if (g.show_mode == kShowAlways) {
    show = true;
  } else if (g.show_mode == kShowAnyError || g.show_mode == kShowAboveLevel) {
    for (int b = 0; b < g.board_count && !show; ++b) show = board_fails(b);
    // The count rises only when no board calls for the window; reaching 3 passes the test and
    // closes it.
    if (!show && ++g.clean_updates > 2 && g_owner != nullptr) {
      g.clean_updates = 0;
      g_owner->destroy();  // testing stays on: later errors map it again
    }
  }
  if (!show) return;
  // Must come before the cells are filled, as set_cell needs a window. When opening fails,
  // set_cell does nothing.
  show_comms_diagnostics();
  for (int b = 0; b < g.board_count; ++b) {
    char text[32];
    for (int c = 0; c < kCounters; ++c) {
      std::snprintf(text, sizeof text, "%d", counter(c, b));
      set_cell(b, c + 1, text);
    }
    std::snprintf(text, sizeof text, "%3.0f%s", static_cast<double>(g.rate[static_cast<std::size_t>(b)]), "%");
    set_cell(b, 6, text);
  }
}

void close_comms_diagnostics() {
  // Turning testing off is what separates this from the self-closing in the update: with it still
  // on, the next error would bring the window back.
  g.on = false;
  g.polls = 0;
  if (g_owner != nullptr) g_owner->destroy();
}

void comms_diagnostics_poll() {
  if (!g.on) return;
  if (++g.polls < kCommsPollsPerUpdate) return;
  // Restarted before the fetch, so after a failure the next try comes a full 22 polls later.
  g.polls = 0;
  std::array<std::uint8_t, kLinkStatsBytes> block{};
  // A fetch that failed shows nothing new: the window keeps what it showed.
  if (link::ctl_get_board_link_stats(block.data()) != 0) return;
  g.stats = block;
  update_comms_diagnostics();
}

std::string comms_cell(int board, int column) {
  CommsWindow* w = window();
  // Rows from board_count on have no labels in the window, so they are refused along with indexes
  // outside the arrays.
  if (w == nullptr || board < 0 || board >= g.board_count || column < 0 || column >= kColumns) return "";
  const ui::Label& l = w->cells[static_cast<std::size_t>(board)][static_cast<std::size_t>(column)];
  return l.created() ? l.text() : "";
}

}  // namespace tavix::setup
