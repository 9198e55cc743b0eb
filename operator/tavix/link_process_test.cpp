// The operator program opens the controller road its configuration names: a
// Keldrun process over mailboxes (started when none runs), or the built-in core.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "operator/tavix/demo_home.h"
#include "platform/ntx/ntx.h"
#include "platform/rtk/catalogue.h"
#include "testing/temp_dir.h"

namespace {

// Runs Tavix in home (with the mailbox folder `mbx`) until it has drawn its
// main window, then stops it; its output log.
std::string run_until_drawn(const std::filesystem::path& home, const std::filesystem::path& mbx,
                            const std::string& shot) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(home.c_str()) != 0) _exit(126);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("TAVIX_RTK_DIR", mbx.c_str(), 1);
    setenv("TAVIX_GRAB_PNG", shot.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The controller does not answer the boot-end signal yet: "Run without?" OK.
    setenv("TAVIX_BOX_ANSWERS", "OK", 1);
    execl(TAVIX_PROGRAM, "Tavix", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ended = false;
  while (!(std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0)) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    kill(-pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  EXPECT_FALSE(ended) << "the program ended at start-up, status " << status;
  return tavix::testing::read_file(home / "TavixOut.txt");
}

void add_settings(const std::filesystem::path& home, const std::string& lines) {
  tavix::testing::write_file(home / "Tavix.ini", tavix::testing::read_file(home / "Tavix.ini") + lines);
}

TEST(TavixLink, StartsKeldrunAndOpensItsMailboxes) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  add_settings(home, "*Hardware: Intime\n*Link: RTX\n");
  const auto mbx = dir.path() / "mbx";
  const std::string log = run_until_drawn(home, mbx, (dir.path() / "shot.png").string());
  EXPECT_NE(log.find("Opening the controller link RTX (RTX)"), std::string::npos) << log;
  EXPECT_NE(log.find("RT Module Initialized"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error starting hardware"), std::string::npos) << log;

  // The controller runs on after the program (its shutdown is the
  // program's to ask): end it through its exit mailbox.
  tavix::ntx::Node node;
  ASSERT_TRUE(tavix::ntx::find_node("Local", node, mbx.string()));
  ASSERT_TRUE(tavix::ntx::process_running(node, "Keldrun"));
  auto exitbox = tavix::ntx::lookup_mailbox(node, "Keldrun", tavix::rtk::kExitMailboxName, 2000);
  ASSERT_NE(exitbox, nullptr);
  const std::int32_t bye = tavix::rtk::kExitRequest;
  ASSERT_EQ(tavix::ntx::send_data(*exitbox, &bye, sizeof bye, 2000), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tavix::ntx::process_running(node, "Keldrun") && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(tavix::ntx::process_running(node, "Keldrun"));
}

TEST(TavixLink, WithoutHardwareTheBuiltinCoreAnswers) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  add_settings(home, "*Hardware: None\n*Link: RTX\n");
  const std::string log = run_until_drawn(home, dir.path() / "mbx", (dir.path() / "shot.png").string());
  EXPECT_NE(log.find("No controller configured: the built-in controller core answers"), std::string::npos) << log;
  tavix::ntx::Node node;
  ASSERT_TRUE(tavix::ntx::find_node("Local", node, (dir.path() / "mbx").string()));
  EXPECT_FALSE(tavix::ntx::process_running(node, "Keldrun"));
}

}  // namespace
