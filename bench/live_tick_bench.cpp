// Live control in the tick: 32 axes under the hand-held box, nine Cartesian
// slots driven by the box's sticks and the host's Cartesian jogs on an arm
// rig (the rig's inverse kinematics each tick), every axis in mimic learn
// and recorded while shooting. One tick is the live pass, the Cartesian
// control with its kinematics, every axis's hand-held position and the
// recording. Goals: under 10 microseconds a tick at the 99th percentile,
// and no heap allocation in the ticks measured (recording takes its
// segments from the controller's curve memory).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "bench/goals.h"
#include "common/axis_types.h"
#include "common/blank.h"
#include "common/rigdata.h"
#include "platform/devices/pc104_sim.h"
#include "platform/rtk/clock.h"
#include "root/core/state/downloads_records.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/hardware/boards/board_hardware.h"
#include "root/hardware/boards/board_link.h"
#include "root/hardware/live/hhb_box.h"
#include "root/hardware/live/live_control.h"
#include "root/hardware/live/live_recording.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The replaced operator new takes its blocks from malloc, so free returns them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace tavix;

constexpr int kAxes = 32;

struct Rig {
  root::CoreState s;
  rtk::MonotonicClock clock;
  devices::SimulatedPc104Card card;
  hw::BoardLinkHw link{s, clock, card};
  hw::BoardHardware boards{link};
  hw::HhbBox box{boards};
  root::MoveByCommand moves;
  hw::LiveControl live{s, box, moves, nullptr};
  hw::LiveRecorder recorder{s};

  Rig() {
    root::install_kinematic_models();
    s.reset();
    s.start_system(kAxes, 8);
    s.timing.r_ticktime = 0.02f;
    s.timing.ticks_per_second = 50.0f;
    for (int a = 0; a < kAxes; ++a) {
      Axisdata& r = s.axes.axis[static_cast<std::size_t>(a)];
      r.type = a < 8 ? kTypeTargetTracking : kTypeIndependent;
      r.board = 1 + a / 4;
      r.port = a % 4;
      r.display_scale = r.internal_scale = 0.0001f;
      r.max_velocity = 20.0f;
      r.max_acceleration = 100.0f;
      r.hhb_velocity = 1.0f;
      r.hhb_acceleration = 5.0f;
      r.hhb_jerk = a % 2 ? 50.0f : 0.0f;
      r.max_limit = r.min_limit = blank_float();
      r.mimic_controller = -1;
      s.axes.mimic_state[static_cast<std::size_t>(a)] = 1;
      s.axes.state_word[static_cast<std::size_t>(a)] = 1;
    }
    for (Cartdata& c : s.rec.cart) {
      c.hhb_velocity = 0.5f;
      c.hhb_acceleration = 2.0f;
      c.max_limit = c.min_limit = blank_float();
    }
    // An arm rig: track, lift, rotate, extend, outer arm, pan, tilt, roll.
    Rigdata& rig = s.rec.rig;
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
    rig.set_i32(rig::kAxisMMPan, -1);
    rig.set_i32(rig::kModel, 1);
    const std::size_t roles[] = {rig::kAxisTrack, rig::kAxisLift, rig::kAxisRotate, rig::kAxisExtend,
                                 rig::kAxisOuterArm, rig::kAxisPan, rig::kAxisTilt, rig::kAxisRoll};
    for (std::size_t k = 0; k < 8; ++k) rig.set_i32(roles[k], static_cast<std::int32_t>(k));
    rig.set_i32(rig::kLiftType, 3);
    rig.set_i32(rig::kOuterArmMode, 1);
    rig.set_f32(rig::kJibLength, 2.0f);
    rig.set_f32(rig::kCameraHeightAt0, 1.2f);
    const std::array<float, 8> at{0.5f, 0.2f, 0.3f, 1.0f, 0.0f, 0.4f, -0.1f, 0.0f};
    for (int a = 0; a < 8; ++a) s.axes.cmd(a) = s.axes.cmd(a, 1) = static_cast<std::int32_t>(at[static_cast<std::size_t>(a)] / 0.0001f);
    root::CartPose pose{};
    (void)root::fwdkine(at, 3.0f, 0.0f, pose, rig, s.rec.lens[0].data);
    std::copy(pose.begin(), pose.begin() + 12, s.axes.cart_values.begin());
    s.rec.move.set_i32(mvd::xyz_control_active, 2);
    rig.set_i32(root::rgf::kRunCopies + 2, 2);
    s.rec.move.set_i32(528, 3);  // the velocity guards on
    box.hhbinit(s, hw::kLinkUdp);
    s.run.hhb_on = 1;
    live.set_host_silence_for_test(0);
    live.set_recorder(&recorder);
    moves.axis_target.fill(blank_float());
    moves.cart_target.fill(blank_float());
    // Every slot jogged a little by the host; the box's keys drive the rest.
    for (std::size_t k = 0; k < 9; ++k) moves.cart_velocity[k] = 0.01f * static_cast<float>(k % 3) - 0.01f;
    for (int a = 8; a < kAxes; ++a) moves.axis_velocity[static_cast<std::size_t>(a)] = a % 2 ? 0.3f : -0.3f;
    recorder.posrecs_ini(2);
    s.run.r_runstate = root::rs::R_RUNN;
    s.run.r_timeinc = 1.0 / 200000.0;
  }

  void tick() {
    live.live_inputs();
    live.xyz_control(s.run.r_runstate);
    s.axes.rotate();
    for (int a = 0; a < kAxes; ++a) s.axes.cmd(a) = live.hhbrunpos(a);
    live.record_live_moves();
    s.run.r_rtime = std::min(1.0, s.run.r_rtime + s.run.r_timeinc);
    ++s.timing.total_ticks;
  }
};

void BM_LiveTick(benchmark::State& state) {
  static Rig* rig = new Rig;  // kept: the recorder's curves live with it
  for (int i = 0; i < 200; ++i) rig->tick();  // warm: the pools take their first blocks
  std::vector<double> us, cpu;
  us.reserve(1 << 20);
  cpu.reserve(1 << 20);
  auto thread_us = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  };
  const long before = g_allocations.load();
  long ticks = 0;
  for (auto _ : state) {
    const double c0 = thread_us();
    const auto t0 = std::chrono::steady_clock::now();
    rig->tick();
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = thread_us();
    if (us.size() < us.capacity()) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (cpu.size() < cpu.capacity()) cpu.push_back(c1 - c0);
    ++ticks;
  }
  const long allocated = g_allocations.load() - before;
  std::sort(us.begin(), us.end());
  std::sort(cpu.begin(), cpu.end());
  state.counters["p99_us"] = us.empty() ? 0.0 : us[us.size() * 99 / 100];
  // The same on the thread's own clock: the tick's work without the time
  // the machine gave to others meanwhile.
  state.counters["cpu_p99_us"] = cpu.empty() ? 0.0 : cpu[cpu.size() * 99 / 100];
  state.counters["allocations"] = static_cast<double>(allocated);
  state.counters["ticks"] = static_cast<double>(ticks);
}
BENCHMARK(BM_LiveTick)->Iterations(50000);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("live tick, 32 axes, 9 Cartesian slots, recording: p99", "BM_LiveTick/iterations:50000", "p99_us", 10.0);
  goals.at_most("live tick: heap allocations in the ticks measured", "BM_LiveTick/iterations:50000", "allocations", 0.0);
  return goals.run(argc, argv);
}
