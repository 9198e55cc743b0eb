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
#include "testing/temp_dir.h"

namespace tavix::runcontrol {
namespace {

struct QuietLog final : LogSink {
  void write(LogClass, std::string_view) override {}
};

// A private PulseAudio server with one null sink, reached through ALSA's
// "pulse" device; ended by its process id.
class NullSinkServer {
 public:
  explicit NullSinkServer(const std::filesystem::path& dir) : socket_(dir / "native") {
    const std::string runtime = dir.string();
    const std::string sock = "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ::setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
      ::setenv("HOME", runtime.c_str(), 1);
      ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
               "--disable-shm=yes", "--log-target=stderr", "--log-level=0", "-L", "module-null-sink sink_name=tavix",
               "-L", sock.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~NullSinkServer() {
    for (pid_t pid : {keep_running_, pid_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      int st = 0;
      ::waitpid(pid, &st, 0);
    }
  }
  // Waits until the server takes clients (or its process has ended). An
  // idle null sink wakes only every 2 s; a stream of silence asking for
  // 10 ms keeps it waking as often as a sound card would.
  bool ready() {
    for (int i = 0; i < 400; ++i) {
      if (std::filesystem::exists(socket_)) {
        if (keep_running_ <= 0) keep_running_ = start_silence();
        const std::string list = "pactl --server=" + server() + " list short sink-inputs 2>/dev/null | grep -q .";
        if (std::system(list.c_str()) == 0) return true;
      }
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  std::string server() const { return "unix:" + socket_.string(); }

 private:
  pid_t start_silence() const {
    const std::string server_arg = "--server=" + server();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execlp("pacat", "pacat", server_arg.c_str(), "--latency-msec=10", "--raw", "/dev/zero",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }

  std::filesystem::path socket_;
  pid_t pid_ = -1;
  pid_t keep_running_ = -1;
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
  testing::TempDir dir_;
  QuietLog quiet_;
  LogSink* previous_log_ = nullptr;
  std::string saved_server_;
};

// A part run from frame 100 at 25 fps: the sound starts at sample 192,000 of
// a 48 kHz file, every poll of a 10 s shoot finds what is heard within a
// frame (1,920 samples) of the move, and after Stop nothing more is written.
TEST_F(MoveSoundDeviceTest, PartRunFollowsTheMoveOnANullSink) {
  NullSinkServer server(dir_.path());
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
  int polls = 0;
  for (auto next = start + std::chrono::milliseconds(100); next < start + std::chrono::seconds(10);
       next += std::chrono::milliseconds(100)) {
    std::this_thread::sleep_until(next);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double file_seconds = kRunStart / kFps + elapsed;
    const std::int64_t want = static_cast<std::int64_t>(file_seconds * 48000);
    const std::int64_t heard = sound_heard_file_frame();
    EXPECT_LE(std::llabs(heard - want), kFrame) << "poll " << polls << " at " << elapsed << " s heard " << heard << " written " << sound_out().frames_written();
    ASSERT_TRUE(sound_in_step(static_cast<float>(file_seconds), 1.0f / kFps));
    ++polls;
  }
  EXPECT_GE(polls, 90);
  stop_sound();
  const std::int64_t written = sound_out().frames_written();
  EXPECT_GT(written, 9 * 48000) << "the device took about the shoot's length";
  EXPECT_FALSE(sound_out().playing());
  EXPECT_EQ(sound_out().frames_written(), written) << "no writes after Stop";
}

}  // namespace
}  // namespace tavix::runcontrol
