// The stop-motion links in the real operator program on its own virtual
// screen, the built-in core driving the demo rig: Zezira on a
// pseudo-terminal the test holds as the other computer's port.

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "operator/tavix/x_session_test_support.h"
#include "testing/held_pty.h"
#include "testing/line_speed.h"
#include "operator/tavix/screen_grab_test_support.h"

namespace {

using std::chrono::seconds;
using tavix::testing::wait_until;

// A frame as Zezira sends it: "DF", type, code, the value, spaces to 16.
std::string zezira_frame(char type, char code, const std::string& value) {
  std::string f = std::string("DF") + type + code + value;
  f.resize(16, ' ');
  return f;
}

// A frame as the program answers: "FD", type, code, the text in 10, XOR, 'X'.
std::string answer(char type, char code, const std::string& text) {
  std::string f = std::string("FD") + type + code + text;
  f.resize(14, ' ');
  char x = 0;
  for (char c : f) x = static_cast<char>(x ^ c);
  return f + x + 'X';
}

// The start-up's welcome box first (it would take the typed keys), then
// Motors > Enable Fast and Run Job > the link's run, answered Ask Again.
template <class Test>
void run_from_menu(Test& t, tavix::testing::XSession& x, const std::string& main, const std::string& shot) {
  const std::string welcome = x.window("^Tavix$", {}, seconds(60));
  ASSERT_FALSE(welcome.empty()) << t.context();
  x.focus(welcome);
  x.key("Return");
  ASSERT_TRUE(wait_until([&] { return x.windows("^Tavix$").empty(); }, seconds(30))) << t.context();
  x.focus(main);
  x.key("alt+o");
  x.key("Down");
  x.key("Down");
  x.key("Return");
  x.focus(main);
  x.key("alt+r");
  x.key("Up");  // the link's settings item, the last of the menu
  x.key("Up");
  tavix::testing::grab_for_review(x.display(), shot);
  x.key("Return");
  const std::string confirm = x.window("^Confirm$", {}, seconds(30));
  ASSERT_FALSE(confirm.empty()) << t.context();
  x.focus(confirm);
  x.key("space");
}

class ZeziraLinkProcess : public tavix::testing::ProgramWindowTest<> {
 public:
  using ProgramWindowTest::context;

 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.slave.empty());
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Zezira: TRUE\n*ZeziraSerialPort: Com3\n*Debug: 21\n", true));
    program_env_.push_back("TAVIX_SERIAL_PORTS=2=" + pty_.slave);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(pty_.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the program sent until `want` is among it (60 s at most).
  std::string until(const std::string& want) {
    got_ += pty_.read_until(want, seconds(60));
    const std::size_t at = got_.find(want);
    if (at == std::string::npos) return "";
    const std::string out = got_.substr(0, at + want.size());
    got_.erase(0, at + want.size());
    return out;
  }
  tavix::testing::HeldPty pty_;
  std::string got_;
};

TEST_F(ZeziraLinkProcess, RunFromZeziraStepsTheRigFromTheFrameItNamesAndSaysDoneOnce) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  ASSERT_TRUE(wait_until([&] { return log().find("Opened Serial port Com3 OK") != std::string::npos; }, seconds(60)))
      << context();
  // The line as the program set it.
  EXPECT_EQ(tavix::testing::line_speed(pty_.master), 57600);
  const termios t = pty_.line();
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

  ASSERT_NO_FATAL_FAILURE(run_from_menu(*this, x_, main_, "zezira_0_menu.png"));

  // The version, then "Done" on the first idle tick.
  ASSERT_NE(until(answer('S', 'v', "v1.1")), "") << context();
  ASSERT_NE(until(answer('S', 'D', "Done")), "") << context();

  // Frame 5: acknowledged, and the rig steps on from there (a single
  // step: a go-to to the next frame), then "Done" once it is idle again.
  const std::size_t states_before = states().size();
  send(zezira_frame('C', 'F', "5"));
  ASSERT_NE(until(answer('C', 'F', "Ack")), "") << context();
  ASSERT_NE(until(answer('S', 'D', "Done")), "") << context();
  EXPECT_NE(log().find("Stepping FORWARDS to  6.00 from currframe  5.00"), std::string::npos) << context();
  const std::vector<int> s = states();
  EXPECT_TRUE(tavix::testing::passes_through({s.begin() + static_cast<long>(states_before), s.end()}, {5, 1}))
      << tavix::testing::states_text(s);
  // The shoot then (the rig at rest: nothing to run), and the rig's state
  // and frame asked: one "Done" for the one move.
  send(zezira_frame('C', 'S', ""));
  send(zezira_frame('S', 'F', ""));
  const std::string frame = until(answer('S', 'F', "5"));  // the frame Zezira named
  EXPECT_NE(frame, "") << context();
  send(zezira_frame('S', 'S', ""));
  const std::string state = until(answer('S', 'S', "R_GRDY"));
  EXPECT_NE(state, "") << context();
  // Nothing else came between: no second "Done".
  EXPECT_EQ(frame + state, answer('S', 'F', "5") + answer('S', 'S', "R_GRDY"));
  tavix::testing::grab_for_review(x_.display(), "zezira_2_controlled.png");
}

// Stop Motion Pro's two files in a folder the test writes and reads as
// that program would.
class StopMotionProProcess : public tavix::testing::ProgramWindowTest<> {
 public:
  using ProgramWindowTest::context;

 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_);
    ASSERT_NO_FATAL_FAILURE(
        prepare_home("*StopMotionPro: TRUE\n*StopMotionProDir: " + folder_.string() + "\n*Debug: 21\n", true));
  }
  // The status file, its write time one second later each time.
  void status(const std::string& text) {
    const std::filesystem::path p = folder_ / "VOD_Status_current_posn.txt";
    std::ofstream(p, std::ios::binary) << text;
    ++stamp_;
    const timespec times[2] = {{stamp_, 0}, {stamp_, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  std::string reply() const {
    std::ifstream in(folder_ / "VOD_MOCO.txt", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  const std::filesystem::path folder_ = dir_.path() / "smp";
  long stamp_ = 1000000;
};

TEST_F(StopMotionProProcess, AFrameInTheStatusFileMovesTheRigAndTheReplySaysWhereItStands) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(run_from_menu(*this, x_, main_, "vod_0_menu.png"));
  // The first idle tick answers where the rig stands.
  ASSERT_TRUE(wait_until([&] { return reply().find("[Tavix_Info]\n") == 0; }, seconds(60))) << context();
  EXPECT_NE(reply().find("\nbegin_frame="), std::string::npos) << reply();

  status("current_frame=10\n");
  ASSERT_TRUE(wait_until([&] { return reply().find("current_frame=10\n") != std::string::npos; }, seconds(120)))
      << context();
  EXPECT_TRUE(tavix::testing::passes_through(states(), {5, 1})) << tavix::testing::states_text(states());
  tavix::testing::grab_for_review(x_.display(), "vod_1_frame10.png");

  // Back to the move's first frame; a shoot request there runs the move,
  // and the rig stays under Stop Motion Pro.
  status("current_frame=0\n");
  ASSERT_TRUE(wait_until([&] { return reply().find("current_frame=0\n") != std::string::npos; }, seconds(120)))
      << context();
  const std::size_t before = states().size();
  status("shoot=true\n");
  ASSERT_TRUE(wait_until(
      [&] {
        const std::vector<int> s = states();
        return s.size() > before && tavix::testing::passes_through({s.begin() + static_cast<long>(before), s.end()}, {7, 1});
      },
      seconds(120)))
      << context();
  EXPECT_EQ(log().find("Not Ready"), std::string::npos);
  status("current_frame=-5\n");
  EXPECT_TRUE(wait_until([&] { return reply().find("error=Command frame is out of range of the move\n") != std::string::npos; },
                         seconds(60)))
      << context();
}

}  // namespace
