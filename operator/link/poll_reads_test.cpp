// The keyboard poll's reads against a controller on TCP: what one pass asks
// and decodes, a controller that holds its reply (the pass waits across
// ticks without holding the caller), and the link shared with another
// caller's awaited request.

#include "operator/link/poll_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "common/blank.h"
#include "common/host_packet.h"
#include "operator/link/ctl_send.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/link_transact.h"
#include "operator/storage/config_keys.h"

namespace tavix::link {
namespace {

using testing::TcpPeer;

template <class T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& v) {
  std::vector<std::uint8_t> b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Answers from its tables; box keys one a request from `keys` (255 once
// empty). A command in `held` is answered only once it is let go.
struct Controller {
  std::mutex mutex;
  std::condition_variable cv;
  std::map<int, std::uint8_t> status;
  std::map<int, std::vector<std::uint8_t>> block;
  std::vector<std::int16_t> keys;
  int held = -1;
  std::vector<int> seen;
  void let_go() {
    std::lock_guard<std::mutex> lock(mutex);
    held = -1;
    cv.notify_all();
  }
  int count(int command) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(seen.begin(), seen.end(), command));
  }
  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    const int cmd = req[2];
    std::vector<std::uint8_t> value;
    std::uint8_t st = 0;
    {
      std::unique_lock<std::mutex> lock(mutex);
      seen.push_back(cmd);
      cv.wait(lock, [&] { return held != cmd; });
      if (const auto s = status.find(cmd); s != status.end()) st = s->second;
      if (cmd == CMD_GET_HHB_KEY) {
        std::int16_t key = 255;
        if (!keys.empty()) {
          key = keys.front();
          keys.erase(keys.begin());
        }
        value = bytes_of(std::vector<std::int16_t>{key});
      } else if (const auto b = block.find(cmd); b != block.end()) {
        value = b->second;
      }
    }
    const auto r = value.empty() ? TcpPeer::reply(req[2], st, 0) : TcpPeer::reply(req[2], st, 0xE0, value);
    c.send_all(r.data(), r.size(), 1000);
  }
};

class PollReadsTest : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    storage::main_settings() = storage::MainSettings{};
    // Two axes: positions, velocities, then three words each.
    std::vector<std::uint8_t> readings = bytes_of(std::vector<float>{1.5f, -2.0f, 0.25f, 0.0f});
    for (std::int16_t w : {1, 0, 3, 4, 5, 6}) {
      readings.push_back(static_cast<std::uint8_t>(w & 0xFF));
      readings.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    ctl_.block[CMD_GET_AXIS_READINGS] = readings;
    std::vector<float> cart(24 + 32, 2.0f);
    cart[7] = 0.5f;  // tilt, radians
    cart[8] = blank_float();
    ctl_.block[CMD_GET_CART_VALUES] = bytes_of(cart);
    std::vector<float> info(13, 0.0f);
    info[0] = 4.0f;
    ctl_.block[CMD_GET_RUN_INFO] = bytes_of(info);
  }
  // A pass run to its end, one tick after the other.
  bool pass(PollReadState& st, bool keys = true) {
    for (int tick = 0; tick < 200; ++tick) {
      if (poll_reads(st, 2, keys, 20)) return true;
    }
    return false;
  }
  Controller ctl_;
};

TEST_F(PollReadsTest, APassReadsKeysReadingsCartesiansAndRunInformationAsTheLinkDecodesThem) {
  ctl_.keys = {9, 4};
  TcpPeer peer(std::ref(ctl_));
  connect(peer);
  PollReadState st;
  ASSERT_TRUE(pass(st));
  const PollReads& r = st.reads;
  EXPECT_EQ(r.keys, (std::vector<std::int16_t>{9, 4}));
  EXPECT_EQ(r.key_status, 0);
  EXPECT_EQ(r.readings_status, 0);
  EXPECT_EQ(r.position[0], 1.5f);
  EXPECT_EQ(r.position[1], -2.0f);
  EXPECT_EQ(r.velocity[0], 0.25f);
  EXPECT_EQ(r.state_a[0], 1);
  EXPECT_EQ(r.state_a[1], 0);
  EXPECT_EQ(r.state_b[1], 4);
  EXPECT_NEAR(r.cart[7], 28.647888f, 1e-4f);  // degrees
  EXPECT_TRUE(is_blank_value(r.cart[8]));
  EXPECT_EQ(r.info[0], 4.0f);
  // Three key requests (the third found none), one of everything else.
  EXPECT_EQ(ctl_.count(CMD_GET_HHB_KEY), 3);
  EXPECT_EQ(ctl_.count(CMD_GET_AXIS_READINGS), 1);
  EXPECT_EQ(ctl_.count(CMD_COMMAND_ROOT), 1);  // the message fetch of a controller's link
  // The next pass starts anew.
  ASSERT_TRUE(pass(st));
  EXPECT_TRUE(st.reads.keys.empty());
}

TEST_F(PollReadsTest, KeysEndAtAFailedRequestOrAfterTwelveAndAreNotAskedWhenNotWanted) {
  TcpPeer peer(std::ref(ctl_));
  connect(peer);
  PollReadState st;
  ctl_.status[CMD_GET_HHB_KEY] = 7;
  ASSERT_TRUE(pass(st));
  EXPECT_EQ(st.reads.key_status, 7);
  EXPECT_EQ(ctl_.count(CMD_GET_HHB_KEY), 1);
  EXPECT_EQ(ctl_.count(CMD_GET_RUN_INFO), 1);  // the rest of the pass goes on

  ctl_.status.erase(CMD_GET_HHB_KEY);
  ctl_.keys.assign(13, 9);
  ASSERT_TRUE(pass(st));
  EXPECT_EQ(st.reads.keys.size(), 12u);
  ASSERT_TRUE(pass(st, false));
  EXPECT_TRUE(st.reads.keys.empty());
  EXPECT_EQ(ctl_.count(CMD_GET_HHB_KEY), 1 + 12);
}

TEST_F(PollReadsTest, AHeldReplyIsAwaitedAcrossTicksAndAFailedReadKeepsItsValues) {
  TcpPeer peer(std::ref(ctl_));
  connect(peer);
  PollReadState st;
  ASSERT_TRUE(pass(st));
  ctl_.block[CMD_GET_AXIS_READINGS] = bytes_of(std::vector<float>{7.0f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  ctl_.status[CMD_GET_CART_VALUES] = 12;
  {
    std::lock_guard<std::mutex> lock(ctl_.mutex);
    ctl_.held = CMD_GET_AXIS_READINGS;
  }
  // Each tick gives up after its wait; the pass is not over.
  for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(poll_reads(st, 2, false, 5));
  EXPECT_TRUE(link_awaiting());
  EXPECT_EQ(ctl_.count(CMD_GET_AXIS_READINGS), 2);  // asked once this pass
  ctl_.let_go();
  ASSERT_TRUE(pass(st, false));
  EXPECT_EQ(st.reads.position[0], 7.0f);
  EXPECT_EQ(st.reads.cart_status, 12);
  EXPECT_NEAR(st.reads.cart[7], 28.647888f, 1e-4f);  // the last pass's value
}

TEST_F(PollReadsTest, ThePassWaitsWhileAnotherCallersRequestHoldsTheLink) {
  TcpPeer peer(std::ref(ctl_));
  connect(peer);
  {
    std::lock_guard<std::mutex> lock(ctl_.mutex);
    ctl_.held = CMD_GET_RUN_STATE;
  }
  ASSERT_EQ(ctl_begin_awaited(CMD_GET_RUN_STATE, ParamKind::None, 0, 0), AwaitStatus::Waiting);
  PollReadState st;
  EXPECT_FALSE(poll_reads(st, 2, true, 5));
  EXPECT_EQ(ctl_.count(CMD_GET_HHB_KEY), 0);  // nothing sent behind it
  ctl_.let_go();
  while (ctl_continue_awaited(20) == AwaitStatus::Waiting) {
  }
  (void)ctl_take_awaited(nullptr, 0);
  EXPECT_TRUE(pass(st));
  EXPECT_EQ(ctl_.count(CMD_GET_HHB_KEY), 1);
}

TEST_F(PollReadsTest, ALinkThatFailsEndsThePassAtTheFailedRequest) {
  TcpPeer peer(std::ref(ctl_));
  connect(peer, 200);
  {
    std::lock_guard<std::mutex> lock(ctl_.mutex);
    ctl_.held = CMD_GET_AXIS_READINGS;
  }
  PollReadState st;
  ASSERT_TRUE(pass(st, false));
  EXPECT_EQ(st.reads.readings_status, kLinkFailStatus);
  EXPECT_EQ(st.reads.cart_status, kLinkFailStatus);
  EXPECT_EQ(st.reads.info_status, kLinkFailStatus);
  EXPECT_EQ(ctl_.count(CMD_GET_CART_VALUES), 0);
  ctl_.let_go();
}

}  // namespace
}  // namespace tavix::link
