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
#include <vector>

#include "operator/jobs/job_file.h"
#include "operator/moveengine/move_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "platform/ntx/ntx.h"
#include "platform/rtk/catalogue.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"

namespace {

using tavix::testing::free_udp_port;
using tavix::testing::keldrun_pid;

// Starts Tavix in home (with the mailbox folder `mbx`), saving its main
// window to `shot` once drawn; its process id.
pid_t start_tavix(const std::filesystem::path& home, const std::filesystem::path& mbx, const std::string& shot,
                  const std::string& board_net = {}, const char* answers = "OK", const char* arg = nullptr) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(home.c_str()) != 0) _exit(126);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("TAVIX_RTK_DIR", mbx.c_str(), 1);
    setenv("TAVIX_GRAB_PNG", shot.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The controller does not answer the boot-end signal yet: "Run without?" OK.
    setenv("TAVIX_BOX_ANSWERS", answers, 1);
    if (!board_net.empty()) setenv("TAVIX_BOARD_NET", board_net.c_str(), 1);
    execl(TAVIX_PROGRAM, "Tavix", arg, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits until the program has drawn its main window; false when it ended
// first (its status in `status`) or took over a minute.
bool wait_drawn(pid_t pid, const std::string& shot, int& status) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0)) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Waits up to `seconds` for the program to end; false when it still runs.
bool wait_ended(pid_t pid, int seconds, int& status) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Ends the program as when it is closed (it ends the controller it started).
void stop_tavix(pid_t pid) {
  int status = 0;
  kill(pid, SIGTERM);
  if (!wait_ended(pid, 20, status)) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not end on SIGTERM";
  }
}

// Runs Tavix until it has drawn its main window, then stops it; its output log.
std::string run_until_drawn(const std::filesystem::path& home, const std::filesystem::path& mbx,
                            const std::string& shot, const std::string& board_net = {}) {
  const pid_t pid = start_tavix(home, mbx, shot, board_net);
  int status = 0;
  const bool drawn = wait_drawn(pid, shot, status);
  if (drawn) stop_tavix(pid);
  EXPECT_TRUE(drawn) << "the program ended at start-up, status " << status;
  return tavix::testing::read_file(home / "TavixOut.txt");
}

void add_settings(const std::filesystem::path& home, const std::string& lines) {
  tavix::testing::write_file(home / "Tavix.ini", tavix::testing::read_file(home / "Tavix.ini") + lines);
}

bool keldrun_running(const std::filesystem::path& mbx) {
  tavix::ntx::Node node;
  return tavix::ntx::find_node("Local", node, mbx.string()) && tavix::ntx::process_running(node, "Keldrun");
}

// Its demo homes are written from this process's state, put back before
// each test and after it.
class TavixLink : public ::testing::Test {
 protected:
  tavix::testing::FreshHomeState fresh_home_state_;
};

TEST_F(TavixLink, StartsKeldrunOpensItsMailboxesAndEndsItOnExit) {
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
TEST_F(TavixLink, BootsTheBoardsOfKeldrunAgainstTheBoardPeer) {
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

TEST_F(TavixLink, WithoutHardwareTheBuiltinCoreAnswers) {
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

// A demo home with the demo job, run on a Keldrun process with dummy boards.
class KeldrunHome : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
    ASSERT_EQ(tavix::demo::prepare_demo_job(home), "");
    add_settings(home, "*Hardware: Intime\n*Link: RTX\n*VyqHardware: DUMMY\n");
  }

  // Starts the program, waits for its window and kills it; `controller` is
  // the controller it leaves serving.
  void kill_program_under_its_controller(pid_t& controller) {
    const pid_t first = start_tavix(home, mbx, shot);
    int status = 0;
    ASSERT_TRUE(wait_drawn(first, shot, status)) << "ended at start-up, status " << status;
    controller = keldrun_pid(mbx);
    ASSERT_NE(controller, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_TRUE(wait_ended(first, 20, status));
  }

  // The next program, started with these answers and argument until its
  // window is drawn, then ended with every controller the two programs had.
  struct NextProgram {
    bool drawn = false;
    int status = 0;
    pid_t serving = 0;  // the controller that served it
    std::string log;    // its output log
  };
  NextProgram start_next_program(pid_t controller, const char* answers, const char* arg = nullptr) {
    std::filesystem::remove(shot);
    NextProgram next;
    const pid_t second = start_tavix(home, mbx, shot, {}, answers, arg);
    next.drawn = wait_drawn(second, shot, next.status);
    next.serving = keldrun_pid(mbx);
    if (next.drawn) stop_tavix(second);
    if (next.serving != 0) kill(next.serving, SIGKILL);
    if (controller != next.serving) kill(controller, SIGKILL);
    next.log = tavix::testing::read_file(home / "TavixOut.txt");
    return next;
  }

  // Before its folder: the state the home is written from is put back
  // before it is made and after the home is done with.
  tavix::testing::FreshHomeState fresh_home_state_;
  tavix::testing::TempDir dir;
  const std::filesystem::path home = dir.path() / "home";
  const std::filesystem::path mbx = dir.path() / "mbx";
  const std::string shot = (dir.path() / "shot.png").string();
};

// Each waypoint of a job file's move: its frame, then every axis position.
std::vector<std::vector<float>> waypoints_of(const std::filesystem::path& job) {
  std::vector<std::vector<float>> points;
  if (!tavix::testing::read_demo_job(job)) {
    ADD_FAILURE() << job << " does not read";
  } else {
    for (const tavix::engine::wayp* w = tavix::engine::move_state().firstwayp; w != nullptr; w = w->next) {
      std::vector<float> p{w->time};
      for (int a = 0; a < tavix::demo::kDemoAxes; ++a) p.push_back(w->pos[static_cast<std::size_t>(a)]);
      points.push_back(p);
    }
  }
  tavix::engine::reset_move_state();
  return points;
}

// The controller is lost while the operator edits: the program ends through
// the link's failure sequence and keeps the move as "crashed.job" first.
TEST_F(KeldrunHome, LosingKeldrunStoresTheJobAsCrashedBeforeTheProgramEnds) {
  std::filesystem::remove(home / "jobs" / "crashed.job");
  const pid_t pid = start_tavix(home, mbx, shot);
  int status = 0;
  ASSERT_TRUE(wait_drawn(pid, shot, status)) << "ended at start-up, status " << status;
  const pid_t controller = keldrun_pid(mbx);
  ASSERT_NE(controller, 0);
  ASSERT_EQ(kill(controller, SIGKILL), 0);

  // The poll finds the link dead; after the quiet retries the operator's
  // "Retry?" gets the safe answer (the scripted answers are used up) and
  // the program ends.
  const bool ended = wait_ended(pid, 60, status);
  if (!ended) stop_tavix(pid);
  ASSERT_TRUE(ended) << tavix::testing::read_file(home / "TavixOut.txt");
  const std::string log = tavix::testing::read_file(home / "TavixOut.txt");
  // An orderly end with the link's exit code, not a crash on the way out.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
      << "status " << status << (WIFSIGNALED(status) ? ", signal " + std::to_string(WTERMSIG(status)) : "") << "\n"
      << log;
  EXPECT_NE(log.find("Errors communicating to Plenvar"), std::string::npos) << "the operator was asked\n" << log;
  EXPECT_NE(log.find("Program is exiting due to multiple root comms failures"), std::string::npos) << log;
  EXPECT_NE(log.find("The job was stored as crashed.job"), std::string::npos) << log;
  EXPECT_NE(tavix::testing::read_file(home / "TavixLoad.txt").find("Tavix shutdown at "), std::string::npos);

  // The crashed job holds the move that was being edited: the demo job it opened.
  const auto crashed = waypoints_of(home / "jobs" / "crashed.job");
  ASSERT_EQ(crashed.size(), 3u);
  EXPECT_EQ(crashed.back().front(), static_cast<float>(tavix::demo::kDemoFrames));
  EXPECT_EQ(crashed, waypoints_of(home / "jobs" / "autoread.job"));
}

// The controller stops answering for a while (stopped, then resumed): the
// operator answers Retry and the program goes on with the job.
TEST_F(KeldrunHome, AStalledKeldrunIsRetriedAndTheProgramGoesOn) {
  const pid_t pid = start_tavix(home, mbx, shot, {}, "OK,OK,OK,OK,OK,OK,OK,OK,OK,OK");
  int status = 0;
  ASSERT_TRUE(wait_drawn(pid, shot, status)) << "ended at start-up, status " << status;
  const pid_t controller = keldrun_pid(mbx);
  ASSERT_NE(controller, 0);
  ASSERT_EQ(kill(controller, SIGSTOP), 0);
  const auto out = home / "TavixOut.txt";
  const bool asked = tavix::testing::wait_until(
      [&] {
        return tavix::testing::read_file(out).find("Errors communicating to Plenvar  - no screen, answered OK") !=
               std::string::npos;
      },
      std::chrono::seconds(60));
  kill(controller, SIGCONT);
  EXPECT_TRUE(asked) << tavix::testing::read_file(out);

  // Answering again: still running a while after the controller is back.
  EXPECT_FALSE(wait_ended(pid, 5, status)) << "ended, status " << status << "\n" << tavix::testing::read_file(out);
  // Closed as usual, it ends in order.
  kill(pid, SIGTERM);
  const bool ended = wait_ended(pid, 30, status);
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  kill(controller, SIGKILL);
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string log = tavix::testing::read_file(out);
  EXPECT_EQ(log.find("Program is exiting"), std::string::npos) << log;
  EXPECT_NE(tavix::testing::read_file(home / "TavixLoad.txt").find("Tavix shutdown at "), std::string::npos) << log;
}

// The operator program dies while the controller runs: the controller keeps
// serving, and the next program finds it and, on the operator's answers,
// takes it over with a hot boot instead of starting another.
TEST_F(KeldrunHome, KeldrunOutlivesAKilledProgramAndTheNextOneTakesItOver) {
  pid_t controller = 0;
  ASSERT_NO_FATAL_FAILURE(kill_program_under_its_controller(controller));
  EXPECT_TRUE(keldrun_running(mbx)) << "the controller ended with the program";

  // "Run without hardware?" No; "Hotboot?" Yes.
  const NextProgram next = start_next_program(controller, "No,Yes,OK");
  ASSERT_TRUE(next.drawn) << "ended at start-up, status " << next.status;
  const std::string& log = next.log;
  EXPECT_NE(log.find("Keldrun Process Already Running, Run without hardware?"), std::string::npos) << log;
  EXPECT_NE(log.find("Keldrun Process Already Running, Hotboot?"), std::string::npos) << log;
  EXPECT_NE(log.find("RT Module Initialized"), std::string::npos) << log;
  EXPECT_EQ(next.serving, controller) << "the same controller serves the next program";
}

// Started with "H" while a controller runs, the program attaches to it
// without asking and boots nothing.
TEST_F(KeldrunHome, AHotBootFromTheCommandLineAttachesWithoutAsking) {
  add_settings(home, "*Debug: 2\n");
  pid_t controller = 0;
  ASSERT_NO_FATAL_FAILURE(kill_program_under_its_controller(controller));

  const NextProgram next = start_next_program(controller, "OK", "H");
  ASSERT_TRUE(next.drawn) << "ended at start-up, status " << next.status;
  const std::string& log = next.log;
  EXPECT_EQ(log.find("Keldrun Process Already Running"), std::string::npos) << log;
  EXPECT_NE(log.find("I am trying to HOT boot it"), std::string::npos) << log;
  EXPECT_EQ(next.serving, controller) << "the same controller serves the next program";
}

}  // namespace
