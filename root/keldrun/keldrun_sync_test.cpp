// A real Keldrun process with its board link over UDP to a test board peer
// whose rig I/O board answers BC_VIDEO_SYNC from a simulated sync source: the
// board's timecode word reaches the run information, a run synced to the
// video rate locks to a 25 Hz source, and a 30 Hz source or silence drops
// sync with its stop reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/axisdata.h"
#include "common/board_packet.h"
#include "common/cameradata.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "common/param_kind.h"
#include "root/core/testing/core_run_test_support.h"
#include "testing/board_peer_keldrun.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "common/serialdata.h"
#include "common/vtr_request.h"
#include "testing/board_peer.h"
#include "testing/pty_pair.h"
#include "testing/temp_dir.h"
#include "testing/vtr_peer.h"

namespace tavix::root {
namespace {

using namespace rs;

constexpr int kAxes = 2;

class KeldrunSync : public tavix::testing::BoardPeerKeldrunTest {
 protected:
  KeldrunSync() : BoardPeerKeldrunTest(ReplyCheck::kAny) {}
  std::int16_t i16(std::uint8_t cmd, std::int16_t v) {
    return ask(cmd, static_cast<std::uint8_t>(ParamKind::Int16), &v, sizeof v).status;
  }
  // Value k of the run information block.
  float info(int k) {
    const HostReply r = ask(CMD_GET_RUN_INFO, 0);
    if (r.value_size < 52) return -1.0f;
    return std::bit_cast<float>(load_u32le(r.value + 4 * k));
  }
  // Waits (up to 20 s) until value k of the run information reads `want`.
  bool wait_info(int k, float want) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (info(k) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The board link over UDP (CMD_SET_HARDWARE selector 1, link type 2).
  std::int16_t udp_link() {
    const std::int16_t udp = 2;
    return ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(ParamKind::Int16) | 1, &udp, sizeof udp).status;
  }
  std::int16_t stop_reason() {
    const HostReply r = ask(CMD_GET_STOP_REASON, 0);
    return r.value_size >= 2 ? static_cast<std::int16_t>(load_u16le(r.value)) : -1;
  }

  // The board link over UDP, two dummy axes and no safety board, engaged
  // at 20 ms: the controller ticks.
  void engaged() {
    ASSERT_EQ(udp_link(), E_OK);
    const std::int32_t axes = kAxes;
    ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
    for (int a = 0; a < kAxes; ++a) {
      std::vector<std::uint8_t> bytes(Axisdata::kSize);
      ASSERT_TRUE(encode_axisdata(testing::run_axis(), bytes));
      ASSERT_EQ(ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | a), bytes.data(), bytes.size()).status, E_OK);
    }
    for (int slot = 0; slot < 4; ++slot) {
      const float none = -1.0f;
      ASSERT_EQ(ask(CMD_SET_SAFETY_PARAM, static_cast<std::uint8_t>(0x80 | slot), &none, sizeof none).status, E_OK);
    }
    const float tick_ms = 20.0f;
    ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc->console();
  }
  // A move shot with the camera on, synced to the video rate, ready to shoot.
  void ready_to_shoot() {
    engaged();
    Movedata m{};
    m.set_f32(mvd::r_stime, 0.0f);
    m.set_f32(mvd::r_etime, 1.0f);
    m.set_f32(mvd::r_movetime, 4.0f);
    m.set_f32(mvd::r_fps, 25.0f);
    m.set_f32(20, 25.0f);
    m.set_f32(mvd::r_moveframes, 100.0f);
    m.set_i32(mvd::camaxon, 1);
    m.set_f32(mvd::gotofac, 1.0f);
    // The run's sync mode is taken with the move.
    ASSERT_EQ(i16(CMD_SET_VIDEO_SYNC, 1), E_OK);
    ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
    prepare_and_go();
  }
  // Prepares the run and goes to its start, when a go-to is needed.
  void prepare_and_go() {
    ASSERT_EQ(ask(CMD_PREPARE_RUN, 0).status, E_OK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto state = [&] { return static_cast<int>(info(0)); };
    int st = state();
    while (st != R_GRDY && st != R_RRDY && std::chrono::steady_clock::now() < end) st = state();
    if (st == R_GRDY) {
      ASSERT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
    }
    ASSERT_TRUE(wait_info(0, R_RRDY)) << proc->console();
  }
  void expect_dropped(double hz, std::int16_t reason);
  std::int16_t run_op(std::int16_t op) { return ask(CMD_COMMAND_ROOT, 0x40, &op, sizeof op).status; }
};

TEST_F(KeldrunSync, TheBoardsTimecodeWordIsTheRunsTimecode) {
  peer.set_timecode_word(0x01020304u);  // 01:02:03:04
  engaged();
  EXPECT_TRUE(wait_info(2, 93079.0f)) << proc->console();
  // The board's "no timecode" word.
  peer.set_timecode_word(0x63636363u);
  EXPECT_TRUE(wait_info(2, 2105098.0f)) << proc->console();
}

TEST_F(KeldrunSync, ARunSyncedToThe25HzSourceLocks) {
  peer.set_sync_source(25.0);
  ready_to_shoot();
  ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
  EXPECT_TRUE(wait_info(11, 1.0f)) << "the sync report: " << info(11) << proc->console();
  // The ticks it took to sync, as the controller logged them at the jump.
  const float took = info(10);
  EXPECT_GT(took, 0.0f);
  EXPECT_TRUE(proc->wait_console("tickst2s " + std::to_string(static_cast<int>(took)) + " ", 5000))
      << took << proc->console();
  EXPECT_TRUE(wait_info(0, R_RUNN)) << proc->console();
  EXPECT_EQ(info(11), 1.0f) << "still synced while shooting";
  EXPECT_TRUE(wait_info(0, R_STOP)) << proc->console();
  EXPECT_EQ(stop_reason(), 0) << proc->console();
}

// An external camera held on by its board's output: the line goes active
// (cleared) when the shot starts and is set again once it has ended.
TEST_F(KeldrunSync, AnExternalCameraRunsOnItsBoardOutputForTheShot) {
  engaged();
  Cameradata cam{};
  cam.word_36 = 1;  // held for the run
  cam.output_board = 1;
  cam.output_port = 2;  // the board's port 1
  cam.max_fps = 25.0f;
  std::vector<std::uint8_t> bytes(Cameradata::kSize);
  ASSERT_TRUE(encode_cameradata(cam, bytes));
  ASSERT_EQ(ask(CMD_SET_CAMERA_DATA, static_cast<std::uint8_t>(ParamKind::Block), bytes.data(), bytes.size()).status,
            E_OK)
      << proc->console();
  Movedata m{};
  m.set_f32(mvd::r_stime, 0.0f);
  m.set_f32(mvd::r_etime, 1.0f);
  m.set_f32(mvd::r_movetime, 2.0f);
  m.set_f32(mvd::r_fps, 25.0f);
  m.set_f32(20, 25.0f);
  m.set_f32(mvd::r_moveframes, 50.0f);
  m.set_i32(mvd::camaxon, 2);  // an external camera, no camera axis
  m.set_f32(mvd::r_posthold, 5.0f);  // it runs on five frames past the end
  m.set_f32(mvd::gotofac, 1.0f);
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  prepare_and_go();
  const std::size_t from = peer.packet_count();
  // The shot as the operator program starts it: the camera rolled (kind 2,
  // the external camera), then the move.
  const std::int32_t frames = 0;
  ASSERT_EQ(ask(CMD_RUN_CAMERA, static_cast<std::uint8_t>(ParamKind::Int32) | 2, &frames, sizeof frames).status, E_OK);
  ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
  EXPECT_TRUE(wait_info(0, R_RUNN)) << proc->console();
  EXPECT_TRUE(wait_info(0, R_STOP)) << proc->console();
  // The last packets may still be on their way.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string line;
  while (std::chrono::steady_clock::now() < end) {
    line.clear();
    for (const BoardPacket& p : peer.packets_from(from)) {
      if ((p.code() == BC_OUTPUT_CLEAR || p.code() == BC_OUTPUT_SET) && p.address() == 1) {
        line += p.code() == BC_OUTPUT_CLEAR ? 'c' : 's';
      }
    }
    if (line == "cs") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(line, "cs") << proc->console();
}

// A run that waits for sync before its pre-roll loses it: the stop reason
// says why and the report reads no sync.
void KeldrunSync::expect_dropped(double hz, std::int16_t reason) {
  peer.set_sync_source(hz);
  ready_to_shoot();
  ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (stop_reason() != reason && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(stop_reason(), reason) << hz << " Hz" << proc->console();
  EXPECT_EQ(info(11), 0.0f);
  ASSERT_EQ(run_op(RUNOP_STOP), E_OK);
  EXPECT_TRUE(wait_info(0, R_STOP)) << proc->console();
}

TEST_F(KeldrunSync, ThirtyHertzIsNotSpeedLocked) { expect_dropped(30.0, 3); }

TEST_F(KeldrunSync, SilenceIsAMissedSyncPulse) { expect_dropped(0.0, 2); }

// The same controller with a 9-pin recorder on its "VTR1" slot: a socat
// pair whose far end the scripted recorder holds.
class KeldrunVtrRun : public KeldrunSync {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp.path() / "vtr");
    pty = std::make_unique<tavix::testing::PtyPair>((tmp.path() / "vtr").string());
    ASSERT_TRUE(pty->ok()) << pty->error();
    recorder = std::make_unique<tavix::testing::VtrPeer>(pty->device_path());
    ASSERT_TRUE(recorder->ok());
    const std::string ports = "0=" + pty->port_path();
    ::setenv("TAVIX_SERIAL_PORTS", ports.c_str(), 1);
    KeldrunSync::SetUp();
    ::unsetenv("TAVIX_SERIAL_PORTS");
  }
  void TearDown() override {
    proc.reset();
    recorder.reset();
    pty.reset();
  }
  // The VTR1 slot on port 0, as the operator's device page sends it.
  std::int16_t vtr_slot_on() {
    Serialdata r;
    r.function = 0;
    r.mode = 1;
    r.port = 0;
    r.baud = 38400;
    r.data_bits = 8;
    r.stop_bits = 1;
    r.direction = 3;
    std::vector<std::uint8_t> bytes(Serialdata::kSize);
    EXPECT_TRUE(encode_record(r, MutableByteSpan(bytes)));
    return ask(CMD_SET_SERIAL_DEVICE, 0xE0, bytes.data(), bytes.size()).status;
  }
  // One of the operator program's VTR requests over the link; the status.
  std::int16_t vtr_request(std::int32_t request, std::int32_t unit, std::int32_t value, std::int32_t* out = nullptr) {
    std::uint8_t b[kVtrRequestBytes];
    store_u32le(b, static_cast<std::uint32_t>(request));
    store_u32le(b + 4, static_cast<std::uint32_t>(unit));
    store_u32le(b + 8, static_cast<std::uint32_t>(value));
    const HostReply r = ask(CMD_VTR_REQUEST, static_cast<std::uint8_t>(ParamKind::Block), b, sizeof b);
    if (out != nullptr && r.value_size >= 4) *out = static_cast<std::int32_t>(load_u32le(r.value));
    return r.status;
  }
  // The command words the recorder heard, in order.
  std::vector<std::uint16_t> words() {
    std::vector<std::uint16_t> out;
    for (const std::string& f : recorder->heard()) {
      out.push_back(static_cast<std::uint16_t>((static_cast<std::uint8_t>(f[0]) << 8) | static_cast<std::uint8_t>(f[1])));
    }
    return out;
  }

  std::unique_ptr<tavix::testing::PtyPair> pty;
  std::unique_ptr<tavix::testing::VtrPeer> recorder;
};

// The operator's VTR recording (run camera with the recorder kind): the
// controller stills the deck, presets the in and out points, cues the tape
// up, plays it, switches the edit on for the recording and off at its end,
// stops the tape and cues it to the out point; then the run is at rest.
TEST_F(KeldrunVtrRun, ARecordingCuesPlaysEditsAndStopsTheTape) {
  engaged();
  ASSERT_EQ(vtr_slot_on(), E_OK) << proc->console();
  ASSERT_TRUE(proc->wait_console(" BVW 75 ", 5000)) << proc->console();
  Movedata m{};
  m.set_f32(mvd::r_stime, 0.0f);
  m.set_f32(mvd::r_etime, 1.0f);
  m.set_f32(mvd::r_movetime, 2.0f);
  m.set_f32(mvd::r_fps, 25.0f);
  m.set_f32(mvd::r_moveframes, 50.0f);
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  const std::int32_t frames = 50;  // two seconds of recording
  ASSERT_EQ(ask(CMD_RUN_CAMERA, static_cast<std::uint8_t>(ParamKind::Int32) | 4, &frames, sizeof frames).status, E_OK);
  ASSERT_TRUE(recorder->wait_for(0x2000)) << "no STOP" << proc->console();
  EXPECT_TRUE(wait_info(0, R_STOP)) << proc->console();

  const std::vector<std::uint16_t> w = words();
  // Each step in its order: the cue (in, out, edit preset, cue up), the
  // play, the edit on and off, the stop, the cue to the out point.
  const std::vector<std::uint16_t> steps{0x4414, 0x4415, 0x4130, 0x2431, 0x2001, 0x2065, 0x2064, 0x2000, 0x2431};
  auto at = w.begin();
  for (std::uint16_t step : steps) {
    at = std::find(at, w.end(), step);
    ASSERT_NE(at, w.end()) << std::hex << "0x" << step << " missing or out of order";
    ++at;
  }
  // The out point is the in point plus the recording's frames.
  const std::vector<std::string> out = recorder->heard(0x4415);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].substr(2, 4), std::string("\x00\x02\x00\x00", 4)) << "00:00:02:00";
  // The tape ran for the recording and stopped.
  EXPECT_GT(recorder->position(), 25.0);
  EXPECT_EQ(recorder->speed(), 0.0);
}

// A sync-tape run (video sync 3): the operator's in point comes over the
// link, the run locks to the recorder (its pre-roll is the tape's way to the
// in point, in fields), the tape plays from the end of the pre-roll for the
// shoot, stops with it and is cued to the out point.
TEST_F(KeldrunVtrRun, ASyncTapeRunTakesTheInPointLocksAndPlaysTheTape) {
  engaged();
  ASSERT_EQ(vtr_slot_on(), E_OK) << proc->console();
  ASSERT_TRUE(proc->wait_console(" BVW 75 ", 5000)) << proc->console();
  ASSERT_EQ(vtr_request(VTRREQ_IN_POINT, 0, 25), E_OK) << proc->console();
  const std::vector<std::string> in = recorder->heard(0x4414);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].substr(2, 4), std::string("\x00\x01\x00\x00", 4)) << "00:00:01:00";
  ASSERT_EQ(vtr_request(VTRREQ_OUT_POINT, 0, 75), E_OK);
  std::int32_t tape = -1;
  ASSERT_EQ(vtr_request(VTRREQ_CURRENT_TIME, 0, 0, &tape), E_OK);
  EXPECT_EQ(tape, 0);
  EXPECT_EQ(vtr_request(77, 0, 0), E_EXTENT) << "an unknown request";

  ASSERT_EQ(i16(CMD_SET_VIDEO_SYNC, 3), E_OK);
  Movedata m{};
  m.set_f32(mvd::r_stime, 0.0f);
  m.set_f32(mvd::r_etime, 1.0f);
  m.set_f32(mvd::r_movetime, 1.0f);
  m.set_f32(mvd::r_fps, 25.0f);
  m.set_f32(mvd::r_framerate, 25.0f);
  m.set_f32(mvd::r_moveframes, 25.0f);
  m.set_f32(mvd::gotofac, 1.0f);
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  prepare_and_go();
  recorder->heard();
  ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
  EXPECT_TRUE(wait_info(0, R_PRER)) << "not locked" << proc->console();
  EXPECT_EQ(recorder->speed(), 0.0) << "the tape waits for the end of the pre-roll";
  EXPECT_TRUE(wait_info(0, R_RUNN)) << proc->console();
  EXPECT_TRUE(recorder->wait_for(0x2001)) << "no PLAY" << proc->console();
  EXPECT_TRUE(wait_info(0, R_STOP)) << proc->console();
  EXPECT_EQ(stop_reason(), 0);
  EXPECT_EQ(proc->console().find("didn't lock up"), std::string::npos) << proc->console();
  // The tape played for the shoot, stopped, and went to the out point.
  EXPECT_TRUE(recorder->wait_for(0x2000)) << "no STOP";
  EXPECT_EQ(recorder->speed(), 0.0);
  EXPECT_NEAR(recorder->position(), 75.0, 0.5) << "cued to 00:00:03:00";
}

// A sync-tape run at a variable camera speed (camera speed mode 1, the
// camera speed curve at half the play rate): the tape plays at the camera's
// speed and stays in phase with the frames the camera shoots, so the phase
// correction has nothing to correct.
TEST_F(KeldrunVtrRun, AVariableSpeedSyncTapeRunPlaysTheTapeAtTheCamerasSpeedInPhase) {
  engaged();
  ASSERT_EQ(vtr_slot_on(), E_OK) << proc->console();
  ASSERT_TRUE(proc->wait_console(" BVW 75 ", 5000)) << proc->console();
  ASSERT_EQ(vtr_request(VTRREQ_IN_POINT, 0, 25), E_OK) << proc->console();
  ASSERT_EQ(vtr_request(VTRREQ_OUT_POINT, 0, 75), E_OK);
  ASSERT_EQ(i16(CMD_SET_VIDEO_SYNC, 3), E_OK);
  // The camera speed curve (notional curve 3) over the move: 12.5 fps.
  const float curve[8] = {0.0f, 1.0f, 12.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  ASSERT_EQ(ask(CMD_SET_NOTIONAL_CURVES, 0xE0 | 3, curve, sizeof curve).status, E_OK) << proc->console();
  Movedata m{};
  m.set_f32(mvd::r_stime, 0.0f);
  m.set_f32(mvd::r_etime, 1.0f);
  m.set_f32(mvd::r_movetime, 1.0f);
  m.set_f32(mvd::r_fps, 25.0f);
  m.set_f32(mvd::r_framerate, 25.0f);
  m.set_f32(mvd::r_moveframes, 25.0f);
  m.set_f32(mvd::gotofac, 1.0f);
  m.set_i32(mvd::r_varimode, 1);
  m.set_f32(84, 100.0f);  // the camera speed percentage
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  prepare_and_go();
  recorder->heard();
  ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
  EXPECT_TRUE(wait_info(0, R_RUNN)) << proc->console();
  ASSERT_TRUE(recorder->wait_for(0x2212)) << "no VAR FORWARD" << proc->console();
  const std::string speed = recorder->heard(0x2212)[0];
  EXPECT_NEAR(tavix::testing::vtr_peer_speed(static_cast<std::uint8_t>(speed[2]), static_cast<std::uint8_t>(speed[3])),
              0.5, 0.01);
  EXPECT_TRUE(wait_info(0, R_STOP)) << proc->console();
  EXPECT_EQ(stop_reason(), 0);
  // The tape was read while it ran and found in phase.
  const std::string console = proc->console();
  EXPECT_GE(recorder->heard(0x610C).size(), 2u) << console;
  EXPECT_EQ(console.find("Corr phase"), std::string::npos) << console;
}

}  // namespace
}  // namespace tavix::root
