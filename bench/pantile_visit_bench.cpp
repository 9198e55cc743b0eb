// A 30 x 30 pan-and-tile visit, moving only (Goto Start, then Step to every
// further tile), on the controller core built into the program with the
// program's own run control and run monitor: the sequence's 80 ms tick and
// the run monitor's 100 ms poll come as two timers of the window thread, and
// the operator presses Step as soon as the sequence is back to Idle. Tiles
// are a tenth of a degree apart, so the visit takes a few minutes.
// Goals: the visit within 1.1 times the go-tos' own times (each from its
// command to the head's arrival, as the controller reports it) plus three
// 80 ms ticks a tile; every tile reached within 0.01 degree. Exits 1 when
// missed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/builtin_rig.h"
#include "bench/goals.h"
#include "common/axis_types.h"
#include "common/blank.h"
#include "common/log.h"
#include "common/rigdata.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/move_state.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/message_windows.h"
#include "operator/tavix/monitor_wiring.h"
#include "operator/tavix/pantile_wiring.h"
#include "operator/tavix/runcontrol_wiring.h"
#include "operator/tools/pantile/drovane_control.h"
#include "operator/tools/pantile/drovane_data.h"
#include "platform/ui/app.h"
#include "root/core/state/downloads_records.h"
#include "root/core/state/run_vars.h"

namespace {

using namespace tavix;
using Clock = std::chrono::steady_clock;

constexpr int kAxes = 2;
constexpr int kTiles = 30;
constexpr float kArea = 3.0f;  // degrees each way: a tenth of a degree a tile
constexpr auto kTick = std::chrono::milliseconds(tools::CDrovaneControl::kTickMs);
constexpr auto kMonitorPoll = std::chrono::milliseconds(link::kStatusTimerMs);
constexpr std::int16_t kControllerIdle = 1;

class QuietLog : public LogSink {
 public:
  void write(LogClass, std::string_view) override {}
};

// A dummy axis (it follows its demand) of 1000 counts a degree.
Axisdata head_axis() {
  Axisdata a{};
  a.type = kTypeIndependent;
  a.display_scale = a.internal_scale = 0.001f;
  a.max_velocity = 1000.0f;
  a.max_acceleration = 300.0f;
  a.goto_velocity = a.goto_acceleration = 1.0f;
  a.preroll_factor = a.postroll_factor = 1.0f;
  a.max_limit = a.min_limit = blank_float();
  a.lookup_controller.fill(blank_float());
  a.lookup_axis.fill(blank_float());
  a.pipe = root::kPipeDummy;
  a.tick_step_limit = a.max_velocity / a.display_scale / 50.0f * 1.2f;
  return a;
}

// The core with a pan/tilt head (pan axis 0, tilt axis 1) engaged, the
// program's run control, run monitor and pan-and-tile services, and the
// mosaic's parameters.
struct MoveAxes {
  MoveAxes() {
    jobs::reset_job_state();
    link::reset_run_ops();
    link::reset_run_state_vars();
    engine::reset_move_state(kAxes);
  }
};
struct Rig : MoveAxes {
  Rig() : core("pantile_visit_bench", kAxes) {
    previous = set_log_sink(&quiet);
    shell::install_message_windows(&messages);
    install_run_monitor();
    app::install_run_control();
    shell::MainWindowServices unused;
    app::install_pan_and_tile(unused);
    for (int slot = 0; core.ok && slot < 4; ++slot) core.ok = link::ctl_set_safety_param(slot, -1.0f) == 0;
    for (int a = 0; core.ok && a < kAxes; ++a) {
      const Axisdata r = head_axis();
      core.ok = link::ctl_send_axis_data(a, &r) == 0;
    }
    core.ok = core.ok && link::ctl_engage_axes(20.0f) == 0;
    for (int a = 0; core.ok && a < kAxes; ++a) {
      core.ok = link::ctl_enable_axis(a) == 0;
      link::run_state_vars().axis_engaged[static_cast<std::size_t>(a)] = true;
    }
    Rigdata& rig = setup::rig_active();
    rig.set_i32(rig::kModel, 1);
    rig.set_i32(rig::kAxisPan, 0);
    rig.set_i32(rig::kAxisTilt, 1);
    data.total_area_pan = data.total_area_tilt = kArea;
    data.total_area_pan_origin = data.total_area_tilt_origin = 0.0f;
    data.total_area_pan_end = data.total_area_tilt_end = kArea;
    data.num_tiles_pan = data.num_tiles_tilt = kTiles;
    tools::set_drovane_data(&data);
  }
  ~Rig() {
    tools::set_drovane_data(nullptr);
    app::uninstall_pan_and_tile();
    app::uninstall_run_control();
    uninstall_run_monitor();
    shell::install_message_windows(nullptr);
    set_log_sink(previous);
  }
  bench::BuiltinRig core;
  QuietLog quiet;
  LogSink* previous = nullptr;
  shell::DialogMessages messages;
  tools::CDrovaneData data;
};

float axis_position(int axis) {
  float p = 0.0f;
  return link::ctl_get_axis_position(0, axis, &p) == 0 ? p : -9999.0f;
}

void BM_MoveOnlyVisit(benchmark::State& state) {
  Rig rig;
  if (!rig.core.ok) {
    state.SkipWithError("no controller core or the head did not engage");
    return;
  }
  // Each go-to's own time: from its command until the controller is idle
  // again, watched between the timers' events.
  Clock::time_point go_sent;
  bool in_flight = false;
  double goto_secs = 0.0;
  int gotos = 0;
  tools::DrovaneServices services = app::drovane_services();
  services.goto_targets = [&, real = services.goto_targets](const std::vector<float>& targets) {
    const Clock::time_point sent = Clock::now();
    const int r = real(targets);
    if (r == 0) {
      go_sent = sent;
      in_flight = true;
    }
    return r;
  };
  const auto watch_arrival = [&] {
    if (in_flight && root::run_vars().r_runstate.load() == kControllerIdle) {
      goto_secs += std::chrono::duration<double>(Clock::now() - go_sent).count();
      ++gotos;
      in_flight = false;
    }
  };

  double visit_secs = 0.0;
  int tiles = 0, missed = 0;
  for (auto _ : state) {
    tools::CDrovaneControl control(services);
    const Clock::time_point begin = Clock::now();
    Clock::time_point next_tick = begin + kTick, next_poll = begin + kMonitorPoll;
    // Qt's way with a late timer: it fires once and is due again a period on.
    const auto rearm = [](Clock::time_point& due, Clock::duration period) {
      due += period;
      if (due <= Clock::now()) due = Clock::now() + period;
    };
    control.GotoStart();
    const auto until = begin + std::chrono::minutes(30);
    while (Clock::now() < until && control.state != 1) {
      const Clock::time_point due = std::min(next_tick, next_poll);
      while (Clock::now() < due) {
        watch_arrival();
        std::this_thread::sleep_for(std::chrono::microseconds(in_flight ? 200 : 1000));
      }
      watch_arrival();
      if (Clock::now() >= next_poll) {
        link::status_timer_tick();
        rearm(next_poll, kMonitorPoll);
      }
      if (Clock::now() < next_tick) continue;
      control.OnTimer(tools::CDrovaneControl::kTimerId);
      ui::process_events();
      rearm(next_tick, kTick);
      if (control.state != 1) continue;
      // Idle again: the head stands on its tile.
      ++tiles;
      const float pan = kArea * static_cast<float>(control.pan_index) / kTiles;
      const float tilt = kArea * static_cast<float>(control.tilt_index) / kTiles;
      if (std::fabs(axis_position(0) - pan) > 0.01f || std::fabs(axis_position(1) - tilt) > 0.01f) ++missed;
      if (tiles % (kTiles * kTiles) != 0) control.StepTile();
    }
    visit_secs += std::chrono::duration<double>(Clock::now() - begin).count();
    if (control.state != 1 || tiles % (kTiles * kTiles) != 0) {
      state.SkipWithError("the visit did not end on its last tile");
      return;
    }
  }
  const double ticks_secs = 3.0 * std::chrono::duration<double>(kTick).count() * tiles;
  state.counters["tiles"] = tiles;
  state.counters["missed_tiles"] = missed;
  state.counters["goto_s"] = goto_secs;
  state.counters["visit_s"] = visit_secs;
  state.counters["unwatched_gotos"] = tiles - gotos;
  state.counters["ratio"] = visit_secs / (goto_secs + ticks_secs);
}
BENCHMARK(BM_MoveOnlyVisit)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  const char* name = "BM_MoveOnlyVisit/iterations:1/real_time";
  goals.at_most("30 x 30 move-only visit against its go-tos plus three 80 ms ticks a tile", name, "ratio", 1.1);
  goals.at_most("tiles not reached within 0.01 degree", name, "missed_tiles", 0.0);
  goals.at_most("go-tos whose arrival was not seen", name, "unwatched_gotos", 0.0);
  return goals.run(argc, argv);
}
