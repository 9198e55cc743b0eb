// The move archiver's reading side: decoding a full 1 MiB recorded block
// into a session against only summing its words, read from the same
// received buffer, in the same run (goal: at most twice), and a whole read
// from a device on a pseudo-terminal that sends flat out (goal: ten times
// the 3,840 bytes a second of the 38,400 baud line or more, so the line,
// not the program, sets a transfer's time).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <deque>
#include <memory>
#include <string>

#include "bench/goals.h"
#include "common/log.h"
#include "operator/exchange/archiver/fed_port_test_support.h"
#include "operator/exchange/archiver/session_manager.h"
#include "testing/qrd_peer.h"

namespace {

using namespace tavix::exchange::archiver;

struct Quiet : tavix::LogSink {
  void write(tavix::LogClass, std::string_view) override {}
};

// The recorded block: moves of 6 moving channels filling 1 MiB, framed as
// the device answers a read.
std::vector<std::uint16_t> recorded_words() {
  std::vector<std::uint16_t> w;
  constexpr std::size_t kWords = (1u << 20) / 2 - 1024;
  int number = 1;
  while (w.size() + 130 + 6 < kWords) {
    const std::size_t frames = std::min<std::size_t>(2000, (kWords - w.size() - 130) / 6);
    const std::size_t size = 130 + 6 * frames;
    std::vector<std::uint16_t> h(130, 0);
    h[0] = static_cast<std::uint16_t>(number++);
    h[2] = static_cast<std::uint16_t>(size & 0xFFFF);
    h[3] = static_cast<std::uint16_t>(size >> 16);
    for (std::size_t c = 0; c < 16; ++c) h[4 + c] = c < 6 ? 1 : 2;
    w.insert(w.end(), h.begin(), h.end());
    for (std::size_t f = 0; f < 6 * frames; ++f) w.push_back(static_cast<std::uint16_t>((f % 7) - 3));
  }
  return w;
}

std::vector<std::uint8_t> device_answer(const std::vector<std::uint16_t>& words) {
  const auto n = static_cast<std::uint32_t>(words.size());
  std::vector<std::uint8_t> a = {'.', static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                 static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  std::uint8_t x = 0;
  for (auto b : a) x ^= b;
  a.push_back(static_cast<std::uint8_t>(~x));
  const std::vector<std::uint8_t> map = {'/', 0, 1, 2, 3, 4, 5};
  x = 0;
  for (auto b : map) x ^= b;
  a.insert(a.end(), map.begin(), map.end());
  a.push_back(static_cast<std::uint8_t>(~x));
  std::vector<std::uint8_t> block = {0x55};
  for (std::uint16_t v : words) {
    block.push_back(static_cast<std::uint8_t>(v & 0xFF));
    block.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  x = 0;
  for (auto b : block) x ^= b;
  block.push_back(static_cast<std::uint8_t>(~x));
  a.insert(a.end(), block.begin(), block.end());
  return a;
}

// The session manager with the recorded block read from an in-memory
// device, whole and good.
struct ReceivedBlock {
  Quiet quiet;
  tavix::LogSink* previous = tavix::set_log_sink(&quiet);
  CSessionManager m;
  bool ok = false;
  ReceivedBlock() : m(fed_port(), "/nonexistent-qrd-archive") {
    m.Open();
    std::int32_t length = 0, progress = 0;
    if (!m.ReadFromDevice(length)) return;
    while (!m.WaitMoves(progress, false)) {
    }
    ok = m.IsBlockGood();
  }
  ~ReceivedBlock() { tavix::set_log_sink(previous); }
  static std::unique_ptr<FedPort> fed_port() {
    auto p = std::make_unique<FedPort>();
    p->input = device_answer(recorded_words());
    return p;
  }
};

// The baseline: a plain loop over the received buffer, each word put
// together from its two entries (low byte first) as the decoder does and
// added to a running sum. The sum is kept from the optimiser, and the loop
// is kept scalar: the decoder's running values are each one long chain of
// additions that no vector unit can share out, so a vectorised sum would
// compare the vector unit, not the decoder, with reading the words.
[[gnu::optimize("no-tree-vectorize")]] std::int64_t sum_words(const std::int32_t* r, std::int32_t entries) {
  std::int64_t sum = 0;
  for (std::int32_t i = 1; i + 1 < entries; i += 2) {
    sum += static_cast<std::int16_t>((r[i] & 0xFF) | ((r[i + 1] & 0xFF) << 8));
  }
  return sum;
}

void BM_SumWords(benchmark::State& state) {
  ReceivedBlock b;
  if (!b.ok) state.SkipWithError("block not received");
  for (auto _ : state) {
    benchmark::DoNotOptimize(sum_words(b.m.received_data(), b.m.GetReceivedCount() - 1));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SumWords)->Unit(benchmark::kMillisecond);

void BM_DecodeBlock(benchmark::State& state) {
  ReceivedBlock b;
  if (!b.ok) state.SkipWithError("block not received");
  for (auto _ : state) {
    if (!b.m.ExtractSession()) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(b.m.current_session());
  }
}
BENCHMARK(BM_DecodeBlock)->Unit(benchmark::kMillisecond);

void BM_ReadFromPeer(benchmark::State& state) {
  Quiet quiet;
  tavix::LogSink* previous = tavix::set_log_sink(&quiet);
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tavix::testing::QrdPeer peer;
    std::vector<std::uint16_t> words(64 * 1024, 0x1234);  // 128 KiB
    peer.recorded_words = words;
    peer.start();
    ::setenv("TAVIX_SERIAL_PORTS", ("2=" + peer.port_path()).c_str(), 1);
    CSessionManager m(make_serial_qrd_port(), "/nonexistent-qrd-archive");
    m.SetPortNumber(3);
    m.Open();
    state.ResumeTiming();
    std::int32_t length = 0, progress = 0;
    if (!m.ReadFromDevice(length)) {
      state.SkipWithError("no length");
      break;
    }
    while (!m.WaitMoves(progress, false)) {
    }
    bytes += static_cast<std::size_t>(m.GetReceivedCount());
  }
  state.counters["bytes_per_s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
  // The goal as a time: seconds a byte, against the 26 us of ten times the
  // line's rate.
  state.counters["s_per_byte"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  tavix::set_log_sink(previous);
}
BENCHMARK(BM_ReadFromPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.ratio_at_most("decode a 1 MiB block against summing its words", "BM_DecodeBlock", "time", "BM_SumWords", "time",
                      2.0);
  goals.at_most("read from a device sending flat out, a byte", "BM_ReadFromPeer/iterations:3", "s_per_byte",
                1.0 / 38400.0, "s");
  return goals.run(argc, argv);
}
