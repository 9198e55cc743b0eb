// The display line's hand-off: what the tick writes reaches the line behind
// it whole and in order from the line's own thread, a full ring drops and
// counts instead of waiting, and a line written after the thread went to
// sleep wakes it.

#include "root/hardware/devices/line_hand_off.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/wait_until.h"

namespace tavix::hw {
namespace {

using std::chrono::milliseconds;

// The line behind: records each write with its slot and thread; a closed
// gate holds the first write until it opens.
struct RecordingLine final : DeviceLine {
  std::mutex m;
  std::condition_variable opened;
  bool gate_closed = false;
  bool holding = false;
  std::vector<std::pair<int, std::string>> writes;
  std::vector<std::thread::id> writers;

  bool open(int slot) override { return slot == 2; }
  void write(int slot, const std::string& bytes) override {
    std::unique_lock<std::mutex> lock(m);
    holding = true;
    opened.wait(lock, [this] { return !gate_closed; });
    holding = false;
    writes.emplace_back(slot, bytes);
    writers.push_back(std::this_thread::get_id());
  }
  int read(int, std::uint8_t*, int) override { return 0; }
  int waiting(int) override { return 7; }
  void flush(int) override {}

  std::size_t count() {
    std::lock_guard<std::mutex> lock(m);
    return writes.size();
  }
  void open_gate() {
    {
      std::lock_guard<std::mutex> lock(m);
      gate_closed = false;
    }
    opened.notify_all();
  }
};

TEST(HandedOffLine, LinesArriveWholeInOrderFromTheLinesOwnThread) {
  RecordingLine inner;
  HandedOffLine line(inner);
  EXPECT_TRUE(line.open(2));
  EXPECT_FALSE(line.open(3));
  EXPECT_EQ(line.waiting(2), 7);
  // Three bursts of lines, each within what the ring holds, the ring going
  // round between them.
  std::vector<std::string> sent;
  for (int burst = 0; burst < 3; ++burst) {
    for (int i = 0; i < 50; ++i) {
      sent.push_back("SF1T\"" + std::to_string(burst * 50 + i) + "\"\n\rSF1D\n\r");
      line.write(2, sent.back());
    }
    line.write(2, "");  // nothing to send
    ASSERT_TRUE(testing::wait_until([&] { return inner.count() >= sent.size(); }, milliseconds(5000)));
  }
  std::lock_guard<std::mutex> lock(inner.m);
  ASSERT_EQ(inner.writes.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(inner.writes[i], std::make_pair(2, sent[i])) << i;
    EXPECT_NE(inner.writers[i], std::this_thread::get_id()) << "the writer's thread never writes to the line";
  }
  EXPECT_EQ(line.dropped(), 0u);
}

TEST(HandedOffLine, ALongWriteGoesInPiecesOneAfterAnother) {
  RecordingLine inner;
  std::string joined;
  {
    HandedOffLine line(inner);
    std::string text;
    for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('a' + i % 26));
    line.write(2, text);
    ASSERT_TRUE(testing::wait_until([&] { return inner.count() >= 3; }, milliseconds(5000)));
    std::lock_guard<std::mutex> lock(inner.m);
    for (const auto& w : inner.writes) {
      EXPECT_LE(w.second.size(), HandedOffLine::kPieceBytes);
      joined += w.second;
    }
    EXPECT_EQ(joined, text);
  }
}

TEST(HandedOffLine, AFullRingDropsTheLineAndNeverWaits) {
  RecordingLine inner;
  inner.gate_closed = true;
  HandedOffLine line(inner);
  line.write(2, "first");
  // The thread holds the first line at the closed gate: the ring is empty
  // and nothing more leaves it.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        std::lock_guard<std::mutex> lock(inner.m);
        return inner.holding;
      },
      milliseconds(5000)));
  for (std::size_t i = 0; i < HandedOffLine::kPieces; ++i) line.write(2, "line " + std::to_string(i));
  EXPECT_EQ(line.dropped(), 0u);
  line.write(2, "one too many");
  EXPECT_EQ(line.dropped(), 1u);
  inner.open_gate();
  ASSERT_TRUE(testing::wait_until([&] { return inner.count() >= HandedOffLine::kPieces + 1; }, milliseconds(5000)));
  std::lock_guard<std::mutex> lock(inner.m);
  ASSERT_EQ(inner.writes.size(), HandedOffLine::kPieces + 1);
  EXPECT_EQ(inner.writes.front().second, "first");
  EXPECT_EQ(inner.writes.back().second, "line " + std::to_string(HandedOffLine::kPieces - 1));
}

TEST(HandedOffLine, ALineAfterTheThreadSleptWakesIt) {
  RecordingLine inner;
  HandedOffLine line(inner);
  line.write(2, "before");
  ASSERT_TRUE(testing::wait_until([&] { return inner.count() == 1; }, milliseconds(5000)));
  // Quiet lines: the thread stops its passes and sleeps until a write.
  ASSERT_TRUE(testing::wait_until([&] { return line.idle(); }, milliseconds(HandedOffLine::kIdleAfterMs * 20)));
  line.write(2, "after");
  ASSERT_TRUE(testing::wait_until([&] { return inner.count() == 2; }, milliseconds(5000)));
  std::lock_guard<std::mutex> lock(inner.m);
  EXPECT_EQ(inner.writes[1].second, "after");
}

TEST(HandedOffLine, WritesFromManyThreadsAllArrive) {
  RecordingLine inner;
  HandedOffLine line(inner);
  // Together no more than the ring holds: none is dropped even if the
  // thread passes nothing on meanwhile.
  constexpr int kThreads = 4, kEach = static_cast<int>(HandedOffLine::kPieces) / kThreads;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&line, t] {
      for (int i = 0; i < kEach; ++i) line.write(2, std::to_string(t) + ":" + std::to_string(i));
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(line.dropped(), 0u);
  ASSERT_TRUE(testing::wait_until([&] { return inner.count() >= kThreads * kEach; }, milliseconds(10000)));
  // Each writer's lines keep their order.
  std::lock_guard<std::mutex> lock(inner.m);
  std::vector<int> next(kThreads, 0);
  for (const auto& w : inner.writes) {
    const auto colon = w.second.find(':');
    const int t = std::stoi(w.second.substr(0, colon));
    EXPECT_EQ(std::stoi(w.second.substr(colon + 1)), next[static_cast<std::size_t>(t)]++);
  }
}

}  // namespace
}  // namespace tavix::hw
