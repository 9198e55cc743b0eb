// Formatting a report mail with a 20 MB archive attached, against coreutils'
// `base64 -w 72` on the same file in the same run: the message's MIME form
// must stay within twice that.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "bench/goals.h"
#include "operator/shell/transport/mail_message.h"

namespace {

namespace fs = std::filesystem;

const fs::path& archive() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / ("tavix_mail_bench_" + std::to_string(::getpid()) + ".zip");
    std::mt19937_64 random(7);
    std::string bytes(20 * 1024 * 1024, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }();
  return path;
}

double seconds_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_FormatAgainstCoreutils(benchmark::State& state) {
  const std::string path = archive().string();
  const std::string command = "base64 -w 72 '" + path + "' > /dev/null";
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += seconds_of([&] {
      tavix::transport::CMIMEMessage m;
      m.from = "rig@example.org";
      m.AddRecipient("lead@example.org", "");
      m.body = "Report";
      m.AddPart(path, tavix::transport::CMIMEMessage::kAttachment, "");
      if (!m.Format()) state.SkipWithError("the archive could not be read");
      benchmark::DoNotOptimize(m.body.data());
    });
    theirs += seconds_of([&] {
      if (std::system(command.c_str()) != 0) state.SkipWithError("base64 failed");
    });
  }
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_FormatAgainstCoreutils)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("20 MB attachment against base64 -w 72", "BM_FormatAgainstCoreutils/iterations:5", "ratio", 2.0, "");
  const int result = goals.run(argc, argv);
  std::filesystem::remove(archive());
  return result;
}
