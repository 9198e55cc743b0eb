// The icon window's costs: repainting the whole window at 1920 x 1080 with
// 60 slots, each a job with its picture and title; converting and showing
// one 1280 x 720 YUYV frame; rebuilding a list of 1000 slots from the
// folder and its settings file; capturing a job's icon from the live video
// (the frame grabbed, written as the slot's JPEG, its thumbnail kept)
// beside writing the same frame as a JPEG alone.
// Goals: under 16 ms, under 5 ms, under 50 ms, within 1.3 times the JPEG
// alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/goals.h"
#include "common/log.h"
#include "operator/tools/iconic/iconic_jobs.h"
#include "operator/tools/iconic/iconic_tiles.h"
#include "operator/tools/iconic/iconic_window.h"
#include "platform/devices/video/video_capture.h"
#include "platform/devices/video/video_frames.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/image_bgr.h"
#include "platform/ui/painter.h"
#include "testing/temp_dir.h"

namespace {

// Four benchmarks build their folders, settings and test video outside the timed loop, then time
// only the loop over state. The repaint and capture runs drive the one shared icon window, which
// is opened on a top-level window and then pointed at a temporary folder; the list run uses an
// IconicJobs of its own and the frame run needs no window. Log sink, message box hook, device
// folder and test variable are process-wide, so a run that changes one puts it back before the
// next starts. main turns the times into goals and compares the capture with the plain JPEG as a
// ratio.
class QuietLog : public tavix::LogSink {
 public:
  void write(tavix::LogClass, std::string_view) override {}
};

// A 640 x 480 picture of eight coloured bars.
tavix::ui::Image bars_picture() {
  tavix::ui::Image img(640, 480, 0);
  tavix::ui::Painter p(img);
  static constexpr tavix::ui::Colour kBars[8] = {
      tavix::ui::rgb(255, 255, 255), tavix::ui::rgb(255, 255, 0), tavix::ui::rgb(0, 255, 255),
      tavix::ui::rgb(0, 255, 0),     tavix::ui::rgb(255, 0, 255), tavix::ui::rgb(255, 0, 0),
      tavix::ui::rgb(0, 0, 255),     tavix::ui::rgb(0, 0, 0)};
  // Eight bars of 80 pixels fill the width exactly: the last, b = 7, runs from x = 560 to 640.
  for (int b = 0; b < 8; ++b) p.fill_rect({b * 80, 0, b * 80 + 80, 480}, kBars[b]);
  return img;
}

void BM_RepaintWindow(benchmark::State& state) {
  QuietLog quiet;
  tavix::set_log_sink(&quiet);
  tavix::ui::ensure_application();
  tavix::iconic::install_iconic_tiles();
  tavix::testing::TempDir dir;
  // Sixty jobs, each with its picture and its title.
  std::string settings = "<iconic><move_list_capacity>60</move_list_capacity>";
  const tavix::ui::Image picture = bars_picture();
  for (int n = 1; n <= 60; ++n) {
    std::ofstream(dir.file(std::to_string(n) + ".job")) << "x";
    (void)tavix::ui::save_jpeg(picture, dir.file(std::to_string(n) + ".jpg").string());
    settings += "<title id=\"" + std::to_string(n) + "\">Crane move " + std::to_string(n) + "</title>";
  }
  // The unnamed stream closes at the end of the statement, so the settings are in the file before
  // the refresh below needs them.
  std::ofstream(dir.file("iconic.xml")) << settings << "</iconic>";
  tavix::ui::Window top;
  top.create(nullptr, {0, 0, 1920, 1080}, 0, "bench", tavix::ui::WindowKind::TopLevel);
  tavix::iconic::iconic_open_window(top, 1920, 1080, false);
  tavix::iconic::CIconicDlg* w = tavix::iconic::iconic_window();
  w->jobs().set_folder(dir.path().string() + "/");
  tavix::iconic::iconic_refresh_for_move();
  top.show();
  int pictures = 0;
  // A tile without its picture would be cheaper to paint, so 59 loaded pictures already make the
  // run an error. After SkipWithError the timed loop does not run, but the teardown below it still
  // does.
  for (int i = 0; i < w->jobs().count(); ++i) pictures += w->jobs().slot(i)->has_picture() ? 1 : 0;
  if (pictures != 60) state.SkipWithError("the sixty pictures did not load");
  for (auto _ : state) {
    // The window is marked stale and drawn into an image at once, so the painting falls inside the
    // timed round instead of waiting for the event loop.
    w->invalidate();
    benchmark::DoNotOptimize(w->grab());
  }
  // Closed while top, the window it was opened on, still exists, and before the services are
  // reset.
  tavix::iconic::iconic_close_window();
  tavix::iconic::reset_iconic_window_services();
  tavix::iconic::reset_iconic_services();
  // The sink was given by address and quiet ends with this function, so it must not stay set.
  tavix::set_log_sink(nullptr);
}
// A fixed iteration count becomes part of the reported name. main therefore asks for
// BM_RepaintWindow/iterations:30, and the two numbers must change together.
BENCHMARK(BM_RepaintWindow)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ShowYuyvFrame(benchmark::State& state) {
  const int w = 1280, h = 720;
  // YUYV takes two bytes a pixel: 1280 x 2 x 720 = 1,843,200 bytes, in rows of 2560. With every
  // byte at 0x80 the frame is a flat grey.
  std::vector<std::uint8_t> yuyv(static_cast<std::size_t>(w) * 2 * h, 0x80);
  tavix::video::Frame f;
  for (auto _ : state) {
    tavix::video::yuyv_to_frame(yuyv.data(), w, h, w * 2, f);
    tavix::ui::Image img = tavix::ui::image_from_bgr24(f.width, f.height, f.stride, f.pixels.data());
    tavix::ui::Image target(320, 240, 0);
    tavix::ui::Painter p(target);
    // A quarter of 1280 x 720 is 320 x 180, so the picture keeps its shape and the lowest 60 rows
    // of the target stay undrawn.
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
  // Every third slot gets a job (1, 4, 7 up to 1000), 334 files in all, so the rebuild meets
  // filled and empty slots alike.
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

// The launcher over the test pattern, slot 1 a job: the icon captured from
// the live video again and again (each replacement answered Yes).
void BM_CaptureIcon(benchmark::State& state) {
  QuietLog quiet;
  tavix::set_log_sink(&quiet);
  tavix::ui::ensure_application();
  tavix::iconic::install_iconic_tiles();
  tavix::testing::TempDir devices, dir;
  // A new, empty folder replaces the device folder, which keeps the machine's own video devices
  // out of the measurement.
  const std::string old_folder = tavix::video::set_device_folder(devices.path().string());
  setenv("TAVIX_TEST_VIDEO", "bars", 1);
  // From the second round on the slot already has an icon, and without this hook the question
  // about replacing it would wait for a user.
  const tavix::ui::MessageBoxHook old_box =
      tavix::ui::set_message_box_hook([](const tavix::ui::BoxRequest&) { return tavix::ui::BoxAnswer::Yes; });
  std::ofstream(dir.file("iconic.xml")) << "<iconic><move_list_capacity>4</move_list_capacity></iconic>";
  std::ofstream(dir.file("1.job")) << "x";
  tavix::ui::Window top;
  top.create(nullptr, {0, 0, 1280, 720}, 0, "bench", tavix::ui::WindowKind::TopLevel);
  tavix::iconic::iconic_open_window(top, 1280, 720, false);
  tavix::iconic::CIconicDlg* w = tavix::iconic::iconic_window();
  w->jobs().set_folder(dir.path().string() + "/");
  tavix::iconic::iconic_refresh_for_move();
  // The first frame, within ten seconds.
  int width = 0, height = 0, stride = 0;
  std::unique_ptr<std::uint8_t[]> pixels;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // GrabFrame fails until a frame has arrived. Handling events between the tries keeps the window
  // working meanwhile, and a width still at 0 afterwards shows that the deadline passed first.
  while (!w->capture().GrabFrame(width, height, stride, pixels) && std::chrono::steady_clock::now() < until) {
    tavix::ui::process_events();
  }
  if (width == 0) state.SkipWithError("no frame from the test pattern");
  // The window's own capture service is what gets timed. Slots count from 0 here, so capture(0)
  // works on 1.job.
  auto& capture = tavix::iconic::iconic_window_services().capture_icon;
  for (auto _ : state) {
    benchmark::DoNotOptimize(capture(0));
  }
  // Captures that failed early would look very fast, so the slot must hold a picture before the
  // time counts.
  if (!w->jobs().slot(0)->has_picture()) state.SkipWithError("no icon was made");
  // The window goes first, while the test source and the device folder it was opened with are
  // still in place.
  tavix::iconic::iconic_close_window();
  tavix::iconic::reset_iconic_window_services();
  tavix::iconic::reset_iconic_services();
  tavix::ui::set_message_box_hook(old_box);
  unsetenv("TAVIX_TEST_VIDEO");
  tavix::video::set_device_folder(old_folder);
  tavix::set_log_sink(nullptr);
}
BENCHMARK(BM_CaptureIcon)->Unit(benchmark::kMillisecond);

// A frame of the test pattern, as the launcher's capture grabs it, written
// as a JPEG by Qt alone.
void BM_JpegAlone(benchmark::State& state) {
  tavix::ui::ensure_application();
  tavix::testing::TempDir devices, dir;
  const std::string old_folder = tavix::video::set_device_folder(devices.path().string());
  setenv("TAVIX_TEST_VIDEO", "bars", 1);
  tavix::ui::Image frame;
  {
    // The inner scope ends the capture before the variable and the device folder are put back.
    tavix::video::GWdmCapture_c capture;
    if (capture.EnumerateSources() > 0 && capture.SelectSource(0)) {
      int width = 0, height = 0, stride = 0;
      std::unique_ptr<std::uint8_t[]> pixels;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!capture.GrabFrame(width, height, stride, pixels) && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      if (width > 0) frame = tavix::ui::image_from_bgr24(width, height, stride, pixels.get());
    }
  }
  unsetenv("TAVIX_TEST_VIDEO");
  tavix::video::set_device_folder(old_folder);
  // The image stays empty when no source could be selected or no frame came within ten seconds;
  // the error then keeps the loop from timing an empty save.
  if (frame.empty()) state.SkipWithError("no frame from the test pattern");
  const std::string path = dir.file("1.jpg").string();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavix::ui::save_jpeg(frame, path));
  }
}
BENCHMARK(BM_JpegAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 leaves a platform chosen by the caller alone; otherwise the run needs no display.
  // It has to be set before a benchmark creates the application.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tavix::bench::Goals goals;
  goals.at_most("window repainted, 1920 x 1080, 60 picture tiles with titles", "BM_RepaintWindow/iterations:30",
                "time", 16.0, "ms");
  goals.at_most("1280 x 720 YUYV frame converted and shown", "BM_ShowYuyvFrame", "time", 5.0, "ms");
  goals.at_most("UpdateMoveList of 1000 slots", "BM_UpdateMoveList1000", "time", 50.0, "ms");
  // If the JPEG alone takes 10 ms, the whole capture may take 13 ms.
  goals.ratio_at_most("icon captured (grab, JPEG, thumbnail) against the JPEG alone", "BM_CaptureIcon", "time",
                      "BM_JpegAlone", "time", 1.3);
  return goals.run(argc, argv);
}
