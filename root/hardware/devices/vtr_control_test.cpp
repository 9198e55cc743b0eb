// The VTR code: frames and checksums as written, replies as read (NAK,
// checksum, silence), the device check, the variable speed bytes, settings
// and phase correction; then one recorder on a real pseudo-terminal through
// the device ports.

#include "root/hardware/devices/vtr_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "root/core/handoff/tick_messages.h"
#include "root/core/state/tick_message_numbers.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/devices/vtr_script.h"
#include "testing/pty_pair.h"
#include "testing/temp_dir.h"

namespace tavix::hw {
namespace {

using namespace vtr_script;

TEST(VtrTimecode, FramesAndTimecodeAt25FramesASecond) {
  struct Case {
    Bytes tc;
    std::int32_t frames;
  };
  const Case cases[] = {
      {{0x04, 0x03, 0x02, 0x01}, 93079},  // 01:02:03:04
      {{0x00, 0x00, 0x00, 0x00}, 0},
      {{0x24, 0x59, 0x59, 0x23}, 24 + 25 * 59 + 1500 * 59 + 90000 * 23},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vtr_tc_to_frames(c.tc.data()), c.frames);
    std::uint8_t back[4];
    vtr_frames_to_tc(c.frames, back);
    EXPECT_EQ(Bytes(back, back + 4), c.tc) << c.frames;
  }
  // The frames' tens digit has two bits: the top bits (drop frame, colour
  // frame flags) are not frames.
  const std::uint8_t flagged[4] = {0xC4, 0x03, 0x02, 0x01};
  EXPECT_EQ(vtr_tc_to_frames(flagged), 93079);
}

TEST(VtrSpeed, DataBytesForRelativeSpeeds) {
  struct Case {
    double relative;
    int data1;
    int data2;
  };
  const Case cases[] = {
      {1.0, 64, 0},    // play speed
      {10.0, 96, 0},   // ten times play
      {0.0, 0, 0},     // stopped: never the log of 0
      {-1.0, 0, 0},    // the sign is the caller's (VAR REVERSE)
      {1e9, 255, 255}, // held to a byte
  };
  for (const Case& c : cases) {
    const VtrSpeedData d = vtr_speed_data(c.relative);
    EXPECT_EQ(d.data1, c.data1) << c.relative;
    EXPECT_EQ(d.data2, c.data2) << c.relative;
  }
  // Between two steps of N the second byte interpolates.
  const VtrSpeedData half = vtr_speed_data(1.04);
  EXPECT_EQ(half.data1, 64);
  EXPECT_GT(half.data2, 100);
  EXPECT_LT(half.data2, 200);
}

TEST_F(VtrControlTest, CommandsGoAsChecksummedFramesAndAnAckIsSuccess) {
  port.reply(kAck);
  EXPECT_EQ(vtr.vtr_play(0), 0);
  port.reply(kAck);
  EXPECT_EQ(vtr.vtr_inpoint(1, 93079), 0);
  EXPECT_EQ(vtr.in_point(1), 93079);
  port.reply(kAck);
  EXPECT_EQ(vtr.vtr_set_speed(0, 25.0), 0);
  port.reply(kAck);
  EXPECT_EQ(vtr.vtr_set_speed(0, -25.0), 0);
  const std::vector<Bytes> want = {
      framed({0x20, 0x01}),
      framed({0x44, 0x14, 0x04, 0x03, 0x02, 0x01}),
      framed({0x22, 0x12, 64, 0}),
      framed({0x21, 0x22, 64}),  // reverse: VAR REVERSE with the forward N
  };
  EXPECT_EQ(port.writes, want);
}

TEST_F(VtrControlTest, FailedRepliesAre28AndTheInputIsDiscarded) {
  struct Case {
    const char* what;
    Bytes reply;
    int consumed;
  };
  const Case cases[] = {
      {"NAK", {0x11, 0x12, 0x01, 0x24, 0x10, 0x01, 0x11}, 4},
      {"checksum", {0x10, 0x01, 0x12}, 3},
      {"silence", {}, 0},
      {"short", {0x10}, 1},
  };
  for (const Case& c : cases) {
    port.input.clear();
    port.answers.clear();
    port.consumed = 0;
    port.flushes = 0;
    port.reply(c.reply);
    EXPECT_EQ(vtr.vtr_stop(0), kVtrFailed) << c.what;
    EXPECT_EQ(port.consumed, c.consumed) << c.what;
    EXPECT_EQ(port.flushes, 1) << c.what;
    EXPECT_TRUE(port.input.empty()) << c.what;
    EXPECT_EQ(vtr.last_status(), kVtrFailed);
  }
  EXPECT_EQ(port.writes.size(), 4u);
  // A slot without a port: nothing written.
  port.is_open = false;
  EXPECT_EQ(vtr.vtr_play(0), kVtrFailed);
  EXPECT_EQ(vtr.vtr_send(0, 0x2001), kVtrNoPort);
  EXPECT_EQ(port.writes.size(), 4u);
  EXPECT_EQ(vtr.vtr_play(2), kVtrFailed) << "only VTR 0 and 1";
}

TEST_F(VtrControlTest, InitIdentifiesTheModelAndRefusesARecorderInLocal) {
  const Bytes type = framed({0x12, 0x11, 37, 0x21});  // PAL " BVW 75 "
  port.reply(type);
  port.reply(framed({0x71, 0x20, 0x01}));
  EXPECT_EQ(vtr.vtr_init(0, true), 0);
  EXPECT_TRUE(vtr.on(0));
  EXPECT_EQ(port.writes[0], framed({0x00, 0x11}));
  EXPECT_EQ(port.writes[1], framed({0x61, 0x20, 0x01}));

  port.reply(type);
  port.reply(framed({0x71, 0x20, 0x00}));
  EXPECT_EQ(vtr.vtr_init(1, true), kVtrInLocal);
  EXPECT_FALSE(vtr.on(1));
  EXPECT_TRUE(logged("is in local"));

  // Nothing answers: three tries, then 28.
  port.writes.clear();
  EXPECT_EQ(vtr.vtr_init(1, true), kVtrFailed);
  EXPECT_EQ(port.writes.size(), 3u);
  EXPECT_TRUE(logged("VTR Device request failed"));

  EXPECT_EQ(vtr.vtr_init(0, false), 0);
  EXPECT_FALSE(vtr.on(0));

  struct Model {
    std::uint8_t low, high;
    const char* name;
  };
  const Model models[] = {{0x21, 37, " BVW 75 "}, {0x20, 81, " UVW 1800 "}, {0x31, 17, " DVR 2100 "},
                          {0xB1, 0x61, " Sony IMX VTR "}, {0x21, 99, nullptr}, {0x40, 0, nullptr}};
  for (const Model& m : models) {
    const char* got = vtr_model_name(m.low, m.high);
    EXPECT_EQ(got ? std::string(got) : "", m.name ? std::string(m.name) : "") << int(m.low) << " " << int(m.high);
  }
}

TEST_F(VtrControlTest, TimeStatusAndSettings) {
  port.reply(framed({0x74, 0x04, 0x04, 0x03, 0x02, 0x01}));
  std::int32_t t = 0;
  EXPECT_EQ(vtr.vtr_gettime(0, 1, t), 0);
  EXPECT_EQ(t, 93079);
  EXPECT_TRUE(vtr.time_known(0));
  EXPECT_EQ(port.writes.back(), framed({0x61, 0x0C, 0x01}));

  // Status byte 2: each test is true when its bit is clear.
  port.reply(framed({0x71, 0x20, 0x82}));
  EXPECT_TRUE(vtr.vtr_cuedone(0));
  port.reply(framed({0x71, 0x20, 0x82}));
  EXPECT_FALSE(vtr.vtr_still(0));
  port.reply(framed({0x71, 0x20, 0x82}));
  EXPECT_FALSE(vtr.vtr_servolocked(0));
  EXPECT_FALSE(vtr.vtr_cuedone(0)) << "no answer is not a finished cue";

  for (int n = 0; n < 5; ++n) EXPECT_EQ(vtr.vtr_set_parameter(0, (n << 16) | (100 + n)), 0);
  EXPECT_EQ(vtr.vtr_set_parameter(0, (2 << 16) | 0xFFFF), 0);
  std::int32_t v = 2 << 16;
  EXPECT_EQ(vtr.vtr_get_parameter(0, v), 0);
  EXPECT_EQ(v, (2 << 16) | 0xFFFF);
  EXPECT_EQ(vtr.setting(0, 2), -1) << "16-bit settings keep their sign";
  EXPECT_EQ(vtr.setting(0, 4), 104);
  EXPECT_EQ(vtr.vtr_set_parameter(0, (5 << 16) | 2), 0);
  EXPECT_EQ(vtr.timecode_kind(), 2);
  EXPECT_EQ(vtr.vtr_set_parameter(0, 6 << 16), kVtrIllegalParameter);
  EXPECT_EQ(vtr.vtr_set_parameter(0, -1), kVtrIllegalParameter);
  EXPECT_TRUE(logged("Illegal parameter"));
}

// The phase correction runs on the tick and never waits for the recorder:
// each request goes out on one tick and its reply is taken, whole, on a
// later one.
TEST_F(VtrControlTest, PhaseCorrectionReadsTheTapeThenNudgesTheSpeed) {
  const auto arrives = [&](const Bytes& b, std::size_t from, std::size_t to) {
    port.input.insert(port.input.end(), b.begin() + static_cast<std::ptrdiff_t>(from),
                      b.begin() + static_cast<std::ptrdiff_t>(to));
  };
  port.reply(kAck);
  ASSERT_EQ(vtr.vtr_inpoint(0, 1000), 0);
  vtr.vtr_sync_init(0, 25.0);
  port.writes.clear();
  // Tick 0: the time read goes out; no reply yet, and the tick goes on.
  vtr.vtr_phase_adjust(0, 25.0);
  ASSERT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(port.writes[0], framed({0x61, 0x0C, 0x01}));
  EXPECT_TRUE(vtr.reply_pending());
  // Tick 1: half the reply: taken, nothing more done.
  const Bytes time = framed({0x74, 0x04, 0x15, 0x39, 0x00, 0x00});  // 00:00:39:15 = 990
  arrives(time, 0, 3);
  vtr.vtr_phase_adjust(1, 25.0);
  EXPECT_EQ(port.writes.size(), 1u);
  EXPECT_TRUE(vtr.reply_pending());
  // Tick 2: the rest: the tape is 10 frames behind the tick the read went
  // out on; the speed goes up by error / 5 and the error is spent.
  arrives(time, 3, time.size());
  vtr.vtr_phase_adjust(2, 25.0);
  EXPECT_EQ(vtr.current_time(0), 990);
  ASSERT_EQ(port.writes.size(), 2u);
  const VtrSpeedData d = vtr_speed_data(27.0 / 25.0);
  EXPECT_EQ(port.writes[1], framed({0x22, 0x12, d.data1, d.data2}));
  EXPECT_TRUE(logged("Corr phase 10"));
  EXPECT_TRUE(vtr.reply_pending()) << "its acknowledgement comes later";
  // Tick 3: the ACK; same camera speed, no error: nothing sent (the
  // correction stays).
  arrives(kAck, 0, kAck.size());
  vtr.vtr_phase_adjust(3, 25.0);
  EXPECT_EQ(port.writes.size(), 2u);
  EXPECT_FALSE(vtr.reply_pending());
  EXPECT_EQ(vtr.last_status(), 0);
  // A new camera speed goes out as it is; the recorder refuses it (a NAK
  // is four bytes), which the next tick takes as a failure.
  vtr.vtr_phase_adjust(4, 12.5);
  ASSERT_EQ(port.writes.size(), 3u);
  const VtrSpeedData h = vtr_speed_data(0.5);
  EXPECT_EQ(port.writes[2], framed({0x22, 0x12, h.data1, h.data2}));
  arrives(Bytes{0x11, 0x12, 0x01, 0x00}, 0, 4);
  vtr.vtr_phase_adjust(5, 12.5);
  EXPECT_EQ(vtr.last_status(), kVtrFailed);
  EXPECT_TRUE(logged("Returned NACK"));
  EXPECT_FALSE(vtr.reply_pending());
  // A command while a reply is on its way takes that reply first, so each
  // reply stays with its own command.
  vtr.vtr_phase_adjust(6, 25.0);
  ASSERT_TRUE(vtr.reply_pending());
  arrives(kAck, 0, kAck.size());
  port.reply(kAck);
  EXPECT_EQ(vtr.vtr_stop(0), 0);
  EXPECT_FALSE(vtr.reply_pending());
  EXPECT_TRUE(port.input.empty());
}

// The run-state machine's exchanges on the tick: a status check or a time
// read goes out on one tick and is answered on a later one; a command's
// acknowledgement is taken by the next exchange. No read waits while the
// recorder keeps to its reply time.
TEST_F(VtrControlTest, TheTicksStatusChecksTimeReadsAndCommandsTakeTheirRepliesLater) {
  // A status check: "not known" on the tick that asks, the answer on the next.
  port.reply(framed({0x71, 0x20, 0x82}));
  EXPECT_EQ(vtr.tick_status(0), -1);
  EXPECT_EQ(port.writes.back(), framed({0x61, 0x20, 0x21}));
  EXPECT_TRUE(vtr.reply_pending());
  EXPECT_EQ(vtr.tick_status(0), 0x82);
  EXPECT_FALSE(vtr.reply_pending());
  // Each answer counts once: the next check asks again.
  port.reply(framed({0x71, 0x20, 0x00}));
  EXPECT_FALSE(vtr.tick_status_clear(0, 0x01)) << "asked, not yet answered";
  EXPECT_TRUE(vtr.tick_status_clear(0, 0x01)) << "cue done";
  // A status still on its way: nothing more goes out, nothing waits.
  const std::size_t sent = port.writes.size();
  EXPECT_EQ(vtr.tick_status(0), -1);
  EXPECT_EQ(vtr.tick_status(0), -1);
  EXPECT_EQ(port.writes.size(), sent + 1);
  // A command takes that reply (the answer is older than the command, so it
  // is dropped) and goes out; its ACK is taken by the next exchange.
  port.input.insert(port.input.end(), {0x71, 0x20, 0x00, 0x91});
  port.reply(kAck);
  vtr.tick_command(0, 0x2001);
  EXPECT_EQ(port.writes.back(), framed({0x20, 0x01}));
  EXPECT_TRUE(vtr.playing(0));
  port.reply(framed({0x71, 0x20, 0x80}));
  EXPECT_EQ(vtr.tick_status(0), -1) << "the ACK taken, a new check asked";
  EXPECT_EQ(vtr.tick_status(0), 0x80);
  EXPECT_EQ(vtr.last_status(), 0);

  // Time reads: each tick takes the last read and asks the next. In point
  // 100; the tape plays and reads frame 90 at ticks 500 and 501: the second
  // read is on the frame's second field.
  port.reply(kAck);
  ASSERT_EQ(vtr.vtr_inpoint(0, 100), 0);
  port.longest_wait_ms = 0;  // that was the operator's in point, off the tick
  port.reply(kAck);
  vtr.tick_timecode_command(0, 0x2431, 80);
  EXPECT_EQ(port.writes.back(), framed({0x24, 0x31, 0x05, 0x03, 0x00, 0x00}));
  port.reply(kAck);
  vtr.tick_command(0, 0x2001);
  const Bytes frame90 = framed({0x74, 0x04, 0x15, 0x03, 0x00, 0x00});  // 00:00:03:15
  port.reply(frame90);
  vtr.tick_time_read(0, 500);
  EXPECT_FALSE(vtr.tick_time_fresh(0)) << "asked on this tick";
  port.reply(frame90);
  vtr.tick_time_read(0, 501);
  EXPECT_TRUE(vtr.tick_time_fresh(0));
  EXPECT_EQ(vtr.current_time(0), 90);
  port.reply(frame90);
  vtr.tick_time_read(0, 502);
  // Tick 503 wants the offset: the read of tick 502 is taken; 2 x 10 fields,
  // less the second field, less the tick since the read.
  EXPECT_EQ(vtr.tick_field_offset(0, 503), 2 * 10 - 1 - 1);
  // A command makes the time old (the tape may move).
  port.reply(kAck);
  vtr.tick_command(0, 0x2000);
  EXPECT_FALSE(vtr.tick_time_fresh(0));
  EXPECT_FALSE(vtr.playing(0));
  EXPECT_EQ(port.longest_wait_ms, 0) << "the recorder answered in time: no read waited";

  // A recorder that says nothing: the check asks once and goes on asking
  // nothing; a command then gives up on that reply within its reply time.
  port.answers.clear();
  port.input.clear();
  EXPECT_EQ(vtr.tick_status(0), -1);
  EXPECT_EQ(vtr.tick_status(0), -1);
  EXPECT_EQ(port.longest_wait_ms, 0);
  vtr.tick_command(0, 0x2000);
  EXPECT_LE(port.longest_wait_ms, kVtrReplyMs);
  EXPECT_TRUE(logged("VTR Overrun Control error - Timeout"));
  EXPECT_EQ(port.writes.back(), framed({0x20, 0x00}));
}

// A variable camera speed: the tape is to show the frame the camera shoots,
// so at half the play rate a tape that keeps pace with the camera is in
// phase (the camera's frames, not the ticks, give the expected frame).
TEST_F(VtrControlTest, PhaseCorrectionFollowsTheCamerasFramesAtAVariableSpeed) {
  port.reply(kAck);
  ASSERT_EQ(vtr.vtr_inpoint(0, 1000), 0);
  vtr.vtr_sync_init(0, VtrControl::kPlayRate);  // PLAY: the tape runs at the play rate
  port.writes.clear();
  port.reply(framed({0x74, 0x04, 0x00, 0x40, 0x00, 0x00}));  // 00:00:40:00, frame 1000
  vtr.vtr_phase_adjust(0, 12.5);
  port.reply(kAck);
  vtr.vtr_phase_adjust(1, 12.5);
  ASSERT_EQ(port.writes.size(), 2u);
  const VtrSpeedData half = vtr_speed_data(0.5);
  EXPECT_EQ(port.writes[1], framed({0x22, 0x12, half.data1, half.data2})) << "the camera's speed at once";
  // Half a second on, the camera shot 6.25 frames and so did the tape.
  for (std::int32_t tick = 2; tick < 25; ++tick) vtr.vtr_phase_adjust(tick, 12.5);
  ASSERT_EQ(port.writes.size(), 2u);
  port.reply(framed({0x74, 0x04, 0x06, 0x40, 0x00, 0x00}));  // frame 1006
  vtr.vtr_phase_adjust(25, 12.5);
  vtr.vtr_phase_adjust(26, 12.5);
  EXPECT_EQ(vtr.current_time(0), 1006);
  EXPECT_EQ(vtr.phase_error(), 0);
  EXPECT_EQ(port.writes.size(), 3u) << "in phase: no correction";
  EXPECT_FALSE(logged("Corr phase"));
}

// One recorder on a real pseudo-terminal, through the device ports: the
// device check, then a play, with the recorder's replies from its own thread.
TEST(VtrOnAPort, ARecorderOnAPtyIsIdentifiedAndPlays) {
  testing::TempDir tmp;
  testing::PtyPair pty(tmp.path().string());
  ASSERT_TRUE(pty.ok()) << pty.error();
  DevicePorts ports;
  ports.set_port_paths("0=" + pty.port_path());
  Serialdata rec;
  rec.mode = 1;
  rec.port = 0;
  rec.baud = 38400;
  rec.data_bits = 8;
  rec.stop_bits = 1;
  rec.parity = 2;
  rec.direction = 3;
  ASSERT_EQ(ports.serial_port_set(0, rec), 0);

  testing::PtyDevice device(pty.device_path());
  ASSERT_TRUE(device.ok());
  std::vector<std::string> heard;
  std::thread peer([&] {
    const std::pair<Bytes, Bytes> script[] = {
        {framed({0x00, 0x11}), framed({0x12, 0x11, 37, 0x21})},
        {framed({0x61, 0x20, 0x01}), framed({0x71, 0x20, 0x01})},
        {framed({0x20, 0x01}), kAck},
    };
    for (const auto& [ask, answer] : script) {
      const std::string got = device.read(ask.size(), 5000);
      heard.push_back(got);
      if (got != std::string(ask.begin(), ask.end())) return;
      device.write(std::string(answer.begin(), answer.end()));
    }
  });
  struct Port final : VtrPort {
    DevicePorts& p;
    explicit Port(DevicePorts& d) : p(d) {}
    bool open(int v) override { return p.is_open(v); }
    int write(int v, const std::uint8_t* d, int n) override { return p.port_write(v, d, n); }
    // The peer thread may be slow under load: a generous wait here.
    int read(int v, std::uint8_t* d, int n, int) override { return p.port_read_wait(v, d, n, 5000); }
    void flush(int v) override { p.port_flush(v); }
  } slot_port(ports);
  VtrControl vtr(slot_port);
  root::msgring().reset();
  EXPECT_EQ(vtr.vtr_init(0, true), 0);
  EXPECT_TRUE(vtr.on(0));
  EXPECT_TRUE(logged(" BVW 75 "));
  EXPECT_EQ(vtr.vtr_play(0), 0);
  peer.join();
  EXPECT_EQ(heard.size(), 3u);
  root::msgring().reset();
  ports.close_all();
}

}  // namespace
}  // namespace tavix::hw
