// The user manual: the topic's messages, a running viewer that gets the
// topic at once, and the real viewer program, started by the command when
// it is not running and showing the topic it is sent.

#include "operator/tavix/manual_viewer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/editing/editor_test_support.h"
#include "operator/shell/command_map.h"
#include "operator/storage/paths.h"
#include "operator/tavix/main_commands.h"
#include "operator/widgets/dialog_window.h"
#include "platform/net/local_socket.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "testing/temp_dir.h"

#ifndef MANUAL_VIEWER
#define MANUAL_VIEWER "tavix-manual"
#endif

extern char** environ;

namespace tavix::app {
namespace {

TEST(ManualTopic, PiecesOfFourBytesEndInZerosOnlyWhenTheTextDoesNot) {
  constexpr std::int32_t M = 0x8000;
  struct Case {
    std::string topic;
    std::vector<ManualMessage> want;
  };
  const Case cases[] = {
      {"", {{M, 1, 0}, {M, 3, 0}}},
      {"Tavi", {{M, 1, 0}, {M, 2, 0x69766154}, {M, 3, 0}}},
      {"Tavix", {{M, 1, 0}, {M, 2, 0x69766154}, {M, 2, 0x78}, {M, 3, 0}}},
      {"TavixMan", {{M, 1, 0}, {M, 2, 0x69766154}, {M, 2, 0x6E614D78}, {M, 3, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(manual_topic_messages(c.topic), c.want) << c.topic;
}

class ManualViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    old_home = storage::home_folder();
    storage::set_home_folder(home.path().string() + "/");
    std::filesystem::create_directories(home.path() / "Documentation");
    tavix::testing::write_file(home.path() / "Documentation" / "TavixManual.htm",
                               "<html><body><a name=\"TavixManual\"></a>The manual</body></html>");
    ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      boxes.push_back(r.text);
      return ui::BoxAnswer::Ok;
    });
    previous_sink = set_log_sink(&log);
    install_main_commands();
  }
  void TearDown() override {
    uninstall_main_commands();
    set_log_sink(previous_sink);
    ui::set_message_box_hook({});
    for (pid_t pid : started) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    storage::set_home_folder(old_home);
  }
  // The topic a viewer listening at the socket receives.
  static std::vector<ManualMessage> received(net::TcpStream& s, std::size_t messages) {
    std::vector<std::uint8_t> bytes(messages * 12);
    std::size_t got = 0;
    EXPECT_EQ(s.receive_exact(bytes.data(), bytes.size(), got, 5000), net::IoStatus::Ok);
    std::vector<ManualMessage> out(messages);
    for (std::size_t i = 0; i < got / 4; ++i) {
      std::uint32_t v = 0;
      for (std::size_t b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(bytes[i * 4 + b]) << (8 * b);
      out[i / 3][i % 3] = static_cast<std::int32_t>(v);
    }
    return out;
  }
  // The process at the other end of the viewer's socket.
  pid_t viewer_pid() {
    std::string error;
    net::TcpStream s = net::local_connect(manual_viewer_socket(), error);
    if (!s.is_open()) return -1;
    ucred who{};
    socklen_t n = sizeof who;
    return ::getsockopt(s.fd(), SOL_SOCKET, SO_PEERCRED, &who, &n) == 0 ? who.pid : -1;
  }
  tavix::testing::TempDir home;
  std::string old_home;
  std::vector<std::string> boxes;
  editing::EditorLog log;
  LogSink* previous_sink = nullptr;
  std::vector<pid_t> started;
};

// The viewer already open: the topic goes at once and no second viewer starts.
TEST_F(ManualViewer, ARunningViewerGetsTheTopicAtOnce) {
  std::string error;
  net::LocalListener viewer = net::LocalListener::open(manual_viewer_socket(), error);
  ASSERT_TRUE(viewer.is_open()) << error;
  ASSERT_TRUE(shell::main_commands().run(6011));
  net::TcpStream s = viewer.accept(5000, error);
  ASSERT_TRUE(s.is_open()) << error;
  EXPECT_EQ(received(s, 5), manual_topic_messages("TavixManual"));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(log.count_with("Could not open Manual"), 0);
}

// The real viewer, kept in the home folder, is started for the manual and
// shows the topics the help buttons send it.
TEST_F(ManualViewer, TheViewerIsStartedFromTheHomeFolderAndShowsTheTopicsSent) {
  namespace fs = std::filesystem;
  fs::copy_file(MANUAL_VIEWER, home.path() / kManualViewerProgram);
  ASSERT_TRUE(shell::main_commands().run(6011));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(log.count_with("Could not open Manual"), 0);
  const pid_t first = viewer_pid();
  ASSERT_GT(first, 0);
  started.push_back(first);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(first) + "/exe"), home.path() / kManualViewerProgram);
  // A help button finds the same viewer.
  ASSERT_TRUE(widgets::dialog_services().open_manual_topic);
  widgets::dialog_services().open_manual_topic("Axis Setup");
  EXPECT_EQ(viewer_pid(), first);
}

// The viewer program itself shows each topic it is sent.
TEST_F(ManualViewer, TheViewerProgramShowsTheTopicItIsSent) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string manual = (home.path() / "Documentation" / "TavixManual.htm").string();
  const std::string socket = manual_viewer_socket();
  std::vector<char*> argv{const_cast<char*>(MANUAL_VIEWER), const_cast<char*>(manual.c_str()),
                          const_cast<char*>(socket.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, MANUAL_VIEWER, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  started.push_back(pid);
  ASSERT_TRUE(ui::run_until([this] { return viewer_pid() > 0; }, 20000));
  open_manual_topic("TavixManual");
  std::string text;
  char c = 0;
  while (text.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) text.push_back(c);
  ::close(out[0]);
  EXPECT_EQ(text, "Showing topic TavixManual\n");
}

}  // namespace
}  // namespace tavix::app
