// The hand-held box setup without its page: typing into key cells, the key
// bits, user names, the profile copies, the assignment download as the
// engine receives it (a recorded host link compared with its transcript),
// and the encoder test and rig safety logic.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "operator/link/link_test_support.h"
#include "operator/setup/box/hhbsetup_key_field.h"
#include "operator/setup/box/hhbsetup_page.h"
#include "operator/setup/box/hhbsetup_profiles.h"
#include "operator/setup/box/hhbsetup_test_pages.h"
#include "operator/shell/menu_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_hhb.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_window.h"
#include "platform/ui/app.h"
#include "testing/temp_dir.h"
#include "testing/golden_file.h"

namespace tavix::setup {
namespace {

using link::testing::CaptureLog;
using link::testing::LinkTest;
using link::testing::TcpPeer;

// Axis numbers 1 to 8 are fitted, so 9 and -9 are the first refused values on either side.
constexpr int kAxes = 8;

// Starts each test from empty settings, live tables, page state and shared key buffer. These are
// process-wide, so without the resets one test's typing or profiles would show up in the next.
class HhbSetup : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    reset_hhb_live();
    reset_hhb_setup_state();
    shared_key_buffer() = SharedKeyBuffer{};
    link::link_state().settings.configured_axes = kAxes;
    // Raises the verbosity so that detailed messages can reach the log the tests search; TearDown
    // puts it back to 0.
    set_log_verbosity(10);
  }
  void TearDown() override {
    set_log_verbosity(0);
    storage::reset_settings_state();
    LinkTest::TearDown();
  }
};

// Types `keys` into a fresh cell of key 7, bank 0, over `start`; a trailing
// focus loss is an Enter as the cell gets it.
struct Typed {
  std::int32_t kind, value;
  std::string shown;
};
// Drives the key cell one character at a time. enter_char returns true when an entry is finished,
// and only then is the key stored, so the result shows what the table holds and not what was half
// typed.
Typed type_into(const std::string& keys, std::array<std::int32_t, 2> start = {0, 0}, int axes = kAxes,
                bool focus_out = false) {
  Keypad k;
  k.entries[0][7] = start;
  HhbKeyEntry e;
  for (char c : keys) {
    // A fresh entry starts from the text the cell shows now. This is repeated after a finished
    // entry, because the stored key may have changed that text.
    if (!e.editing()) e.set_text(key_cell_text(k.kind(0, 7), k.value(0, 7)));
    if (e.enter_char(static_cast<unsigned char>(c))) e.store_key(k, 0, 7, axes);
  }
  // Leaving the cell matters only while an entry is still open; character 13 is the Enter that
  // closes it.
  if (focus_out && e.editing() && e.enter_char(13)) e.store_key(k, 0, 7, axes);
  return {k.kind(0, 7), k.value(0, 7), key_cell_text(k.kind(0, 7), k.value(0, 7))};
}

TEST_F(HhbSetup, KeyCellsStoreWhatIsTyped) {
  struct Case {
    const char* what;
    std::string keys;
    std::array<std::int32_t, 2> start;
    int axes;
    bool focus_out;
    std::int32_t kind, value;
    const char* shown;
  };
  // Function codes count A to Z as 0 to 25 and a to j as 26 to 35, so c is 26 + 2 = 28 and k would
  // be 36. A cleared or refused cell ends as kind 0 with value 999, which shows as empty text.
  // Axis 32 is refused even with 40 axes fitted, since its index 31 is the number that unmaps a
  // key.
  const Case cases[] = {
      {"lower-case c is code 28", "c\r", {0, 0}, kAxes, false, 1, 28, "c"},
      {"A is stop, code 0", "A\r", {0, 0}, kAxes, false, 1, 0, "A"},
      {"k is past the last code", "k\r", {2, 3}, kAxes, false, 0, 999, ""},
      {"minus two, then the focus leaves", "-2", {0, 0}, kAxes, true, 2, -2, "-2"},
      {"a plain 2 shows its plus sign", "2\r", {0, 0}, kAxes, false, 2, 2, "+2"},
      {"8 of 8 axes", "8\r", {0, 0}, kAxes, false, 2, 8, "+8"},
      {"-8 of 8 axes", "-8\r", {0, 0}, kAxes, false, 2, -8, "-8"},
      {"9 of 8 axes refused", "9\r", {2, 3}, kAxes, false, 0, 999, ""},
      {"-9 of 8 axes refused", "-9\r", {2, 3}, kAxes, false, 0, 999, ""},
      {"0 clears", "0\r", {2, 3}, kAxes, false, 0, 999, ""},
      {"backspace on an empty entry clears", "\b", {1, 4}, kAxes, false, 0, 999, ""},
      {"escape keeps the earlier axis", "5\x1b", {2, -3}, kAxes, false, 2, -3, "-3"},
      {"escape keeps the earlier function", "7\x1b", {1, 2}, kAxes, false, 1, 2, "C"},
      {"a later minus ends the entry", "3-", {0, 0}, kAxes, false, 2, 3, "+3"},
      {"backspace steps back", "45\b\r", {0, 0}, kAxes, false, 2, 4, "+4"},
      {"axis 32 would unmap the key", "32\r", {2, 3}, 40, false, 0, 999, ""},
      {"axis -32 likewise", "-32\r", {2, 3}, 40, false, 0, 999, ""},
      {"axis 31 of 40", "31\r", {0, 0}, 40, false, 2, 31, "+31"},
  };
  for (const Case& c : cases) {
    const Typed t = type_into(c.keys, c.start, c.axes, c.focus_out);
    EXPECT_EQ(t.kind, c.kind) << c.what;
    EXPECT_EQ(t.value, c.value) << c.what;
    EXPECT_EQ(t.shown, c.shown) << c.what;
  }
}

// The code is logged for both outcomes, so a refused key can be told from one that was never
// typed.
TEST_F(HhbSetup, RefusedFunctionKeysAreLoggedWithTheirCode) {
  (void)type_into("k\r");
  EXPECT_TRUE(log.contains("It is not a valid function key 36\n"));
  (void)type_into("c\r");
  EXPECT_TRUE(log.contains("It is a valid function key 28\n"));
}

TEST_F(HhbSetup, TheSharedEntryBufferRefusesATwentiethCharacter) {
  HhbKeyEntry e;
  // The first 19 characters are taken and the last 6 are dropped. No call returns true, so a full
  // buffer does not end the entry by itself.
  for (int i = 0; i < 25; ++i) EXPECT_FALSE(e.enter_char('1'));
  EXPECT_EQ(e.buffer(), std::string(19, '1'));
  EXPECT_TRUE(e.editing());
}

// The byte follows the column and the bit follows the row, with five keys to a row. Keys 0 and 25
// stand in one column and share byte 2, while keys 0 and 4 stand in one row and share bit 3.
TEST_F(HhbSetup, KeyMatrixBitsByColumnAndRow) {
  struct Case {
    int key, byte, bit;
  };
  for (const Case c : {Case{0, 2, 3}, Case{7, 1, 4}, Case{29, 3, 6}, Case{4, 3, 3}, Case{25, 2, 6}}) {
    EXPECT_EQ(key_matrix_bits(c.key).byte, c.byte) << c.key;
    EXPECT_EQ(key_matrix_bits(c.key).bit, c.bit) << c.key;
  }
  // The keys run from 0 to 29, so the numbers just outside give byte -1 for callers to test.
  EXPECT_EQ(key_matrix_bits(30).byte, -1);
  EXPECT_EQ(key_matrix_bits(-1).byte, -1);
}

// A rename writes both name tables and cuts 40 characters to 28. User 0 is refused before either
// table changes, which is why its entry in `names` is still empty at the end.
TEST_F(HhbSetup, RenamingKeepsTwentyEightCharactersAndRefusesDefault) {
  storage::HhbProfiles& p = storage::settings_state().hhb;
  storage::init_hhb_user_names(p);
  hhb_user() = 3;
  ASSERT_TRUE(rename_hhb_user_to(std::string(40, 'x')));
  EXPECT_EQ(fixed_text(p.names[3]), std::string(28, 'x'));
  EXPECT_EQ(fixed_text(p.user_names[3]), std::string(28, 'x'));
  hhb_user() = 0;
  EXPECT_FALSE(rename_hhb_user_to("Crane crew"));
  EXPECT_EQ(fixed_text(p.user_names[0]), "Default");
  EXPECT_EQ(fixed_text(p.names[0]), "");
}

// Profile 2 with something in every part, entries 30..63 included.
void fill_profile(storage::HhbProfiles& p, int user) {
  // The entries are picked around the edges of the keyless range: 40 lies inside it, 63 is its
  // last entry, and 65 is a stick entry just above it that must survive clearing.
  const auto u = static_cast<std::size_t>(user);
  p.box_types[u] = 1;
  p.keypads[u].entries[0][3] = {2, -4};
  p.keypads[u].entries[1][12] = {1, 0};
  p.keypads[u].entries[0][40] = {2, 5};
  p.keypads[u].entries[1][63] = {1, 9};
  p.keypads[u].entries[0][65] = {0, 2};
  p.force_sticks[u][15] = -3;
  p.joystick_maps[u].min_hhb_percent = 40;
  p.joystick_maps[u].dial_scaling[2] = 0.5f;
}

TEST_F(HhbSetup, ThePagesLoadClearsKeylessEntriesInTheProfileTooTheStartUpLoadKeepsThem) {
  storage::HhbProfiles& p = storage::settings_state().hhb;
  fill_profile(p, 2);
  p.current = 2;
  // The start-up load comes first because it leaves the profile whole. The page's load would
  // already have removed the entries being checked here.
  select_hhb_user();
  EXPECT_EQ(hhb_keypad().value(0, 40), 5);
  EXPECT_EQ(hhb_keypad().value(1, 63), 9);
  EXPECT_EQ(hhb_live().box_type, 1);
  EXPECT_EQ(hhb_force_sticks()[15], -3);
  EXPECT_EQ(hhb_live().joystick_map.min_hhb_percent, 40);
  EXPECT_EQ(p.keypads[2].value(0, 40), 5);

  // From here both copies must lose entries 40 and 63, while key 3 and stick entry 65 keep their
  // values.
  load_hhb_profile();
  EXPECT_EQ(hhb_keypad().kind(0, 40), 0);
  EXPECT_EQ(hhb_keypad().value(1, 63), 0);
  EXPECT_EQ(p.keypads[2].value(0, 40), 0) << "the profile is cleared too";
  EXPECT_EQ(p.keypads[2].value(1, 63), 0);
  EXPECT_EQ(hhb_keypad().value(0, 3), -4);
  EXPECT_EQ(hhb_keypad().value(0, 65), 2);
}

// Profile 7 is filled because 12 clamps to it, so the force stick value proves which profile was
// copied as well as the corrected number.
TEST_F(HhbSetup, AProfileNumberOutOfRangeIsClamped) {
  storage::HhbProfiles& p = storage::settings_state().hhb;
  fill_profile(p, 7);
  p.current = 12;
  select_hhb_user();
  EXPECT_EQ(p.current, 7);
  EXPECT_EQ(hhb_force_sticks()[15], -3);
  p.current = -5;
  load_hhb_profile();
  EXPECT_EQ(p.current, 0);
}

TEST_F(HhbSetup, ReloadFromDiskKeepsKeylessEntriesAndAShortOrForeignFileKeepsTheProfiles) {
  tavix::testing::TempDir dir;
  storage::settings_state().config_dir = dir.path();
  storage::HhbProfiles& p = storage::settings_state().hhb;
  fill_profile(p, 1);
  p.current = 1;
  ASSERT_EQ(storage::hhb_dbf_io(storage::kHhbWrite), 1);
  // Wipes memory after the write, so that the values checked next can only have come from the
  // file. The current user comes back with them.
  p = storage::HhbProfiles{};
  reset_hhb_setup(nullptr);
  EXPECT_EQ(p.current, 1);
  EXPECT_EQ(hhb_keypad().value(0, 40), 5) << "the reload does not clear";

  // A file cut short, then one of another kind: the profiles held stay.
  const auto path = dir.path() / "HHB.DBF";
  // The second string is built with an explicit length of 20, since a plain C string would end at
  // its first zero byte and leave out the rest of the header.
  for (const std::string& junk : {std::string(600, '\0'), std::string("TAVIX VTRS\0VERSION \0", 20)}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << junk;
    // Changes the profile in memory only. If the bad file were taken in, this 6 would be lost;
    // finding it in the live table as well shows that the copy still runs after a failed read.
    p.force_sticks[1][0] = 6;
    reset_hhb_setup(nullptr);
    EXPECT_EQ(p.force_sticks[1][0], 6);
    EXPECT_EQ(p.current, 1);
    EXPECT_EQ(hhb_force_sticks()[0], 6);
  }
}

// ---- The download, as the engine receives it ----

// A controller that answers every command with `status` and writes each
// mapping command as "<command> <index> <word>".
struct MappingController {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::uint8_t status = 0;
  // Handles one request: it takes the data word, records the line, then answers. Recording before
  // the reply means the line is present by the time the waiting command returns.
  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    std::uint16_t word = 0;
    // The length test keeps a request without data from being read past its end; such a request is
    // written with word 0. Copying the bytes avoids reading a 16-bit value at an unaligned
    // address.
    if (req.size() >= kHostOffData + 2) std::memcpy(&word, req.data() + kHostOffData, 2);
    char line[96];
    // The mask leaves just the argument part of the parameter byte, which is the axis index or
    // function code.
    std::snprintf(line, sizeof line, "%s %d 0x%04X", std::string(host_command_name(req[kHostOffCommand])).c_str(),
                  req[kHostOffParam] & kParamArgMask, word);
    {
      // The handler and the test body both use `lines`, so each takes the mutex.
      std::lock_guard<std::mutex> lock(mutex);
      lines.emplace_back(line);
    }
    const auto reply = TcpPeer::reply(req[kHostOffCommand], status, 0);
    (void)c.send_all(reply.data(), reply.size(), 1000);
  }
};

// Live tables with one of each case the download tells apart.
void fill_live() {
  // Entries not set here keep their empty state and must still produce an unmap command. Axis 12
  // has index 11 against 8 fitted axes, and -32768 widens to 32768 and index 32767, so both end as
  // unmapped through the same check.
  Keypad& k = hhb_keypad();
  k.entries[0][0] = {1, 0};          // stop
  k.entries[0][1] = {2, 3};          // axis 3
  k.entries[0][2] = {2, -1};         // axis 1 inverted
  k.entries[0][5] = {2, 12};         // no such axis: unmapped
  k.entries[0][6] = {1, 40};         // no such function: unmapped
  k.entries[0][30] = {2, 2};         // keyless entries go too
  k.entries[1][9] = {2, -3};         // shifted, axis 3 inverted
  k.entries[1][12] = {1, 1};         // shifted shift
  k.entries[1][13] = {2, 0};         // an axis kind without an axis
  k.entries[0][64] = {0, 2};         // stick 0: axis 2
  k.entries[0][65] = {0, -8};        // stick 1: axis 8 inverted
  k.entries[0][66] = {3, 9};         // stick 2: no such axis
  k.entries[0][67] = {0, -32768};    // stick 3: too far to negate in 16 bits
  k.entries[0][68] = {3, 0};         // stick 4: none
  hhb_force_sticks()[0] = 4;
  hhb_force_sticks()[1] = -2;
  hhb_force_sticks()[2] = 11;        // no such axis
}

TEST_F(HhbSetup, OneApplySendsEveryAssignmentInItsTranscriptOrder) {
  MappingController ctl;
  // The controller is passed by reference so that the lines are recorded in this object and not in
  // a copy held by the peer.
  TcpPeer peer{std::ref(ctl)};
  connect(peer);
  fill_live();
  EXPECT_EQ(download_hhb_setup(), 0);
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(ctl.mutex);
    lines = ctl.lines;
  }
  // Two banks of 64 entries make 128 commands, then 8 sticks and 16 force sticks bring it to 152.
  // The count does not depend on what is assigned.
  ASSERT_EQ(lines.size(), 152u);
  // The Part's own examples, in place.
  EXPECT_EQ(lines[0], "CMD_MAP_FUNCTION_BUTTON 0 0x0000");
  EXPECT_EQ(lines[64 + 9], "CMD_MAP_DOWN_BUTTON 2 0x8009");
  EXPECT_EQ(lines[128 + 3], "CMD_MAP_STICK 31 0x0003");
  // Sticks and force sticks read as what was sent.
  const Keypad& k = hhb_keypad();
  // Stick entry 64 went in with kind 0 and entry 66 with kind 3. The download corrects both to
  // match what the engine was told.
  EXPECT_EQ(k.kind(0, 64), Keypad::kExtraInput);
  EXPECT_EQ(k.kind(0, 66), Keypad::kNone);
  EXPECT_EQ(k.kind(0, 67), Keypad::kNone);
  EXPECT_EQ(k.kind(0, 68), Keypad::kNone);
  EXPECT_EQ(k.kind(0, 5), Keypad::kNone);

  const std::string path = std::string(SETUP_GOLDEN_DIR) + "/hhb_apply.txt";
  // The whole sequence is compared with a stored transcript, so a change in order fails even when
  // the count stays at 152.
  tavix::testing::expect_golden(lines, path);
}

TEST_F(HhbSetup, ApplyStoresTheLiveTablesThoughEveryCommandFails) {
  MappingController ctl;
  // The controller refuses every command. The test asks only for a non-zero result, as it is the
  // storing and the full count that matter here.
  ctl.status = 5;
  TcpPeer peer{std::ref(ctl)};
  connect(peer);
  hhb_user() = 4;
  fill_live();
  hhb_live().box_type = 1;
  hhb_live().joystick_map.use_creep = 1;
  EXPECT_NE(download_hhb_setup(), 0);
  const storage::HhbProfiles& p = storage::settings_state().hhb;
  // The profile holds the live values because the download stores them before it sends the first
  // command.
  EXPECT_EQ(p.keypads[4].value(1, 9), -3);
  EXPECT_EQ(p.force_sticks[4][1], -2);
  EXPECT_EQ(p.box_types[4], 1);
  EXPECT_EQ(p.joystick_maps[4].use_creep, 1);
  std::lock_guard<std::mutex> lock(ctl.mutex);
  EXPECT_EQ(ctl.lines.size(), 152u) << "a failed command does not end the download";
}

// ---- Encoder test and rig safety ----

TEST_F(HhbSetup, EncoderRowsFollowTheMimicBoardsAndLinesAreThousandths) {
  // A board number of -1 means no board, while 0 is a real one. Boards 0 and 2 give 8 mimic rows
  // and the one auxiliary board gives 4, making 12. Numbering runs on across the two kinds, and
  // the last channel is 20 + 11 = 31.
  storage::MainSettings& s = storage::main_settings();
  s.MimicBoard1 = 0;
  s.MimicBoard2 = -1;
  s.MimicBoard3 = 2;
  s.MimicBoard4 = -1;
  s.AuxMimicBoard1 = 1;
  s.AuxMimicBoard2 = -1;
  const std::vector<MimicRow> rows = encoder_test_rows(20);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0].label, "Mimic Ax 1");
  EXPECT_EQ(rows[7].label, "Mimic Ax 8");
  EXPECT_EQ(rows[8].label, "Aux Mimic Ax 9");
  EXPECT_EQ(rows[11].label, "Aux Mimic Ax 12");
  EXPECT_EQ(rows[11].channel, 31);
  // The reading times 1000 is 12.3, cut to 12 and padded to six places.
  EXPECT_EQ(encoder_lines_text(0.0123f), "    12");
  EXPECT_EQ(encoder_lines_text(-1.5f), " -1500");
}

// Replaces the axis state words with an array the test fills, so that each poll sees exactly the
// bits set there.
class RigSafety : public HhbSetup {
 protected:
  void SetUp() override {
    HhbSetup::SetUp();
    ui::ensure_application();
    reset_test_pages();
    shell::reset_menu_state();
    // Installed after reset_test_pages, which empties the service table and would remove this
    // callback again.
    test_page_services().axis_state_word = [this](int a) { return words[static_cast<std::size_t>(a)]; };
  }
  void TearDown() override {
    // The pages and the callback go first, because the callback holds a pointer to this fixture
    // and the pages still need the state that the base class tears down.
    reset_test_pages();
    HhbSetup::TearDown();
  }
  std::array<std::int16_t, 32> words{};
};

// One word can carry several flags: 4 | 16 on axis 3 sets cart and over acceleration together. The
// unused axis 0 checks that nothing spills over to its neighbours.
TEST_F(RigSafety, FlagsSplitFromTheAxisStateWord) {
  words[2] = 2;       // near
  words[3] = 4 | 16;  // cart, over acceleration
  words[5] = 8;       // over velocity
  update_rig_safety_flags();
  const RigSafetyFlags& f = rig_safety_flags();
  EXPECT_TRUE(f.near[2] && f.alarm[2] && !f.on[2]);
  EXPECT_TRUE(f.cart[3] && f.cart_name[3] && f.over_acceleration[3] && f.alarm[3]);
  EXPECT_TRUE(f.over_velocity[5] && f.alarm[5]);
  EXPECT_FALSE(f.alarm[0]);
  words = {};
  words[6] = 4;  // a cart alone is a flag but no alarm
  update_rig_safety_flags();
  EXPECT_TRUE(any_rig_safety_flag());
  EXPECT_FALSE(rig_safety_flags().alarm[6]);
  words = {};
  update_rig_safety_flags();
  EXPECT_FALSE(any_rig_safety_flag());
}

TEST_F(RigSafety, APollOpensThePageOnlyAboveAxesModeAndClosesItOnTheFiftyFirstQuietPoll) {
  int& mode = storage::settings_state().bracketing.safety_mode;
  mode = 1;
  // Flag on axis 1 stays set while the mode changes, so the mode alone decides whether the page
  // opens.
  words[1] = 1;
  rig_safety_step();
  EXPECT_EQ(rig_safety_window(), nullptr) << "mode 1 never opens the page";
  mode = 2;
  rig_safety_step();
  ASSERT_NE(rig_safety_window(), nullptr);
  EXPECT_EQ(rig_safety_name_colours(1).first, ui::rgb(196, 0, 0));
  words = {};
  // The page survives 50 polls without a flag; the next one takes the count past the limit and
  // closes it.
  for (int poll = 1; poll <= 50; ++poll) {
    rig_safety_step();
    ASSERT_NE(rig_safety_window(), nullptr) << "closed at quiet poll " << poll;
  }
  rig_safety_step();
  EXPECT_EQ(rig_safety_window(), nullptr);

  // Opened from the menu it stays.
  shell::menu_state().rig_safety_from_menu = true;
  show_rig_safety_limits();
  // 80 polls are well past the 51 that would close a page opened by a flag.
  for (int poll = 0; poll < 80; ++poll) rig_safety_step();
  EXPECT_NE(rig_safety_window(), nullptr);
  close_rig_safety_limits();
  // Closing also clears the menu mark, so a later page opened by a flag can close itself again.
  EXPECT_FALSE(shell::menu_state().rig_safety_from_menu);
  EXPECT_FALSE(rig_safety_flags().open);
}

// The page keeps the place it was moved to for its next opening, with its
// log line; another dialog's moves and a place at the screen's edge (0) are
// not taken.
TEST_F(RigSafety, ThePageReopensWhereItWasMovedTo) {
  CaptureLog lines;
  LogSink* was = set_log_sink(&lines);
  widgets::dialog_services().moved = rig_safety_page_moved;  // as the program installs it
  shell::menu_state().rig_safety_from_menu = true;
  show_rig_safety_limits();
  widgets::CDialogWindow* page = rig_safety_window();
  ASSERT_NE(page, nullptr);
  const ui::Rect at = page->rect();
  // Moves the page but keeps its size, so only the position can account for what is remembered.
  page->move(ui::Rect{140, 90, 140 + at.width(), 90 + at.height()});
  // The move reaches the page through the event queue, so the position can be read only after the
  // events are handled.
  ui::process_events();
  // The move reports the window's outer corner, at most a frame's width from 140, 90.
  const ui::Point kept = page->last_position();
  EXPECT_NEAR(kept.x, 140, 8);
  EXPECT_NEAR(kept.y, 90, 8);
  // Neither call may replace the kept position: the first names no window and the second has x at
  // 0.
  rig_safety_page_moved(nullptr, 400, 400);
  rig_safety_page_moved(page, 0, 300);
  close_rig_safety_limits();
  // Set again because closing the page cleared it.
  shell::menu_state().rig_safety_from_menu = true;
  show_rig_safety_limits();
  ASSERT_NE(rig_safety_window(), nullptr);
  EXPECT_EQ(rig_safety_window()->rect().left, kept.x);
  EXPECT_EQ(rig_safety_window()->rect().top, kept.y);
  close_rig_safety_limits();
  widgets::dialog_services().moved = nullptr;
  // The earlier sink goes back before `lines` leaves scope, so the logger is not left pointing at
  // a destroyed object.
  set_log_sink(was);
  EXPECT_TRUE(lines.contains("Dialog Moved to " + std::to_string(kept.x) + " " + std::to_string(kept.y) + "\n"));
  EXPECT_FALSE(lines.contains("Dialog Moved to 400"));
}

}  // namespace
}  // namespace tavix::setup
