// The real-time scaling page and the go-to extent pages in the real operator
// program on either road, opened by real keys: with "RTScaling" on,
// "SFX > Real Time Scaling Setup..." opens its page (menu 2904) once, and
// its 250 ms refresh asks the controller without an error window; "Goto >
// Preroll Extent" and "Postroll Extent" open on the job just opened.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/rigdata.h"
#include "operator/jobs/job_state.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/x_session_test_support.h"
#include "root/keldrun/host_client.h"
#include "testing/board_peer.h"
// After the project headers (Qt keywords).
#include "operator/tavix/screen_grab_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowRealTimeScaling : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  // The demo job is written by this process: from a fresh job state and
  // fresh settings (the job flags among them), whatever an earlier test
  // left; all are put back.
  void SetUp() override {
    saved_job_ = jobs::job_state();
    saved_settings_ = storage::main_settings();
    saved_state_ = storage::settings_state();
    jobs::reset_job_state();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    ASSERT_NO_FATAL_FAILURE(prepare_home("*RTScaling: TRUE\n"));
  }
  void TearDown() override {
    ProgramWindowTest::TearDown();
    jobs::job_state() = saved_job_;
    storage::main_settings() = saved_settings_;
    storage::settings_state() = saved_state_;
  }
  jobs::JobState saved_job_;
  storage::MainSettings saved_settings_;
  storage::SettingsState saved_state_;

  // SFX: its last item.
  std::string open_page(seconds limit) {
    const std::vector<std::string> open = x_.windows("^Real Time Scale Setup$");
    x_.focus(main_);
    x_.key("alt+x");
    x_.key("Up");
    x_.key("Return");
    return x_.window("^Real Time Scale Setup$", open, limit);
  }
};

TEST_P(WindowRealTimeScaling, TheSfxMenuOpensThePageOnce) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  const std::size_t errors = x_.windows("^Error$").size();
  ASSERT_FALSE(open_page(seconds(30)).empty()) << context();
  EXPECT_TRUE(open_page(seconds(3)).empty()) << "brought forward, not opened again";
  EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Real Time Scale Setup$").size() == 1u; }, seconds(10)))
      << context();
  EXPECT_EQ(x_.windows("^Error$").size(), errors) << context();
}

// The Goto menu's extent pages on a job just opened (never run, so its
// length comes from the move's preparation): each opens, the second in
// place of the first, and nothing is refused.
TEST_P(WindowRealTimeScaling, TheGotoMenuOpensTheExtentPagesOfAJobJustOpened) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  const std::size_t errors = x_.windows("^Error$").size();
  // Below "Goto Position": Frame, Closest, Home, Select to Home, Shuttle
  // Camera, Goto Data, Stored Positions, Preroll Extent, Postroll Extent.
  const auto open_goto = [&](int downs, const std::string& title) {
    const std::vector<std::string> open = x_.windows(title);
    x_.focus(main_);
    x_.key("alt+g");
    for (int i = 0; i < downs; ++i) x_.key("Down");
    x_.key("Return");
    return x_.window(title, open, seconds(30));
  };
  ASSERT_FALSE(open_goto(8, "^Goto Preroll Extent$").empty()) << context();
  ASSERT_FALSE(open_goto(9, "^Goto Postroll Extent$").empty()) << context();
  EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Goto Preroll Extent$").empty(); }, seconds(10)))
      << context();
  EXPECT_EQ(x_.windows("^Error$").size(), errors) << context();
}

// Sends one pose record (camera, target, roll, focal length, a spare word,
// the XOR word, the end marker) to a UDP port of 127.0.0.1 every 20 ms
// until it is destroyed.
class PoseStream {
 public:
  PoseStream(std::uint16_t port, const std::array<float, 8>& pose) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::array<std::uint8_t, 44> rec{};
    for (std::size_t i = 0; i < 8; ++i) store_u32le(rec.data() + 4 * i, std::bit_cast<std::uint32_t>(pose[i]));
    std::uint32_t x = 0;
    for (std::size_t w = 0; w < 9; ++w) x ^= load_u32le(rec.data() + 4 * w);
    store_u32le(rec.data() + 36, x);
    store_u32le(rec.data() + 40, 0x7F800010u);
    thread_ = std::thread([this, port, rec] {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      auto next = std::chrono::steady_clock::now();
      while (!stop_) {
        (void)::sendto(fd_, rec.data(), rec.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);  // the stream's own 50 Hz pace
      }
    });
  }
  ~PoseStream() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  PoseStream(const PoseStream&) = delete;
  PoseStream& operator=(const PoseStream&) = delete;

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A rig of two heads (the multi-head model): a kinematic model whose
// Cartesian state can be set up whatever the axes' types.
Rigdata two_heads() {
  Rigdata r{};
  for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 159, 160, 161, 260, 279}) r.set_i32(i, -1);
  for (std::size_t i = 140; i <= 147; ++i) r.set_i32(i, -1);
  for (std::size_t i = 174; i <= 221; ++i) r.set_i32(i, -1);
  r.set_i32(rig::kModel, 9);
  r.set_i32(rig::kMultiHeadFirst + 0, 0);
  r.set_i32(rig::kMultiHeadFirst + 8, 1);
  r.set_i32(rig::kMultiHeadFirst + 1, 2);
  r.set_i32(rig::kMultiHeadFirst + 9, 3);
  return r;
}

// A 50 Hz XYZ stream from 127.0.0.1 on a Keldrun's "Data Input" slot
// (UDP, as serial.dbf sets it up at start-up); on the page "Scale" 2 and
// "Rotate" 90 typed, then "Slave to Data": the pose the controller follows
// is the incoming one doubled and turned a quarter turn about the vertical.
// Asked of the Keldrun once the program is gone.
TEST_P(WindowRealTimeScaling, AStreamFollowedIsScaledAndTurnedAsThePageSays) {
  if (GetParam() != Road::KeldrunProcess) GTEST_SKIP() << "the controller's pose is asked from outside";
  const auto configs = home_ / "configs";
  ASSERT_EQ(storage::write_kine_dbf(configs, two_heads()), 1);
  storage::settings_state().config_dir = configs;
  ASSERT_TRUE(storage::read_serial_dbf(5));
  const std::uint16_t port = tavix::testing::free_udp_port();
  Serialdata& slot = storage::settings_state().serial[5];
  slot.mode = 1;  // "XYZ"
  slot.link = 1;  // UDP
  slot.socket_port = port;
  slot.ip_address = 0x0100007Fu;  // 127.0.0.1
  ASSERT_TRUE(storage::write_serial_dbf(5));
  add_settings("*Debug: 21\n*TargetTracking: TRUE\n*KineModel: MVIRUDAVA\n*DataInput: 1\n");
  // Camera (1, 0.5, 1.2) looking along x at (4, 0.5, 1.2).
  const PoseStream stream(port, {1.0f, 0.5f, 1.2f, 4.0f, 0.5f, 1.2f, 0.0f, 0.035f});
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  for (const std::string& e : x_.windows("^Error$")) EXPECT_TRUE(x_.close_window(e));
  const std::string page = open_page(seconds(30));
  ASSERT_FALSE(page.empty()) << context();
  int wx = 0, wy = 0, width = 0, height = 0;
  ASSERT_EQ(std::sscanf(x_.xdo("getwindowgeometry --shell " + page).c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d",
                        &wx, &wy, &width, &height),
            4);
  // 25 rows; a name column and seven value columns (their width the
  // page's less that of the names, as wide as the longest of them needs on
  // this screen); a labelled field's number in the right half of its two
  // columns.
  const int rh = height / 25;
  const int col = (711 - 711 * 23 / 100 - 8) / 7;
  const int names = width - 8 - 7 * col;
  const auto type_field = [&](int column, const std::string& text) {
    x_.click_in(page, names + column * col + col * 3 / 2, 7 * rh + 4 + (rh - 4) / 2);
    x_.key("ctrl+a");
    x_.type(text);
    x_.key("Return");
  };
  x_.focus(page);
  type_field(2, "90");  // Rotate
  type_field(0, "2");   // Scale
  tavix::testing::grab_for_review(x_.display(), "realtime_typed.png");
  const std::size_t from = states().size();
  x_.click_in(page, names + col, 10 * rh + 4 + (rh - 4) / 2);  // Slave to Data
  // Following, the run monitor watches the controller.
  ASSERT_TRUE(tavix::testing::wait_until([&] { return states().size() > from; }, seconds(30)))
      << tavix::testing::states_text(states()) << "\n" << context();

  ASSERT_GT(tavix::testing::keldrun_pid(mailboxes()), 0);
  ::kill(x_.program(), SIGKILL);
  ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.program_ended(); }, seconds(20)));
  std::string error;
  auto host = tavix::root::KeldrunProcess::attach(mailboxes().string(), 10000, error);
  ASSERT_TRUE(host) << error;
  (void)host->drop_stray_replies();
  std::vector<std::uint8_t> frame;
  std::optional<tavix::HostReply> sets;
  ASSERT_TRUE(host->request({tavix::CMD_GET_CART_SETS, 0x40}, nullptr, 0, frame));
  for (int stray = 0; stray < 4 && !sets; ++stray) {
    auto reply = tavix::parse_host_reply(frame.data(), frame.size());
    if (reply && reply->command == tavix::CMD_GET_CART_SETS) sets = reply;
    else if (!host->read_reply(frame)) break;
  }
  ASSERT_TRUE(sets.has_value());
  ASSERT_EQ(sets->status, 0);
  ASSERT_GE(sets->value_size, 48u * 4u);
  const auto value = [&](std::size_t i) { return std::bit_cast<float>(load_u32le(sets->value + 4 * i)); };
  // The second set: the stream as it comes.
  EXPECT_FLOAT_EQ(value(24 + 0), 1.0f);
  EXPECT_FLOAT_EQ(value(24 + 3), 4.0f);
  // The first: the pose followed, camera (-1, 2, 2.4) and target (-1, 8, 2.4).
  const std::array<float, 6> followed{-1.0f, 2.0f, 2.4f, -1.0f, 8.0f, 2.4f};
  for (std::size_t i = 0; i < followed.size(); ++i) EXPECT_NEAR(value(i), followed[i], 1e-4f) << i;
  EXPECT_TRUE(host->request_exit());
  EXPECT_TRUE(tavix::testing::wait_until([&] { return tavix::testing::keldrun_pid(mailboxes()) == 0; }, seconds(30)));
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowRealTimeScaling, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
