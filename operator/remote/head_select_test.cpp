/*
 * Tests head selection at three levels: the plain functions on hand-made text and packets, the
 * finder over loopback sockets, and the dialog driven by mouse clicks. One packet builder serves
 * both the parsing test and the simulated heads, which answer find requests from threads of their
 * own. The dialog is modal, so its test acts from a timer inside the dialog's loop and checks the
 * recorded choice after the dialog has returned.
 */
#include "operator/remote/head_select.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "common/log.h"
#include "operator/link/link_state.h"
#include "operator/shell/shell_test_support.h"
#include "operator/storage/config_keys.h"
#include "platform/ui/app.h"
#include "platform/ui/one_shot.h"
#include "platform/ui/wizard_sheet.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::remote {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes reply(char kind, int head, std::array<int, 4> addr, int program) {
  Bytes b(84, 0);
  b[0] = static_cast<std::uint8_t>(kind);
  b[1] = static_cast<std::uint8_t>(head);
  for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(addr[static_cast<std::size_t>(i)]);
  b[17] = static_cast<std::uint8_t>(program);
  for (int i = 0; i < 4; ++i) {
    b[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i == 0 ? 127 : (i == 3 ? 254 : 0));  // gateway
    b[26 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i == 3 ? 0 : 255);                    // mask
  }
  return b;
}

// Addresses and the count-and-letter lines pair up by order, so the third address takes "1Y" and
// the second, with "1N", is not in use.
TEST(HeadSelect, TheFileTheRepliesAndTheCountAsTheRowsShowThem) {
  const std::string ini = "127.0.0.2\n127.0.0.3\n127.0.0.4\nBuffer is 12\n2Y\n1N\n1Y\nTrigAll 1\n";
  std::vector<HeadSelectData> heads = head_select_read(ini);
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(heads[0].address, (std::array<int, 4>{127, 0, 0, 2}));
  EXPECT_TRUE(heads[0].in_use);
  EXPECT_EQ(heads[0].boards, 1) << "\"2Y\": two boards";
  EXPECT_FALSE(heads[1].in_use);
  EXPECT_TRUE(head_select_read("").empty());

  FindReply r;
  // One byte short of the smallest reply but with a valid kind, so the length alone must reject
  // it. The next case has the length right and the kind wrong.
  EXPECT_FALSE(parse_find_reply(Bytes(29, 'Q'), r));
  EXPECT_FALSE(parse_find_reply(reply('X', 1, {127, 0, 0, 2}, 5), r));
  // 0x41 is 0x40 + 1, and head 1 is expected: the 0x40 bit is not part of the head number.
  ASSERT_TRUE(parse_find_reply(reply('Q', 0x41, {127, 0, 0, 2}, 111), r));
  EXPECT_EQ(r.head, 1);
  EXPECT_FALSE(r.has_mask) << "a 'Q' reply carries no mask";
  const auto request = find_request();
  EXPECT_EQ(request[0], 'Q');
  EXPECT_EQ(request[4], 180);

  // The second head gets no reply, so one refresh covers a loader, a silent head and a running
  // program.
  std::vector<FindReply> replies(2);
  ASSERT_TRUE(parse_find_reply(reply('P', 1, {127, 0, 0, 2}, 111), replies[0]));
  ASSERT_TRUE(parse_find_reply(reply('P', 3, {127, 0, 0, 4}, 5), replies[1]));
  const std::vector<HeadRowView> views = head_select_refresh(heads, replies);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].status, "Present") << "a loader must be booted";
  EXPECT_TRUE(views[0].reset_checked);
  // With a loader the reset box is ticked and locked, so the operator cannot choose to reconnect.
  EXPECT_FALSE(views[0].reset_enabled);
  EXPECT_EQ(heads[0].mask, (std::array<int, 4>{255, 255, 255, 0}));
  EXPECT_EQ(views[1].status, "Absent");
  EXPECT_EQ(heads[1].mask, (std::array<int, 4>{}));
  EXPECT_EQ(views[2].status, "Connected");
  EXPECT_TRUE(views[2].reset_enabled);
  for (int p : {101, 111, 201}) EXPECT_TRUE(program_is_loader(p)) << p;
  EXPECT_FALSE(program_is_loader(5));

  // 9 and 0 lie just outside the accepted range; 8 is its upper end and must pass.
  EXPECT_EQ(head_select_count_text(9),
            "The maximum number of heads that may be selected is 8.  Please de-select some to continue");
  EXPECT_EQ(head_select_count_text(0),
            "The minimum number of heads that may be selected is 1.  Please select at least one head to use");
  EXPECT_EQ(head_select_count_text(8), "");
}

// A head on a loopback address: it answers the find request with a 'P'
// reply naming `named` (its own address unless a test forges one).
struct Head {
  // The thread uses sock and stop through this, so a Head must stay where it was built until the
  // thread is joined.
  net::UdpSocket sock;
  std::thread thread;
  std::atomic<bool> stop{false};
  Head(std::uint32_t addr, std::uint16_t node_port, std::uint16_t reply_port, std::array<int, 4> named, int program) {
    std::string error;
    // If the bind fails no thread starts and the head stays silent, which is why the destructor
    // tests joinable().
    if (!sock.open_bound(addr, node_port, error)) return;
    thread = std::thread([this, reply_port, named, program] {
      while (!stop) {
        std::array<std::uint8_t, 64> buf{};
        net::Ipv4Endpoint from;
        // The 50 ms timeout lets the loop notice stop when nothing arrives. 24 bytes is the size
        // of find_request(); other packets are ignored.
        if (net::receive_with_timeout(sock.fd(), buf.data(), buf.size(), &from, 50) != 24 || buf[0] != 'Q') continue;
        // The reply goes to the finder's receive port, not back to the port the request came from.
        // It leaves from the address this head is bound to, which the finder can compare with the
        // address named inside.
        const Bytes b = reply('P', 1, named, program);
        (void)sock.send_to(net::Ipv4Endpoint{0x7F000001u, reply_port}, b.data(), b.size());
      }
    });
  }
  ~Head() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

// Binding to port 0 makes the system choose a free port. A result of 0 means the bind failed.
std::uint16_t free_udp_port(std::uint32_t addr) {
  net::UdpSocket s;
  std::string error;
  return s.open_bound(addr, 0, error) ? s.local_port() : 0;
}

TEST(HeadSelect, TheFinderTakesRepliesOnlyFromTheAddressTheyName) {
  const std::uint16_t node_port = free_udp_port(0x7F000002u);
  const std::uint16_t receive_port = free_udp_port(0x7F000001u);
  ASSERT_NE(node_port, 0);
  ASSERT_NE(receive_port, 0);
  Head honest(0x7F000002u, node_port, receive_port, {127, 0, 0, 2}, 111);
  Head forger(0x7F000003u, node_port, receive_port, {127, 0, 0, 2}, 5);  // speaks for .2
  HeadFinder finder;
  std::string error;
  ASSERT_TRUE(finder.open(receive_port, node_port, error)) << error;
  finder.find({{127, 0, 0, 2}, {127, 0, 0, 3}});
  // The 20 seconds are a ceiling for a slow machine; the wait ends at the first reply.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (finder.replies().empty() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  // Wait for the forged one too: both were answered at once.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < settle) std::this_thread::yield();
  const std::vector<FindReply> got = finder.replies();
  // One entry with program 111 shows that the honest reply was kept. The forged one carries 5, so
  // it could not pass unnoticed.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].program, 111);
  finder.close();
}

class HeadSelectWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    show_head_select_without_screen(true);
    // The link state outlives a single test, so the record is zeroed to keep earlier choices out
    // of the checks.
    link::link_state().nwd_dat.fill(0);
  }
  void TearDown() override { show_head_select_without_screen(false); }
  // Shows the dialog; once its find is over, acts on it.
  bool run(const std::function<void()>& act, std::uint16_t node_port, std::uint16_t receive_port) {
    // show_head_select blocks until the dialog closes, so the check is armed first and runs from
    // the dialog's loop. It rearms itself every 20 ms while row 0 is missing or still finding,
    // then calls act once. act has to close the dialog for run to return.
    ui::OneShot poll;
    std::function<void()> check = [&] {
      ui::Window* status = head_select_control(0, HeadControl::Status);
      if (status != nullptr && status->text() != "Finding...") {
        act();
        return;
      }
      poll.start(20, check);
    };
    poll.start(0, check);
    return show_head_select(dir.path().string(), node_port, receive_port);
  }
  // ASSERT_NE needs a function returning void, and on failure it leaves this function but not the
  // caller.
  static void click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    testing::mouse_click(*w, ui::MouseButton::Left, testing::centre_of(*w));
  }
  testing::TempDir dir;
};

TEST_F(HeadSelectWindow, StartRecordsTheChosenHeadsAndNineAreRefused) {
  // Nine heads of the file, the first a loader on 127.0.0.2, all of them used.
  std::ostringstream ini;
  for (int i = 2; i <= 10; ++i) ini << "127.0.0." << i << "\n";
  ini << "Buffer is 12\n";
  for (int i = 0; i < 9; ++i) ini << "1Y\n";
  ini << "TrigAll 1\nVYQ is 127.0.0.99\nSUB is 255.255.255.0\nGWY is 127.0.0.254\nMimbuf is 5\nUnsyncTriggers 0\n"
         "Boardsync 0\n";
  std::ofstream(dir.path() / "Nwdirect.ini") << ini.str();
  const std::uint16_t node_port = free_udp_port(0x7F000002u);
  const std::uint16_t receive_port = free_udp_port(0x7F000001u);
  // Just the first head answers. The third is chosen later although it is absent, so a missing
  // reply must not prevent its use.
  Head loader(0x7F000002u, node_port, receive_port, {127, 0, 0, 2}, 111);
  shell::RecordingLog log;
  set_log_verbosity(10);
  const auto logged = [&log](const std::string& text) {
    for (const std::string& l : log.lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  };
  const bool started = run(
      [&] {
        EXPECT_EQ(head_select_window()->text(), "Head Select");
        EXPECT_EQ(head_select_control(0, HeadControl::Status)->text(), "Present");
        EXPECT_FALSE(head_select_control(0, HeadControl::Reset)->enabled());
        EXPECT_EQ(head_select_control(1, HeadControl::Status)->text(), "Absent");
        // Nine used: refused, the dialog stays.
        click(head_select_window()->child(kHeadSelectStart));
        EXPECT_NE(head_select_window(), nullptr);
        // Only the first and the third used.
        for (int row = 1; row < 9; ++row) {
          // On the box itself: a box without a text takes clicks there only.
          ui::Window* use = head_select_control(row, HeadControl::Use);
          ASSERT_NE(use, nullptr);
          // Clears rows 1 and 3 to 8, seven clicks in all, so the count drops from nine to two and
          // START is accepted.
          if (row != 2) testing::mouse_click(*use, ui::MouseButton::Left, ui::Point{7, 10});
        }
        click(head_select_window()->child(kHeadSelectStart));
      },
      node_port, receive_port);
  EXPECT_TRUE(started);
  EXPECT_TRUE(logged("The maximum number of heads that may be selected is 8"));
  // Both chosen heads are "1Y", one board each, so heads and boards give the same count here.
  EXPECT_EQ(storage::main_settings().LoadBoards, 2);
  EXPECT_EQ(storage::main_settings().SoftAxes, 8);
  const nwd::Record& r = link::link_state().nwd_dat;
  // The record keeps file positions: the unused second head leaves a 0 between the two chosen ones
  // instead of being closed up.
  EXPECT_EQ(r[nwd::in_use + 0], 1);
  EXPECT_EQ(r[nwd::in_use + 1], 0);
  EXPECT_EQ(r[nwd::in_use + 2], 1);
  EXPECT_EQ(r[nwd::boot_line + 0], 1) << "the loader is booted";
  std::ifstream in(dir.path() / "Nwdirect.ini");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The flags are rewritten in file order, with unchosen heads kept as "1N" and not removed.
  EXPECT_NE(text.find("Buffer is 12\n1Y\n1N\n1Y\n1N\n"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Nwdsession.ini"));
}

}  // namespace
}  // namespace tavix::remote
