// The hand-held box setup page against a real Keldrun whose boards and box
// are a board peer over UDP, in the program's own windows under the
// offscreen platform: one live refresh (32 engine questions, every 150 ms)
// should stay under 15 ms, one Apply (up to 152 mapping commands) under
// 150 ms. Median and 99th percentile in microseconds.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "bench/round_trips.h"
#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/blank.h"
#include "common/log.h"
#include "operator/link/controller_boot.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/setup/box/hhbsetup_page.h"
#include "operator/setup/box/hhbsetup_profiles.h"
#include "operator/storage/settings_state.h"
#include "platform/ntx/ntx.h"
#include "platform/rtk/catalogue.h"
#include "platform/ui/app.h"
#include "testing/board_peer.h"

namespace {

using tavix::bench::Clock;

class QuietLog : public tavix::LogSink {
 public:
  void write(tavix::LogClass, std::string_view) override {}
};

// A Keldrun on a board peer, booted, one axis engaged, the box on; false
// (with the reason) when it did not come up.
struct BoxRig {
  tavix::testing::BoardPeer peer{"127.0.0.1", 0, "127.0.0.1", 0};
  std::string folder = tavix::bench::make_temp_folder();
  tavix::link::LinkSettings settings;

  bool start(std::string& why) {
    // The rig I/O board keeps the tick the axes are engaged at (10 ms): the
    // controller asks it whether the next tick is due, as on a real rig.
    peer.set_tick_period_us(10000);
    const std::string net = tavix::testing::board_net_for(peer);
    settings.controller_type = tavix::link::CT_INTIME;
    settings.link_name = "RTX";
    settings.application = KELDRUN_PATH;
    settings.mailbox_folder = folder + "/rtk";
    ::setenv("TAVIX_BOARD_NET", net.c_str(), 1);
    const bool opened = tavix::link::link_open(settings);
    ::unsetenv("TAVIX_BOARD_NET");
    if (!opened) return (why = "Keldrun did not start", false);
    std::ofstream(folder + "/rtc.btl") << std::string(64, 'R');
    tavix::link::BootSettings boot;
    boot.home = folder;
    boot.fast_boot = false;
    boot.verbose = false;
    if (tavix::link::ctl_set_hardware(1, 2) != 0 || tavix::link::boot_axis_boards("rtc.btl", 0, 1, boot) != 0 ||
        tavix::link::ctl_start_system(1, 1) != 0) {
      return (why = "the boards did not boot", false);
    }
    tavix::link::link_state().settings.configured_axes = 1;
    tavix::Axisdata a{};
    a.type = tavix::kTypeIndependent;
    a.board = 1;
    a.display_scale = a.internal_scale = 0.001f;
    a.max_velocity = 20.0f;
    a.max_acceleration = 300.0f;
    a.hhb_velocity = 2.0f;
    a.hhb_acceleration = 20.0f;
    a.goto_velocity = a.goto_acceleration = 1.0f;
    a.preroll_factor = a.postroll_factor = 1.0f;
    a.max_limit = a.min_limit = tavix::blank_float();
    a.mimic_controller = -1;
    a.lookup_controller.fill(tavix::blank_float());
    a.lookup_axis.fill(tavix::blank_float());
    if (tavix::link::ctl_send_axis_data(0, &a) != 0) return (why = "the axis was refused", false);
    for (int slot = 0; slot < 8; ++slot) (void)tavix::link::ctl_set_safety_param(slot, -1.0f);
    if (tavix::link::ctl_engage_axes(10.0f) != 0) return (why = "the axes did not engage", false);
    return true;
  }
  ~BoxRig() {
    tavix::ntx::Node node;
    if (tavix::ntx::find_node("Local", node, settings.mailbox_folder)) {
      if (auto exitbox = tavix::ntx::lookup_mailbox(node, "Keldrun", tavix::rtk::kExitMailboxName, 2000)) {
        const std::int32_t bye = tavix::rtk::kExitRequest;
        tavix::ntx::send_data(*exitbox, &bye, sizeof bye, 2000);
        if (tavix::link::link_state().controller) tavix::link::link_state().controller->wait_exit(10000);
      }
    }
    tavix::link::reset_link_state();
    std::filesystem::remove_all(folder);
  }
};

void run(benchmark::State& state, bool apply) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tavix::ui::ensure_application();
  QuietLog quiet;
  tavix::LogSink* prev = tavix::set_log_sink(&quiet);
  tavix::link::reset_link_state();
  tavix::storage::reset_settings_state();
  {
    BoxRig rig;
    std::string why;
    if (!rig.start(why)) {
      state.SkipWithError(why.c_str());
      tavix::set_log_sink(prev);
      return;
    }
    // Every key, stick and force stick assigned: the longest Apply.
    tavix::Keypad& k = tavix::setup::hhb_keypad();
    for (std::size_t e = 0; e < 64; ++e) k.entries[0][e] = {2, 1};
    for (std::size_t e = 0; e < 64; ++e) k.entries[1][e] = {1, 3};
    for (std::size_t e = 64; e < 72; ++e) k.entries[0][e] = {0, 1};
    tavix::setup::hhb_force_sticks().fill(1);
    tavix::setup::show_hhb_setup();
    std::vector<double> us;
    for (auto _ : state) {
      const auto t0 = Clock::now();
      if (apply) {
        (void)tavix::setup::download_hhb_setup();
      } else {
        tavix::setup::refresh_hhb_live_values();
        tavix::ui::process_events();
      }
      us.push_back(tavix::bench::micros_since(t0));
    }
    tavix::bench::report(state, us);
    tavix::setup::close_hhb_setup();
  }
  tavix::set_log_sink(prev);
}

void BM_HhbLiveRefreshKeldrun(benchmark::State& state) { run(state, false); }
void BM_HhbApplyKeldrun(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_HhbLiveRefreshKeldrun)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HhbApplyKeldrun)->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("box page live refresh: median", "BM_HhbLiveRefreshKeldrun/iterations:300", "median_us", 15000.0, "us");
  goals.at_most("box page live refresh: p99", "BM_HhbLiveRefreshKeldrun/iterations:300", "p99_us", 15000.0, "us");
  goals.at_most("box page Apply: median", "BM_HhbApplyKeldrun/iterations:50", "median_us", 150000.0, "us");
  goals.at_most("box page Apply: p99", "BM_HhbApplyKeldrun/iterations:50", "p99_us", 150000.0, "us");
  return goals.run(argc, argv);
}
