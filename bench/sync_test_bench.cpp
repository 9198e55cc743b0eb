// One refresh of the Sync Test window (the controller's camera record read,
// the fields that changed redrawn) against a real Keldrun process, in the
// program's own windows under the offscreen platform. It runs every 100 ms:
// the median and 99th percentile (microseconds) should stay under a tenth of that.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "bench/round_trips.h"
#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/setup/camera/external_camera.h"
#include "operator/setup/camera/external_camera_page.h"
#include "platform/ntx/ntx.h"
#include "platform/rtk/catalogue.h"
#include "platform/ui/app.h"

namespace {

using tavix::bench::Clock;

class QuietLog : public tavix::LogSink {
 public:
  void write(tavix::LogClass, std::string_view) override {}
};

void BM_SyncTestRefreshKeldrun(benchmark::State& state) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The platform variable has to be set before the application is created; a value already in the
  // environment is kept.
  tavix::ui::ensure_application();
  QuietLog quiet;
  // The sink is a local object, so the previous one is put back on both ways out, before quiet is
  // destroyed.
  tavix::LogSink* prev = tavix::set_log_sink(&quiet);
  const std::string folder = tavix::bench::make_temp_folder();
  tavix::link::reset_link_state();
  tavix::link::LinkSettings s;
  s.controller_type = tavix::link::CT_INTIME;
  s.link_name = "RTX";
  s.application = KELDRUN_PATH;
  s.mailbox_folder = folder + "/rtk";
  if (!tavix::link::link_open(s)) {
    state.SkipWithError("Keldrun did not start");
    tavix::set_log_sink(prev);
    return;
  }
  tavix::setup::cameradata_work() = tavix::Cameradata{};
  tavix::setup::show_sync_test();
  std::vector<double> us;
  for (auto _ : state) {
    // The sample covers the refresh and the event processing after it, so repaints queued by the
    // refresh are counted too.
    const auto t0 = Clock::now();
    tavix::setup::show_sync_status();
    tavix::ui::process_events();
    us.push_back(tavix::bench::micros_since(t0));
  }
  tavix::bench::report(state, us);
  tavix::setup::close_sync_test();
  // Keldrun is asked to end through its exit mailbox, found under the same folder the link was
  // opened with. The wait comes before the link state is reset and the folder removed, because the
  // controller handle is read from that state and the mailboxes are under that folder.
  tavix::ntx::Node node;
  if (tavix::ntx::find_node("Local", node, s.mailbox_folder)) {
    if (auto exitbox = tavix::ntx::lookup_mailbox(node, "Keldrun", tavix::rtk::kExitMailboxName, 2000)) {
      const std::int32_t bye = tavix::rtk::kExitRequest;
      tavix::ntx::send_data(*exitbox, &bye, sizeof bye, 2000);
      if (tavix::link::link_state().controller) tavix::link::link_state().controller->wait_exit(10000);
    }
  }
  tavix::link::reset_link_state();
  std::filesystem::remove_all(folder);
  tavix::set_log_sink(prev);
}
// The fixed count gives report() 1000 samples, so the median is sorted index 500 and the p99 index
// 990. It also adds /iterations:1000 to the name, which the goals in main repeat; change them
// together.
BENCHMARK(BM_SyncTestRefreshKeldrun)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  // 10,000 microseconds is 10 ms, a tenth of the 100 ms refresh period.
  goals.at_most("Sync Test refresh: median", "BM_SyncTestRefreshKeldrun/iterations:1000", "median_us", 10000.0, "us");
  goals.at_most("Sync Test refresh: p99", "BM_SyncTestRefreshKeldrun/iterations:1000", "p99_us", 10000.0, "us");
  return goals.run(argc, argv);
}
