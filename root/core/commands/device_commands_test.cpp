#include "root/core/commands/device_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/engine_error.h"
#include "platform/rtk/console.h"
#include "root/core/testing/recording_post_test_support.h"
#include "root/core/commands/run_commands.h"
#include "root/core/state/tick_message_numbers.h"
#include "root/curves/cseg.h"

namespace tavix::root {
namespace {

// Encodes into a full 160-byte buffer first and only then changes the length, so the encoder has
// room whatever length is asked for. A length of 100 cuts the tail off; 200 appends 40 zero bytes.
std::vector<std::uint8_t> record_bytes(const Serialdata& r, std::size_t len = Serialdata::kSize) {
  std::vector<std::uint8_t> out(Serialdata::kSize);
  EXPECT_TRUE(encode_record(r, MutableByteSpan(out)));
  out.resize(len);
  return out;
}

// The device layer as seen by the handler: every call recorded with the
// mode it was given; an open leaves handle 40 + slot.
struct DeviceLayer {
  struct Call {
    char kind;  // 's' serial port, 'n' socket
    int slot;
    std::int32_t mode;
    // Lets a whole vector of calls be compared at once, which checks kind, slot, mode and order
    // together.
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  std::int16_t status = 0;
  // Both functions capture this, so the layer must outlive the seams it hands out.
  DeviceSeams seams() {
    DeviceSeams s;
    s.serial_port_set = [this](int slot, Serialdata& r) { return record('s', slot, r); };
    s.socket_set = [this](int slot, Serialdata& r) { return record('n', slot, r); };
    return s;
  }
  // The mode is noted before the handle changes. The handle is set even when status is a failure,
  // so a test can set status without altering the rest of the behaviour.
  std::int16_t record(char kind, int slot, Serialdata& r) {
    calls.push_back({kind, slot, r.mode});
    r.handle = r.mode != 0 ? 40 + slot : -1;
    return status;
  }
};

struct DeviceCommandsTest : ::testing::Test {
  DeviceState d;
  DeviceLayer layer;
  std::string console;
  void SetUp() override {
    d.reset();
    // The sink writes into this fixture's string, so TearDown has to take it out before the
    // fixture is destroyed.
    rtk::set_console_sink([this](std::string_view t) { console += t; });
  }
  void TearDown() override { rtk::set_console_sink({}); }
  // Searches all text since the test began or last cleared console, so a check that something was
  // not logged must come before the step that logs it.
  bool logged(const std::string& text) const { return console.find(text) != std::string::npos; }
};

// The record is both short and aimed at a bad slot, which fixes the order of the two log lines and
// shows that a refusal reaches neither the layer nor any slot.
TEST_F(DeviceCommandsTest, ASlotOutsideZeroToFourteenIsRefusedAfterTheSizeLine) {
  Serialdata r;
  r.mode = 3;
  // One past each end of the range 0 to 14.
  for (const int slot : {15, -1}) {
    console.clear();
    const auto bytes = record_bytes(r, 100);
    EXPECT_EQ(setserialdevice(d, layer.seams(), slot, bytes.data(), bytes.size()), E_EXTENT) << slot;
    const auto size_line = console.find("R: Serial Device size mismatch host size 100 size local 160 SERIOUS");
    const auto range_line = console.find("R: Serial struct out of range " + std::to_string(slot));
    ASSERT_NE(size_line, std::string::npos) << console;
    ASSERT_NE(range_line, std::string::npos) << console;
    EXPECT_LT(size_line, range_line);
  }
  EXPECT_TRUE(layer.calls.empty());
  for (const Serialdata& s : d.slots) {
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.handle, -1);
  }
}

TEST_F(DeviceCommandsTest, TheFirstVtrIsSlotZero) {
  Serialdata r;
  r.mode = 1;
  const auto bytes = record_bytes(r);
  EXPECT_EQ(setserialdevice(d, layer.seams(), 0, bytes.data(), bytes.size()), E_OK);
  EXPECT_EQ(d.slots[0].mode, 1);
  const std::vector<DeviceLayer::Call> want = {{'s', 0, 1}};
  EXPECT_EQ(layer.calls, want);
}

TEST_F(DeviceCommandsTest, ASerialSlotOpensReopensWithNewSettingsAndClosesOnModeZero) {
  Serialdata r;
  r.mode = 2;
  r.port = 3;
  r.baud = 9600;
  r.handle = 7;  // the host's copy of the handle word means nothing here
  auto bytes = record_bytes(r);
  ASSERT_EQ(setserialdevice(d, layer.seams(), 4, bytes.data(), bytes.size()), E_OK);
  EXPECT_EQ(d.slots[4].handle, 44);
  EXPECT_TRUE(logged("R: SerDev 4 mode 2\n"));
  EXPECT_TRUE(logged("R: Ser Dev 4 mode 2 speed 9600\n"));
  EXPECT_FALSE(logged("Turn Off port"));

  // New settings on an open slot: closed first, then opened again.
  r.baud = 38400;
  // The host now claims no handle although the slot holds 44, and the close still happens. With
  // the 7 sent earlier, which caused no close, this shows that the slot's own state decides.
  r.handle = -1;
  bytes = record_bytes(r);
  ASSERT_EQ(setserialdevice(d, layer.seams(), 4, bytes.data(), bytes.size()), E_OK);
  EXPECT_TRUE(logged("Turn Off port 3\n"));
  EXPECT_EQ(d.slots[4].baud, 38400);
  EXPECT_EQ(d.slots[4].mode, 2);

  // Mode 0 closes the port the slot holds.
  r.mode = 0;
  bytes = record_bytes(r);
  ASSERT_EQ(setserialdevice(d, layer.seams(), 4, bytes.data(), bytes.size()), E_OK);
  EXPECT_EQ(d.slots[4].handle, -1);
  // Three downloads make four calls: the second one closes with mode 0 before it opens again with
  // mode 2.
  const std::vector<DeviceLayer::Call> want = {{'s', 4, 2}, {'s', 4, 0}, {'s', 4, 2}, {'s', 4, 0}};
  EXPECT_EQ(layer.calls, want);
}

TEST_F(DeviceCommandsTest, NetworkSlotsGoToTheSocketSetUpAndFailuresAreTheStatus) {
  Serialdata r;
  r.mode = 1;
  for (const std::int32_t link : {1, 2}) {
    r.link = link;
    const auto bytes = record_bytes(r);
    EXPECT_EQ(setserialdevice(d, layer.seams(), 5, bytes.data(), bytes.size()), E_OK);
  }
  layer.status = 55;
  r.link = 0;
  const auto bytes = record_bytes(r);
  EXPECT_EQ(setserialdevice(d, layer.seams(), 6, bytes.data(), bytes.size()), 55);
  // Link 1 and 2 reach the socket function and link 0 the serial one. Setting slot 5 twice brings
  // no call with mode 0 in between, unlike a serial slot.
  const std::vector<DeviceLayer::Call> want = {{'n', 5, 1}, {'n', 5, 1}, {'s', 6, 1}};
  EXPECT_EQ(layer.calls, want);

  // Without a device layer the record is kept and the answer is "not built".
  DeviceState bare;
  bare.reset();
  EXPECT_EQ(setserialdevice(bare, DeviceSeams{}, 6, bytes.data(), bytes.size()), E_UNIMPLEMENTED);
  EXPECT_EQ(bare.slots[6].mode, 1);
}

TEST_F(DeviceCommandsTest, RobotRecordAndNetworkDirectModeAreKept) {
  Serialdata r;
  r.socket_port = 6008;
  r.ip_address = 0x0A00A8C0u;
  const auto bytes = record_bytes(r, 200);
  EXPECT_EQ(setrobotdevice(d, bytes.data(), bytes.size()), E_OK);
  EXPECT_EQ(d.robot_device.socket_port, 6008);
  EXPECT_EQ(d.robot_device.handle, -1);
  EXPECT_TRUE(logged("R: Serial Device size mismatch host size 200 size local 160 SERIOUS"));

  // Mode 0 is stored silently; the log line comes with a non-zero mode.
  EXPECT_EQ(setnetworkdirect(d, 0), E_OK);
  EXPECT_FALSE(logged("Network Direct"));
  EXPECT_EQ(setnetworkdirect(d, 3), E_OK);
  EXPECT_EQ(d.network_direct, 3);
  EXPECT_TRUE(logged("R: Network Direct mode set to: 3\n"));
}

// Five axes are numbered 0 to 4, so axis 5 first exists with a count of six.
TEST_F(DeviceCommandsTest, DebugDumpWalksAxisFivesRecordedMoveAndNeedsSixAxes) {
  auto s = std::make_unique<CoreState>();
  s->reset();
  s->start_system(5, 1);
  EXPECT_EQ(debugdump(*s), E_OK);  // axis 5 is not there: nothing read, nothing logged
  EXPECT_TRUE(console.empty()) << console;

  s->start_system(6, 1);
  EXPECT_EQ(debugdump(*s), E_OK);  // no recorded move
  EXPECT_TRUE(console.empty()) << console;

  // Ten segments of 0.1 each, position k x 1000 counts.
  s->axes.axis[5].display_scale = 0.001f;
  CsegChain chain = cseg_new(0.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f);
  for (int k = 1; k < 10; ++k) {
    CsegChain next = cseg_new(0.1f * static_cast<float>(k), 0.1f, 1000.0f * static_cast<float>(k), 0.0f, 0.0f, 0.0f);
    // The node is linked both ways before next gives it up, after which the chain alone owns it.
    // Without the release the end of the loop body would free a segment that is still linked.
    chain.tail()->next = next.get();
    next->prev = chain.tail();
    (void)next.release();
  }
  s->eval.curves.recorded[5] = std::move(chain);
  EXPECT_EQ(debugdump(*s), E_OK);
  // Segments 0 to 4 start before 0.45, so five are passed over. Segment 5 starts at 0.500 with
  // 5000 counts, shown as 5.000 at a scale of 0.001; segment 6 would end at 0.7, beyond 0.65.
  EXPECT_TRUE(logged("Wind to start at 0.500 after 5 loops\n")) << console;
  EXPECT_TRUE(logged("Z: Ax 5 mim crv 5 st 0.500 end 0.600, at 5.000 ptr 5 prev 4\n")) << console;
  EXPECT_FALSE(logged("mim crv 6")) << console;
}

TEST_F(DeviceCommandsTest, BoardCommandReachesTheTickThread) {
  testing::RecordingPost tick;
  TickPost* saved = command_seams().post;
  command_seams().post = &tick;
  HostLinkState link;
  link.param_i16 = 2;
  CommandArgs a{CMD_BOARD_COMMAND, 3, 0x40, 2, link};
  EXPECT_EQ(cmd_boardcommand(a), E_OK);
  // The shared seam gets its old pointer back before the assertions, because a failing ASSERT
  // leaves the function and would keep a pointer to the local recorder.
  command_seams().post = saved;
  ASSERT_EQ(tick.sent.size(), 1u);
  EXPECT_EQ(tick.sent[0].msg, TM_BOARDCMD);
  EXPECT_EQ(tick.sent[0].args, (std::vector<std::int32_t>{3, 2}));
}

}  // namespace
}  // namespace tavix::root
