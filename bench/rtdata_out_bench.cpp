// The real-time data output's work in a tick: a pose record (forward
// kinematics of an eight-axis arm rig) and a D1 message built and sent as
// one UDP datagram each to a socket on 127.0.0.1, and an axis record of 32
// axes. Goal: each under 1 ms a tick (past that the controller logs that the
// output takes too long).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/goals.h"
#include "bench/round_trips.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/rtdata/rtdata_out.h"

namespace {

using namespace tavix;

struct Sink {
  Sink() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~Sink() { ::close(fd); }
  void drain() {
    std::uint8_t b[256];
    while (::recv(fd, b, sizeof b, MSG_DONTWAIT) > 0) {
    }
  }
  int fd = -1;
  std::uint16_t port = 0;
};

void run_mode(benchmark::State& state, int mode, int naxes) {
  root::install_kinematic_models();
  root::CoreState s;
  s.reset();
  s.start_system(naxes, 8);
  for (int a = 0; a < naxes; ++a) {
    Axisdata& r = s.axes.axis[static_cast<std::size_t>(a)];
    r.internal_scale = 0.001f;
    r.display_scale = 0.1f;
    r.min_limit = -1000.0f;
    r.max_limit = 1000.0f;
    s.axes.act(a) = 100 * (a + 1);
  }
  Rigdata& rig = s.rec.rig;
  for (std::size_t w = rig::kAxisTrack; w <= rig::kAxisLateral; ++w) rig.set_i32(w, -1);
  rig.set_i32(rig::kAxisMMPan, -1);
  rig.set_i32(rig::kModel, 1);
  const std::size_t roles[] = {rig::kAxisTrack, rig::kAxisLift, rig::kAxisRotate, rig::kAxisExtend,
                               rig::kAxisOuterArm, rig::kAxisPan, rig::kAxisTilt, rig::kAxisRoll};
  for (std::size_t k = 0; k < 8; ++k) rig.set_i32(roles[k], static_cast<std::int32_t>(k));
  rig.set_i32(rig::kLiftType, 3);
  rig.set_i32(rig::kOuterArmMode, 1);
  rig.set_f32(rig::kCameraHeightAt0, 1.2f);
  s.rec.zoom_axis[0] = 8;
  s.rec.focus_axis[0] = 9;
  s.rec.move.set_i32(hw::kOutputAxisCount, naxes);
  s.rec.rig_received = 1;
  s.timing.test_ticks = 1;  // not the first tick of a second: no timing line
  Sink sink;
  hw::DevicePorts ports;
  Serialdata slot{};
  slot.function = hw::kDataOutputSlot;
  slot.mode = mode;
  slot.link = 1;
  slot.direction = 2;
  slot.ip_address = 0x0100007Fu;
  slot.socket_port = sink.port;
  if (ports.socket_set(hw::kDataOutputSlot, slot) != 0) {
    state.SkipWithError("no UDP socket");
    return;
  }
  hw::RtDataOut out(ports);
  int tick = 0;
  std::vector<double> us;
  us.reserve(1 << 20);
  for (auto _ : state) {
    s.axes.act(0) = 100 + (tick++ % 500);
    const auto t0 = tavix::bench::Clock::now();
    out.rtdataout(s, slot, nullptr);
    us.push_back(tavix::bench::micros_since(t0));
    if ((tick & 63) == 0) {
      state.PauseTiming();
      sink.drain();
      state.ResumeTiming();
    }
  }
  tavix::bench::report(state, us);
  ports.close_all();
  root::reset_kinematic_models();
}

void BM_PoseRecord(benchmark::State& state) { run_mode(state, 1, 10); }
void BM_FreeD(benchmark::State& state) { run_mode(state, 11, 10); }
void BM_AxisRecord32(benchmark::State& state) { run_mode(state, 3, 32); }
BENCHMARK(BM_PoseRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeD)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AxisRecord32)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  // The record goes out on every tick: each one, not their average, must
  // fit inside the 1 ms tick.
  goals.at_most("pose record (arm rig) built and sent: worst tick", "BM_PoseRecord", "max_us", 1000.0, "us");
  goals.at_most("D1 message built and sent: worst tick", "BM_FreeD", "max_us", 1000.0, "us");
  goals.at_most("axis record of 32 axes built and sent: worst tick", "BM_AxisRecord32", "max_us", 1000.0, "us");
  return goals.run(argc, argv);
}
