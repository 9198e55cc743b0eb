#pragma once
// A private PulseAudio server with one null sink, for sound tests on a
// machine with no sound card: the sink plays in real time. Reached through
// ALSA's "pulse" device with PULSE_SERVER set to `server()`, or as a
// program's "default" device through an .asoundrc in its HOME.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tavix::runcontrol::testing {

// A private PulseAudio server with one null sink, reached through ALSA's
// "pulse" device; ended by its process id.
class NullSinkServer {
 public:
  // Started here; ended (with its silence stream) by process id when it goes.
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

// Makes ALSA's default device the PulseAudio server's for a program whose
// HOME is `home`.
inline void write_asoundrc(const std::filesystem::path& home) {
  std::ofstream(home / ".asoundrc") << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
}

}  // namespace tavix::runcontrol::testing
