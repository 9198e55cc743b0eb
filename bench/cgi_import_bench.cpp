// Importing a 10,000-line CARTS_RAW file (header, checks, conversion and
// waypoints handed to a move) against reading the same file and splitting
// its lines into numbers with strtod, in the same run. The import should
// stay under twice the plain read.

#include <benchmark/benchmark.h>

#include "bench/goals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/exchange/cgi_import.h"
#include "operator/storage/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tavix;
using namespace tavix::exchange;

constexpr int kLines = 10000;

struct Quiet final : LogSink {
  void write(LogClass, std::string_view) override {}
};

// A move that keeps what it is given, as the engine would.
class SinkMove final : public CgiMoveSeam {
 public:
  std::vector<float> values;
  std::vector<std::string> axis_names() override { return {"Track", "Lift", "Pan", "Tilt"}; }
  int job_flag(int) override { return 0; }
  int set_job_flag(int, int) override { return 0; }
  float job_frame_rate() override { return 25; }
  int set_move_speed(float) override { return 0; }
  int set_move_length(float) override { return 0; }
  bool current_carts(CartSlot&) override { return false; }
  void keep_move() override { values.clear(); }
  void restore_move() override {}
  int delete_move() override { return 0; }
  int add_waypoint() override { return 0; }
  int set_time(float f) override { return put(f); }
  int set_cart(int, float v) override { return put(v); }
  int set_lens(float v) override { return put(v); }
  int set_roll(float v) override { return put(v); }
  int set_axis(int, float v) override { return put(v); }
  int set_target_distance(float v) override { return put(v); }
  int reverse_kinematics(int) override { return 0; }
  int store_positions() override { return 0; }
  int select_waypoint(int) override { return 0; }
  float axis_display_scale(int) override { return 1.0f; }
  int add_mimic_segment(int, const CubicSegment&) override { return 0; }
  int set_mimic_state(bool, int, int) override { return 0; }
  int reverse_kinematics_on_move() override { return 0; }
  int run_state() override { return 1; }
  int roll_axis() override { return -1; }
  bool master_axis(int) override { return false; }
  int insert_waypoint() override { return 0; }
  int set_velocity(int, float v) override { return put(v); }
  int set_gradient(int, float v) override { return put(v); }
  int add_bezier_point(int) override { return 0; }
  int set_bezier_control(int, int, int, const std::array<float, 3>& v) override { return put(v[0]); }
  int add_profile_point(int, float t, float, float) override { return put(t); }
  int set_cartesian_control() override { return 0; }
  int followed_carts(int, CartSlot&) override { return 0; }
  bool stop_requested() override { return false; }
  bool ask_ok_cancel(const std::string&) override { return true; }
  void error_box(const std::string&) override {}
  void warning_box(const std::string&) override {}
  void inform_box(const std::string&) override {}

 private:
  int put(float v) {
    values.push_back(v);
    return 0;
  }
};

const fs::path& bench_file() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("tavix_cgi_bench_" + std::to_string(::getpid()) + ".xyz");
    std::string text = "DATA_TYPE CARTS_RAW ZOLT_COORDS IN_METRES  LENS35mm \nPOINTS " + std::to_string(kLines) +
                       " SPEED 25.00  TIME 400.00 \nFrame      XV          YV          ZV          XT          YT"
                       "          ZT          ROLL \n";
    char row[256];
    for (int i = 0; i < kLines; ++i) {
      const double t = i * 0.001;
      std::snprintf(row, sizeof row, "%4d,%#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f\n", i, t, 1 + t,
                    2 - t, 4 + t, 5.0, 1.5, 0.25);
      text += row;
    }
    text += '\x1A';
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

void BM_ReadAndSplitWithStrtod(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes;
    (void)storage::read_file_bytes(bench_file(), bytes, 64u << 20);
    std::string text(bytes.begin(), bytes.end());
    double sum = 0;
    char* p = text.data();
    char* end = p + text.size();
    while (p < end) {
      char* line_end = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (line_end == nullptr) line_end = end;
      *line_end = '\0';
      for (char* q = p; q < line_end;) {
        char* next = nullptr;
        const double v = std::strtod(q, &next);
        if (next == q) {
          ++q;
        } else {
          sum += v;
          q = next;
        }
      }
      p = line_end + 1;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadAndSplitWithStrtod)->Unit(benchmark::kMillisecond);

void BM_ImportCartsRaw(benchmark::State& state) {
  Quiet quiet;
  LogSink* previous = set_log_sink(&quiet);
  CGIdata cgi;
  cgi.set_i32(CGIdata::kReadGranularity, 1);
  cgi.set_path(bench_file().string());
  for (auto _ : state) {
    SinkMove move;
    const int ok = import_cgi_file(cgi, move, bench_file().parent_path());
    if (ok != 1) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(move.values.data());
  }
  set_log_sink(previous);
}
BENCHMARK(BM_ImportCartsRaw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.ratio_at_most("CARTS_RAW import against a plain strtod read", "BM_ImportCartsRaw", "time",
                      "BM_ReadAndSplitWithStrtod", "time", 2.0);
  return goals.run(argc, argv);
}
