// The icon window's costs: repainting the whole window at 1920 x 1080 with
// 60 slots (the tiles' own drawing is added once it is built), converting
// and showing one 1280 x 720 YUYV frame, and rebuilding a list of 1000 slots
// from the folder and its settings file.
// Goals: under 16 ms, under 5 ms, under 50 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench/goals.h"
#include "common/log.h"
#include "operator/tools/iconic/iconic_jobs.h"
#include "operator/tools/iconic/iconic_window.h"
#include "platform/devices/video/video_frames.h"
#include "platform/ui/app.h"
#include "platform/ui/image_bgr.h"
#include "platform/ui/painter.h"
#include "testing/temp_dir.h"

namespace {

class QuietLog : public tavix::LogSink {
 public:
  void write(tavix::LogClass, std::string_view) override {}
};

void BM_RepaintWindow(benchmark::State& state) {
  QuietLog quiet;
  tavix::set_log_sink(&quiet);
  tavix::ui::ensure_application();
  tavix::testing::TempDir dir;
  std::ofstream(dir.file("iconic.xml")) << "<iconic><move_list_capacity>60</move_list_capacity></iconic>";
  tavix::ui::Window top;
  top.create(nullptr, {0, 0, 1920, 1080}, 0, "bench", tavix::ui::WindowKind::TopLevel);
  tavix::iconic::iconic_open_window(top, 1920, 1080, false);
  tavix::iconic::CIconicDlg* w = tavix::iconic::iconic_window();
  w->jobs().set_folder(dir.path().string() + "/");
  tavix::iconic::iconic_refresh_for_move();
  top.show();
  for (auto _ : state) {
    w->invalidate();
    benchmark::DoNotOptimize(w->grab());
  }
  tavix::iconic::iconic_close_window();
  tavix::set_log_sink(nullptr);
}
BENCHMARK(BM_RepaintWindow)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ShowYuyvFrame(benchmark::State& state) {
  const int w = 1280, h = 720;
  std::vector<std::uint8_t> yuyv(static_cast<std::size_t>(w) * 2 * h, 0x80);
  tavix::video::Frame f;
  for (auto _ : state) {
    tavix::video::yuyv_to_frame(yuyv.data(), w, h, w * 2, f);
    tavix::ui::Image img = tavix::ui::image_from_bgr24(f.width, f.height, f.stride, f.pixels.data());
    tavix::ui::Image target(320, 240, 0);
    tavix::ui::Painter p(target);
    p.draw_image(tavix::ui::Rect{0, 0, 320, 180}, img);
    benchmark::DoNotOptimize(target);
  }
}
BENCHMARK(BM_ShowYuyvFrame)->Unit(benchmark::kMillisecond);

void BM_UpdateMoveList1000(benchmark::State& state) {
  QuietLog quiet;
  tavix::set_log_sink(&quiet);
  tavix::testing::TempDir dir;
  std::ofstream(dir.file("iconic.xml")) << "<iconic><move_list_capacity>1000</move_list_capacity></iconic>";
  for (int n = 1; n <= 1000; n += 3) std::ofstream(dir.file(std::to_string(n) + ".job")) << "x";
  tavix::iconic::iconic_services().axis_names = [] { return std::vector<std::string>{"Track", "Pan"}; };
  tavix::iconic::IconicJobs jobs;
  jobs.set_folder(dir.path().string() + "/");
  for (auto _ : state) {
    jobs.rebuild(1000, 800);
    benchmark::DoNotOptimize(jobs.count());
  }
  tavix::set_log_sink(nullptr);
}
BENCHMARK(BM_UpdateMoveList1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tavix::bench::Goals goals;
  goals.at_most("window repainted, 1920 x 1080, 60 slots", "BM_RepaintWindow/iterations:30", "time", 16.0, "ms");
  goals.at_most("1280 x 720 YUYV frame converted and shown", "BM_ShowYuyvFrame", "time", 5.0, "ms");
  goals.at_most("UpdateMoveList of 1000 slots", "BM_UpdateMoveList1000", "time", 50.0, "ms");
  return goals.run(argc, argv);
}
