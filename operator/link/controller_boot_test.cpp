// Controller start, boot and stop: which file boots each board, the board
// boot frames over a TCP controller, and a Keldrun process found running.

#include <filesystem>

#include "operator/link/controller_boot.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_test_support.h"
#include "operator/link/transports.h"
#include "platform/ntx/ntx.h"
#include "root/keldrun/host_client.h"
#include "testing/temp_dir.h"

namespace tavix::link::testing {
namespace {

TEST(BootFiles, EachBoardTakesItsOwnKeyWhenLongerThanThreeCharacters) {
  BootSettings b;
  b.tcode = "rtc.btl";
  b.acode = "axis.btl";
  b.acode_n[1] = "one.btl";
  b.acode_n[2] = "a.b";  // three characters: not used
  b.xcode = "aux.btl";
  b.xcode_n[1] = "aux1.btl";
  b.scode = "serial.btl";
  struct Case {
    int board, pipe;
    std::string file;
  };
  for (const Case& c : {Case{-1, 1, "serial.btl"}, Case{0, 1, "rtc.btl"}, Case{1, 1, "one.btl"},
                        Case{2, 1, "axis.btl"}, Case{12, 1, "axis.btl"}, Case{1, 2, "aux1.btl"},
                        Case{2, 2, "aux.btl"}}) {
    EXPECT_EQ(board_boot_file(b, c.board, c.pipe), c.file) << c.board << "/" << c.pipe;
  }
}

class BoardBootFrames : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    boot.home = dir.path().string();
    boot.fast_boot = false;
    boot.verbose = false;
  }
  tavix::testing::TempDir dir;
  BootSettings boot;
  std::uint8_t end_status = 0;
  TcpPeer peer{[this](const std::vector<std::uint8_t>& req, net::TcpStream& conn) {
    const bool end = req.size() == 5;
    const auto r = TcpPeer::reply(req[2], end ? end_status : 0, 0);
    (void)conn.send_all(r.data(), r.size(), 1000);
  }};
};

// A controller that cannot set up the board link: nothing is booted over it.
TEST_F(BoardBootFrames, AFailedBoardLinkSetUpStopsTheBoot) {
  tavix::testing::write_file(dir.file("rtc.btl"), std::string(10, 'x'));
  TcpPeer refusing{[](const std::vector<std::uint8_t>& req, net::TcpStream& conn) {
    const auto r = TcpPeer::reply(req[2], req[2] == CMD_SET_HARDWARE ? 9 : 0, 0);
    (void)conn.send_all(r.data(), r.size(), 1000);
  }};
  connect(refusing);
  LinkSettings s = link_state().settings;
  s.link_name = "TCP";
  boot.tcode = "rtc.btl";
  boot.load_boards = 0;
  boot.vyq_hardware = 2;
  EXPECT_EQ(boot_open_link(s, boot), 0);
  const auto reqs = refusing.requests();
  ASSERT_EQ(reqs.size(), 1u) << "no board program sent";
  EXPECT_EQ(reqs[0][2], CMD_SET_HARDWARE);
  EXPECT_TRUE(log.contains("Setting the board link hardware 2 failed code 9"));
}

TEST_F(BoardBootFrames, AFileGoesInChunksOfAtMost1024BytesThenTheEndFrame) {
  tavix::testing::write_file(dir.file("axis.btl"), std::string(3000, 'x'));
  connect(peer);
  EXPECT_EQ(boot_axis_boards("axis.btl", 2, 1, boot), 0);
  const auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].size(), 5u + 1024);
  EXPECT_EQ(reqs[1].size(), 5u + 1024);
  EXPECT_EQ(reqs[2].size(), 5u + 952);
  EXPECT_EQ(hex(reqs[2].data(), 5), "BB 03 4C 02 B8");  // 955, tag 76, board 2, 952 & 0xFF
  EXPECT_EQ(hex(reqs[3].data(), 5), "03 00 4C 02 00");
  EXPECT_TRUE(log.contains(" - done"));
}

TEST_F(BoardBootFrames, AFastBootNamesTheFileForTheControllerToRead) {
  tavix::testing::write_file(dir.file("axis.btl"), std::string(100, 'x'));
  boot.fast_boot = true;
  connect(peer);
  EXPECT_EQ(boot_axis_boards("axis.btl", 1, 2, boot), 0);
  const auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0][2], CMD_BOOT_PIPE2);
  const std::string text(reqs[0].begin() + 5, reqs[0].end());
  EXPECT_EQ(text, "BOOT" + (dir.path() / "axis.btl").string() + std::string(1, '\0'));
}

TEST_F(BoardBootFrames, ARefusedEndOfBootIs64AndAMissingFile68) {
  tavix::testing::write_file(dir.file("axis.btl"), std::string(10, 'x'));
  connect(peer);
  end_status = 64;  // the controller could not load the board
  EXPECT_EQ(boot_axis_boards("axis.btl", 1, 1, boot), 64);
  EXPECT_EQ(host.events.back(), "box:Error:Boot end failure");
  EXPECT_EQ(boot_axis_boards("none.btl", 1, 1, boot), 68);
}

TEST_F(BoardBootFrames, AChunkWithoutAReplyEndsTheProgramAfterStoppingTheController) {
  tavix::testing::write_file(dir.file("axis.btl"), std::string(10, 'x'));
  TcpPeer mute{[](const std::vector<std::uint8_t>&, net::TcpStream&) {}};
  connect(mute, 200);
  try {
    (void)boot_axis_boards("axis.btl", 3, 1, boot);
    ADD_FAILURE() << "the program should have ended";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_TRUE(log.contains("Error Loading Main Axis board 3  Fatal"));
}

// A Keldrun process already running when the link starts one.
class RunningKeldrun : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    folder = (dir.path() / "rtk").string();
    std::string error;
    first = root::KeldrunProcess::start(KELDRUN_PATH, folder, error);
    ASSERT_TRUE(first) << error;
    ASSERT_TRUE(first->connect(10000, error)) << error;
    first->disconnect();
    settings.controller_type = CT_INTIME;
    settings.link_name = "RTX";
    settings.application = KELDRUN_PATH;
    settings.mailbox_folder = folder;
    boot.vyq_hardware = 3;  // dummy boards: nothing to boot
    boot.verbose = false;
  }
  void TearDown() override {
    (void)controller_stop(1, false);
    LinkTest::TearDown();
  }
  tavix::testing::TempDir dir;
  std::string folder;
  std::unique_ptr<root::KeldrunProcess> first;
  LinkSettings settings;
  BootSettings boot;
};

TEST_F(RunningKeldrun, RunWithoutHardwareLeavesItToTheBuiltInCore) {
  host.answers = {true};
  EXPECT_EQ(controller_boot(settings, boot), 53);
  EXPECT_EQ(host.events.front(), "ask:Keldrun Process Already Running, Run without hardware?");
  EXPECT_EQ(link_state().settings.controller_type, CT_NONE);
}

TEST_F(RunningKeldrun, NeitherQuestionAnsweredYesKillsItAndStartsAFreshOne) {
  host.answers = {false, false};
  EXPECT_EQ(controller_boot(settings, boot), 0);
  ASSERT_GE(host.events.size(), 2u);
  EXPECT_EQ(host.events[1], "ask:Keldrun Process Already Running, Hotboot?");
  EXPECT_EQ(first->wait_exit(5000), 0) << "the running controller ended in order";
  EXPECT_TRUE(log.contains("Killed the RT app"));
  ASSERT_NE(link_state().controller, nullptr) << "a new controller was started";
  EXPECT_EQ(controller_stop(1, true), 0);
  EXPECT_EQ(link_state().controller, nullptr);
  ntx::Node node;
  ASSERT_TRUE(ntx::find_node("Local", node, folder));
  EXPECT_FALSE(ntx::process_running(node, "Keldrun"));
}

TEST_F(RunningKeldrun, AttachingToAFreshlyLoadedControllerIsNotAHotBoot) {
  host.answers = {false, true};
  EXPECT_EQ(controller_boot(settings, boot), 0);
  EXPECT_FALSE(link_state().hot_booted);
  bool debugger_note = false;
  for (const auto& e : host.events) debugger_note = debugger_note || e == "inform:Program was loaded from a debugger?.";
  EXPECT_TRUE(debugger_note);
}

// The program before this one was killed while it read a reply: the rest of
// that reply waits in the controller's reply mailbox. Attaching with a hot
// boot drops it, and the first request gets its own answer.
TEST_F(RunningKeldrun, AHotBootDropsTheRestOfAReplyAKilledProgramLeft) {
  ntx::Node node;
  ASSERT_TRUE(ntx::find_node("Local", node, folder));
  auto rootread = ntx::lookup_mailbox(node, "Keldrun", "Rootread", 2000);
  ASSERT_NE(rootread, nullptr);
  const std::uint8_t rest[] = {0xFF, 0xFF, 0x07};  // read as a length, out of range
  ASSERT_EQ(ntx::send_data(*rootread, rest, sizeof rest, 1000), 0);
  rootread.reset();

  settings.hot_boot = true;
  (void)controller_boot(settings, boot);
  EXPECT_TRUE(log.contains("Link: 3 stray bytes in the controller's reply mailbox dropped"));
  EXPECT_FALSE(log.contains("RDFAIL")) << "the run-state question was answered";
  std::int16_t state = -1;
  EXPECT_EQ(ctl_get_run_state(&state), 0);
}

}  // namespace
}  // namespace tavix::link::testing
