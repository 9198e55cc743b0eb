/*
 * Checks the command tables and the path a request takes through them, partly by calling
 * hostcommand or a handler directly and partly by posting packets that the host-link fixture
 * serves and answers. System start, the boot pipes and the memory queries are covered here as
 * well. Handlers and boot hooks installed by a test are process-wide, so the test removes them
 * again before it ends.
 */
#include "root/core/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/engine_error.h"
#include "root/core/commands/boot_pipe.h"
#include "root/core/process/host_link.h"
#include "root/core/testing/core_test_support.h"

namespace tavix::root {
namespace {

using DispatcherTest = testing::HostLinkFixture;

TEST(CommandTable, HasARowForEveryNamedHandlerAndNoOther) {
  EXPECT_EQ(command_rows(), 132);
  for (const int code : {0, 21, 30, 31, 33, 34, 43, 48, 52, 93, 108, 120, 134, 139, 159, 255}) {
    EXPECT_EQ(find_command(code), nullptr) << code;
  }
  // Walks the whole range, so a row added under a number without a name fails here even if the row
  // count was adjusted.
  for (int code = 1; code <= kHostCommandLast; ++code) {
    if (const CommandEntry* e = find_command(code)) {
      EXPECT_EQ(e->code, code);
      EXPECT_FALSE(host_command_name(code).empty()) << code;
    }
  }
}

TEST_F(DispatcherTest, CommandsWithoutHandlerAnswerSevenAndSayWhich) {
  // No row at all, and a row whose handler is not built yet.
  for (const int cmd : {0, 43, 200, int(CMD_SHOW_HHB_TEXT), int(CMD_SET_HHB_SPEED)}) {
    hostcommand(host_link(), cmd, 0, 0, 0);
    EXPECT_EQ(host_link().replystatus, E_UNIMPLEMENTED) << cmd;
    char line[kRingLineBytes];
    // Takes out the line this pass caused, so the next pass reads its own.
    ASSERT_GT(msgring_get(line, sizeof line), 0);
    EXPECT_EQ(std::string(line), "Z: Command " + std::to_string(cmd) + " not supported\n");
  }
}

TEST_F(DispatcherTest, CommandRootFollowsTheRunOpTable) {
  struct Case {
    std::int16_t runop;
    std::int16_t status;
  };
  // The numbers 1, 3, 72 and -1 have no row. The execute case is refused by its handler for the
  // run state, which shows that a handler's own status comes through unchanged.
  for (const Case c : {Case{RUNOP_POLL, E_OK}, Case{3, E_ILLEGALRUNOP}, Case{1, E_ILLEGALRUNOP},
                       Case{72, E_ILLEGALRUNOP}, Case{-1, E_ILLEGALRUNOP}, Case{RUNOP_EXECUTE, E_RUNSTATE}}) {
    // Without this the first failing status would stay, because hostcommand stores a result only
    // over 0.
    clear_request_cells(host_link());  // as the host link does for each request
    host_link().param_i16 = c.runop;
    hostcommand(host_link(), CMD_COMMAND_ROOT, 0, 0x40, 2);
    EXPECT_EQ(host_link().replystatus, c.status) << c.runop;
  }
  EXPECT_NE(console_.find("Z: Illegal command_root packet 3\n"), std::string::npos);
  EXPECT_TRUE(find_runop(RUNOP_SET_READY)->drops_result);
  EXPECT_TRUE(find_runop(RUNOP_MIMIC_GOTO)->drops_result);
  EXPECT_FALSE(find_runop(RUNOP_STOP)->drops_result);
}

// A status raised inside a handler (the inverse kinematics without a model
// raises 22) reaches the host whatever the handler returns; with nothing
// raised, the handler's result is the reply.
TEST_F(DispatcherTest, AStatusRaisedInsideAHandlerIsTheReply) {
  struct Case {
    std::int16_t raised, returned, reply;
  };
  // A handler is a plain function pointer, so the lambda cannot capture; static locals can be used
  // without a capture.
  static std::int16_t raise_now = 0, return_now = 0;
  // This command's row has no handler of its own, so the installed one is all that runs.
  set_command_handler(CMD_SHOW_HHB_TEXT, [](CommandArgs& a) -> std::int16_t {
    if (raise_now != 0) a.link.replystatus = raise_now;
    return return_now;
  });
  for (const Case c : {Case{22, 0, 22}, Case{22, 5, 22}, Case{0, 5, 5}, Case{0, 0, 0}}) {
    raise_now = c.raised;
    return_now = c.returned;
    clear_request_cells(host_link());
    hostcommand(host_link(), CMD_SHOW_HHB_TEXT, 0, 0, 0);
    EXPECT_EQ(host_link().replystatus, c.reply) << c.raised << " " << c.returned;
  }
  set_command_handler(CMD_SHOW_HHB_TEXT, nullptr);
}

TEST_F(DispatcherTest, StartSystemChecksStateAndCountsFirst) {
  struct Case {
    std::int16_t runstate;
    int boards;
    std::int32_t axes_word;
    std::int16_t status;
  };
  // Run states 0 to 2 may start and 3 and 7 may not; 16 boards and 32 axes are the largest counts
  // accepted. 0x70000 | 3 counts as 3 axes, while 0xFFFF reads as -1 in 16 signed bits and is
  // refused.
  const std::vector<Case> cases = {
      {0, 2, 4, E_OK},
      {2, 16, 32, E_OK},
      {1, 0, 0x70000 | 3, E_OK},  // the high 16 bits are not used
      {3, 2, 4, E_RUNSTATE},
      {7, 2, 4, E_RUNSTATE},
      {0, 17, 4, E_EXTENT},
      {0, 2, 33, E_EXTENT},
      {0, 2, 0xFFFF, E_EXTENT},  // -1 axes
  };
  for (const Case& c : cases) {
    // A successful start leaves run state 1 and filled tables, so each case sets both up afresh.
    run_vars().r_runstate = c.runstate;
    system_tables().reset();
    EXPECT_EQ(startsystem(c.boards, c.axes_word), c.status) << c.boards << " " << c.axes_word;
    if (c.status == E_OK) {
      EXPECT_EQ(run_vars().r_runstate.load(), 1);
      EXPECT_EQ(system_tables().naxes, c.axes_word & 0xFFFF);
      EXPECT_NE(system_tables().hhb_ramp.get(), nullptr);
    } else {
      // A refusal must come before anything is changed.
      EXPECT_EQ(run_vars().r_runstate.load(), c.runstate);
      EXPECT_EQ(system_tables().starts, 0);
    }
  }
}

TEST_F(DispatcherTest, StartSystemRequestClearsLinkTextsAndLogs) {
  // Puts text in the cell first, so that the clearing can be seen.
  std::strcpy(host_link().rx_status_text.data(), "IX  1  2 rx  3");
  const std::int32_t axes = 5;
  // The second byte joins the parameter kind 0x60 with the small argument 3, the board count.
  post({CMD_START_SYSTEM, 0x60 | 3}, &axes, sizeof axes);
  ASSERT_EQ(serve(), HostRead::Packet);
  const HostReply r = reply();
  EXPECT_EQ(r.status, E_OK);
  EXPECT_EQ(r.line, "R: Starting system with 3 board and 5 axes \n");
  EXPECT_EQ(host_link().rx_status_text[0], '\0');
}

std::vector<int> g_boot_codes;
std::int16_t record_boot(int code) {
  g_boot_codes.push_back(code);
  // Only code 35 fails, which brings out the failure log line for one packet of the four.
  return code == 35 ? std::int16_t{25} : std::int16_t{0};
}

// Data or no data picks the code on each pipe: 1 or 7 on the main one, 34 or 35 on the auxiliary
// one.
TEST_F(DispatcherTest, BootPacketsChooseTheirCodeByPipeAndData) {
  g_boot_codes.clear();
  set_bootrequest(record_boot);
  const std::uint8_t chunk[4] = {1, 2, 3, 4};
  post({CMD_BOOT_PIPE, 1}, chunk, sizeof chunk);
  post({CMD_BOOT_PIPE, 1});
  post({CMD_BOOT_PIPE2, 1}, chunk, sizeof chunk);
  post({CMD_BOOT_PIPE2, 1});
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(serve(), HostRead::Packet);
    statuses.push_back(reply().status);
  }
  set_bootrequest(nullptr);
  EXPECT_EQ(g_boot_codes, (std::vector<int>{1, 7, 34, 35}));
  EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0, 25}));
  // The auxiliary pipe's line comes before the reply line of a failed boot.
  const auto aux = console_.find("Boot aux pipe code 35\n");
  const auto fail = console_.find("I: txboot code (pipe 1) 35 we got back a reply 25\n");
  ASSERT_NE(aux, std::string::npos);
  ASSERT_NE(fail, std::string::npos);
  EXPECT_LT(aux, fail);
}

TEST_F(DispatcherTest, MemoryQueriesReportWhatWasEverTaken) {
  // 10 x 100 plus 1 x 24 makes 1024 bytes. Freeing the first block does not lower the figure, so
  // 1000000 - 1024 is still what is left.
  void* a = memalloc(10, 100);
  void* b = memalloc(1, 24);
  ASSERT_TRUE(a && b);
  memfree(a);
  memfree(nullptr);
  EXPECT_NE(console_.find("R: Error, trying to free a NULL pointer - would crash\n"), std::string::npos);
  std::int32_t out = 0;
  EXPECT_EQ(getmemleft(host_link(), &out), 0);
  EXPECT_EQ(out, 1000000 - 1024);
  EXPECT_EQ(getmemleft(host_link(), nullptr), E_EXTENT);
  EXPECT_EQ(getmemoryinfo(host_link(), 2, &out), 0);
  EXPECT_EQ(out, 1024);
  EXPECT_EQ(host_link().replykind, 0x60);
  memfree(b);
  EXPECT_EQ(memalloc(SIZE_MAX / 2, 4), nullptr);  // a size that overflows is refused
  // Runs after the refused request, so the unchanged 1024 also shows that a refusal is not
  // counted.
  for (const auto& [selector, expect] : {std::pair{0, 1000000}, std::pair{1, 1024}, std::pair{2, 1024}}) {
    out = -1;
    getmemoryinfo(host_link(), selector, &out);
    EXPECT_EQ(out, expect) << selector;
  }
  // An unknown selector leaves the output as it was.
  out = -7;
  getmemoryinfo(host_link(), 9, &out);
  EXPECT_EQ(out, -7);
}

}  // namespace
}  // namespace tavix::root
