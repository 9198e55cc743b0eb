/*
 * Turns the version words that boards report into readable rows and shows them in a window; a
 * second window shows a fixed text on a scrolling page. version_rows asks the caller's
 * board_version function board by board and passes each answer to decode_board_version, and
 * show_version_information sizes its window from the result. Apart from that, read_board_versions
 * fills a table kept for the whole process, which older_board_type and board_kind look up. Each
 * window keeps a static owner pointer, so a second request raises the open window instead of
 * making another.
 */
#include "operator/shell/mainframe_versions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "operator/shell/child_windows.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_layout.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::shell {

namespace {

// The overload follows the argument's type, and fmt must agree with it: %f forms with a double, %d
// forms with an int. Text beyond 63 characters is cut off.
std::string format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}
std::string format(const char* fmt, int v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// The day is in the low byte, the month in the next and the year in the upper 16 bits; the mask on
// the year drops the sign bits that the shift brings in. A day of 0 means no date and gives an
// empty text. For 27 | 1 << 8 | 2016 << 16 the result is "27/ 1/2016".
std::string date_text(std::int32_t date_word) {
  int day = date_word & 0xFF;
  if (day == 0) return {};
  int month = (date_word >> 8) & 0xFF;
  int year = (date_word >> 16) & 0xFFFF;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d/%2d/%2d", day, month, year);
  return buf;
}

constexpr std::int32_t kProgramDate = 27 | (1 << 8) | (2016 << 16);

}  // namespace

// Bit 4 tells the two word layouts apart. Without it, bits 5 to 11 are the type, bits 12 to 15 the
// issue less one and the low four bits the Mk number less one; with it, the type takes bits 4 to
// 15 and there is no issue. The upper half is the version in hundredths. So 0x021C2041 gives type
// 64, "Vesk-Axis Mk2", "Ver 5.400" and "Issue 3". The counters number repeated boards, so one
// listing must pass the same object throughout.
VersionRow decode_board_version(std::int32_t word, std::int32_t date_word, VersionCounters& counters) {
  const bool flag = (word & 0x10) != 0;
  const int type = flag ? (word & 0xFFF0) : (word & 0x0FE0);
  const int issue = flag ? 0 : ((word >> 12) & 15) + 1;
  double version = static_cast<double>(word >> 16) / 100.0;
  const int mk = (word & 15) + 1;
  VersionRow row;
  bool plain = false;  // no date, no version, no Mk suffix
  bool mk_suffix = !flag;
  // Both layouts can share this switch: types of the flagged layout have bit 4 set and the others
  // never do, so no value can mean two things.
  switch (type) {
    case 32: row.item = "Nolv-Axis"; break;
    case 64: row.item = "Vesk-Axis"; break;
    case 96: row.item = "QRD-20"; break;
    case 128:
      // The first such board is the VYQ itself and later ones are mimics: the second finds the
      // counter at 1, raises it to 2 and becomes "VYQ Mimic1".
      if (counters.vyq++ == 0) {
        row.item = "VYQ";
      } else {
        row.item = format("VYQ Mimic%d", counters.vyq - 1);
        plain = true;
      }
      break;
    case 192:
      row.item = format("VYQ Stepper%d", ++counters.stepper);
      plain = true;
      break;
    case 4112: {
      static constexpr std::array<const char*, 4> kRoots{"", "Inmos Root", "Intime Root", "Windows Root"};
      // The low four bits choose the name here instead of giving a Mk number; outside 1 to 3 the
      // name stays empty. The version has three decimals for this type, so 1234 reads as 1.234.
      int kind = word & 15;
      row.item = kind >= 1 && kind <= 3 ? kRoots[static_cast<size_t>(kind)] : "";
      version /= 10.0;
      break;
    }
    case 8208: row.item = "Tran RTC"; break;
    case 12304: row.item = "Tran Axis"; break;
    case 16400: row.item = "Tran Axis Stepper"; break;
    case 20496: row.item = "Tran Axis DtoA"; break;
    case 24592: row.item = "Tran Axis Danger"; break;
    case 65520:
      row.item = "Tavix Control Program";
      mk_suffix = false;
      break;
    default: {
      char buf[32];
      // An unknown type is shown by its number, so 160 appears as "Legacy H/W 0xA0".
      std::snprintf(buf, sizeof buf, "Legacy H/W 0x%X", static_cast<unsigned>(type));
      row.item = buf;
      plain = true;
      break;
    }
  }
  if (plain) return row;
  if (mk_suffix) row.item += format(" Mk%d", mk);
  row.date = date_text(date_word);
  if (version != 0.0) row.version = format("Ver %5.3f\n", version);
  if (issue != 0) row.issue = format("Issue %d\n", issue);
  return row;
}

VersionRow program_version_row() {
  VersionRow row;
  row.item = "Tavix Control Program";
  row.date = date_text(kProgramDate);
  row.version = format("Ver %5.3f\n", 5.41);
  return row;
}

// Boards count from 1. The result is 0 for a number out of range, a board that didn't answer and a
// board with the flagged layout, so callers can't tell these apart.
int BoardVersionTables::older_board_type(int board) const {
  if (board < 1 || board > kBoards) return 0;
  const auto b = static_cast<std::size_t>(board);
  return answered[b] && new_format[b] == 0 ? type[b] : 0;
}

// Falls back to 64, the type decoded as "Vesk-Axis", when the number is out of range or the board
// gave no answer.
int BoardVersionTables::board_kind(int board) const {
  if (board < 1 || board > kBoards) return 64;
  const auto b = static_cast<std::size_t>(board);
  return answered[b] ? type[b] : 64;
}

BoardVersionTables& board_version_tables() {
  static BoardVersionTables tables;
  return tables;
}

void read_board_versions(int boards, const std::function<bool(int board, std::int32_t& word)>& version_word) {
  BoardVersionTables& t = board_version_tables();
  // Clears the whole table first, so a board that answered an earlier reading but is silent now
  // doesn't keep its old entry.
  t = BoardVersionTables{};
  for (int board = 1; board <= std::min(boards, BoardVersionTables::kBoards); ++board) {
    std::int32_t word = 0;
    if (!version_word(board, word)) continue;
    const auto b = static_cast<std::size_t>(board);
    t.answered[b] = true;
    // Holds 16 or 0, not 1 or 0, so it is to be tested against zero.
    t.new_format[b] = static_cast<std::int16_t>(word & 0x10);
    t.version[b] = static_cast<float>(word >> 16) / 100.0f;
    t.type[b] = static_cast<std::int16_t>(t.new_format[b] != 0 ? (word & 0xFFF0) : (word & 0x0FE0));
  }
}

// Counts the program's own row too. With hardware, the 3 stands for that row and boards -1 and 0;
// one loaded board makes 4 rows.
int version_row_count(const VersionSources& s) {
  if (s.hardware == 0) return 2;
  return 3 + s.load_boards + s.vyq_mimic_boards + s.vyq_servo_boards + s.vyq_stepper_boards;
}

std::vector<VersionRow> version_rows(const VersionSources& s) {
  std::vector<VersionRow> rows{program_version_row()};
  const int count = version_row_count(s);
  if (!s.board_version) return rows;
  VersionCounters counters;
  int board = -1;
  // Boards that answer with a negative word are passed over; the walk ends
  // within the boards the table has room for, whatever they answer.
  const int last_board = count + 16;
  // The walk starts at board -1, then 0, 1 and so on. A negative answer from a later board moves
  // on to the next one without using up a row, while board -1 is decoded whatever it says. With
  // count 4 the walk ends at board 20 at the latest.
  for (int r = 1; r < count && board <= last_board; ++r) {
    std::int32_t word = s.board_version(board, 0);
    while (word < 0 && board != -1 && board < last_board) word = s.board_version(++board, 0);
    // Asked only after the skipping, so the date comes from the same board as the word.
    std::int32_t date = s.board_version(board, 1);
    rows.push_back(decode_board_version(word, date, counters));
    ++board;
  }
  return rows;
}

namespace {

struct VersionWindow {
  static inline widgets::CDialogWindow* owner = nullptr;
};

// Labels live as long as their window: the window owns them through this.
class VersionDialog : public widgets::CDialogWindow {
 public:
  // Held by pointer so that a label keeps its address when the vector grows; the window refers to
  // the labels while more are being added.
  std::vector<std::unique_ptr<ui::Label>> labels;
  ui::Button exit;
};

}  // namespace

void show_version_information(const VersionSources& s) {
  if (VersionWindow::owner != nullptr) {
    VersionWindow::owner->raise();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int u = m.row_height;
  int rows = version_row_count(s) + (s.film_box ? 1 : 0) + (s.api != 0 ? 1 : 0);
  // The item column is 30 % of the window: wide enough for its longest name.
  int item_width = 0;
  for (const VersionRow& row : version_rows(s)) {
    item_width = std::max(item_width, ui::measure_text(m.dialog_font, row.item).width + 4);
  }
  // The width is raised until 30 % of it holds the longest name: an item width of 90 needs 90 *
  // 100 / 30 + 1 = 301, more than the 240 a 600 wide screen would give. The 1 makes up for the
  // rounding down.
  const int width = std::max(m.screen_width * 240 / 600, item_width * 100 / 30 + 1);
  const int height = (rows + 5 + (s.camera_axis ? 1 : 0)) * u;
  auto made = std::make_unique<VersionDialog>();
  // Taken before the move, since the dialog then belongs to OpenCentered. If that returns null the
  // pointer must not be used.
  VersionDialog* dlg = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Version information", width, height,
                                           &VersionWindow::owner, 0, nullptr) == nullptr) {
    return;
  }
  auto label = [&](ui::Rect r, const std::string& text, unsigned align) {
    auto l = std::make_unique<ui::Label>();
    widgets::create_label(*l, *dlg, r, text, align | ui::kSingleLine);
    dlg->labels.push_back(std::move(l));
  };
  label(ui::Rect{0, u / 2, width, u / 2 + u}, "Hardware and Software Version information", ui::kAlignCentre);
  static constexpr std::array<std::pair<int, int>, 4> kColumns{{{5, 35}, {35, 55}, {55, 75}, {75, 95}}};
  static constexpr std::array<const char*, 4> kHeadings{"Item", "Date", "Version", "Issue"};
  auto cell = [&](int column, int top) {
    ui::Rect r{0, top, 0, top + u};
    widgets::PlacePercent(r, width, kColumns[static_cast<size_t>(column)].first,
                          kColumns[static_cast<size_t>(column)].second);
    return r;
  };
  int top = 2 * u;
  for (int c = 0; c < 4; ++c) label(cell(c, top), kHeadings[static_cast<size_t>(c)], ui::kAlignLeft);
  for (const VersionRow& row : version_rows(s)) {
    top += u;
    const std::array<const std::string*, 4> texts{&row.item, &row.date, &row.version, &row.issue};
    for (int c = 0; c < 4; ++c) {
      std::string t = *texts[static_cast<size_t>(c)];
      // The version and issue texts end in a line break, which a single-line label has no use for.
      if (!t.empty() && t.back() == '\n') t.pop_back();
      label(cell(c, top), t, ui::kAlignLeft);
    }
  }
  if (s.film_box && s.fbx_version) {
    auto [iface, sdk] = s.fbx_version();
    char buf[96];
    std::snprintf(buf, sizeof buf, "FBX Interface %6.2f  SDK %6.1f", iface, sdk);
    top += u;
    label(ui::Rect{width * 5 / 100, top, width, top + u}, buf, ui::kAlignLeft);
  }
  if (s.api != 0) {
    top += u;
    label(ui::Rect{width * 5 / 100, top, width, top + u}, format("Tavix API Version %6.2f", 1.08), ui::kAlignLeft);
  }
  ui::Rect exit_rect;
  // One and a half rows up from the bottom. With 4 rows of 20 the window is 180 high, the last row
  // ends at 140 and the button is placed at 150.
  widgets::PlaceCell(exit_rect, width, 3 * u, 1, 1, height - 3 * u / 2, u);
  widgets::create_button(dlg->exit, *dlg, exit_rect, "Exit", widgets::kCmdExit, "Cancel the Dialog");
  dlg->show();
  dlg->FinishBuild();
}

// A test compares the first two lines exactly, spaces included, so a new version number has to be
// changed there too.
const char* const kVersionHistory =
    " Version Information \n"
    " Tavix Version  5.41 \n"
    " The program's own updates are listed in Recent Changes. \n"
    "\n"
    "DSP Based Axis Board and VYQ Version numbers \n"
    " Each board reports its type, issue, Mk number, date and version, \n"
    " shown in Version information. \n";

namespace {

// Separate from VersionWindow, so both windows can be open at the same time.
struct BoardVersionsWindow {
  static inline widgets::CDialogWindow* owner = nullptr;
};

// Members are destroyed in reverse order, so the text goes before the page it is a child of; keep
// page declared first.
class BoardVersionsDialog : public widgets::CDialogWindow {
 public:
  CTavixScrollWnd page;
  ui::Label text;
  ui::Button exit;
};

}  // namespace

void show_board_software_versions() {
  if (BoardVersionsWindow::owner != nullptr) {
    BoardVersionsWindow::owner->raise();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int u = m.row_height;
  const int width = m.screen_width * 6 / 10;
  const int height = m.screen_height * 8 / 10;
  auto made = std::make_unique<BoardVersionsDialog>();
  BoardVersionsDialog* dlg = made.get();
  // Centred, so that it stays whole on the screen with its frame.
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Board Software Versions", width, height,
                                           &BoardVersionsWindow::owner, 0, nullptr) == nullptr) {
    return;
  }
  dlg->page.create(dlg, ui::Rect{10, 10, width, height - 3 * u}, 0);
  // The content is 40 rows high, more than the page shows, which is what makes it scroll. It is
  // narrower than the page: for a width of 360 and rows of 20, 320 against 350.
  dlg->page.set_total_size(ui::Size{width - 2 * u, 40 * u});
  dlg->page.show();
  // Created as a child of the page, not of the dialog, so that it moves with the scrolling.
  dlg->text.create(&dlg->page, ui::Rect{0, 0, width - 2 * u, 40 * u}, dlg->page.NextControlId(), kVersionHistory);
  dlg->text.set_font(m.dialog_font);
  dlg->text.show();
  ui::Rect exit_rect;
  widgets::PlaceCell(exit_rect, width, 3 * u, 1, 1, height - 2 * u, u);
  widgets::create_button(dlg->exit, *dlg, exit_rect, "Exit", widgets::kCmdExit, "Cancel the Dialog");
  dlg->show();
  dlg->FinishBuild();
}

}  // namespace tavix::shell
