// The move archiver in the real operator program on its own virtual screen,
// a device on a pseudo-terminal behind its port Com3, driven from outside
// with real keys and clicks: QRD20 > "QRD20 Archiver..." opens the window;
// Get QRD Settings, Yes and a file name store the device's settings block
// byte for byte; View QRD Settings writes the settings as text; Get QRD
// Moves, Yes saves the recorded move as a session; Send QRD Moves gives that
// session back to the device count for count; Re-Flash QRD20 sends the
// programs at 19,200 then 38,400 baud; Exit while the device is silent ends
// the transfer, and the program still ends cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "operator/tavix/x_session_test_support.h"
#include "testing/qrd_peer.h"
#include "operator/tavix/screen_grab_test_support.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using tavix::testing::read_file;
using tavix::testing::wait_until;
using tavix::testing::write_file;

// The window's size in dialog units; its controls are placed in them.
constexpr double kWidthDu = 343, kHeightDu = 330;
struct Du {
  int x, y, w, h;
};
constexpr Du kGetSettings{234, 75, 92, 14}, kViewSettings{234, 92, 92, 14},
    kSendMoves{234, 125, 92, 14}, kGetMoves{234, 142, 92, 14}, kImportMove{234, 159, 92, 14},
    kExportMove{234, 212, 92, 14}, kReflash{234, 251, 92, 14}, kExit{234, 289, 92, 14};
// The first row of the session tree (its top at 22 units).
constexpr Du kFirstTreeRow{6, 24, 60, 8};

void put32(std::array<std::uint8_t, 4096>& b, std::size_t at, std::int32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// One recorded move: pan moving from 10.0 by 0.01, 0.02, 0.03 and 0.04 at a
// scale of 100, tilt standing at 10.0 at a scale of 50.
std::vector<std::uint16_t> recorded_move() {
  std::vector<std::uint16_t> w(130, 0);
  w[0] = 4;
  w[2] = 130 + 4;
  for (std::size_t c = 0; c < 16; ++c) w[4 + c] = c == 0 ? 1 : c == 1 ? 0 : 2;
  w[20] = 1000;
  w[22] = 500;
  for (std::uint16_t d : {1, 2, 3, 4}) w.push_back(d);
  return w;
}

// A move file's columns: the names after "Time" and each row's values.
struct MoveColumns {
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;  // time first
  // The values of column `name` (empty when there is none).
  std::vector<double> of(const std::string& name) const {
    std::vector<double> out;
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) return out;
    const auto k = static_cast<std::size_t>(at - names.begin()) + 1;
    for (const auto& r : rows) out.push_back(k < r.size() ? r[k] : 0.0);
    return out;
  }
};
MoveColumns columns_of(const std::string& text) {
  MoveColumns m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line.rfind("Time", 0) != 0) {
  }
  std::istringstream names(line);
  std::string word;
  names >> word;
  while (names >> word) m.names.push_back(word);
  while (std::getline(in, line)) {
    if (line.size() <= 4) continue;
    std::vector<double> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) {
      if (cell.find_first_of("0123456789") != std::string::npos) row.push_back(std::strtod(cell.c_str(), nullptr));
    }
    m.rows.push_back(row);
  }
  return m;
}

// The pan counts (device channel 0) of each move of a session download,
// each the start count plus the deltas so far.
std::vector<std::vector<std::int32_t>> pan_counts(const std::vector<std::uint16_t>& w) {
  std::vector<std::vector<std::int32_t>> moves;
  std::size_t at = 0;
  while (at + 130 <= w.size()) {
    const std::size_t size = w[at + 2] | (static_cast<std::size_t>(w[at + 3]) << 16);
    int moving = 0;
    for (std::size_t c = 0; c < 6; ++c) moving += w[at + 4 + c] == 1 ? 1 : 0;
    std::vector<std::int32_t> counts{
        static_cast<std::int32_t>(static_cast<std::uint32_t>(w[at + 20]) | (static_cast<std::uint32_t>(w[at + 21]) << 16))};
    if (w[at + 4] == 1) {
      for (std::size_t d = at + 130; d + static_cast<std::size_t>(moving) <= at + size && d < w.size();
           d += static_cast<std::size_t>(moving)) {
        counts.push_back(counts.back() + static_cast<std::int16_t>(w[d]));
      }
    }
    moves.push_back(counts);
    if (size < 130) break;
    at += size;
  }
  return moves;
}

class ArchiverProcess : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.ok());
    ASSERT_NO_FATAL_FAILURE(prepare_home("*QRD20: TRUE\n"));
    fs::create_directories(home_ / "qrd");
    write_file(home_ / "qrd" / "QRD.ini", "[SERIAL]\nPORT=3\n");
    program_env_.push_back("TAVIX_SERIAL_PORTS=2=" + peer_.port_path());
    for (std::size_t c = 0; c < 6; ++c) {
      put32(peer_.settings, 0x000 + 8 * c, 1234 + static_cast<std::int32_t>(c));  // maximum limit
      put32(peer_.settings, 0x100 + 4 * c, static_cast<std::int32_t>(c));          // name map
      put32(peer_.settings, 0x780 + 4 * c, c == 1 ? 50 : 100);                      // encoder lines per unit
    }
    peer_.settings[4095] = 0xA5;
    peer_.recorded_words = recorded_move();
  }
  void TearDown() override {
    ProgramWindowTest::TearDown();
    peer_.stop();
  }

  // The start-up's welcome box, when it shows, would take the keys meant
  // for the main window.
  void dismiss_welcome() {
    const std::string welcome = x_.window("^Tavix$", {}, std::chrono::seconds(3));
    if (welcome.empty()) return;
    x_.focus(welcome);
    x_.key("Return");
  }
  // QRD20 (the menu before Help) > "QRD20 Archiver...".
  void open_archiver() {
    x_.focus(main_);
    x_.key("alt+f");
    x_.key("Left");
    x_.key("Left");
    x_.key("Return");
    archiver_ = x_.window("^QRD Archiver$", {}, seconds(30));
    ASSERT_FALSE(archiver_.empty()) << context();
    const std::string g = x_.xdo("getwindowgeometry --shell " + archiver_);
    std::sscanf(g.c_str(), "WINDOW=%*d X=%*d Y=%*d WIDTH=%d HEIGHT=%d", &width_, &height_);
    ASSERT_GT(width_, 0) << g;
  }
  void click(const Du& d) {
    x_.click_in(archiver_, static_cast<int>((d.x + d.w / 2.0) * width_ / kWidthDu),
                static_cast<int>((d.y + d.h / 2.0) * height_ / kHeightDu));
  }
  // Clicks `d` until a window titled `title` shows: the buttons come back
  // only once the worker before has been joined (a click before then meets
  // a greyed button).
  bool click_until_shown(const Du& d, const std::string& title) {
    return wait_until(
        [&] {
          click(d);
          return !x_.window("^" + title + "$", {}, seconds(2)).empty();
        },
        seconds(30));
  }
  // Waits for a window titled `title`, then gives it `keys`; false when none came.
  bool answer(const std::string& title, const std::string& keys, std::chrono::milliseconds limit = seconds(30)) {
    const std::string w = x_.window("^" + title + "$", {}, limit);
    if (w.empty()) return false;
    x_.focus(w);
    x_.key(keys);
    return true;
  }
  // Types `path` into the file dialog titled `title`.
  bool choose_file(const std::string& title, const fs::path& path) {
    const std::string w = x_.window("^" + title + "$", {}, seconds(30));
    if (w.empty()) return false;
    x_.focus(w);
    x_.key("ctrl+a");
    x_.type(path.string());
    x_.key("Return");
    return true;
  }
  // The first move file saved in the archive, or empty.
  fs::path saved_move() const {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(home_ / "qrd", ec)) {
      if (e.path().filename() == "004.txt") return e.path();
    }
    return {};
  }

  tavix::testing::QrdPeer peer_;
  std::string archiver_;
  int width_ = 0, height_ = 0;
};

TEST_F(ArchiverProcess, SettingsAndMovesComeFromTheDeviceAndTheSessionGoesBackCountForCount) {
  peer_.start();
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  dismiss_welcome();
  ASSERT_NO_FATAL_FAILURE(open_archiver());
  tavix::testing::grab_for_review(x_.display(), "archiver_0_open.png");

  // Get QRD Settings, Yes, a file: the device's block byte for byte.
  const fs::path qrd = home_ / "qrd" / "rig.qrd";
  click(kGetSettings);
  ASSERT_TRUE(answer("Information", "Return")) << context();  // "Settings Received, save to file?"
  ASSERT_TRUE(choose_file("Save QRD-20 Settings", qrd)) << context();
  ASSERT_TRUE(wait_until([&] { return fs::exists(qrd) && fs::file_size(qrd) == 4096; }, seconds(30))) << context();
  const std::string block = read_file(qrd);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), peer_.settings.begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));

  // View QRD Settings: the settings as text beside the file.
  ASSERT_TRUE(click_until_shown(kViewSettings, "Select QRD-20 Settings to View")) << context();
  ASSERT_TRUE(choose_file("Select QRD-20 Settings to View", qrd)) << context();
  const fs::path text = qrd.string() + ".txt";
  ASSERT_TRUE(wait_until([&] { return read_file(text).find("Soft Limit Off") != std::string::npos; }, seconds(30)))
      << context();
  EXPECT_NE(read_file(text).find("\nAxis  PAN  Name map 0\nMax Limit 1234 \n"), std::string::npos) << read_file(text);
  EXPECT_NE(read_file(text).find("\nAxis  TILT  Name map 1\nMax Limit 1235 \n"), std::string::npos);
  // Without a desktop opener the text cannot be shown: the box says so.
  (void)answer("Error", "Return", seconds(5));

  // Get QRD Moves, Yes: the session saved as move files.
  click(kGetMoves);
  ASSERT_TRUE(answer("Information", "Return")) << context();  // "Moves Received, save to file?"
  ASSERT_TRUE(wait_until([&] { return !saved_move().empty(); }, seconds(30))) << context();
  const fs::path move = saved_move();
  ASSERT_TRUE(wait_until([&] { return read_file(move).find("0.08,") != std::string::npos; }, seconds(10)));
  const std::string lines = read_file(move);
  EXPECT_EQ(lines.rfind("# QRD Export file\n", 0), 0u) << lines;
  EXPECT_NE(lines.find("Time         Pan          Tilt         \n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("0.08,        10.1000,     10.0000,     \n"), std::string::npos) << lines;
  tavix::testing::grab_for_review(x_.display(), "archiver_1_session.png");

  // The session selected in the tree, Send QRD Moves, Yes: the device has
  // the file's counts exactly, each the start plus the deltas so far.
  x_.focus(archiver_);
  click(kFirstTreeRow);
  ASSERT_TRUE(click_until_shown(kSendMoves, "Warning")) << context();
  ASSERT_TRUE(answer("Warning", "Return")) << context();  // "All moves on QRD-20 will be erased, continue?"
  ASSERT_TRUE(answer("Information", "Return")) << context();
  ASSERT_TRUE(wait_until([&] { return peer_.session_moves() == 1; }, seconds(30))) << context();
  const std::vector<std::uint16_t> words = peer_.session_words();
  ASSERT_EQ(words.size(), 134u) << "a header and four pan deltas";
  EXPECT_EQ(words[0], 4);
  EXPECT_EQ(words[4], 1);  // pan moving
  EXPECT_EQ(words[5], 0);  // tilt constant
  std::vector<double> pan;
  std::istringstream in(lines.substr(lines.find("\n0.00,")));
  for (std::string row; std::getline(in, row);) {
    if (row.size() > 4) pan.push_back(std::strtod(row.substr(13, 13).c_str(), nullptr));
  }
  ASSERT_EQ(pan.size(), 5u);
  auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(words[20]) | (static_cast<std::uint32_t>(words[21]) << 16));
  EXPECT_EQ(count, static_cast<std::int32_t>(std::trunc(100.0 * pan[0])));
  EXPECT_EQ(static_cast<std::int32_t>(static_cast<std::uint32_t>(words[22]) | (static_cast<std::uint32_t>(words[23]) << 16)),
            500);
  for (std::size_t f = 1; f < 5; ++f) {
    count += static_cast<std::int16_t>(words[129 + f]);
    EXPECT_EQ(count, static_cast<std::int32_t>(std::trunc(100.0 * pan[f]))) << "frame " << f;
  }
}

// The editor's move (the demo job, its first two axes named as the archive
// names them) exported into the session beside the move read from the
// device; the session with both files goes to the device with each file's
// counts exactly; the archived move imported into the editor.
TEST_F(ArchiverProcess, TheEditorsMoveExportedIntoASessionGoesToTheDeviceAndAnArchivedMoveIsImported) {
  fs::copy_file(home_ / "jobs" / "demo.job", home_ / "jobs" / "autoread.job", fs::copy_options::overwrite_existing);
  for (const fs::path& file : {home_ / "configs" / "axis.dbf", home_ / "jobs" / "autoread.job"}) {
    std::string bytes = read_file(file);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{std::string("Axis 1\0", 7), std::string("Pan\0\0\0\0", 7)},
                                   std::pair<std::string, std::string>{std::string("Axis 2\0", 7), std::string("Tilt\0\0\0", 7)}}) {
      const std::size_t at = bytes.find(from);
      ASSERT_NE(at, std::string::npos) << file << " names its axes \"Axis n\"";
      bytes.replace(at, from.size(), to);
    }
    write_file(file, bytes);
  }
  peer_.start();
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  dismiss_welcome();
  ASSERT_NO_FATAL_FAILURE(open_archiver());
  click(kGetSettings);
  ASSERT_TRUE(answer("Information", "Escape")) << context();  // not saved
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Information$").empty(); }, seconds(10)));
  ASSERT_TRUE(wait_until(
      [&] {
        click(kGetMoves);
        return !x_.windows("^Information$").empty();
      },
      seconds(30)))
      << context();
  ASSERT_TRUE(answer("Information", "Return")) << context();  // saved
  ASSERT_TRUE(wait_until([&] { return !saved_move().empty(); }, seconds(30))) << context();
  const fs::path archived = saved_move();
  ASSERT_TRUE(wait_until([&] { return read_file(archived).find("0.08,") != std::string::npos; }, seconds(10)));

  // The session item selected, Export Move into a new file of the session:
  // the demo move, pan swinging out to 10 and back to 5, 50 rows a second.
  const fs::path exported = archived.parent_path() / "005.txt";
  x_.focus(archiver_);
  click(kFirstTreeRow);
  ASSERT_TRUE(click_until_shown(kExportMove, "Export Move")) << context();
  ASSERT_TRUE(choose_file("Export Move", exported)) << context();
  ASSERT_TRUE(wait_until([&] { return columns_of(read_file(exported)).rows.size() >= 5; }, seconds(30)))
      << context() << read_file(exported);
  const MoveColumns in = columns_of(read_file(archived)), out = columns_of(read_file(exported));
  const std::vector<double> pan_in = in.of("Pan"), pan_out = out.of("Pan");
  ASSERT_EQ(pan_in.size(), 5u);
  ASSERT_GT(pan_out.size(), 100u) << read_file(exported);
  EXPECT_NEAR(*std::max_element(pan_out.begin(), pan_out.end()), 10.0, 0.2) << read_file(exported);
  EXPECT_NEAR(pan_out.back(), 5.0, 0.05) << read_file(exported);

  // Both files to the device: the counts of each, exactly.
  click(kFirstTreeRow);
  ASSERT_TRUE(click_until_shown(kSendMoves, "Warning")) << context();
  ASSERT_TRUE(answer("Warning", "Return")) << context();
  ASSERT_TRUE(answer("Information", "Return")) << context();
  ASSERT_TRUE(wait_until([&] { return peer_.session_moves() == 2; }, seconds(30))) << context();
  const auto counts = pan_counts(peer_.session_words());
  ASSERT_EQ(counts.size(), 2u);
  for (std::size_t m = 0; m < 2; ++m) {
    const std::vector<double>& pan = m == 0 ? pan_in : pan_out;
    ASSERT_EQ(counts[m].size(), pan.size()) << "move " << m;
    for (std::size_t f = 0; f < pan.size(); ++f) {
      EXPECT_EQ(counts[m][f], static_cast<std::int32_t>(std::trunc(100.0 * pan[f]))) << "move " << m << " frame " << f;
    }
  }
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Information$").empty(); }, seconds(10)));

  // The archived move (the session's first child) selected, Import Move:
  // its two columns go to the axes of their names.
  ASSERT_TRUE(wait_until(
      [&] {
        x_.focus(archiver_);
        click(kFirstTreeRow);
        x_.key("Right");
        x_.key("Down");
        click(kImportMove);
        return !x_.window("^Information$", {}, seconds(3)).empty();  // "File imported successfully"
      },
      seconds(30)))
      << context();
  tavix::testing::grab_for_review(x_.display(), "archiver_2_imported.png");
  EXPECT_NE(log().find("Found axis 0 in column 0 str Pan"), std::string::npos) << context();
  EXPECT_NE(log().find("Found axis 1 in column 1 str Tilt"), std::string::npos) << context();
  ASSERT_TRUE(answer("Information", "Return"));
}

TEST_F(ArchiverProcess, ReflashRunsAtBothSpeedsAndExitWhileTheDeviceIsSilentEndsTheTransfer) {
  fs::create_directories(home_ / "btls");
  write_file(home_ / "btls" / "ReFlash.btl", std::string(60, 'r'));
  std::string firmware;
  for (int i = 0; i < 200; ++i) firmware.push_back(static_cast<char>(i * 7));
  write_file(home_ / "btls" / "qrd20.btl", firmware);
  peer_.reflash = true;
  peer_.program_length = 60;
  peer_.firmware_length = 200;
  peer_.start();
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  dismiss_welcome();
  ASSERT_NO_FATAL_FAILURE(open_archiver());

  click(kReflash);
  ASSERT_TRUE(choose_file("Re-Flash QRD", home_ / "btls" / "qrd20.btl")) << context();
  ASSERT_TRUE(answer("Information", "Return")) << context();  // "Re-Flash QRD? - Remembering to connect ..."
  ASSERT_TRUE(peer_.wait_reflash_finished(std::chrono::seconds(60))) << context();
  // The line itself went from 19,200 to 38,400 baud.
  EXPECT_EQ(peer_.bauds(), (std::vector<int>{19200, 38400}));
  const std::vector<std::uint8_t> flashed = peer_.flashed_firmware();
  ASSERT_EQ(flashed.size(), 201u);
  EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), flashed.begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  EXPECT_EQ(peer_.announced_counts(), (std::vector<std::uint32_t>{201, 201}));
  ASSERT_TRUE(answer("Information", "Return")) << context();  // "Re-Flash Succeeded"

  // The device falls silent; Get QRD Settings waits for it, and Exit ends
  // the wait and the window at once.
  peer_.stop();
  peer_.reflash = false;
  peer_.faults.silent = true;
  peer_.start();
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Information$").empty(); }, seconds(10))) << context();
  // The buttons come back once the re-flash's worker is joined: a click
  // before then meets a greyed button and is given again.
  x_.focus(archiver_);
  ASSERT_TRUE(wait_until(
      [&] {
        click(kGetSettings);
        const auto c = peer_.commands();
        return std::find(c.begin(), c.end(), '2') != c.end();
      },
      seconds(30)))
      << context();
  click(kExit);
  ASSERT_TRUE(wait_until([&] { return x_.windows("^QRD Archiver$").empty(); }, seconds(3))) << context();
  EXPECT_TRUE(x_.windows("^(Error|Information)$").empty()) << "a closing window asks nothing\n" << context();
  // The program goes on and ends cleanly (the fixture's SIGTERM, exit 0).
  EXPECT_FALSE(x_.program_ended()) << context();
}

}  // namespace
