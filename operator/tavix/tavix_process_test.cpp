// Starts the operator program as a process in a demo home folder, without
// hardware, and checks that it comes up with its main window drawn.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "operator/tavix/demo_home.h"
#include "platform/ui/app.h"
#include "platform/ui/painter.h"
#include "testing/temp_dir.h"

namespace {

// Waits for a condition by looking again every few milliseconds.
template <class F>
bool wait_for(F done, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(TavixProcess, StartsWithoutHardwareAndDrawsItsMainWindow) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  const std::string shot = (dir.path() / "shot.png").string();

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(home.c_str()) != 0) _exit(126);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Its own lock folder: a copy the operator runs meanwhile is no concern here.
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("TAVIX_GRAB_PNG", shot.c_str(), 1);
    execl(TAVIX_PROGRAM, "Tavix", "N", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  bool exited_early = false;
  bool grabbed = wait_for(
      [&] {
        if (waitpid(pid, &status, WNOHANG) == pid) {
          exited_early = true;
          return true;
        }
        return std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0;
      },
      std::chrono::seconds(60));
  if (!exited_early) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  ASSERT_FALSE(exited_early) << "the program ended at start-up, status " << status;
  ASSERT_TRUE(grabbed);

  std::string log = tavix::testing::read_file(home / "TavixOut.txt");
  EXPECT_EQ(log.rfind("Home path is " + home.string() + "/\n", 0), 0u) << log;
  EXPECT_NE(log.find("Kyb starts in 1.500 seconds\n"), std::string::npos) << log;

  // The grab: the status row's white panes along the bottom.
  tavix::ui::ensure_application();
  tavix::ui::Image img = tavix::ui::Image::load(shot);
  ASSERT_FALSE(img.empty());
  EXPECT_EQ(img.pixel(img.width() - 5, img.height() - 6), tavix::ui::rgb(255, 255, 255));
  EXPECT_NE(img.pixel(img.width() / 2, img.height() / 2), tavix::ui::rgb(255, 255, 255));
}

}  // namespace
