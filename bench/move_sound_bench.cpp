// Run preparation with a 10-minute 48 kHz 16-bit stereo sound: reloading the
// file and building its offset copy for a part run, against reading the
// same file raw, in the same run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "operator/runcontrol/move_sound.h"

namespace {

namespace fs = std::filesystem;
using namespace tavix;

// Compares preparing a sound for a part run with a plain read of the same file. sound_file writes
// a temporary WAV on its first call and hands back the same path afterwards, so both benchmarks
// work on identical bytes. The run control's sound state is shared: the first benchmark resets it
// before setting the path and again after a full run. main checks the ratio of the two times, then
// deletes the temporary directory.
constexpr std::uint32_t kRate = 48000, kChannels = 2, kSeconds = 600;

void put32(std::vector<char>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

const fs::path& sound_file() {
  static const fs::path p = [] {
    const fs::path dir = fs::temp_directory_path() / ("tavix_sound_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path f = dir / "ten_minutes.wav";
    const std::uint32_t data = kRate * kChannels * 2 * kSeconds;
    std::vector<char> header(44);
    // The explicit count of 16 carries the four zero bytes across, where a string copy would stop
    // at the first.
    std::memcpy(header.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
    // The RIFF size leaves out the first 8 bytes of the file: 44 + 115,200,000 - 8 = 115,200,036.
    put32(header, 4, 36 + data);
    put32(header, 16, 16);
    const std::uint16_t tag = 1, channels = kChannels, align = kChannels * 2, bits = 16;
    std::memcpy(header.data() + 20, &tag, 2);
    std::memcpy(header.data() + 22, &channels, 2);
    put32(header, 24, kRate);
    put32(header, 28, kRate * align);
    std::memcpy(header.data() + 32, &align, 2);
    std::memcpy(header.data() + 34, &bits, 2);
    std::memcpy(header.data() + 36, "data", 4);
    put32(header, 40, data);
    std::ofstream out(f, std::ios::binary);
    out.write(header.data(), 44);
    std::vector<char> second(kRate * kChannels * 2);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>(i * 7);
    // One second is 48,000 * 2 * 2 = 192,000 bytes, and 600 of them give the 115,200,000 bytes the
    // header declares.
    for (std::uint32_t s = 0; s < kSeconds; ++s) out.write(second.data(), static_cast<std::streamsize>(second.size()));
    return f;
  }();
  return p;
}

void BM_SoundReloadAndOffset(benchmark::State& state) {
  runcontrol::reset_move_sound();
  // If the file is not there yet, sound_file writes it here, outside the timed loop.
  runcontrol::move_sound().path = sound_file().string();
  for (auto _ : state) {
    if (!runcontrol::load_sound_for_run()) {
      state.SkipWithError("the sound did not load");
      return;
    }
    runcontrol::set_sound_start(60.0f);  // a part run a minute in
    if (!runcontrol::move_sound().armed) {
      state.SkipWithError("the sound was not offset");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(sound_file())));
  runcontrol::reset_move_sound();
}

void BM_RawRead(benchmark::State& state) {
  const fs::path& p = sound_file();
  for (auto _ : state) {
    std::ifstream in(p, std::ios::binary);
    // Allocating and zero-filling the buffer is part of the timed baseline.
    std::vector<std::uint8_t> bytes(fs::file_size(p));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(p)));
}

BENCHMARK(BM_SoundReloadAndOffset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.ratio_at_most("sound reload and offset against a raw read", "BM_SoundReloadAndOffset", "time", "BM_RawRead",
                      "time", 2.0);
  const int rc = goals.run(argc, argv);
  std::error_code ec;
  // The error_code overload reports a failed delete through ec instead of throwing, so rc is still
  // returned.
  fs::remove_all(sound_file().parent_path(), ec);
  return rc;
}
