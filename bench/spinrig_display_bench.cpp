// The spin-rig display's cost at 1920 x 1080: laying its controls out again
// (a resize of the main window) and painting the whole area with its two
// views. Goal: under 16 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/goals.h"
#include "common/log.h"
#include "operator/tools/spinrig.h"
#include "operator/tools/spinrig_window/spinrig_display.h"
#include "platform/ui/app.h"
#include "platform/ui/window.h"

namespace {

class QuietLog : public tavix::LogSink {
 public:
  void write(tavix::LogClass, std::string_view) override {}
};

void BM_RelayoutAndPaint(benchmark::State& state) {
  QuietLog quiet;
  tavix::set_log_sink(&quiet);
  tavix::ui::ensure_application();
  tavix::tools::reset_spin_rig();
  tavix::tools::spin_rig().settings.SpinSteps = 36;
  tavix::tools::spin_rig().settings.LiftSteps = 10;
  tavix::ui::Window top;
  top.create(nullptr, {0, 0, 1920, 1080}, 0, "bench", tavix::ui::WindowKind::TopLevel);
  tavix::tools::build_spin_rig_display(top, 1920, 1080, false);
  top.show();
  int i = 0;
  for (auto _ : state) {
    // Alternate two sizes so every pass moves every control.
    const int w = (i++ % 2) == 0 ? 1920 : 1900;
    tavix::tools::build_spin_rig_display(top, w, 1080, true);
    benchmark::DoNotOptimize(top.grab());
  }
  tavix::tools::destroy_spin_rig_display();
  top.destroy();
  tavix::set_log_sink(nullptr);
}
BENCHMARK(BM_RelayoutAndPaint)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tavix::bench::Goals goals;
  goals.at_most("spin rig display relaid out and painted, 1920 x 1080", "BM_RelayoutAndPaint/iterations:30", "time",
                16.0, "ms");
  return goals.run(argc, argv);
}
