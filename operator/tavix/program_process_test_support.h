#pragma once
// The real operator program as a process of a test, on the offscreen
// platform: started in a home folder with its own lock and mailbox folders
// and extra environment entries, ended as when it is closed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tavix::testing {

class ProgramProcess {
 public:
  // Starts `program` in `home`; `env` holds "NAME=value" entries. The program
  // saves its main window to `shot` once drawn.
  ProgramProcess(const std::string& program, const std::filesystem::path& home, const std::filesystem::path& mbx,
                 const std::string& shot, const std::vector<std::string>& env = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      if (::chdir(home.c_str()) != 0) ::_exit(126);
      ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
      ::setenv("TAVIX_RTK_DIR", mbx.c_str(), 1);
      ::setenv("TAVIX_GRAB_PNG", shot.c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // "Run without?" and the like: OK.
      ::setenv("TAVIX_BOX_ANSWERS", "OK", 1);
      for (const std::string& e : env) {
        const auto eq = e.find('=');
        if (eq != std::string::npos) ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      ::execl(program.c_str(), "Tavix", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ProgramProcess() { stop(); }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // True while the program runs.
  bool running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  int status() const { return status_; }
  // Waits up to `limit` for `done` while the program runs; false when it
  // ended first or the time passed.
  bool wait_while_running(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (!running() || std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Ends the program as when it is closed (it ends the controller it
  // started); killed with its group when it does not end within 20 s.
  // A program that ends on its stop ends cleanly: a sanitizer's report at
  // exit (a leak among them) turns its status, and the test fails.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool killed = false;
    while (::waitpid(pid_, &status_, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(-pid_, SIGKILL);
        (void)::waitpid(pid_, &status_, 0);
        killed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    EXPECT_FALSE(killed) << "the program did not end on SIGTERM";
    if (!killed) {
      EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0) << "ended on SIGTERM with status " << status_;
    }
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

}  // namespace tavix::testing
