// The controller program driven as the operator program drives it: a real
// Keldrun process with its own mailbox folder, requests over its mailboxes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/seam_list_check.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace tavix::root {
namespace {

class KeldrunTest : public tavix::testing::KeldrunProcessTest {
 protected:
  void SetUp() override {
    folder_ = (tmp.path() / "rtk").string();
    proc = start();
  }

  std::unique_ptr<KeldrunProcess> start() {
    std::string error;
    auto p = KeldrunProcess::start(KELDRUN_PATH, folder_, error);
    EXPECT_TRUE(p) << error;
    if (p) {
      EXPECT_TRUE(p->connect(10000, error)) << error;
    }
    return p;
  }

  // A NOP answered: the controller still serves.
  void expect_serving() {
    const HostReply r = ask(CMD_NOP, 0);
    EXPECT_EQ(r.command, CMD_NOP);
    EXPECT_EQ(r.status, E_OK);
  }

  std::string folder_;
};

TEST_F(KeldrunTest, AnswersARequestWithItsStatusAndOneQueuedLogLine) {
  const std::int32_t axes = 4;
  HostReply r = ask(CMD_START_SYSTEM, 0x60 | 2, &axes, sizeof axes);
  EXPECT_EQ(r.command, CMD_START_SYSTEM);
  EXPECT_EQ(r.status, E_OK);
  EXPECT_EQ(r.kind, 0);
  EXPECT_EQ(r.line, "R: Starting system with 2 board and 4 axes \n");
  EXPECT_TRUE(proc->wait_console("R: Starting system with 2 board and 4 axes", 5000));

  // The ring is empty again: a value reply with no line at all.
  r = ask(CMD_GET_MEMORY_LEFT, 0);
  EXPECT_EQ(r.status, E_OK);
  EXPECT_EQ(r.kind, 0x60);
  ASSERT_EQ(r.value_size, 4u);
  std::int32_t left = 0;
  std::memcpy(&left, r.value, 4);
  EXPECT_GT(left, 0);
  EXPECT_LT(left, 1000000);  // the start allocated the hand-held box's ramp
  EXPECT_FALSE(r.has_line);

  r = ask(CMD_START_SYSTEM, 0x60 | 17, &axes, sizeof axes);
  EXPECT_EQ(r.status, E_EXTENT);  // 17 boards: more than the configuration allows
}

TEST_F(KeldrunTest, CommandsWithoutAHandlerGetSeven) {
  for (const int cmd : {0, 30, 93, 139, 159, 255}) {
    const HostReply r = ask(static_cast<std::uint8_t>(cmd), 0);
    EXPECT_EQ(r.command, cmd);
    EXPECT_EQ(r.status, E_UNIMPLEMENTED) << cmd;
    EXPECT_EQ(r.line, "Z: Command " + std::to_string(cmd) + " not supported\n");
  }
}

TEST_F(KeldrunTest, BackToBackRequestsAreAnsweredInOrder) {
  std::vector<std::uint8_t> block(636, 0x5A);  // several pieces
  std::vector<std::uint8_t> frames[3];
  const HostPacket heads[3] = {{139, 0xE0 | 1}, {CMD_NOP, 0}, {CMD_GET_MEMORY_INFO, 0x40 | 0}};
  for (int i = 0; i < 3; ++i) {
    frames[i].resize(kHostMaxFrame);
    const std::size_t n = build_host_packet(heads[i], i == 0 ? block.data() : nullptr, i == 0 ? block.size() : 0,
                                            frames[i].data(), frames[i].size());
    ASSERT_TRUE(proc->send_pieces(frames[i].data(), n));
  }
  const std::uint8_t expect_status[3] = {E_UNIMPLEMENTED, E_OK, E_OK};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(proc->read_reply(frame));
    const auto r = parse_host_reply(frame.data(), frame.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->command, heads[i].command);
    EXPECT_EQ(r->status, expect_status[i]);
  }
  EXPECT_EQ(parse_host_reply(frame.data(), frame.size())->kind, 0x60);  // memory figure
}

TEST_F(KeldrunTest, BadLengthsAreDroppedOrRefusedAndServingGoesOn) {
  // Negative length, in one piece: dropped unanswered, and logged.
  const std::uint8_t negative[] = {0xFF, 0xFF, CMD_NOP, 0, CMD_NOP};
  ASSERT_TRUE(proc->send_piece(negative, sizeof negative));
  ASSERT_TRUE(proc->wait_console("R: Host packet dropped, bad length field, 5 bytes arrived", 5000));
  // More bytes than the length field announced: dropped, nothing past it read.
  const std::uint8_t overlong[] = {3, 0, CMD_NOP, 0, CMD_NOP, 1, 2, 3, 4};
  ASSERT_TRUE(proc->send_piece(overlong, sizeof overlong));
  ASSERT_TRUE(proc->wait_console("R: Host packet dropped, 9 bytes arrived for 5 announced", 5000));
  // The next reply is the next request's own.
  HostReply r = ask(CMD_GET_MEMORY_LEFT, 0);
  EXPECT_EQ(r.command, CMD_GET_MEMORY_LEFT);
  EXPECT_EQ(r.status, E_OK);

  // Longer than any request may be, but whole and in time: its pieces are
  // passed over, then status 2.
  std::vector<std::uint8_t> oversize(9002, 0x11);
  put_le16(oversize.data(), 9000);
  oversize[2] = CMD_SET_MOVE_DATA;
  ASSERT_TRUE(proc->send_pieces(oversize.data(), oversize.size()));
  ASSERT_TRUE(proc->read_reply(frame));
  auto refused = parse_host_reply(frame.data(), frame.size());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->command, CMD_SET_MOVE_DATA);
  EXPECT_EQ(refused->status, E_EXTENT);
  expect_serving();
}

TEST_F(KeldrunTest, RequestStartingWithATwoBytePieceIsAnsweredOnce) {
  // 220 bytes in pieces of 2, 7, 1, 13, 128, 5 and 64, then a frame of
  // length 2 (command 0 and its parameter byte): each gets one reply, its own.
  std::vector<std::uint8_t> bytes(kHostMaxFrame);
  const std::vector<std::uint8_t> block(215, 0x3C);
  const std::size_t n = build_host_packet({CMD_NOP, 0xE0}, block.data(), block.size(), bytes.data(), bytes.size());
  ASSERT_EQ(n, 220u);
  std::size_t at = 0;
  for (std::size_t len : {2, 7, 1, 13, 128, 5, 64}) {
    ASSERT_TRUE(proc->send_piece(bytes.data() + at, len));
    at += len;
  }
  const std::uint8_t quit[] = {2, 0, 0, 0};
  ASSERT_TRUE(proc->send_piece(quit, sizeof quit));
  ASSERT_TRUE(proc->read_reply(bytes));
  auto r = parse_host_reply(bytes.data(), bytes.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, CMD_NOP);
  EXPECT_EQ(r->status, E_OK);
  ASSERT_TRUE(proc->read_reply(bytes));
  r = parse_host_reply(bytes.data(), bytes.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, 0);
  EXPECT_EQ(r->status, E_UNIMPLEMENTED);
  const HostReply next = ask(CMD_GET_MEMORY_LEFT, 0);
  EXPECT_EQ(next.command, CMD_GET_MEMORY_LEFT);
}

TEST_F(KeldrunTest, StalledRequestGetsNoReplyAndTheNextGetsItsOwn) {
  // 22 bytes announced, 5 sent: after the receive time-out it is dropped.
  const std::uint8_t stalled[] = {20, 0, CMD_NOP, 0, CMD_NOP};
  ASSERT_TRUE(proc->send_piece(stalled, sizeof stalled));
  ASSERT_TRUE(proc->wait_console("R: Host packet dropped, 5 of 22 bytes arrived in time", 10000));
  // Had the stalled request been answered, that reply would come first here.
  HostReply r = ask(CMD_GET_MEMORY_LEFT, 0);
  EXPECT_EQ(r.command, CMD_GET_MEMORY_LEFT);
  EXPECT_EQ(r.status, E_OK);
  EXPECT_EQ(r.kind, 0x60);
  // The drop line reaches the operator program on a reply as well.
  EXPECT_EQ(r.line, "R: Host packet dropped, 5 of 22 bytes arrived in time\n");
  expect_serving();
}

TEST_F(KeldrunTest, MailboxFolderAndSocketsAreForTheOwnerAlone) {
  auto mode = [](const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(folder_), 0700u);
  for (const char* name : {"Keldrun.dir", "Keldrun.Rootwrite", "Keldrun.Rootread", "Keldrun.RootInfo",
                           "Keldrun.R?EXIT_MBOX"}) {
    EXPECT_EQ(mode(folder_ + "/" + name), 0600u) << name;
  }
  expect_serving();
}

TEST_F(KeldrunTest, ExitRequestEndsTheProcessInOrder) {
  expect_serving();
  ASSERT_TRUE(proc->request_exit());
  EXPECT_EQ(proc->wait_exit(20000), 0);
  EXPECT_TRUE(proc->wait_console("KELDRUN finished cleaning up\n", 5000));
  const std::string out = proc->console();
  EXPECT_EQ(out.rfind("KELDRUN finished cleaning up\n"), out.size() - 29);  // the last line
  // Every name the process held is gone from the folder.
  for (const auto& e : std::filesystem::directory_iterator(folder_)) {
    ADD_FAILURE() << "left behind: " << e.path();
  }
}

TEST_F(KeldrunTest, TerminationSignalEndsTheProcessInOrder) {
  ASSERT_EQ(::kill(proc->pid(), SIGTERM), 0);
  EXPECT_EQ(proc->wait_exit(20000), 0);
  EXPECT_TRUE(proc->wait_console("KELDRUN finished cleaning up\n", 5000)) << proc->console();
}

TEST_F(KeldrunTest, StaleFolderOfAKilledControllerDoesNotStopTheNextStart) {
  expect_serving();
  proc->kill_hard();
  EXPECT_EQ(proc->wait_exit(20000), -2);
  ASSERT_TRUE(std::filesystem::exists(folder_ + "/Keldrun.dir"));
  // The old client still holds the dead controller's mailboxes open.
  auto old = std::move(proc);
  proc = start();
  ASSERT_TRUE(proc);
  expect_serving();
}

TEST_F(KeldrunTest, SecondControllerOnTheSameFolderIsRefused) {
  std::string error;
  auto second = KeldrunProcess::start(KELDRUN_PATH, folder_, error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(second->wait_exit(20000), 1);
  EXPECT_TRUE(second->wait_console("Cannot catalog process name", 5000)) << second->console();
  expect_serving();
}

// With KELDRUN_TICK_LATENESS named, the process keeps its tick's lateness
// while it ticks and writes the figures when it ends.
TEST(KeldrunTickLateness, IsWrittenWhenTheProcessEnds) {
  testing::TempDir tmp;
  const std::filesystem::path figures = tmp.path() / "lateness.txt";
  ASSERT_EQ(::setenv("KELDRUN_TICK_LATENESS", figures.c_str(), 1), 0);
  std::string error;
  auto proc = KeldrunProcess::start(KELDRUN_PATH, (tmp.path() / "rtk").string(), error);
  ::unsetenv("KELDRUN_TICK_LATENESS");
  ASSERT_TRUE(proc) << error;
  ASSERT_TRUE(proc->connect(10000, error)) << error;
  std::vector<std::uint8_t> frame;
  const std::int32_t axes = 1;
  ASSERT_EQ(ask_keldrun(*proc, frame, CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  const float tick_ms = 5.0f;
  ASSERT_EQ(ask_keldrun(*proc, frame, CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK);
  // Ticking: the run information's tick count moves on.
  const auto ticks = [&] {
    const HostReply r = ask_keldrun(*proc, frame, CMD_GET_RUN_INFO, 0);
    return r.value_size < 32 ? 0.0f : std::bit_cast<float>(load_u32le(r.value + 4 * 7));
  };
  ASSERT_TRUE(tavix::testing::wait_until([&] { return ticks() >= 10.0f; }, std::chrono::milliseconds(10000)))
      << proc->console();
  EXPECT_FALSE(std::filesystem::exists(figures)) << "written only at the end";
  ASSERT_TRUE(proc->request_exit());
  ASSERT_EQ(proc->wait_exit(20000), 0) << proc->console();
  const std::string text = testing::read_file(figures);
  unsigned long long wakeups = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "wakeups %llu", &wakeups), 1) << text;
  EXPECT_GT(wakeups, 0u) << text;
  EXPECT_NE(text.find("\ncatch_up "), std::string::npos) << text;
  EXPECT_NE(text.find("\nmax_us "), std::string::npos) << text;
}

// Every seam of the controller core, filled or empty, as Keldrun's own
// composition leaves it: a seam left empty is a line in the reviewed list
// root/keldrun/keldrun_seams.txt, and so is every member a seam struct declares.
TEST(KeldrunSeams, AreFilledAsTheReviewedListSays) {
  testing::TempDir tmp;
  const std::filesystem::path list = tmp.path() / "seams.txt";
  ASSERT_EQ(::setenv("KELDRUN_SEAM_LIST", list.c_str(), 1), 0);
  std::string error;
  auto proc = KeldrunProcess::start(KELDRUN_PATH, (tmp.path() / "rtk").string(), error);
  ::unsetenv("KELDRUN_SEAM_LIST");
  ASSERT_TRUE(proc) << error;
  // Serving: the list was written before the controller started.
  ASSERT_TRUE(proc->connect(10000, error)) << error;
  const std::string actual = testing::read_file(list);
  ASSERT_FALSE(actual.empty()) << proc->console();
  const std::filesystem::path sources = TAVIX_SOURCE_DIR;
  EXPECT_EQ(testing::seam_list_difference(actual, sources / "root/keldrun/keldrun_seams.txt"), "")
      << "the program's list:\n" << actual;
  EXPECT_EQ(testing::undeclared_in_list(actual, sources), "");
}

}  // namespace
}  // namespace tavix::root
