// The operator program opens the controller road its configuration names: a
// Keldrun process over mailboxes (started when none runs), or the built-in core.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "operator/tavix/demo_home.h"
#include "platform/ntx/ntx.h"
#include "platform/rtk/catalogue.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"

namespace {

// Runs Tavix in home (with the mailbox folder `mbx`) until it has drawn its
// main window, then stops it; its output log.
std::string run_until_drawn(const std::filesystem::path& home, const std::filesystem::path& mbx,
                            const std::string& shot, const std::string& board_net = {}) {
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
    if (!board_net.empty()) setenv("TAVIX_BOARD_NET", board_net.c_str(), 1);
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
    // The program ends as when it is closed, and ends the controller it started.
    kill(pid, SIGTERM);
    const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > grace) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end on SIGTERM";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_FALSE(ended) << "the program ended at start-up, status " << status;
  return tavix::testing::read_file(home / "TavixOut.txt");
}

// A UDP port free on the loopback address just now.
std::uint16_t free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

void add_settings(const std::filesystem::path& home, const std::string& lines) {
  tavix::testing::write_file(home / "Tavix.ini", tavix::testing::read_file(home / "Tavix.ini") + lines);
}

bool keldrun_running(const std::filesystem::path& mbx) {
  tavix::ntx::Node node;
  return tavix::ntx::find_node("Local", node, mbx.string()) && tavix::ntx::process_running(node, "Keldrun");
}

TEST(TavixLink, StartsKeldrunOpensItsMailboxesAndEndsItOnExit) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  add_settings(home, "*Hardware: Intime\n*Link: RTX\n*VyqHardware: DUMMY\n");
  const auto mbx = dir.path() / "mbx";
  const std::string log = run_until_drawn(home, mbx, (dir.path() / "shot.png").string());
  EXPECT_NE(log.find("Opening the controller link RTX (RTX)"), std::string::npos) << log;
  EXPECT_NE(log.find("RT Module Initialized"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error starting hardware"), std::string::npos) << log;
  EXPECT_NE(log.find("Killed the RT app"), std::string::npos) << log;
  EXPECT_FALSE(keldrun_running(mbx));
}

// Boots the RTC board and one axis board against a test board peer over UDP.
TEST(TavixLink, BootsTheBoardsOfKeldrunAgainstTheBoardPeer) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  std::filesystem::create_directories(home / "btls");
  tavix::testing::write_file(home / "btls" / "rtc.btl", std::string(1500, 'R'));
  tavix::testing::write_file(home / "btls" / "axis.btl", std::string(64, 'A'));
  add_settings(home, "*Hardware: Intime\n*Link: RTX\n*VyqHardware: ETHERNET\n*LoadBoards: 1\n");
  const std::uint16_t recv = free_udp_port();
  tavix::testing::BoardPeer peer("127.0.0.1", 0, "127.0.0.1", recv);
  ASSERT_TRUE(peer.ok());
  const std::string net = "board=127.0.0.1,local=127.0.0.1,send=" + std::to_string(peer.port()) +
                          ",recv=" + std::to_string(recv) + ",reset=" + std::to_string(peer.port());
  const auto mbx = dir.path() / "mbx";
  const std::string log = run_until_drawn(home, mbx, (dir.path() / "shot.png").string(), net);
  EXPECT_EQ(log.find("Error starting hardware"), std::string::npos) << log;
  EXPECT_NE(log.find("Loading Main board 0 with"), std::string::npos) << log;
  EXPECT_NE(log.find("Loading Main board 1 with"), std::string::npos) << log;
  const auto got = peer.received();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].size(), 102u) << "the axis pipe is reset first";
  std::size_t chunks = 0;
  for (const auto& d : got) chunks += d.size() == 1024 ? 1 : 0;
  EXPECT_EQ(chunks, 2u) << "the RTC program in two 1024-byte chunks";
  const auto packets = peer.packets();
  bool booted = false;
  std::size_t triggers_after = 0;
  for (const auto& p : packets) {
    if (p.code() == tavix::BC_BOOTED) booted = true;
    if (booted && p.code() == tavix::BC_TRIGGERS) ++triggers_after;
  }
  EXPECT_TRUE(booted);
  // Once engaged, every tick exchanges the trigger words with the boards.
  EXPECT_GT(triggers_after, 0u);
  EXPECT_FALSE(keldrun_running(mbx)) << "ended with the program";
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
