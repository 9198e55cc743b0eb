// The devices' work in a controller tick while a VTR-synced move shoots: the
// timecode reader's bytes decoded, the frame display's line written, the
// VTR's phase correction (a time read every 25 ticks and the speed nudged
// when the tape drifts) and the SpaceMouse's six values taken. Every device
// sits on a pseudo-terminal whose far end a scripted peer holds (the
// recorder answers each 9-pin frame from a thread of its own). As in the
// controller process, the display's lines are handed to the display line's
// own thread, which posts them to the serial writer thread (SerialWrite),
// which writes them to the port. The ticks run at the tick thread's priority
// and the writer at its own lower one (both real-time where the process
// may, as in the controller; "realtime" says whether they did). Each
// device's share of the 99th percentile is counted too. Goal: the added
// work of a tick under 50 microseconds at the 99th percentile. The ticks are
// paced at 20 ms, so a run of 1000 takes 20 seconds.
//
// In the controller the devices come after the tick's exchange with the
// boards, never first after its sleep; here one system call stands in for
// that exchange before the devices are timed ("wake_p99_us": what the first
// call after the sleep costs on this machine, not part of the goal).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/goals.h"
#include "common/serialdata.h"
#include "platform/rtk/catalogue.h"
#include "platform/rtk/clock.h"
#include "platform/rtk/thread.h"
#include "root/core/commands/device_commands.h"
#include "root/core/process/serial_threads.h"
#include "root/core/process/shell.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/host/device_run.h"
#include "root/hardware/live/spacemouse.h"
#include "testing/vtr_peer.h"

namespace {

using namespace tavix;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal: the test end (master) and the port's path (slave).
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    path = ::ptsname(master);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  void drain() {
    char b[512];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1 && ::read(master, b, sizeof b) > 0) {
    }
  }
  int master = -1;
  std::string path;
};

Serialdata slot_record(int function, int mode, int port) {
  Serialdata r{};
  r.function = function;
  r.mode = mode;
  r.port = port;
  r.baud = 38400;
  r.data_bits = 8;
  r.stop_bits = 1;
  r.direction = 3;
  return r;
}

// The calling thread at the tick thread's real-time priority while it lives
// (where the process may), then back to normal scheduling.
struct TickPriority {
  TickPriority() {
    sched_param p{};
    p.sched_priority = rtk::fifo_priority(root::kTickTockSpec.priority);
    realtime = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &p) == 0;
  }
  ~TickPriority() {
    sched_param p{};
    if (realtime) (void)::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &p);
  }
  TickPriority(const TickPriority&) = delete;
  TickPriority& operator=(const TickPriority&) = delete;
  bool realtime = false;
};

void BM_DeviceTick(benchmark::State& state) {
  Pty display, timecode;
  // The recorder holds its own pair's far end; the slot opens the near one.
  Pty vtr_line;
  if (vtr_line.master < 0 || display.path.empty() || timecode.path.empty()) {
    state.SkipWithError("no pseudo-terminals");
    return;
  }
  const std::string vtr_path = vtr_line.path;
  // The recorder reads and answers on the master.
  testing::VtrPeer recorder(::dup(vtr_line.master));
  hw::DevicePorts& ports = hw::device_ports();
  ports.set_port_paths("0=" + vtr_path + ",2=" + display.path + ",3=" + timecode.path);
  auto& slots = root::device_state().slots;
  const std::pair<int, Serialdata> wanted[] = {{0, slot_record(0, 1, 0)}, {2, slot_record(2, 3, 2)},
                                               {3, slot_record(3, 2, 3)}};
  for (auto [slot, rec] : wanted) {
    if (ports.serial_port_set(slot, rec) != 0) {
      state.SkipWithError("a slot did not open");
      return;
    }
    slots[static_cast<std::size_t>(slot)] = rec;
  }
  // The serial writer thread of the controller process, on a folder of its own.
  char folder[] = "/tmp/device_tick_bench.XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string error;
  auto dir = rtk::ProcessDirectory::open(std::string(folder) + "/rtk", "DeviceTickBench", error);
  if (!dir) {
    state.SkipWithError(error.c_str());
    return;
  }
  root::set_serial_ports(
      [](int slot, const std::uint8_t* data, int n) { return hw::device_ports().port_write(slot, data, n); }, nullptr);
  auto writer = rtk::RtThread::create(root::kSerialWriteSpec.name, root::kSerialWriteSpec.priority,
                                      root::kSerialWriteSpec.stack_bytes, [&] { root::serialwrite_thread(*dir); }, error);
  if (!writer) {
    state.SkipWithError(error.c_str());
    return;
  }
  while (!root::serial_writer_ready()) std::this_thread::yield();
  // This thread is the tick's: its priority above the writer's.
  const TickPriority tick_priority;
  const auto stop_writer = [&] {
    rtk::request_stop();
    writer->join();
    rtk::reset_stop();
    root::set_serial_ports(nullptr, nullptr);
    dir.reset();
    std::filesystem::remove_all(folder);
  };
  hw::HwRunDevices& devices = hw::hw_run_devices();
  devices.set_process(hw::DeviceProcess::Keldrun);
  if (devices.vtr.vtr_init(0, true) != 0) {
    stop_writer();
    state.SkipWithError("the recorder did not answer");
    return;
  }
  recorder.set_play_rate(0.98);  // a deck that runs slow: the phase is corrected
  (void)devices.vtr.vtr_play(0);
  devices.vtr.vtr_sync_init(0, 25.0);

  // Beside the controller's display (argument 0), the same display writing
  // each line straight to the serial writer's mailbox from the tick, as it
  // did before its line had a thread of its own (argument 1).
  hw::FrameDisplay straight(devices.line, [] { return root::device_state().slots[hw::kFrameOutSlot].mode; });
  hw::FrameDisplay& display_of_tick = state.range(0) == 0 ? devices.display : straight;
  std::vector<double> wake_us, us, timecode_us, display_us, vtr_us;
  us.reserve(1 << 16);
  std::int32_t tick = 0;
  std::int32_t frame = 0;
  // Ticks come every 20 ms, as the controller's: the tape keeps pace with them.
  auto next = Clock::now();
  for (auto _ : state) {
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
    // The reader sends a record every second tick (25 frames a second).
    if ((tick & 1) == 0) {
      const int f = (tick / 2) % 25;
      const std::uint8_t rec[5] = {0xFF, static_cast<std::uint8_t>(((f / 10) << 4) | (f % 10)), 0x10, 0x00, 0x01};
      (void)::write(timecode.master, rec, sizeof rec);
    }
    const auto w0 = Clock::now();
    benchmark::DoNotOptimize(::getppid());
    wake_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - w0).count());
    const auto t0 = Clock::now();
    (void)devices.timecode_read(&frame);
    const auto t_tc = Clock::now();
    display_of_tick.display_frame(tick);
    const auto t_display = Clock::now();
    devices.vtr.vtr_phase_adjust(tick, 25.0);
    const auto t_vtr = Clock::now();
    benchmark::DoNotOptimize(hw::spacemouse().values());
    const auto t1 = Clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    timecode_us.push_back(std::chrono::duration<double, std::micro>(t_tc - t0).count());
    display_us.push_back(std::chrono::duration<double, std::micro>(t_display - t_tc).count());
    vtr_us.push_back(std::chrono::duration<double, std::micro>(t_vtr - t_display).count());
    ++tick;
    if ((tick & 31) == 0) display.drain();
  }
  const auto p99 = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
  };
  if (!us.empty()) {
    state.counters["p99_us"] = p99(us);
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["max_us"] = us.back();
    // Each device's part of the 99th percentile.
    const auto p50 = [](const std::vector<double>& v) { return v.empty() ? 0.0 : v[v.size() / 2]; };
    state.counters["tc_p99_us"] = p99(timecode_us);
    state.counters["tc_p50_us"] = p50(timecode_us);
    state.counters["display_p99_us"] = p99(display_us);
    state.counters["display_p50_us"] = p50(display_us);
    state.counters["vtr_p99_us"] = p99(vtr_us);
    state.counters["vtr_p50_us"] = p50(vtr_us);
    state.counters["wake_p99_us"] = p99(wake_us);
  }
  state.counters["realtime"] = writer->realtime() && tick_priority.realtime ? 1 : 0;
  state.counters["tape_reads"] = static_cast<double>(recorder.heard(0x610C).size());
  state.counters["speed_sets"] = static_cast<double>(recorder.heard(0x2212).size());
  stop_writer();
  ports.close_all();
  for (auto [slot, rec] : wanted) slots[static_cast<std::size_t>(slot)] = Serialdata{};
}
BENCHMARK(BM_DeviceTick)->Unit(benchmark::kMicrosecond)->Iterations(1000)->Arg(0)->Arg(1);

// What one system call costs the tick on this machine, paced as the ticks
// are: a look at how many bytes an idle serial line holds, the least the
// timecode reader does each tick. On a virtual machine whose system calls
// trap to the host this is several microseconds, which the figures above
// pay once a call.
void BM_OneCallAfterTheTicksSleep(benchmark::State& state) {
  Pty line;
  const int fd = line.path.empty() ? -1 : ::open(line.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const TickPriority tick_priority;
  std::vector<double> us;
  us.reserve(1000);
  auto next = Clock::now();
  for (auto _ : state) {
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
    int waiting = 0;
    const auto t0 = Clock::now();
    (void)::ioctl(fd, FIONREAD, &waiting);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  ::close(fd);
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
}
BENCHMARK(BM_OneCallAfterTheTicksSleep)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("device work of a tick (VTR, timecode, display, SpaceMouse), p99", "BM_DeviceTick/0/iterations:1000", "p99_us", 50.0);
  return goals.run(argc, argv);
}
