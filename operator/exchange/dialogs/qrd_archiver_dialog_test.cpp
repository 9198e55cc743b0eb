// The "QRD Archiver" window driven by real clicks against a device on a
// pseudo-terminal: settings and moves read, sessions saved and sent back,
// moves imported and exported through the program's services, the refusals
// before the scales are known, and a close in the middle of a transfer.

#include "operator/exchange/dialogs/qrd_archiver_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "operator/exchange/archiver/session_manager.h"
#include "operator/shell/messages.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/tree_view.h"
#include "testing/qrd_peer.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::exchange {
namespace {

// Records error and information texts instead of showing them, in the order they arrive, and
// answers 1 to both. The yes/no boxes of the workers don't come through here; the fixture's
// message box hook collects those in `boxes`.
class Messages : public shell::HeadlessMessages {
 public:
  std::vector<std::string> texts;
  int show_error(const std::string& t) override {
    texts.push_back(t);
    return 1;
  }
  int show_information(const std::string& t) override {
    texts.push_back(t);
    return 1;
  }
};

constexpr int kGetSettings = 7119, kGetMoves = 7115, kSendMoves = 7114, kImportMove = 7125, kExportMove = 7127,
              kExit = 1, kTree = 7110, kSendSettings = 7118, kDeleteMove = 7123, kDeleteSession = 7124;

// Stands the window up against a scripted device: a temporary folder is the archive's home, the
// port is a pseudo-terminal, and the services, message windows and box hook are replaced by
// recorders. The service lambdas and the hook capture `this`, so TearDown has to take them out
// again before the members go.
class QrdArchiverWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    ASSERT_TRUE(peer.ok());
    ::setenv("TAVIX_SERIAL_PORTS", ("2=" + peer.port_path()).c_str(), 1);
    std::string why;
    // The stored number is 3 while the port variable says "2=": the variable counts from 0 and the
    // window's names from 1, so entry 2 is the one listed as "Com3".
    ASSERT_TRUE(archiver::write_qrd_port(archive() / "QRD.ini", 3, why)) << why;
    QrdArchiverServices& s = qrd_archiver_services();
    s = {};
    s.home_folder = [this] { return dir.path(); };
    s.archive_folder = [this] { return archive(); };
    s.make_port = [] { return archiver::make_serial_qrd_port(); };
    s.import_move = [this](const std::filesystem::path& p) {
      imported.push_back(p);
      return 1;
    };
    // Writes a real file as well as noting the path, as the service's contract asks for the move
    // to be in the file when it returns 1.
    s.export_move = [this](const std::filesystem::path& p) {
      std::ofstream(p) << "# exported\n";
      exported.push_back(p);
      return 1;
    };
    // Yes/No boxes get whatever `answer` holds when the box comes up, so a test sets it before the
    // click that leads to the box. Boxes with other buttons get Ok.
    ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      boxes.push_back(r.text);
      return r.buttons == ui::BoxButtons::YesNo ? answer : ui::BoxAnswer::Ok;
    });
    previous_messages = shell::install_message_windows(&messages);
  }
  void TearDown() override {
    // The close comes first because it joins a worker that may still be using the port, the
    // services and the box hook. Clearing those earlier would pull them from under a running
    // transfer.
    close_qrd_archiver();
    ui::process_events();
    ui::set_message_box_hook({});
    shell::install_message_windows(previous_messages);
    qrd_archiver_services() = {};
    peer.stop();
    ::unsetenv("TAVIX_SERIAL_PORTS");
  }
  std::filesystem::path archive() const { return dir.path() / "qrd"; }
  ui::Window& window() { return *qrd_archiver_window(); }
  void click(int id) {
    ui::Window* b = window().child(id);
    ASSERT_NE(b, nullptr) << id;
    testing::mouse_click(*b, ui::MouseButton::Left, testing::centre_of(*b));
  }
  // Runs the event loop until a box with `text` has been shown.
  bool box_shown(const std::string& text, int ms = 30000) {
    // Searches every box since the test began, as `boxes` isn't cleared between clicks. Waiting a
    // second time for the same text would succeed at once on the old entry, so wait for a text
    // that is new in that test.
    return ui::run_until(
        [&] { return std::find(boxes.begin(), boxes.end(), text) != boxes.end(); }, ms);
  }
  // Waits until the device buttons are back (the worker ended).
  bool idle(int ms = 30000) {
    return ui::run_until([&] { return window().child(kGetMoves)->enabled(); }, ms);
  }
  void settings_with_scales() {
    for (std::size_t c = 0; c < 6; ++c) {
      const std::int32_t scale = 100;
      // Writes the scale as four bytes, lowest first: 100 becomes 100, 0, 0, 0. The six channels
      // lie four bytes apart from 0x780, so channel 2 starts at 0x788.
      for (int i = 0; i < 4; ++i) peer.settings[0x780 + 4 * c + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(scale >> (8 * i));
    }
  }

  testing::TempDir dir;
  testing::QrdPeer peer;
  std::vector<std::string> boxes;
  std::vector<std::filesystem::path> imported, exported;
  ui::BoxAnswer answer = ui::BoxAnswer::No;
  Messages messages;
  shell::MessageWindows* previous_messages = nullptr;
};

// Takes one move through the whole round: refused without scales, read, saved as a session, found
// in the tree, imported and exported over. The order matters, since each step uses what the one
// before it left behind.
TEST_F(QrdArchiverWindow, MovesAreRefusedUntilTheScalesAreKnownThenReadAndSavedAsASession) {
  settings_with_scales();
  std::vector<std::uint16_t> move(130, 0);
  move[0] = 4;
  // The length in words: the 130 filled above and the two steps pushed on below.
  move[2] = 130 + 2;
  for (std::size_t c = 0; c < 16; ++c) move[4 + c] = c == 0 ? 1 : 2;
  move[20] = 500;
  move.push_back(100);
  // Steps are signed but travel as 16-bit words, so -50 goes out as 65486.
  move.push_back(static_cast<std::uint16_t>(-50));
  peer.recorded_words = move;
  peer.start();
  show_qrd_archiver(nullptr);
  ASSERT_NE(qrd_archiver_window(), nullptr);
  EXPECT_EQ(window().child(7306)->text(), "38400,n,8,1");
  for (ui::Window* c : window().children()) EXPECT_TRUE(c->shown()) << "control " << c->id() << " shows with the window";

  click(kGetMoves);
  ASSERT_FALSE(messages.texts.empty());
  EXPECT_EQ(messages.texts.back(), "Please upload the settings from the QRD\n so the scalings can be correctly applied.");

  // Answering No skips only the file. The settings stay known to the window, which is why the next
  // read of the moves is accepted.
  answer = ui::BoxAnswer::No;
  click(kGetSettings);
  // Checked straight after the click, without waiting, so the greying has to be done by the click
  // itself and not by the worker later.
  EXPECT_FALSE(window().child(kGetMoves)->enabled()) << "device buttons greyed while the worker runs";
  ASSERT_TRUE(box_shown("Settings Received, save to file?"));
  ASSERT_TRUE(idle());

  answer = ui::BoxAnswer::Yes;
  click(kGetMoves);
  ASSERT_TRUE(box_shown("Moves Received, save to file?"));
  ASSERT_TRUE(idle());
  ui::run_until([] { return false; }, 300);  // the tree is filled on the window thread
  auto* tree = static_cast<ui::TreeView*>(window().child(kTree));
  ASSERT_EQ(tree->count(), 2) << "one session, one move";
  ASSERT_TRUE(tree->select(0));  // the move of session 0
  // The file is named after the first word of the move, 4, padded to three digits.
  EXPECT_EQ(tree->text_of(0), "004.txt");
  std::filesystem::path file;
  // The session's folder name is chosen by the program, so the file is searched for by its own
  // name.
  for (const auto& e : std::filesystem::recursive_directory_iterator(archive())) {
    if (e.path().filename() == "004.txt") file = e.path();
  }
  ASSERT_FALSE(file.empty());
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("# QRD Export file\n", 0), 0u);
  // The first channel starts at 500 and takes the steps 100 and -50: 500, 600, 550. Divided by the
  // scale of 100, the third row holds 5.5, at 0.04 with rows 0.02 apart.
  EXPECT_NE(text.str().find("0.04,        5.5000,"), std::string::npos) << text.str();

  click(kImportMove);
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported[0], file);

  answer = ui::BoxAnswer::Yes;  // "Overwrite selected file"
  click(kExportMove);
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(exported[0], file);
}

TEST_F(QrdArchiverWindow, SendMovesAsksFirstAndTheDeviceTakesTheSession) {
  settings_with_scales();
  peer.map = {0, 1, 255, 255, 255, 255};
  peer.start();
  std::filesystem::create_directories(archive() / "take");
  std::ofstream(archive() / "take" / "001.txt") << "Time Pan Tilt\n0.00, 1.0, 2.0,\n0.02, 1.5, 2.0,\n";
  show_qrd_archiver(nullptr);
  answer = ui::BoxAnswer::No;
  // The settings are read first so that the scales are known before a session is sent.
  click(kGetSettings);
  ASSERT_TRUE(box_shown("Settings Received, save to file?"));
  ASSERT_TRUE(idle());
  auto* tree = static_cast<ui::TreeView*>(window().child(kTree));
  ASSERT_TRUE(tree->select(0xFFFF));  // session 0
  answer = ui::BoxAnswer::No;
  click(kSendMoves);
  ASSERT_TRUE(box_shown("All moves on QRD-20 will be erased, continue?"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(peer.session_moves(), 0) << "No: nothing sent";
  answer = ui::BoxAnswer::Yes;
  click(kSendMoves);
  ASSERT_TRUE(box_shown("Transfer Complete"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(peer.session_moves(), 1);
  // Two rows leave one step between them, so the device holds 130 words and 1 step, 131 in all.
  EXPECT_EQ(peer.session_size(), 131u);
}

// A tree item carries its session index times 65,536 plus its file's
// index, 0xFFFF for the session itself; a file index of 255 marks no valid
// move, so the 256th file of a session is neither imported, deleted nor
// exported over.
TEST_F(QrdArchiverWindow, ASessionItemAndTheFileIndex255AreNoMoveToImportDeleteOrExportOver) {
  peer.start();
  const auto session = archive() / "big";
  std::filesystem::create_directories(session);
  // Makes indices 0 to 255, so the last file lands exactly on the marker value. The padded names
  // keep name order and number order the same.
  for (int i = 0; i < 256; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.txt", i);
    std::ofstream(session / name) << "Time Pan\n0.00, 1.0,\n";
  }
  show_qrd_archiver(nullptr);
  auto* tree = static_cast<ui::TreeView*>(window().child(kTree));
  struct Case {
    std::int64_t item;
    int command;
    const char* message;  // empty: nothing said
  };
  // Item 254 is a good move but not a session, so deleting a session with it selected is refused.
  // The two import refusals differ in wording, and the one for a session item ends in a line feed.
  const std::vector<Case> cases = {
      {255, kImportMove, "No valid move selected to import"},
      {255, kDeleteMove, "No valid move selected to delete"},
      {0xFFFF, kImportMove, "No valid move selected\n"},
      {0xFFFF, kDeleteMove, ""},
      {254, kDeleteSession, "No valid Tree selected to delete"},
  };
  for (const Case& c : cases) {
    messages.texts.clear();
    ASSERT_TRUE(tree->select(c.item)) << c.item;
    click(c.command);
    if (*c.message == '\0') {
      EXPECT_TRUE(messages.texts.empty()) << c.item << " " << c.command;
    } else {
      ASSERT_EQ(messages.texts.size(), 1u) << c.item << " " << c.command;
      EXPECT_EQ(messages.texts[0], c.message);
    }
  }
  // Export over item 255 asks for a new file (none chosen here), never
  // overwrites "255.txt".
  ASSERT_TRUE(tree->select(255));
  click(kExportMove);
  EXPECT_TRUE(exported.empty());
  EXPECT_TRUE(imported.empty());
  // The count shows that none of the refused commands removed a file or added one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(session), std::filesystem::directory_iterator()), 256);
}

// The port list shows the ports that open, the stored one chosen; choosing
// another writes its number under "PORT" into "QRD.ini".
TEST_F(QrdArchiverWindow, ChoosingAnotherPortWritesItIntoTheIniFile) {
  testing::QrdPeer other;
  ASSERT_TRUE(other.ok());
  ::setenv("TAVIX_SERIAL_PORTS", ("2=" + peer.port_path() + ",4=" + other.port_path()).c_str(), 1);
  show_qrd_archiver(nullptr);
  auto* combo = static_cast<ui::ComboBox*>(window().child(7130));
  ASSERT_EQ(combo->item(combo->current()), "Com3");
  testing::give_focus(*combo);
  testing::key_click(*combo, ui::kKeyDown);
  const std::string chosen = combo->item(combo->current());
  ASSERT_NE(chosen, "Com3");
  // Skips the three letters of "Com" to get the number, so "Com5" is compared as 5 with what the
  // file now holds.
  EXPECT_EQ(archiver::read_qrd_port(archive() / "QRD.ini"), std::atoi(chosen.c_str() + 3));
}

TEST_F(QrdArchiverWindow, ExitWhileTheDeviceIsSilentStopsAndJoinsTheReadingWorker) {
  // A silent device keeps the worker waiting for an answer, so the exit click is sure to find it
  // still running.
  peer.faults.silent = true;
  peer.start();
  show_qrd_archiver(nullptr);
  click(kGetSettings);
  EXPECT_FALSE(window().child(kGetSettings)->enabled()) << "the worker runs";
  click(kExit);
  ui::process_events();
  EXPECT_EQ(qrd_archiver_window(), nullptr);
  // The message after `<<` is evaluated only when the check fails, so `front()` isn't called on an
  // empty list.
  EXPECT_TRUE(boxes.empty()) << "a closing window asks nothing: " << boxes.front();
}

TEST_F(QrdArchiverWindow, ExitInTheMiddleOfATransferStopsAndJoinsTheWorker) {
  peer.faults.silent = true;
  peer.start();
  show_qrd_archiver(nullptr);
  std::filesystem::create_directories(archive());
  click(kSendSettings);  // waits for a file choice on the window thread: none without a screen
  click(kGetSettings);   // ignored: one operation at a time
  click(kExit);
  ui::process_events();
  EXPECT_EQ(qrd_archiver_window(), nullptr);
}

}  // namespace
}  // namespace tavix::exchange
