// Reading a 200,000-face .3ds part into meshes, a step of the rig view's
// "Rebuild" that the operator waits on (answered within 0.1 s it feels
// instant), beside a raw read of the same bytes. The page cache is warm (the
// file is read once first); each figure is the median of nine reads.

#include <benchmark/benchmark.h>

#include "bench/goals.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "operator/rigview/model_3ds.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kMeshes = 4;
constexpr int kFacesPerMesh = 50000;  // a mesh's counts are 16-bit
constexpr int kReads = 9;

void u16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void u32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void f32(Bytes& b, float v) {
  std::uint32_t u = 0;
  std::memcpy(&u, &v, 4);
  u32(b, u);
}
Bytes chunk(unsigned id, const Bytes& body) {
  Bytes b;
  u16(b, id);
  u32(b, static_cast<std::uint32_t>(body.size() + 6));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A strip of triangles per mesh: faces + 2 vertices, each face a material.
Bytes part_file() {
  Bytes editor;
  for (int m = 0; m < kMeshes; ++m) {
    Bytes vb, fb, ml, name;
    const unsigned nv = kFacesPerMesh + 2;
    u16(vb, nv);
    for (unsigned i = 0; i < nv; ++i) {
      f32(vb, static_cast<float>(i / 2));
      f32(vb, static_cast<float>(i % 2));
      f32(vb, static_cast<float>(m));
    }
    u16(fb, kFacesPerMesh);
    for (unsigned i = 0; i < kFacesPerMesh; ++i) {
      u16(fb, i);
      u16(fb, i + 1);
      u16(fb, i + 2);
      u16(fb, 7);
    }
    for (char c : std::string("Steel")) ml.push_back(static_cast<std::uint8_t>(c));
    ml.push_back(0);
    u16(ml, kFacesPerMesh);
    for (unsigned i = 0; i < kFacesPerMesh; ++i) u16(ml, i);
    const Bytes faces = chunk(0x4120, [&] {
      Bytes f = fb;
      const Bytes list = chunk(0x4130, ml);
      f.insert(f.end(), list.begin(), list.end());
      return f;
    }());
    const Bytes verts = chunk(0x4110, vb);
    Bytes mesh_body = verts;
    mesh_body.insert(mesh_body.end(), faces.begin(), faces.end());
    for (char c : "part" + std::to_string(m)) name.push_back(static_cast<std::uint8_t>(c));
    name.push_back(0);
    const Bytes mesh = chunk(0x4100, mesh_body);
    name.insert(name.end(), mesh.begin(), mesh.end());
    const Bytes object = chunk(0x4000, name);
    editor.insert(editor.end(), object.begin(), object.end());
  }
  return chunk(0x4D4D, chunk(0x3D3D, editor));
}

const fs::path& part_path() {
  static const fs::path p = [] {
    const fs::path dir = fs::temp_directory_path() / ("tavix_model_3ds_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Bytes b = part_file();
    std::ofstream(dir / "part.3ds", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return dir / "part.3ds";
  }();
  return p;
}

// Runs `read` kReads times and gives the median, in seconds.
template <typename F>
double median_seconds(F&& read) {
  std::array<double, kReads> t{};
  for (double& s : t) {
    const auto start = std::chrono::steady_clock::now();
    read();
    s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::nth_element(t.begin(), t.begin() + kReads / 2, t.end());
  return t[kReads / 2];
}

Bytes raw_read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  Bytes b(static_cast<std::size_t>(fs::file_size(p)));
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

void BM_Read3ds(benchmark::State& state) {
  (void)raw_read(part_path());  // the page cache warm
  int faces = 0;
  for (auto _ : state) {
    state.SetIterationTime(median_seconds([&] {
      tavix::rigview::C3DS model;
      if (!model.Load(part_path().string())) state.SkipWithError("the part could not be read");
      faces = 0;
      for (const auto& m : model.meshes) faces += m.face_count;
      benchmark::DoNotOptimize(faces);
    }));
  }
  if (faces != kMeshes * kFacesPerMesh) state.SkipWithError("not every face was read");
  state.counters["faces"] = faces;
}

void BM_RawRead(benchmark::State& state) {
  (void)raw_read(part_path());
  for (auto _ : state) {
    state.SetIterationTime(median_seconds([&] { benchmark::DoNotOptimize(raw_read(part_path()).size()); }));
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(part_path()));
}

BENCHMARK(BM_Read3ds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("read a 200,000-face .3ds into meshes (median)", "BM_Read3ds/manual_time", "time", 100, "ms");
  const int rc = goals.run(argc, argv);
  std::error_code ec;
  fs::remove_all(part_path().parent_path(), ec);
  return rc;
}
