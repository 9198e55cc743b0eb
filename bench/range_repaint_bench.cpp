// The timeline range control repainted as a move plays: 1,920 pixels wide,
// 1,000 key frames, the position moved each frame (offscreen, real window).
// One frame at 60 Hz is 16 ms; goal: a repaint inside it; exits 1 when
// missed.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/goals.h"
#include "operator/widgets/range_cntrl.h"
#include "platform/ui/app.h"

namespace {

using namespace tavix;

void BM_RangeRepaint1920x1000KeyFrames(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::ensure_application();
  ui::Window top;
  top.create(nullptr, ui::Rect{0, 0, 1920, 60}, 0, "Bench", ui::WindowKind::TopLevel);
  widgets::CRangeCntrl range(true, 0, 25000, 5000, 9000);
  range.Create(&top, ui::Rect{0, 0, 1920, 40}, 1);
  range.SetKeyFrameFormat("WayPoint at %s");
  range.SetTimecodeDisplay(true);
  for (int k = 0; k < 1000; ++k) range.AddKeyFrame(k * 25, true);
  top.show();
  ui::process_events();
  int frame = 0;
  for (auto _ : state) {
    range.SetPos(++frame % 25000);
    ui::process_events();
  }
  range.destroy();
  top.destroy();
}
BENCHMARK(BM_RangeRepaint1920x1000KeyFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("range control repaint, 1,920 px, 1,000 key frames", "BM_RangeRepaint1920x1000KeyFrames", "time",
                16.0, "ms");
  return goals.run(argc, argv);
}
