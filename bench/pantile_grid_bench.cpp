// The pan-and-tile grid's costs on the controller's 80 ms tick: painting
// the whole grid of 30 x 30 labelled tiles at 1920 x 1080, and moving the
// live marker (drawn over the painted grid with inverted pixels).
// Goals: under 5 ms and under 1 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench/goals.h"
#include "common/log.h"
#include "operator/tools/pantile_window/drovane_dlg.h"
#include "platform/ui/app.h"

namespace {

// Times drawing a filled tile grid into an image and moving its live marker. Each benchmark
// silences the log, then builds a Bench, which wires a control and a dialog to simulated
// positions, shows the window and gives each tile a state. The marker benchmark changes Bench's
// pan and tilt, which the control's position callback reads back. main selects the offscreen
// platform before the first Bench sets up the application.
class QuietLog : public tavix::LogSink {
 public:
  void write(tavix::LogClass, std::string_view) override {}
};

using namespace tavix::tools;

struct Bench {
  CDrovaneData data;
  float pan = 0.0f, tilt = 0.0f;
  std::unique_ptr<CDrovaneControl> control;
  std::unique_ptr<CDrovaneDlg> dlg;
  Bench() {
    tavix::ui::ensure_application();
    data.num_tiles_pan = data.num_tiles_tilt = 30;
    data.total_area_pan = 90.0f;
    data.total_area_tilt = 60.0f;
    DrovaneServices s;
    s.role_axis = [](int role) { return role == CDrovaneControl::kPanRole ? 0 : 1; };
    // The callback captures this, so a Bench must stay where it was built; moving it would leave
    // the callback reading the old object.
    s.read_position = [this](int axis, float* p) {
      *p = axis == 0 ? pan : tilt;
      return true;
    };
    control = std::make_unique<CDrovaneControl>(s);
    DrovaneDlgServices w;
    w.position_limits = [] { return limits_from_axes(-180.0f, 180.0f, -90.0f, 90.0f); };
    dlg = std::make_unique<CDrovaneDlg>(data, w);
    dlg->Create();
    dlg->set_control(control.get());
    dlg->move(tavix::ui::Rect{0, 0, 1920, 1080});
    dlg->ShowDialog();
    tavix::ui::run_until([&] { return dlg->grid().client_size().width > 1800; }, 20000);
    for (int c = 0; c < 30; ++c) {
      // States run from 4 to 14 along the diagonals: tile 29, 29 gets 4 + 58 % 11 = 7.
      for (int r = 0; r < 30; ++r) dlg->ShowTileState(c, r, 4 + (c + r) % 11);
    }
  }
};

void BM_PaintGrid(benchmark::State& state) {
  QuietLog quiet;
  tavix::set_log_sink(&quiet);
  Bench b;
  const tavix::ui::Size s = b.dlg->grid().client_size();
  tavix::ui::Image image(s.width, s.height, 0);
  for (auto _ : state) {
    b.dlg->PaintGrid(image);
    benchmark::DoNotOptimize(image);
  }
  state.counters["grid_width"] = s.width;
  state.counters["grid_height"] = s.height;
  tavix::set_log_sink(nullptr);
}
BENCHMARK(BM_PaintGrid)->Unit(benchmark::kMillisecond);

void BM_UpdateMarker(benchmark::State& state) {
  QuietLog quiet;
  tavix::set_log_sink(&quiet);
  Bench b;
  int i = 0;
  for (auto _ : state) {
    // Both values change on every pass, so the marker has a new place each time: pass 9 gives pan
    // 9 and tilt 63 % 60 = 3.
    b.pan = static_cast<float>(i % 90);
    b.tilt = static_cast<float>((i * 7) % 60);
    ++i;
    b.dlg->UpdateMarker();
  }
  tavix::set_log_sink(nullptr);
}
BENCHMARK(BM_UpdateMarker)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tavix::bench::Goals goals;
  goals.at_most("30 x 30 labelled grid at 1920 x 1080", "BM_PaintGrid", "time", 5.0, "ms");
  goals.at_most("marker moved", "BM_UpdateMarker", "time", 1.0, "ms");
  return goals.run(argc, argv);
}
