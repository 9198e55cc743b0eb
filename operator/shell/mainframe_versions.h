#pragma once
// The "Version information" window of the main window: one row for this
// program and one for each board the controller reports, decoded from the
// boards' version and date words.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavix::shell {

// One decoded row of the version table.
struct VersionRow {
  std::string item;
  std::string date;
  std::string version;
  std::string issue;
};

// Numbers the repeated board kinds of one table ("VYQ Mimic1", ...).
struct VersionCounters {
  int vyq = 0;
  int stepper = 0;
};

// Decodes one board's version word and date word (day in the low byte,
// month in the next, year in the upper 16 bits).
VersionRow decode_board_version(std::int32_t word, std::int32_t date_word, VersionCounters& counters);

// The program's own row: type 0xFFF0, built 27 January 2016, version 5.41.
VersionRow program_version_row();

// What the window asks of the rest of the program.
struct VersionSources {
  int hardware = 0;  // Hardware: 0 none
  int load_boards = 0;
  int vyq_mimic_boards = 0;
  int vyq_servo_boards = 0;
  int vyq_stepper_boards = 0;
  bool film_box = false;
  int api = 0;
  bool camera_axis = false;
  // The controller's version (kind 0) or date (kind 1) word of board k.
  std::function<std::int32_t(int board, int kind)> board_version;
  // The scene-exchange library's interface and SDK versions.
  std::function<std::pair<double, double>()> fbx_version;
};

// The rows of the table: the program, then the boards, asking board k from
// -1 up and skipping boards whose version word is negative (board -1 is
// kept whatever it answers).
std::vector<VersionRow> version_rows(const VersionSources& sources);
// The number of board rows the window makes room for.
int version_row_count(const VersionSources& sources);

// Opens the window, or brings the open one forward.
void show_version_information(const VersionSources& sources);

// What the controller said of each of its boards 1..15 when last asked.
struct BoardVersionTables {
  static constexpr int kBoards = 15;
  std::array<std::int16_t, kBoards + 1> new_format{};  // the word's bit 0x10
  std::array<float, kBoards + 1> version{};
  std::array<std::int16_t, kBoards + 1> type{};
  std::array<bool, kBoards + 1> answered{};
  // The board-type word axis set-up looks at: not 0 for an older axis
  // board (one that answers in the old format); 0 for a newer board or a
  // board that never answered.
  int older_board_type(int board) const;
  // The board kind the boards' words give: the board type of a board that
  // answered, else 64 (what the table holds before the boards answer).
  int board_kind(int board) const;
};
BoardVersionTables& board_version_tables();
// Asks boards 1..`boards` for their version word (`version_word` answers
// false when the controller refused) and keeps flag, version and type.
void read_board_versions(int boards, const std::function<bool(int board, std::int32_t& word)>& version_word);

// The "Board Software Versions" window: the version history of the program
// and the boards on a scrolling page. One at a time.
void show_board_software_versions();
// Its text; the first lines name this program's version.
extern const char* const kVersionHistory;

}  // namespace tavix::shell
