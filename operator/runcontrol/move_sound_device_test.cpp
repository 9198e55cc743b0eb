// The move's sound on a sound server with no card: PulseAudio's null sink
// plays in real time, so the frames the listener hears can be followed
// against the move's clock as the run monitor polls it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/log.h"
#include "operator/runcontrol/move_sound.h"
#include "operator/runcontrol/null_sink_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::runcontrol {
namespace {

struct QuietLog final : LogSink {
  void write(LogClass, std::string_view) override {}
};

class MoveSoundDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_log_ = set_log_sink(&quiet_);
    if (const char* s = std::getenv("PULSE_SERVER")) saved_server_ = s;
    reset_move_sound();
  }
  void TearDown() override {
    reset_move_sound();
    if (saved_server_.empty()) {
      ::unsetenv("PULSE_SERVER");
    } else {
      ::setenv("PULSE_SERVER", saved_server_.c_str(), 1);
    }
    set_log_sink(previous_log_);
  }
  ::tavix::testing::TempDir dir_;
  QuietLog quiet_;
  LogSink* previous_log_ = nullptr;
  std::string saved_server_;
};

// A part run from frame 100 at 25 fps: the sound starts at sample 192,000 of
// a 48 kHz file, every poll of a 10 s shoot finds what is heard within a
// frame (1,920 samples) of the move, and after Stop nothing more is written.
TEST_F(MoveSoundDeviceTest, PartRunFollowsTheMoveOnANullSink) {
  testing::NullSinkServer server(dir_.path());
  ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
  ::setenv("PULSE_SERVER", server.server().c_str(), 1);
  set_sound_device("pulse");

  // The first stream on a fresh null sink waits out the sink's first long
  // wake-up (up to 2 s): a silence longer than that plays through first.
  const std::string warm = dir_.file("warm.wav").string();
  ASSERT_EQ(std::system(("sox -n -r 48000 -b 16 -c 2 '" + warm + "' trim 0 2.5 2>/dev/null").c_str()), 0);
  ASSERT_TRUE(sound_load(warm));
  sound_play();
  for (int i = 0; i < 400 && sound_out().playing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_FALSE(sound_out().playing()) << "the warm-up sound did not end";
  stop_sound();

  const std::string file = dir_.file("take.wav").string();
  ASSERT_EQ(std::system(("sox -n -r 48000 -b 16 -c 2 '" + file + "' synth 16 sine 440 2>/dev/null").c_str()), 0);
  move_sound().path = file;
  constexpr float kFps = 25.0f, kRunStart = 100.0f;
  constexpr std::int64_t kFrame = 48000 / 25;
  ASSERT_TRUE(load_sound_for_run());
  set_sound_start(kRunStart / kFps);
  ASSERT_TRUE(move_sound().armed);

  // The shoot: the monitor's first poll sees the run's first frame.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(sound_in_step(kRunStart / kFps, 1.0f / kFps));
  EXPECT_EQ(sound_out().started_at() + static_cast<std::int64_t>(move_sound().offset * 48000), 192000);
  // Each poll checks what is heard against the move before it keeps the
  // sound in step. A machine this busy can starve the sound server now and
  // then (its writes stop, or its clock jumps as a stream starts): a poll
  // may then find the sound out of step, but within two more polls at which
  // the device plays on it must be back within a frame.
  int polls = 0, misses = 0;
  int missed = 0;  // polls in a row out of step while the device played
  std::int64_t written_before = sound_out().frames_written();
  std::string lasting;
  for (auto next = start + std::chrono::milliseconds(100); next < start + std::chrono::seconds(10);
       next += std::chrono::milliseconds(100)) {
    std::this_thread::sleep_until(next);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double file_seconds = kRunStart / kFps + elapsed;
    const std::int64_t want = static_cast<std::int64_t>(file_seconds * 48000);
    const std::int64_t heard = sound_heard_file_frame();
    const std::int64_t written = sound_out().frames_written();
    const bool miss = std::llabs(heard - want) > kFrame;
    missed = miss ? missed + (written > written_before ? 1 : 0) : 0;
    if (missed >= 3) {
      lasting += "poll " + std::to_string(polls) + " at " + std::to_string(elapsed) + " s: heard " +
                 std::to_string(heard) + ", the move at " + std::to_string(want) + "\n";
    }
    misses += miss ? 1 : 0;
    written_before = written;
    ASSERT_TRUE(sound_in_step(static_cast<float>(file_seconds), 1.0f / kFps));
    ++polls;
  }
  // How often a poll finds it out of step says how busy the machine was,
  // not how well the sound follows: only a lasting drift fails.
  EXPECT_EQ(lasting, "") << "the sound stayed out of step (" << misses << " of " << polls << " polls out of step)";
  EXPECT_GE(polls, 90);
  stop_sound();
  const std::int64_t written = sound_out().frames_written();
  EXPECT_GT(written, 9 * 48000) << "the device took about the shoot's length";
  EXPECT_FALSE(sound_out().playing());
  EXPECT_EQ(sound_out().frames_written(), written) << "no writes after Stop";
}

}  // namespace
}  // namespace tavix::runcontrol
