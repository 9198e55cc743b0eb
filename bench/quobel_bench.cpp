// Opening a camera scene with 10,000 keys per channel and evaluating every
// frame through the scene-exchange library, beside Blender's own import of
// the same file timed inside Blender in the same run.
//
// The scene is made by Blender (sceneexchange/testdata/make_fixtures.py
// --bench) into a temporary folder; without Blender on the PATH, pass an
// existing file with --scene=PATH.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "sceneexchange/quobel.h"

namespace {

std::string g_scene;
double g_quobel_secs = 0.0;

// Runs Blender to make the scene and returns its own import time in seconds
// (negative when Blender is not there or fails).
double make_scene_with_blender(const std::string& out) {
  const std::string cmd = "blender -b --factory-startup --python-exit-code 1 --python '" QUOBEL_FIXTURE_SCRIPT
                          "' -- --bench 10000 '" + out + "' 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1.0;
  char line[512];
  double secs = -1.0;
  while (std::fgets(line, sizeof line, p)) {
    double v;
    if (std::sscanf(line, "blender_import_seconds %lf", &v) == 1) secs = v;
  }
  if (pclose(p) != 0) return -1.0;
  return secs;
}

void BM_OpenAndEvaluateEveryFrame(benchmark::State& state) {
  std::int64_t frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (OpenFBXScene(g_scene.c_str()) != 0) {
      state.SkipWithError("scene did not open");
      return;
    }
    int n = 0;
    CountFBXTakes(&n);
    CountFBXCameras(&n);
    float start = 0, end = 0, rate = 0;
    GetFBXMoveData(0, 0, &start, &end, &rate);
    float rec[kFBXFrameFloats];
    for (float f = start; f <= end; f += 1.0f) {
      GetFBXFrameData(f, rec);
      benchmark::DoNotOptimize(rec);
      ++frames;
    }
    CloseFBXScene();
    g_quobel_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OpenAndEvaluateEveryFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  double blender_secs = -1.0;
  std::string given;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a.rfind("--scene=", 0) == 0) given = a.substr(8);
  }
  std::filesystem::path tmp;
  if (given.empty()) {
    tmp = std::filesystem::temp_directory_path() / ("quobel_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    g_scene = (tmp / "bench_10000.fbx").string();
    blender_secs = make_scene_with_blender(g_scene);
    if (blender_secs < 0.0) {
      std::fprintf(stderr, "Blender could not make the scene; pass --scene=PATH\n");
      std::filesystem::remove_all(tmp);
      return 1;
    }
  } else {
    g_scene = given;
  }
  setenv("QUOBEL_LOG_DIR", std::filesystem::temp_directory_path().c_str(), 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("Quobel open + evaluate every frame: %.4f s\n", g_quobel_secs);
  if (blender_secs >= 0.0) {
    std::printf("Blender's own import of the same file: %.4f s (%.1fx)\n", blender_secs,
                g_quobel_secs > 0.0 ? blender_secs / g_quobel_secs : 0.0);
  }
  if (!tmp.empty()) std::filesystem::remove_all(tmp);
  // Goal: no slower than Blender's own import of the same file.
  if (blender_secs < 0.0) {
    std::printf("Goals:\n  %-52s %10.4f s   goal <= Blender's import (not measured: --scene given)\n",
                "Quobel open + evaluate every frame", g_quobel_secs);
    return 0;
  }
  const bool met = g_quobel_secs > 0.0 && g_quobel_secs <= blender_secs;
  std::printf("Goals:\n  %-52s %10.4f s   goal <= %.4f s   %s\n", "Quobel open + evaluate every frame", g_quobel_secs,
              blender_secs, met ? "met" : "NOT MET");
  return met ? 0 : 1;
}
