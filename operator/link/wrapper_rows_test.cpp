// Wrappers that decide more than their command: each case's request as it
// goes on the wire to a controller on TCP and what the wrapper answers; and
// the answers the wrappers give with the controller core in this program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "common/blank.h"
#include "common/engine_error.h"
#include "operator/jobs/job_state.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_test_support.h"
#include "operator/link/move_download.h"
#include "operator/link/run_state_vars.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "testing/temp_dir.h"

namespace tavix::link {
namespace {

using testing::hex;
using testing::TcpPeer;

// Answers each command with the status and block set for it (0 and none by
// default).
struct Answers {
  // Both maps are keyed by the command byte of the request.
  std::map<int, std::uint8_t> status;
  std::map<int, std::vector<std::uint8_t>> block;
  // The command is byte 2 of a request, after the two-byte length. The kind 0xE0 marks a reply
  // that carries a block; a command without a block entry is answered with kind 0 and no data.
  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) const {
    const auto s = status.find(req[2]);
    const std::uint8_t st = s == status.end() ? 0 : s->second;
    const auto b = block.find(req[2]);
    const auto r = b == block.end() ? TcpPeer::reply(req[2], st, 0) : TcpPeer::reply(req[2], st, 0xE0, b->second);
    (void)c.send_all(r.data(), r.size(), 1000);
  }
};

// The float's four bytes in memory order, to be pasted into an expected request frame.
std::string f32_hex(float v) {
  std::uint8_t b[4];
  std::memcpy(b, &v, 4);
  return hex(b, 4);
}

// Runs wrappers against a TCP peer that records each request. The settings, job state and download
// options are shared by the whole program, so they are put back before each test.
class WrapperRows : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    jobs::reset_job_state();
    reset_download_options();
    set_log_verbosity(0);
  }
  void TearDown() override {
    set_log_verbosity(0);
    reset_download_options();
    LinkTest::TearDown();
  }

  // One table row: what to prepare, the wrapper to call, the controller's answers and what must
  // come out. The result and the last status are separate because some wrappers answer 0 and still
  // keep the controller's refusal.
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::function<std::uint16_t()> call;
    Answers answers;
    std::vector<std::string> requests;  // each request frame in hex
    std::uint16_t result;
    std::int32_t last_status;
  };
  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      jobs::reset_job_state();
      engine::reset_job_state();
      storage::reset_settings_state();
      // The peer is given a reference to the row's answers, and the row outlives it.
      TcpPeer peer(std::cref(c.answers));
      connect(peer);
      (void)keep_status(0);
      // Runs after the last status is cleared, so a case can start from a status of its own, as
      // the version check does with E_MISC.
      if (c.setup) c.setup();
      EXPECT_EQ(c.call(), c.result);
      EXPECT_EQ(ctl_last_status(), c.last_status);
      std::vector<std::string> seen;
      for (const auto& r : peer.requests()) seen.push_back(hex(r.data(), r.size()));
      // The whole list is compared, so an extra, missing or reordered request fails the case, and
      // an empty list proves that nothing was sent.
      EXPECT_EQ(seen, c.requests);
      // The link state is reset while this case's peer still exists; the next case connects to a
      // new one.
      reset_link_state(false);
    }
  }
};

// The camera as a stopping shot sees it: speed 24 fps, 40 fps/s of
// acceleration: 24² / 80 = 7.2 frames to brake.
void shooting(int run_status, int recording, float back, float forward, float acceleration = 40.0f) {
  // Run status 3 together with recording 1 is the combination that lets ctl_stop consider an
  // end-of-frame stop.
  set_job_i32(jobf::kRunStatus, run_status);
  set_job_i32(jobf::kRecording, recording);
  set_job_f32(jobf::kCameraSpeed, 24.0f);
  Camaxdat& cam = storage::settings_state().config.camera_axis;
  cam.max_acceleration = acceleration;
  cam.back_offset = back;
  cam.forward_offset = forward;
}

// The 7.2 frames of braking fit offsets of 5 + 3 = 8 but not 5 + 2 = 7. The end-of-frame stop
// passes on the controller's status, while the plain stop answers 0 and leaves the refusal in the
// last status.
TEST_F(WrapperRows, StopEndsAShotOnAWholeFrameWhenTheCameraCanBrakeInTime) {
  Answers refused;
  refused.status[CMD_COMMAND_ROOT] = E_RUNSTATE;
  // Length 5, low byte first, then command 0C, kind 40 with argument 0, the command again and the
  // run operation as a 16-bit number.
  const std::string stop_eof = "05 00 0C 40 0C 1C 00";  // RUNOP_STOP_EOF
  const std::string stop = "05 00 0C 40 0C 09 00";      // RUNOP_STOP
  run({
      {"braking within the offsets: end of frame, its status", [] { shooting(3, 1, 5.0f, 3.0f); }, [] { return ctl_stop(); },
       refused, {stop_eof}, E_RUNSTATE, E_RUNSTATE},
      {"braking beyond them: the stop, answered 0", [] { shooting(3, 1, 5.0f, 2.0f); }, [] { return ctl_stop(); },
       refused, {stop}, 0, E_RUNSTATE},
      {"not recording", [] { shooting(3, 0, 5.0f, 3.0f); }, [] { return ctl_stop(); }, refused, {stop}, 0, E_RUNSTATE},
      {"no shot being stopped", [] { shooting(1, 1, 5.0f, 3.0f); }, [] { return ctl_stop(); }, refused, {stop}, 0,
       E_RUNSTATE},
      {"no acceleration set: no braking distance", [] { shooting(3, 1, 0.0f, 0.0f, 0.0f); }, [] { return ctl_stop(); },
       {}, {stop_eof}, 0, 0},
  });
  // At verbosity 6 the plain stop also logs the run status and recording flag it decided on.
  set_log_verbosity(6);
  shooting(1, 1, 0.0f, 0.0f);
  TcpPeer peer(Answers{});
  connect(peer);
  EXPECT_EQ(ctl_stop(), 0);
  EXPECT_TRUE(log.contains("Normal stop job.run_status 1, recording 1\n"));
}

TEST_F(WrapperRows, SmallRequestsAndWhatTheyAnswer) {
  Answers refuse;
  refuse.status[CMD_RESET_VYQ_LINK] = E_BOARDDEAD;
  refuse.status[CMD_COMMAND_ROOT] = E_BOARDDEAD;
  // A small number travels in the argument byte with no data, so the length stays 3, as in 03 00
  // 6F 06 6F. The jog has length 0B, 3 + 8 for two floats, and argument byte E3, block kind E0
  // with mode 3. The MAC text has length 7, 3 + 4 characters, with no terminating NUL.
  run({
      {"the VYQ link reset answers 0 and keeps the controller's status", nullptr, [] { return ctl_reset_vyq_link(6); },
       refuse, {"03 00 6F 06 6F"}, 0, E_BOARDDEAD},
      {"a jog of no axis sends nothing", nullptr, [] { return ctl_move_axis_mode(2, -1, 1.0f); }, {}, {}, 0, 0},
      {"a jog: axis as a float, the value as it is, the mode in the argument", nullptr,
       [] { return ctl_move_axis_mode(3, 4, 0.5f); }, {}, {"0B 00 10 E3 10 " + f32_hex(4.0f) + " " + f32_hex(0.5f)}, 0, 0},
      {"the box on, refused by the controller", nullptr, [] { return ctl_hhb_on(); }, refuse, {"05 00 0C 40 0C 0E 00"},
       E_BOARDDEAD, E_BOARDDEAD},
      {"the version check clears the last status first", [] { (void)keep_status(E_MISC); },
       [] { return ctl_check_version(); }, {}, {"03 00 58 00 58"}, 0, 0},
      {"the MAC address goes as its text", nullptr, [] { return ctl_set_mac_address("0123"); }, {},
       {"07 00 89 E0 89 30 31 32 33"}, 0, 0},
      {"the axis pipe reset carries the pipe", nullptr, [] { return ctl_reset_axis_pipe(2); }, {}, {"03 00 55 02 55"},
       0, 0},
  });
  // Written by the refused box case; the log is kept from one case to the next.
  EXPECT_TRUE(log.contains("Error Turning On HHB; "));
}

TEST_F(WrapperRows, TheUncheckedGotoShowsTheGotoTheLastMoveRecordReplyPlanned) {
  // Byte offset of the planned goto's tick count in the move record.
  constexpr std::size_t kRecGotoTicks = 120;
  run({
      {"100 ticks: two seconds of moving", [] { engine::job_state().record.set_i32(kRecGotoTicks, 100); },
       [] { return ctl_goto_start_unchecked(); }, {}, {"03 00 14 01 14"}, 0, 0},
      {"4 ticks: none", [] { engine::job_state().record.set_i32(kRecGotoTicks, 4); },
       [] { return ctl_goto_start_unchecked(); }, {}, {"03 00 14 01 14"}, 0, 0},
  });
  // Events of both cases, in order: 100 ticks show as 20 and 4 ticks as 0, which fits a
  // whole-number division by 5. The zero case also changes the text to "No".
  EXPECT_EQ(host.events, (std::vector<std::string>{"progress: Moving to Position :20", "progress: No :0"}));
}

TEST_F(WrapperRows, TheRobotRecordSetsWord18AndKeepsTheWordsItDoesNotSet) {
  storage::MainSettings& m = storage::main_settings();
  m.RemoteRobot = 2;
  m.RobotDebugPort = 1;
  m.RobotSpeed = 57600;
  m.RobotInterface = 1;
  m.RobotPort = 5151;
  m.RobotAddress = "10.1.2.3";
  Serialdata& r = robot_device();
  // Index 2 of the words that start at byte 56: 56 / 4 + 2 is word 16.
  r.words_56[2] = 77;  // word 16: not the record's to set
  Answers ok;
  TcpPeer peer(std::cref(ok));
  connect(peer);
  EXPECT_EQ(ctl_init_robot(), 0);
  const auto reqs = peer.requests();
  // The robot record goes first, then a short request with the 16-bit value.
  ASSERT_EQ(reqs.size(), 2u);
  ASSERT_EQ(reqs[0].size(), kHostOffData + Serialdata::kSize);
  // Reads the w-th 32-bit word of the record as sent, past the frame's header.
  const auto word = [&](int w) {
    std::int32_t v = 0;
    std::memcpy(&v, reqs[0].data() + kHostOffData + 4 * w, 4);
    return v;
  };
  EXPECT_EQ(word(0), 14);
  EXPECT_EQ(word(11), 0x0302010A);  // 10.1.2.3, first number lowest
  EXPECT_EQ(word(16), 77);
  EXPECT_EQ(word(18), 1);
  // The value is 514, hex 0202, so both data bytes are 02; argument byte 43 is kind 40 with
  // selector 3.
  EXPECT_EQ(hex(reqs[1].data(), reqs[1].size()), "05 00 88 43 88 02 02");  // selector 3: 1 × 512 + 2
}

TEST_F(WrapperRows, TheNetworkDirectConfigurationChangesOnlyTheProgramsOwnRecordOnAFetch) {
  Answers controller;
  // The controller's bytes are all 0x11 and the program's own all 0x22, so after a fetch each byte
  // shows where it came from.
  controller.block[CMD_NWD_CONFIG] = std::vector<std::uint8_t>(kNwdConfigBytes, 0x11);
  TcpPeer peer(std::cref(controller));
  connect(peer);
  auto& own = link_state().nwd_dat;
  own.fill(0x22);

  // A store (flag 1) sends the record and leaves it as it is.
  EXPECT_EQ(ctl_nwd_config(1, own.data()), 0);
  EXPECT_EQ(own[0], 0x22);
  // A fetch (flag 2) takes the controller's fields; the operator's stay.
  EXPECT_EQ(ctl_nwd_config(2, own.data()), 0);
  // The first and last byte of each stretch that a fetch must keep: 224 to 259, 288 to 289, 626 to
  // 657, 705 to 714 and 861 to 862.
  for (const std::size_t at : {std::size_t{224}, std::size_t{259}, std::size_t{288}, std::size_t{289},
                               std::size_t{626}, std::size_t{657}, std::size_t{705}, std::size_t{714},
                               std::size_t{861}, std::size_t{862}})
    EXPECT_EQ(own[at], 0x22) << at;
  // The ends of the stretches in between, which must be overwritten; together with the list above
  // they catch a copy that is off by one at either side.
  for (const std::size_t at : {std::size_t{0}, std::size_t{223}, std::size_t{260}, std::size_t{287},
                               std::size_t{290}, std::size_t{625}, std::size_t{658}, std::size_t{704},
                               std::size_t{715}, std::size_t{860}})
    EXPECT_EQ(own[at], 0x11) << at;
  // Any other record is not the program's: left alone, and said so.
  std::array<std::uint8_t, kNwdConfigBytes> other{};
  EXPECT_EQ(ctl_nwd_config(2, other.data()), 0);
  EXPECT_EQ(other[0], 0);
  EXPECT_TRUE(log.contains("pnwd "));
  const auto reqs = peer.requests();
  // The fetch into the other record was still sent; only the copying of its reply was withheld.
  ASSERT_EQ(reqs.size(), 3u);
  // 863 + 3 is 866, hex 0362, sent low byte first as 62 03.
  EXPECT_EQ(hex(reqs[0].data(), 5), "62 03 96 E1 96");  // 863 + 3 bytes, the flags in the argument
  EXPECT_EQ(reqs[1][3], 0xE2);
}

TEST_F(WrapperRows, ATriggerNumberGoesIntoItsSettingsRecordAndAnOffTriggerIsSaid) {
  Answers ok;
  TcpPeer peer(std::cref(ok));
  connect(peer);
  set_log_verbosity(4);
  TrigRecord& t = storage::settings_state().config.triggers.records[3];
  t.enabled = 0;
  EXPECT_EQ(ctl_send_trigger_settings(3), 0);
  // The wrapper writes the index into the settings record itself, not just into the request.
  EXPECT_EQ(t.number, 3);
  // Said on the console, not in the output log.
  const auto said = std::find_if(log.lines.begin(), log.lines.end(), [](const auto& l) {
    // The text must match in full, double space included.
    return l.second == "The trigger is off, and I am setting the 0th value to NaN  inf\n";
  });
  ASSERT_NE(said, log.lines.end());
  EXPECT_EQ(said->first, LogClass::Status);
  const auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // 128 + 3 is 131, hex 83; argument byte E3 is block kind E0 with the trigger number 3.
  EXPECT_EQ(hex(reqs[0].data(), 5), "83 00 4A E3 4A");  // 128 + 3 bytes, trigger 3
  float first = 0;
  std::memcpy(&first, reqs[0].data() + kHostOffData, 4);
  // An off trigger is sent with its first value blank.
  EXPECT_TRUE(is_blank_value(first));
}

// The move record's first send of a download: its frame numbers and its
// trigger-on word.
TEST_F(WrapperRows, TheDownloadFillsTheFrameNumbersAndTheTriggerOnWord) {
  struct Row {
    std::string name;
    bool trigger_enabled;
    int run_kind;
    int robot;
    int robot_high_speed;
    std::int32_t triggers_on;
    // Defaults to true, so only the rows that let a slow robot fire triggers name it.
    bool quiet_when_slow = true;  // the robot panel's "No Triggers when Slow"
  };
  // Run kind 5 gives 0 even with the robot option off, as the last row shows. For robot 2 at high
  // speed 0, the option decides: 0 while it is on, 1 when it is off.
  const std::vector<Row> rows = {
      {"a trigger on", true, 0, 0, 0, 1},
      {"no trigger on", false, 0, 0, 0, 0},
      {"a run back to one", true, 5, 0, 0, 0},
      {"a robot held to its slow speed", true, 0, 2, 0, 0},
      {"a robot at full speed", true, 0, 2, 1, 1},
      {"a slow robot let fire triggers", true, 0, 2, 0, 1, false},
      {"a run back to one of that robot", true, 5, 2, 0, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    reset_link_state(false);
    jobs::reset_job_state();
    engine::reset_job_state();
    storage::reset_settings_state();
    Answers ok;
    TcpPeer peer(std::cref(ok));
    connect(peer);
    jobs::job_state().job.set_f32(jobf::kMoveStart, 10.0f);
    // The fraction shows the rounding: 110.7 must reach the controller as frame 110.
    jobs::job_state().job.set_f32(jobf::kMoveEnd, 110.7f);
    // Only trigger 4 is changed, so the trigger-on word cannot depend on trigger 0 alone.
    storage::settings_state().config.triggers.records[4].enabled = r.trigger_enabled ? 1 : 0;
    storage::main_settings().RemoteRobot = r.robot;
    const bool quiet = r.quiet_when_slow;
    // The flag is captured by value because the stored function is called later, from within the
    // download.
    download_options().robot_no_triggers_when_slow = [quiet] { return quiet; };
    Movedata& rec = engine::job_state().record;
    rec.set_i32(512, r.run_kind);
    rec.set_i32(596, r.robot_high_speed);
    engine::job_state().move_downloaded = 1;  // the records only
    EXPECT_EQ(ctl_download_move(0), 0);
    std::vector<std::uint8_t> first;
    // Keeps the first move record only, since a download may send the record again.
    for (const auto& q : peer.requests())
      if (q[2] == CMD_SET_MOVE_DATA && first.empty()) first = q;
    // Also fails when no move record was sent, as first is then empty.
    ASSERT_EQ(first.size(), kHostOffData + Movedata::kSize);
    Movedata sent;
    std::memcpy(sent.b.data(), first.data() + kHostOffData, Movedata::kSize);
    // The start and end frames are at bytes 32 and 36 and the trigger-on word at byte 68 of the
    // record.
    EXPECT_EQ(sent.i32(32), 10);
    EXPECT_EQ(sent.i32(36), 110);
    EXPECT_EQ(sent.i32(68), r.triggers_on);
  }
}

// The controller core in this program answers some of them itself.
class BuiltinWrapperRows : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::open_builtin_road(dir.path()));
  }
  // The built-in road is closed before the base fixture clears up the link.
  void TearDown() override {
    testing::close_builtin_road();
    LinkTest::TearDown();
  }
  // The road is opened on this directory, and the core's RootOut.txt is read back from it.
  tavix::testing::TempDir dir;
};

TEST_F(BuiltinWrapperRows, VersionsAndTheBoxAreOkAndTheBoardSettingsReachTheCore) {
  (void)keep_status(E_MISC);
  EXPECT_EQ(ctl_check_version(), 0);
  EXPECT_EQ(ctl_get_version(), 0);
  EXPECT_EQ(ctl_hhb_on(), 0);
  // The E_MISC kept at the start must be gone after these calls.
  EXPECT_EQ(ctl_last_status(), 0);
  EXPECT_FALSE(log.contains("Error Turning On HHB"));

  EXPECT_EQ(ctl_set_mac_address("0123456789ab"), 0);
  // Reads the address from the board set itself, which proves that the text got as far as the
  // core. The string is built from pointer and size, so no terminating NUL is needed.
  const auto& mac = hw::installed_board_set()->link.mac();
  EXPECT_EQ(std::string(mac.data(), mac.size()), "0123456789ab");
  EXPECT_EQ(ctl_reset_axis_pipe(1), 0);
  // The pipe reset is checked through the line it leaves in the core's output file; on a failure
  // the whole text is shown.
  std::ifstream out(dir.file("RootOut.txt"));
  std::stringstream text;
  text << out.rdbuf();
  EXPECT_NE(text.str().find("I: Reset the Main pipe"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace tavix::link
