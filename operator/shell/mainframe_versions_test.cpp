#include "operator/shell/mainframe_versions.h"

#include <gtest/gtest.h>

#include <map>

namespace tavix::shell {
namespace {

TEST(BoardVersions, WordsDecodeToItemDateVersionAndIssue) {
  struct Case {
    std::int32_t word;
    const char* item;
    const char* version;
    const char* issue;
  };
  // Upper 16 bits: version x 100; bits 12-15 issue - 1 (old format); bit 4 new format.
  const Case cases[] = {
      {(541 << 16) | 0x2000 | 32 | 1, "Nolv-Axis Mk2", "Ver 5.410\n", "Issue 3\n"},
      {(100 << 16) | 64, "Vesk-Axis Mk1", "Ver 1.000\n", "Issue 1\n"},
      {(250 << 16) | 0x1010 | 2, "Intime Root", "Ver 0.250\n", ""},  // roots: version / 10 once more
      {(300 << 16) | 0x2010, "Tran RTC", "Ver 3.000\n", ""},         // new format: no Mk, no issue
      {0x0FE0 & 0x0A00, "Legacy H/W 0xA00", "", ""},
      {(541 << 16) | 0xFFF0 | 0x10, "Tavix Control Program", "Ver 5.410\n", ""},
  };
  for (const Case& c : cases) {
    VersionCounters counters;
    VersionRow row = decode_board_version(c.word, 27 | (1 << 8) | (2016 << 16), counters);
    EXPECT_EQ(row.item, c.item) << std::hex << c.word;
    EXPECT_EQ(row.version, c.version) << row.item;
    EXPECT_EQ(row.issue, c.issue) << row.item;
    EXPECT_EQ(row.date, row.item.rfind("Legacy", 0) == 0 ? "" : "27/ 1/2016") << row.item;
  }
  VersionCounters counters;
  EXPECT_EQ(decode_board_version(128, 0, counters).date, "");  // day 0: no date
}

TEST(BoardVersions, RepeatedVyqBoardsAreNumberedWithoutDetails) {
  VersionCounters counters;
  const std::int32_t vyq = (120 << 16) | 128;
  const std::int32_t date = 3 | (4 << 8) | (2015 << 16);
  VersionRow first = decode_board_version(vyq, date, counters);
  VersionRow second = decode_board_version(vyq, date, counters);
  VersionRow third = decode_board_version(vyq, date, counters);
  VersionRow stepper = decode_board_version((120 << 16) | 192, date, counters);
  EXPECT_EQ(first.item, "VYQ Mk1");
  EXPECT_EQ(first.date, " 3/ 4/2015");
  EXPECT_EQ(second.item, "VYQ Mimic1");
  EXPECT_EQ(second.date, "");
  EXPECT_EQ(second.version, "");
  EXPECT_EQ(third.item, "VYQ Mimic2");
  EXPECT_EQ(stepper.item, "VYQ Stepper1");
}

TEST(BoardVersions, RowsSkipBoardsThatAnswerNegativeButKeepBoardMinusOne) {
  std::map<int, std::int32_t> words{{-1, -5}, {0, (541 << 16) | 0x1010 | 3}, {1, -1}, {2, -1}, {3, 64}};
  VersionSources s;
  s.hardware = 1;
  s.load_boards = 1;  // 3 + 1 rows: the program and three boards
  s.board_version = [&](int board, int kind) -> std::int32_t {
    if (kind == 1) return 0;
    auto it = words.find(board);
    return it == words.end() ? -1 : it->second;
  };
  std::vector<VersionRow> rows = version_rows(s);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].item, "Tavix Control Program");
  EXPECT_EQ(rows[0].date, "27/ 1/2016");
  VersionCounters fresh;
  EXPECT_EQ(rows[1].item, decode_board_version(-5, 0, fresh).item);  // board -1's negative word is kept
  EXPECT_EQ(rows[2].item, "Windows Root");
  EXPECT_EQ(rows[3].item, "Vesk-Axis Mk1");       // boards 1 and 2 passed over

  // Every board negative: the walk still ends.
  s.board_version = [](int, int) { return -1; };
  EXPECT_LE(version_rows(s).size(), 4u);
  s.hardware = 0;
  EXPECT_EQ(version_row_count(s), 2);
}

// The per-board tables the axis set-up reads: a board's type from its word
// (new format 0xFFF0, older 0x0FE0), 64 for a board that never answered or
// a channel outside 1..15; only an older board reports an older type.
TEST(BoardVersions, BoardKindsComeFromTheWordsAndStay64WithoutAnAnswer) {
  const std::map<int, std::int32_t> words{{1, (310 << 16) | 0x0050}, {2, (120 << 16) | 0x0A2F}};
  read_board_versions(4, [&](int board, std::int32_t& word) {
    const auto it = words.find(board);
    if (it == words.end()) return false;
    word = it->second;
    return true;
  });
  const BoardVersionTables& t = board_version_tables();
  struct Case {
    int board, kind, older;
  };
  for (const Case& c : {Case{1, 0x0050, 0}, Case{2, 0x0A20, 0x0A20}, Case{3, 64, 0}, Case{0, 64, 0}, Case{16, 64, 0}}) {
    EXPECT_EQ(t.board_kind(c.board), c.kind) << "board " << c.board;
    EXPECT_EQ(t.older_board_type(c.board), c.older) << "board " << c.board;
  }
  board_version_tables() = BoardVersionTables{};
}

}  // namespace
}  // namespace tavix::shell
