// The real Keldrun's tick at 1 ms while it shoots a 32-axis move, beside
// cyclictest at the same period and priority.
//
// A Keldrun process is started and driven over its mailboxes as the operator
// program drives it: 32 dummy axes, each a fitted move of 600 segments,
// engaged at 1 ms, the move planned, gone to its start and shot for the whole
// measurement. The process keeps its own tick's lateness
// (KELDRUN_TICK_LATENESS) and writes it when it ends; the figures come from
// that file, so they are the lateness of the tick loop the controller runs,
// not of a loop of this program's. cyclictest runs beside it the whole time:
// on the other of two processors, the two swapping processors every slice
// (lateness_figures.h): the tick thread of the process is moved between them
// from here.
//
// Printed for both: lateness of the wake-ups (median, 99th and 99.9th
// percentile, maximum) and missed ticks (whole periods a wake-up came late
// by); for the controller also its catch-up ticks, and how many of its ticks
// fell outside the shoot (its start-up and the run's set-up and end, a
// second or two, are in its figures too).
// Goals: 99.9th percentile at most cyclictest's, median at most 1.1 times
// cyclictest's. The program exits 1 when a figure it measured misses its
// goal.
//
//   keldrun_shoot_bench [--seconds N] [--cpus A,B] [--slice S]
//     N: seconds of measurement (default 5, or TAVIX_BENCH_SECONDS; the
//        full measurement is 60); A,B: the two processors (default 6,7);
//     S: seconds a slice (default 5).

#include <sched.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/lateness_figures.h"
#include "common/axisdata.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "platform/rtk/thread.h"
#include "root/core/state/run_vars_core.h"
#include "root/core/testing/core_run_test_support.h"
#include "root/keldrun/host_client.h"

namespace {

using tavix::bench::Figures;
namespace root = tavix::root;

constexpr int kTickPriority = 160;  // the tick thread's kernel priority
constexpr int kAxes = 32;
constexpr int kSegments = 600;
constexpr int kStateGotoReady = root::rs::R_GRDY, kStateRunReady = root::rs::R_RRDY,
              kStateRunning = root::rs::R_RUNN;

struct Result {
  Figures lateness;
  Figures cyclic;
  std::size_t wakeups = 0;
  std::size_t catch_up = 0;
  std::string error;
};

class Driver {
 public:
  explicit Driver(root::KeldrunProcess& p) : p_(p) {}
  // The request's status, or -1 when no reply came.
  int ask(std::uint8_t cmd, std::uint8_t param, const void* data = nullptr, std::size_t n = 0) {
    const std::optional<tavix::HostReply> r = reply(cmd, param, data, n);
    return r ? r->status : -1;
  }
  std::optional<tavix::HostReply> reply(std::uint8_t cmd, std::uint8_t param, const void* data = nullptr,
                                        std::size_t n = 0) {
    if (!p_.request({cmd, param}, data, n, frame_, 20000)) return std::nullopt;
    return tavix::parse_host_reply(frame_.data(), frame_.size());
  }
  int state() {
    const std::optional<tavix::HostReply> r = reply(tavix::CMD_GET_RUN_INFO, 0);
    if (!r || r->value_size < 4) return -1;
    return static_cast<int>(std::bit_cast<float>(tavix::load_u32le(r->value)));
  }
  bool wait_state(int want, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (state() == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  root::KeldrunProcess& p_;
  std::vector<std::uint8_t> frame_;
};

// The 32-axis shoot, up to the move running; "" or what failed.
std::string start_shoot(Driver& k, int seconds) {
  using namespace tavix;
  const std::int32_t axes = kAxes;
  if (k.ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes) != E_OK) return "the system did not start";
  for (int a = 0; a < kAxes; ++a) {
    std::vector<std::uint8_t> bytes(Axisdata::kSize);
    if (!encode_axisdata(root::testing::run_axis(), bytes)) return "an axis record did not encode";
    if (k.ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | a), bytes.data(), bytes.size()) != E_OK) {
      return "an axis record was refused";
    }
  }
  // No safety board watches these axes: the four safety slots name none.
  for (int slot = 0; slot < 4; ++slot) {
    const float none = -1.0f;
    if (k.ask(CMD_SET_SAFETY_PARAM, static_cast<std::uint8_t>(0x80 | slot), &none, sizeof none) != E_OK) {
      return "a safety slot was refused";
    }
  }
  const float tick_ms = 1.0f;
  if (k.ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms) != E_OK) return "the engage at 1 ms was refused";
  // Each axis's curve in blocks of 64 segments (32 bytes each), as the
  // operator program sends a long one: the first block starts the curve at
  // time 0, the others add to it.
  constexpr std::size_t kBlockBytes = 64 * 32;
  for (int a = 0; a < kAxes; ++a) {
    const std::vector<std::uint8_t> curve = root::testing::run_curve_block(a, kSegments);
    for (std::size_t at = 0; at < curve.size(); at += kBlockBytes) {
      const std::size_t n = std::min(kBlockBytes, curve.size() - at);
      if (k.ask(CMD_SET_AXIS_CURVES, static_cast<std::uint8_t>(0xE0 | a), curve.data() + at, n) != E_OK) {
        return "an axis's curves were refused";
      }
    }
  }
  // Long enough to be shooting for the whole measurement.
  const float movetime = static_cast<float>(seconds) + 10.0f;
  Movedata m{};
  m.set_f32(0, 0.0f);               // start
  m.set_f32(4, 1.0f);               // end
  m.set_f32(8, movetime);           // the move's length
  m.set_f32(16, 25.0f);             // fps
  m.set_f32(20, 25.0f);             // frame rate
  m.set_f32(48, 25.0f * movetime);  // move frames
  m.set_i32(556, 2);                // mimic granularity
  m.set_f32(472, 1.0f);             // go-to factor
  if (k.ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()) != E_OK) return "the move was not planned";
  if (k.ask(CMD_PREPARE_RUN, 0) != E_OK || !k.wait_state(kStateGotoReady, 30)) return "the run was not made ready";
  if (k.ask(CMD_GOTO_START, 0) != E_OK || !k.wait_state(kStateRunReady, 60)) return "the rig did not go to the start";
  const std::int16_t execute = RUNOP_EXECUTE;
  if (k.ask(CMD_COMMAND_ROOT, 0x40, &execute, sizeof execute) != E_OK || !k.wait_state(kStateRunning, 30)) {
    return "the shoot did not start";
  }
  return {};
}

// The process's thread named `name` (its task id), or -1.
pid_t thread_of(pid_t pid, const std::string& name) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "comm");
    std::string comm;
    if (std::getline(in, comm) && comm == name) return static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
  }
  return -1;
}

bool keep_thread_to(pid_t tid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(tid, sizeof set, &set) == 0;
}

// The process's figures file: its wake-ups' lateness as samples (overflows
// at its maximum), its catch-up ticks.
bool read_figures(const std::string& path, std::vector<double>& late, std::size_t& wakeups, std::size_t& catch_up) {
  std::ifstream in(path);
  std::string key;
  unsigned long long overflows = 0;
  long long max_us = 0;
  unsigned long long w = 0, c = 0;
  if (!(in >> key >> w) || key != "wakeups" || !(in >> key >> c) || key != "catch_up" ||
      !(in >> key >> overflows) || key != "overflows" || !(in >> key >> max_us) || key != "max_us") {
    return false;
  }
  long long us = 0;
  unsigned long long count = 0;
  while (in >> us >> count) late.insert(late.end(), static_cast<std::size_t>(count), static_cast<double>(us));
  late.insert(late.end(), static_cast<std::size_t>(overflows), static_cast<double>(max_us));
  wakeups = static_cast<std::size_t>(w);
  catch_up = static_cast<std::size_t>(c);
  return true;
}

Result run_keldrun(int seconds, const std::array<int, 2>& cpus, int slice_s) {
  Result out;
  char folder[] = "/tmp/keldrun_shoot_bench.XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    out.error = "no temporary folder";
    return out;
  }
  const std::string figures = std::string(folder) + "/lateness.txt";
  ::setenv("KELDRUN_TICK_LATENESS", figures.c_str(), 1);
  std::string error;
  auto proc = root::KeldrunProcess::start(KELDRUN_PATH, std::string(folder) + "/rtk", error);
  ::unsetenv("KELDRUN_TICK_LATENESS");
  if (!proc || !proc->connect(10000, error)) {
    out.error = "Keldrun did not start: " + error;
    std::filesystem::remove_all(folder);
    return out;
  }
  Driver k(*proc);
  out.error = start_shoot(k, seconds);
  const pid_t tick = out.error.empty() ? thread_of(proc->pid(), "TickTock") : -1;
  if (out.error.empty() && tick < 0) out.error = "no TickTock thread in the process";
  std::vector<double> cyclic;
  bool cyclic_ok = true;
  if (out.error.empty()) {
    // The slices: the tick on one processor, cyclictest on the other.
    int slice = 0;
    for (int done = 0; done < seconds; done += slice_s, ++slice) {
      const int len = std::min(slice_s, seconds - done);
      const int tick_cpu = cpus[static_cast<std::size_t>(slice % 2)];
      const int cyc_cpu = cpus[static_cast<std::size_t>((slice + 1) % 2)];
      if (!keep_thread_to(tick, tick_cpu)) std::fprintf(stderr, "the tick thread was not moved to %d\n", tick_cpu);
      tavix::bench::g_tick_cpu_for_housekeeping = tick_cpu;
      if (!tavix::bench::cyclictest_slice(tavix::rtk::fifo_priority(kTickPriority), 1000, len, cyc_cpu, cyclic)) {
        cyclic_ok = false;
      }
    }
    if (k.state() != kStateRunning) out.error = "the shoot ended before the measurement did";
  }
  // The process asked to end: it brings the rig to rest first, which for
  // these axes at speed is a long post-roll; half a second into it the
  // two signals that end it at once follow. Its tick thread writes the
  // figures as it ends either way.
  (void)proc->request_exit();
  if (proc->wait_exit(500) < 0) {
    (void)::kill(proc->pid(), SIGTERM);
    (void)proc->wait_console("ending as on an exit request", 5000);
    (void)::kill(proc->pid(), SIGTERM);
    if (proc->wait_exit(30000) < 0) {
      proc->kill_hard();
      if (out.error.empty()) out.error = "Keldrun did not end";
    }
  }
  std::vector<double> late;
  if (out.error.empty() && !read_figures(figures, late, out.wakeups, out.catch_up)) {
    out.error = "Keldrun wrote no lateness figures";
  }
  if (!late.empty()) late.erase(late.begin());  // the first tick falls due at the start
  out.lateness = tavix::bench::summarise(std::move(late), 1000.0);
  if (cyclic_ok) out.cyclic = tavix::bench::summarise(std::move(cyclic), 1000.0);
  if (!out.error.empty()) std::fprintf(stderr, "%s\n%s", out.error.c_str(), proc->console().c_str());
  std::filesystem::remove_all(folder);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5;
  int slice_s = 5;
  std::array<int, 2> cpus{6, 7};
  if (const char* env = std::getenv("TAVIX_BENCH_SECONDS")) seconds = std::atoi(env);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--slice") == 0 && i + 1 < argc) {
      slice_s = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--cpus") == 0 && i + 1 < argc && tavix::bench::parse_cpus(argv[i + 1], cpus)) {
      ++i;
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--cpus A,B] [--slice S]\n", argv[0]);
      return 2;
    }
  }
  if (seconds < 1) seconds = 1;
  if (slice_s < 1) slice_s = 1;
  const Result ours = run_keldrun(seconds, cpus, slice_s);
  if (!ours.error.empty()) {
    std::printf("  Keldrun's tick not measured: %s\n", ours.error.c_str());
    return 1;
  }
  const int fifo = tavix::rtk::fifo_priority(kTickPriority);
  std::printf("Keldrun's 1 ms ticks, %d axes shooting, %d s, FIFO priority %d, beside cyclictest on processors %d "
              "and %d (swapped every %d s)\n",
              kAxes, seconds, fifo, cpus[0], cpus[1], slice_s);
  tavix::bench::print_row("Keldrun", ours.lateness);
  tavix::bench::print_row("cyclictest", ours.cyclic);
  std::printf("  %zu wake-ups of the tick over the process's life, %zu beside cyclictest; %zu catch-up ticks (run at "
              "once after a late wake-up)\n",
              ours.wakeups, ours.cyclic.count, ours.catch_up);
  bool met = true;
  if (ours.lateness.ok && ours.cyclic.ok) {
    using tavix::bench::ratio;
    met &= tavix::bench::goal_at_most("lateness ratio to cyclictest, 99.9th", ratio(ours.lateness.p999_us, ours.cyclic.p999_us),
                                      1.0, "");
    met &= tavix::bench::goal_at_most("lateness ratio to cyclictest, median",
                                      ratio(ours.lateness.median_us, ours.cyclic.median_us), 1.1, "");
  } else {
    std::printf("  no lateness ratio (cyclictest %s)\n", ours.cyclic.ok ? "ran" : "gave no figures");
  }
  return met ? 0 : 1;
}
