// A controller's report from its arrival on the device node to the
// move-axis request it makes, over 10,000 reports of a stick swinging from
// one end to the other, beside reading the same reports bare from the node.
// The goal: 99 in 100 reports make their request within 1 ms.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/goals.h"
#include "operator/hid/hid_devices.h"
#include "operator/hid/hid_input.h"
#include "operator/hid/hid_state.h"
#include "platform/devices/hid_node.h"
#include "platform/ui/app.h"
#include "testing/hid_devices.h"
#include "testing/temp_dir.h"

namespace {

using namespace tavix;
using Clock = std::chrono::steady_clock;

constexpr int kReports = 10000;

// Members initialise in declaration order, so the folder exists before the tree is built in it and
// the tree before the stick is added. A negative node means the stick could not be added, and both
// benchmarks check for that first.
struct Rig {
  testing::TempDir dir;
  testing::HidTree tree{dir.path()};
  int node = tree.add(testing::signed_stick_descriptor());
  int moves = 0;
};
// One rig serves both benchmarks and lasts until the program exits, so moves keeps counting across
// runs.
Rig& rig() {
  static Rig r;
  return r;
}

// Even i gives 127 and odd i gives 0x81, which is -127 as a signed byte, so each report differs
// from the one before.
testing::Bytes report(int i) {
  return testing::Bytes{1, static_cast<std::uint8_t>(i % 2 == 0 ? 127 : 0x81), 0, 0, 0, 0, 0};
}

// Waits at most 1000 ms. A timeout (0) and a failed poll (-1) both come back as false.
bool wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 1000) == 1;
}

// Sorts the caller's samples in place. With 10,000 samples the index is 10000 * 99 / 100 = 9900,
// leaving 99 larger ones above it.
double p99_us(std::vector<double>& us) {
  if (us.empty()) return 0;
  std::sort(us.begin(), us.end());
  return us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_HidReportToMoveRequest(benchmark::State& state) {
  Rig& r = rig();
  if (r.node < 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  ::setenv("TAVIX_HID_SYSFS", r.tree.sysfs().c_str(), 1);
  ::setenv("TAVIX_HID_DEV", "/dev", 1);
  hid::reset_hid_state();
  hid::reset_hid_services();
  hid::HidServices& s = hid::hid_services();
  s.joystick_on = [] { return true; };
  s.run_state = [] { return 0; };
  s.axis_count = [] { return 8; };
  // The request ends here in a counter, which is how the loop sees that a report got through.
  s.move_axis_mode = [&r](int, int, float) {
    ++r.moves;
    return 0;
  };
  s.profile = [] {
    JoystickMap m{};
    m.drives[0] = JoystickMap::kDrivesFirstAxis;
    return m;
  };
  hid::hid_register_devices();
  // Exactly one device is required because the loop below reads index 0.
  if (hid::hid_device_count() != 1) {
    state.SkipWithError("the stick was not taken");
    return;
  }
  hid::hid_state().reports = hid::kHidReportsIgnored;
  const int fd = hid::hid_state().devices[0].handle.fd();
  std::vector<double> us;
  us.reserve(kReports);
  int i = 0;
  for (auto _ : state) {
    const testing::Bytes b = report(i++);
    const int before = r.moves;
    // The clock starts before the send, so a sample covers the write, the wake-up and the
    // handling, but not building the report.
    const auto t0 = Clock::now();
    if (!r.tree.send(r.node, b) || !wait_readable(fd)) {
      state.SkipWithError("the report did not arrive");
      break;
    }
    hid::hid_read_device(0);
    if (r.moves == before) {
      state.SkipWithError("no move request");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  state.counters["p99_us"] = p99_us(us);
  hid::reset_hid_state();
}
// A fixed iteration count adds "/iterations:10000" to the benchmark's name.
BENCHMARK(BM_HidReportToMoveRequest)->Iterations(kReports)->Unit(benchmark::kMicrosecond);

void BM_HidBareRead(benchmark::State& state) {
  Rig& r = rig();
  devices::HidHandle h;
  // The node is tested first, so a negative index never reaches tree.node().
  if (r.node < 0 || h.open(r.tree.node(r.node).slave) != devices::HidOpen::Ok) {
    state.SkipWithError("no node");
    return;
  }
  std::vector<double> us;
  us.reserve(kReports);
  std::vector<std::uint8_t> got;
  int i = 0;
  for (auto _ : state) {
    const testing::Bytes b = report(i++);
    const auto t0 = Clock::now();
    if (!r.tree.send(r.node, b) || !wait_readable(h.fd())) {
      state.SkipWithError("the report did not arrive");
      break;
    }
    // Emptied on each pass so that only this report's bytes are held.
    got.clear();
    (void)h.read_available(got);
    benchmark::DoNotOptimize(got.data());
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  state.counters["p99_us"] = p99_us(us);
}
BENCHMARK(BM_HidBareRead)->Iterations(kReports)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tavix::ui::ensure_application();
  tavix::bench::Goals goals;
  // The name must match the registered one with its iteration suffix. If kReports changes and this
  // text does not, the goal is printed as not measured and does not fail the run.
  goals.at_most("report to move request, 99 in 100", "BM_HidReportToMoveRequest/iterations:10000", "p99_us", 1000.0, "us");
  goals.at_most("bare read of a report, 99 in 100", "BM_HidBareRead/iterations:10000", "p99_us", 1000.0, "us");
  return goals.run(argc, argv);
}
