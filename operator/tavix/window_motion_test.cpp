// Motion that must stop when what holds it goes, and edits that must not
// change an armed run, through the real window of the operator program on
// both controller roads (the core built into it, and Keldrun as a process of
// its own): real key presses, releases and clicks on a virtual screen.
// Checked from outside: the program's log (the jog requests it sends and the
// run states it sees, at Debug 21), the rig's positions stored into a
// waypoint and saved, and the files it writes.

#include <gtest/gtest.h>

#include <chrono>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "root/keldrun/host_client.h"
#include "testing/temp_dir.h"

namespace {

namespace screen = tavix::testing::screen;
using tavix::testing::Road;
using tavix::testing::count_of;
using tavix::testing::demo_position;
using std::chrono::seconds;
using namespace tavix::testing::run_state;
constexpr int kBrowsing = 40;

// The heading of the editor's axis column `axis` (above the first line) and
// the menu bar's "Temp Save".
int heading_y() { return screen::cell_y(0) - 28; }
int readout_y() { return screen::cell_y(0) - 52; }
constexpr int kTempSaveX = 862, kMenuY = 11;
// The browse button "<< >>" by "To" in the status block.
constexpr int kBrowseRightX = 1187, kBrowseY = 906;

// The thread of process `pid` named `name`, or 0.
pid_t thread_named(pid_t pid, const std::string& name) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string comm = tavix::testing::read_file(task.path() / "comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) return static_cast<pid_t>(std::stol(task.path().filename().string()));
  }
  return 0;
}

// One thread of another process held still (a ptrace stop of that thread
// alone) for the life of this object.
class HeldThread {
 public:
  explicit HeldThread(pid_t tid) : tid_(tid) {
    if (::ptrace(PTRACE_SEIZE, tid_, nullptr, nullptr) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    int status = 0;
    if (::ptrace(PTRACE_INTERRUPT, tid_, nullptr, nullptr) != 0 || ::waitpid(tid_, &status, __WALL) != tid_) {
      error_ = std::strerror(errno);
      (void)::ptrace(PTRACE_DETACH, tid_, nullptr, nullptr);
      return;
    }
    held_ = true;
  }
  ~HeldThread() {
    if (held_) (void)::ptrace(PTRACE_DETACH, tid_, nullptr, nullptr);
  }
  HeldThread(const HeldThread&) = delete;
  HeldThread& operator=(const HeldThread&) = delete;
  bool held() const { return held_; }
  const std::string& error() const { return error_; }

 private:
  pid_t tid_;
  bool held_ = false;
  std::string error_;
};

class WindowMotion : public tavix::testing::ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override {
    // The demo job is written from this process's job record, which the job
    // files read back by an earlier test changed (its current frame).
    tavix::jobs::reset_job_state();
    tavix::engine::reset_move_state();
    // Jog requests and run states are logged from Debug 21 on.
    prepare_home("*Debug: 21\n");
  }

  // Starts the program on the test's road and waits for the end of its
  // start-up, then opens the demo job. With `console`, the program's output
  // and its Keldrun's go to that file.
  void start(const std::filesystem::path& console = {}) {
    ASSERT_NO_FATAL_FAILURE(ProgramWindowTest::start(GetParam(), console));
    ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
    x_.focus(main_);
  }

  // Waits until the log holds `text` more than `before` times.
  bool logged(const std::string& text, std::size_t before, seconds limit = seconds(20)) const {
    return tavix::testing::wait_until([&] { return count_of(log(), text) > before; }, limit);
  }
  bool wait_state(int state, std::size_t from, bool stopped = false) const {
    return tavix::testing::wait_run_state([this] { return states(); }, state, from, stopped);
  }
  void press_run() { x_.click(screen::kRunButtonX, screen::kRunButtonY); }
  // Waits for `ready` after the first `from` states; on READY TO GOTO on the
  // way (the rig away from where the run starts) the go-to is run first.
  void reach_ready(int ready, std::size_t from) {
    ASSERT_TRUE(tavix::testing::wait_until(
        [&] {
          const std::vector<int> s = states();
          return s.size() > from && (s.back() == kReadyToGoto || s.back() == ready);
        },
        seconds(30)))
        << context();
    if (states().back() == kReadyToGoto) press_run();
    ASSERT_TRUE(wait_state(ready, from)) << context();
  }

  // The job as "Temp Save" writes it to temp.job, read back.
  tavix::testing::SavedJob temp_saved() {
    const auto temp = home_ / "jobs" / "temp.job";
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    x_.focus(main_);
    x_.click(kTempSaveX, kMenuY);
    tavix::testing::SavedJob job;
    EXPECT_TRUE(tavix::testing::wait_until(
        [&] {
          job = tavix::testing::read_saved_job(temp);
          return !job.lines.empty();
        },
        seconds(20)))
        << context();
    return job;
  }
  // Where the rig stands, by the mouse alone (a held key stays held): the
  // positions stored into the first waypoint, out through "Temp Save".
  std::vector<float> stored_positions() {
    x_.click(screen::kPosnsX, screen::cell_y(0), 3, "shift");
    const tavix::testing::SavedJob job = temp_saved();
    return job.lines.empty() ? std::vector<float>{} : job.lines.front().pos;
  }
  // Where the rig comes to rest: stored until two stores agree (a braking
  // axis moves between them); empty when it never rests.
  std::vector<float> rest_positions() {
    std::vector<float> last = stored_positions();
    for (int k = 0; k < 10; ++k) {
      std::vector<float> now = stored_positions();
      if (now == last && !now.empty()) return now;
      last = std::move(now);
    }
    return {};
  }
  // Where the rig stands: stored into the first waypoint, the job saved as
  // `name` and read back (the editor then holds that job).
  std::vector<float> rig_positions(const std::string& name) {
    const auto lines =
        tavix::testing::save_with_rig_positions(x_, main_, home_, name, [this] { return context(); }).lines;
    return lines.empty() ? std::vector<float>{} : lines.front().pos;
  }

  // Setups, Default Setups, then "&Save Default Configs" ("s") or "&Read
  // Default Setups" ("r"), its first entry (the axes); the box that tells
  // what was done is closed.
  void default_setups(const std::string& which) {
    const std::vector<std::string> open = x_.windows(".");
    x_.focus(main_);
    x_.key("alt+s");
    x_.key("d");
    x_.key(which);
    x_.key("Return");
    if (which == "s") {
      // Saving the defaults is for the service engineer: the password.
      const std::string asked = x_.window("^Password Required$", open, seconds(20));
      ASSERT_FALSE(asked.empty()) << context();
      x_.focus(asked);
      x_.type("QTVX_Dusk");
      x_.key("Return");
      const std::string told = x_.window("^Information$", open, seconds(20));
      ASSERT_FALSE(told.empty()) << context();
      x_.focus(told);
      x_.key("Return");
      ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Information$").empty(); }, seconds(10)));
    }
    x_.focus(main_);
  }
  static std::string without_date(std::string xml) {
    const std::size_t at = xml.find("<Date>");
    const std::size_t end = xml.find("</Date>");
    if (at != std::string::npos && end != std::string::npos) xml.erase(at, end - at);
    return xml;
  }
  // The de-activated flag of each axis of the demo rig in a job file.
  static std::vector<int> inactive_axes(const std::filesystem::path& path) {
    std::vector<int> flags;
    if (tavix::testing::read_demo_job(path)) {
      for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
        flags.push_back(tavix::engine::move_state().axis_inactive[static_cast<std::size_t>(a)]);
      }
    }
    tavix::engine::reset_move_state();
    return flags;
  }
};

// A letter key jogs its axis (+1.0 or -1.0) from its press to its release:
// a release with Ctrl held stops it too, and so does the keyboard leaving
// the window (a menu opened while the key is held). In a cell of the editor
// "-" and letters are the cell's: no jog, no speed step, the value typed is
// stored.
TEST_P(WindowMotion, JogKeysHoldTheirAxisAndTypedKeysStayInTheCell) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The keyboard to a control that takes no text: the readout of the last
  // axis (a middle click there stops and jogs nothing).
  x_.click(screen::cell_x(tavix::demo::kDemoAxes - 1), readout_y(), 2);
  const std::string up0 = "Jog axis 0 code 1", down0 = "Jog axis 0 code 2", stop0 = "Jog axis 0 code 0";
  const std::string up1 = "Jog axis 1 code 1", stop1 = "Jog axis 1 code 0";

  std::size_t n_up = count_of(log(), up0), n_stop = count_of(log(), stop0);
  x_.xdo("keydown a");
  ASSERT_TRUE(logged(up0, n_up)) << context();
  EXPECT_EQ(count_of(log(), stop0), n_stop) << "stopped while held";
  x_.xdo("keyup a");
  ASSERT_TRUE(logged(stop0, n_stop)) << context();

  // Released with Ctrl held.
  n_stop = count_of(log(), stop0);
  const std::size_t n_down = count_of(log(), down0);
  x_.xdo("keydown z");
  ASSERT_TRUE(logged(down0, n_down)) << context();
  x_.xdo("keydown ctrl keyup z keyup ctrl");
  EXPECT_TRUE(logged(stop0, n_stop)) << "a release with Ctrl held stops the jog\n" << context();

  // The keyboard taken by the menu while the key is held.
  const std::size_t n_stop1 = count_of(log(), stop1), n_up1 = count_of(log(), up1);
  x_.xdo("keydown s");
  ASSERT_TRUE(logged(up1, n_up1)) << context();
  x_.key("alt+g");
  EXPECT_TRUE(logged(stop1, n_stop1)) << "the keyboard leaving the window stops the jog\n" << context();
  x_.key("Escape");
  x_.xdo("keyup s");
  x_.focus(main_);

  // "-" outside a cell steps the box speed down; typed into a cell, "-" and
  // a letter are the cell's own. (The keyboard back on the readout: Escape
  // left it on the menu bar.)
  x_.key("Escape");
  x_.click(screen::cell_x(tavix::demo::kDemoAxes - 1), readout_y(), 2);
  const std::string speed = "Setting HHB speed";
  std::size_t n_speed = count_of(log(), speed);
  x_.key("minus");
  ASSERT_TRUE(logged(speed, n_speed)) << context();
  n_speed = count_of(log(), speed);
  const std::size_t jogs = count_of(log(), "Jog axis");
  // The jog stopped above may still be braking: while the controller is in
  // a run state the cells refuse edits ("Control not active at run time").
  // The run monitor reports that state on its next poll, so an edit refused
  // so is typed again once the controller is back at rest.
  static const std::string kRefused = "Control not active at run time";
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(tavix::testing::wait_until(
        [&] {
          const std::vector<int> s = states();
          return s.empty() || s.back() == kStopped;
        },
        seconds(30)))
        << context();
    const std::size_t refused = count_of(log(), kRefused);
    static const std::string kReturnTaken = "CNumShow key press 13";
    const std::size_t returns = count_of(log(), kReturnTaken);
    x_.click(screen::cell_x(1), screen::cell_y(1));
    x_.type("-3a");
    x_.key("Return");
    // (The cell logs each key it takes; a refusal is logged with it.)
    (void)tavix::testing::wait_until([&] { return count_of(log(), kReturnTaken) > returns; }, seconds(10));
    if (count_of(log(), kRefused) == refused) break;
  }
  const tavix::testing::SavedJob job = temp_saved();
  ASSERT_EQ(job.lines.size(), 3u) << context();
  EXPECT_EQ(job.lines[1].pos[1], -3.0f) << context();
  EXPECT_EQ(count_of(log(), speed), n_speed) << "a minus typed into a cell stepped the speed\n" << context();
  EXPECT_EQ(count_of(log(), "Jog axis"), jogs) << "a letter typed into a cell jogged\n" << context();
}

// The program closed while a jog key or a browse button is held, by its
// window's close box (the question answered) or as a session ends it
// (SIGTERM, no question): the motion is stopped while the controller is
// still there to take the stop, and the controller answers it.
TEST_P(WindowMotion, ClosingTheProgramStopsAHeldJogOrBrowseFirst) {
  enum class Holder { JogKey, BrowseButton };
  enum class End { CloseBox, Signal };
  struct Case {
    Holder holder;
    End end;
    const char* name;
  };
  for (const Case& c : {Case{Holder::JogKey, End::CloseBox, "jog key, close box"},
                        Case{Holder::JogKey, End::Signal, "jog key, SIGTERM"},
                        Case{Holder::BrowseButton, End::CloseBox, "browse button, close box"},
                        Case{Holder::BrowseButton, End::Signal, "browse button, SIGTERM"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(home_ / "TavixOut.txt");
    ASSERT_NO_FATAL_FAILURE(start());
    std::string stopped;  // the line that says the controller took the stop
    if (c.holder == Holder::JogKey) {
      x_.click(screen::cell_x(tavix::demo::kDemoAxes - 1), readout_y(), 2);
      x_.xdo("keydown a");
      ASSERT_TRUE(logged("Jog axis 0 code 1 answered 0", 0)) << context();
      stopped = "Jog axis 0 code 0 answered 0";
    } else {
      // A browse armed and stopped once first: the button then browses on
      // from where that left the move's run range.
      std::size_t from = states().size();
      x_.key("ctrl+b");
      ASSERT_NO_FATAL_FAILURE(reach_ready(kBrowsing, from));
      x_.click(screen::kStopButtonX, screen::kStopButtonY);
      ASSERT_TRUE(wait_state(kStopped, from, true)) << context();
      from = states().size();
      x_.xdo("mousemove --sync " + std::to_string(kBrowseRightX) + " " + std::to_string(kBrowseY) + " mousedown 3");
      // Armed: READY TO GOTO the browse's start, the go-to there, or browsing.
      ASSERT_TRUE(tavix::testing::wait_until(
          [&] {
            const std::vector<int> s = states();
            return s.size() > from && (s.back() == kReadyToGoto || s.back() == kGoingTo || s.back() == kBrowsing ||
                                       s.back() == kBrowsing + 1);
          },
          seconds(30)))
          << tavix::testing::states_text(states()) << "\n" << context();
      stopped = "Browse button let go: browse stopped";
    }
    ASSERT_EQ(count_of(log(), stopped), 0u) << context();
    if (c.end == End::CloseBox) {
      const std::vector<std::string> open = x_.windows(".");
      ASSERT_TRUE(x_.close_window(main_));
      const std::string asked = x_.window("^Tavix$", open, seconds(20));
      ASSERT_FALSE(asked.empty()) << "no question on closing\n" << context();
      x_.focus(asked);
      x_.key("Return");
    } else {
      ::kill(x_.program(), SIGTERM);
    }
    int status = -1;
    EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.program_ended(&status); }, seconds(30))) << context();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    x_.xdo(c.holder == Holder::JogKey ? "keyup a" : "mouseup 3");
    EXPECT_EQ(count_of(log(), stopped), 1u) << context();
    EXPECT_EQ(log().find("stop failed"), std::string::npos) << context();
    if (GetParam() == Road::KeldrunProcess) {
      EXPECT_TRUE(tavix::testing::wait_until([&] { return tavix::testing::keldrun_pid(mailboxes()) == 0; },
                                             seconds(20)))
          << "Keldrun goes with the program";
    }
  }
}

// The program killed outright (SIGKILL: nothing closes, no stop goes out)
// leaves its Keldrun nothing but the silence of its link. A browse, armed by
// Ctrl+B or held on the browse button, is stopped under control once a whole
// receive time-out passes without a request, and the controller ends
// stopped; a shot is held by nothing and runs to its end.
TEST_P(WindowMotion, AProgramKilledWhileBrowsingHasItsBrowseStoppedButAShotRunsOn) {
  if (GetParam() != Road::KeldrunProcess) GTEST_SKIP() << "the built-in core ends with its program";
  enum class Motion { Browse, BrowseButton, Shot };
  struct Case {
    Motion motion;
    const char* name;
  };
  const std::filesystem::path console = home_ / "console.txt";
  const std::string stopped = "R: Host silent in run state 40: the browse is stopped under control";
  for (const Case& c : {Case{Motion::Browse, "Ctrl+B browse"}, Case{Motion::BrowseButton, "browse button held"},
                        Case{Motion::Shot, "shooting"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(home_ / "TavixOut.txt");
    ASSERT_NO_FATAL_FAILURE(start(console));
    const std::size_t from = states().size();
    if (c.motion == Motion::Browse) {
      x_.key("ctrl+b");
      ASSERT_NO_FATAL_FAILURE(reach_ready(kBrowsing, from));
    } else if (c.motion == Motion::BrowseButton) {
      // A browse armed and stopped once first: the button then browses on
      // from where that left the move's run range.
      x_.key("ctrl+b");
      ASSERT_NO_FATAL_FAILURE(reach_ready(kBrowsing, from));
      x_.click(screen::kStopButtonX, screen::kStopButtonY);
      ASSERT_TRUE(wait_state(kStopped, from, true)) << context();
      const std::size_t held = states().size();
      x_.xdo("mousemove --sync " + std::to_string(kBrowseRightX) + " " + std::to_string(kBrowseY) + " mousedown 3");
      ASSERT_TRUE(wait_state(kBrowsing, held)) << context();
    } else {
      press_run();
      ASSERT_NO_FATAL_FAILURE(reach_ready(kReadyToShoot, from));
      press_run();
      ASSERT_TRUE(wait_state(kShooting, from)) << context();
    }
    const pid_t controller = tavix::testing::keldrun_pid(mailboxes());
    ASSERT_GT(controller, 0);
    ::kill(x_.program(), SIGKILL);
    ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.program_ended(); }, seconds(20)));
    if (c.motion == Motion::BrowseButton) x_.xdo("mouseup 3");
    const auto shown = [&](const std::string& text) {
      return tavix::testing::wait_until(
          [&] { return tavix::testing::read_file(console).find(text) != std::string::npos; }, seconds(60));
    };
    ASSERT_TRUE(shown(c.motion == Motion::Shot ? "Z: After shoot" : stopped)) << tavix::testing::read_file(console);
    // Asked from outside once the controller has seen the silence: it ends
    // stopped, with no emergency stop on the way.
    std::string error;
    auto host = tavix::root::KeldrunProcess::attach(mailboxes().string(), 10000, error);
    ASSERT_TRUE(host) << error;
    std::int16_t state = -1;
    std::vector<std::uint8_t> frame;
    EXPECT_TRUE(tavix::testing::wait_until(
        [&] {
          if (!host->request({tavix::CMD_GET_RUN_STATE, 0x40}, nullptr, 0, frame)) return false;
          const auto r = tavix::parse_host_reply(frame.data(), frame.size());
          state = r ? tavix::root::reply_i16(*r) : -1;
          return state == kStopped;
        },
        seconds(30)))
        << "run state " << state << "\n" << tavix::testing::read_file(console);
    const std::string out = tavix::testing::read_file(console);
    EXPECT_EQ(out.find("Emergency"), std::string::npos) << out;
    if (c.motion == Motion::Shot) {
      EXPECT_EQ(out.find(stopped), std::string::npos) << out;
    }
    // Ended as the program would have ended it.
    EXPECT_TRUE(host->request_exit());
    EXPECT_TRUE(tavix::testing::wait_until([&] { return tavix::testing::keldrun_pid(mailboxes()) == 0; },
                                           seconds(30)));
  }
}

// Alt and a letter opens the menu that letter names; where that letter also
// jogs (View's "V", File's "F", ...), holding Alt and the letter down opens
// the menu and never starts a jog, nor does letting them go stop one.
TEST_P(WindowMotion, AltAndAMenuLetterOpenTheMenuAndNeverJog) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (const char* letter : {"v", "f", "s", "z", "g", "x", "m", "o"}) {
    SCOPED_TRACE(letter);
    x_.focus(main_);
    x_.key("Escape");
    x_.click(screen::cell_x(tavix::demo::kDemoAxes - 1), readout_y(), 2);
    const std::size_t jogs = count_of(log(), "Jog axis");
    const std::vector<std::string> open = x_.windows(".*");
    x_.xdo(std::string("keydown alt keydown ") + letter);
    // The menu opened: a new window on the screen.
    EXPECT_FALSE(x_.window(".*", open, seconds(10)).empty()) << "no menu opened\n" << context();
    x_.xdo(std::string("keyup ") + letter + " keyup alt");
    x_.key("Escape");
    x_.key("Escape");
    // A jog key's press and release on the readout: once its stop is logged,
    // every key before it has been handled.
    x_.click(screen::cell_x(tavix::demo::kDemoAxes - 1), readout_y(), 2);
    const std::size_t stops = count_of(log(), "Jog axis 0 code 0");
    x_.key("a");
    ASSERT_TRUE(logged("Jog axis 0 code 0", stops)) << context();
    EXPECT_EQ(count_of(log(), "Jog axis"), jogs + 2) << "Alt+" << letter << " reached the jog\n" << context();
  }
}

// A jog key held down with the server's auto-repeat on (X hands repeats as
// release/press pairs) is one jog: one start, and one stop on the real
// release. Alt with a letter that opens no menu ("A", "D") never jogs.
TEST_P(WindowMotion, AHeldJogKeyIsOneJogThroughAutoRepeatAndAltLettersNeverJog) {
  ASSERT_NO_FATAL_FAILURE(start());
  x_.xdo("keyup a");  // nothing held from before
  x_.click(screen::cell_x(tavix::demo::kDemoAxes - 1), readout_y(), 2);
  const std::string up0 = "Jog axis 0 code 1", stop0 = "Jog axis 0 code 0";
  const std::size_t n_up = count_of(log(), up0), n_stop = count_of(log(), stop0);
  x_.xdo("keydown a");
  ASSERT_TRUE(logged(up0, n_up)) << context();
  // Held for three seconds, repeating all the while: neither a second start
  // nor a stop may come.
  EXPECT_FALSE(tavix::testing::wait_until(
      [&] { return count_of(log(), up0) > n_up + 1 || count_of(log(), stop0) > n_stop; }, seconds(3)))
      << "the held key's repeats restarted or stopped the jog\n" << context();
  x_.xdo("keyup a");
  ASSERT_TRUE(logged(stop0, n_stop)) << context();
  EXPECT_EQ(count_of(log(), up0), n_up + 1) << context();
  EXPECT_EQ(count_of(log(), stop0), n_stop + 1) << context();

  for (const char* letter : {"a", "d"}) {
    SCOPED_TRACE(letter);
    x_.focus(main_);
    x_.click(screen::cell_x(tavix::demo::kDemoAxes - 1), readout_y(), 2);
    const std::size_t jogs = count_of(log(), "Jog axis");
    x_.xdo(std::string("keydown alt keydown ") + letter);
    x_.xdo(std::string("keyup ") + letter + " keyup alt");
    x_.key("Escape");
    // A jog key's press and release on the readout: once its stop is logged,
    // every key before it has been handled.
    x_.click(screen::cell_x(tavix::demo::kDemoAxes - 1), readout_y(), 2);
    const std::size_t stops = count_of(log(), stop0);
    x_.key("a");
    ASSERT_TRUE(logged(stop0, stops)) << context();
    EXPECT_EQ(count_of(log(), "Jog axis"), jogs + 2) << "Alt+" << letter << " jogged\n" << context();
  }
}

// A middle click on an axis heading stops the rig (beep and stop) and
// de-activates that axis: the job then keeps it out of the move.
TEST_P(WindowMotion, AMiddleClickOnAHeadingDeactivatesItsAxis) {
  ASSERT_NO_FATAL_FAILURE(start());
  x_.click(screen::cell_x(1), heading_y(), 2);
  (void)temp_saved();
  EXPECT_EQ(log().find("setactive INACTIVE axis"), std::string::npos) << context();
  std::vector<int> only_axis_1(tavix::demo::kDemoAxes, 0);
  only_axis_1[1] = 1;
  EXPECT_EQ(inactive_axes(home_ / "jobs" / "temp.job"), only_axis_1) << context();
  // A second middle click takes it back into the move.
  x_.click(screen::cell_x(1), heading_y(), 2);
  (void)temp_saved();
  EXPECT_EQ(log().find("setactive ACTIVE axis"), std::string::npos) << context();
  EXPECT_EQ(inactive_axes(home_ / "jobs" / "temp.job"), std::vector<int>(tavix::demo::kDemoAxes, 0)) << context();
}

// At READY TO SHOOT the armed run holds the move: a value typed into a cell
// is refused ("Control not active at run time"), and the shot runs the move
// the editor shows, to its last waypoint.
TEST_P(WindowMotion, AValueTypedAtReadyToShootIsRefusedAndTheShotRunsTheMoveShown) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::size_t from = states().size();
  press_run();
  ASSERT_NO_FATAL_FAILURE(reach_ready(kReadyToShoot, from));
  const std::string refused = "Control not active at run time";
  const std::size_t before = count_of(log(), refused);
  x_.click(screen::cell_x(0), screen::cell_y(2));
  x_.type("99");
  x_.key("Return");
  EXPECT_TRUE(logged(refused, before)) << context();
  press_run();
  ASSERT_TRUE(wait_state(kShooting, from, true)) << context();
  const tavix::testing::SavedJob shown = temp_saved();
  ASSERT_EQ(shown.lines.size(), 3u);
  EXPECT_EQ(shown.lines[2].pos[0], demo_position(2, 0)) << "the refused value was stored";
  const std::vector<float> end = rig_positions("end.job");
  ASSERT_EQ(end.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
    EXPECT_NEAR(end[static_cast<std::size_t>(a)], demo_position(2, a), 1e-3) << "axis " << a;
  }
}

// A browse armed with Ctrl+B and nothing held travels nowhere: the rig
// stays where the browse put it, look after look.
TEST_P(WindowMotion, ABrowseWithNothingHeldStaysAtRest) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::size_t from = states().size();
  x_.key("ctrl+b");
  ASSERT_NO_FATAL_FAILURE(reach_ready(kBrowsing, from));
  // Saving a job is refused while the browse is armed: the positions go
  // into the first waypoint and out through "Temp Save".
  const auto stored = [this] {
    x_.focus(main_);
    return stored_positions();
  };
  const std::vector<float> first = stored();
  const std::vector<float> second = stored();
  ASSERT_EQ(first.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  EXPECT_EQ(first, second);
  std::string at;
  for (float p : first) at += " " + std::to_string(p);
  for (float p : first) EXPECT_NEAR(p, 0.0f, 1e-3) << at;
  EXPECT_EQ(states().back(), kBrowsing) << "still browsing, at rest";
}

// The side menu's box toggle (on the "Control Menu" panel, its first entry):
// from " HHB On " the clicks go through " HHB + Grips " and "Encoders" to
// " HHB Off ", where a held jog key moves nothing; one more and the box is
// on again.
TEST_P(WindowMotion, TheBoxToggledOffMovesNothingOnAJogKeyAndOnAgainMoves) {
  ASSERT_NO_FATAL_FAILURE(start());
  constexpr int kSideButtonX = 1199, kSideButtonY = 36, kHhbToggleY = 72;
  const std::string up0 = "Jog axis 0 code 1", stop0 = "Jog axis 0 code 0";
  // Axis 0 jogged by its key, held until the rig's positions are stored;
  // where the rig then comes to rest.
  const auto jog_axis0 = [&] {
    x_.click(screen::cell_x(tavix::demo::kDemoAxes - 1), readout_y(), 2);
    const std::size_t n_up = count_of(log(), up0), n_stop = count_of(log(), stop0);
    x_.xdo("keydown a");
    EXPECT_TRUE(logged(up0, n_up)) << context();
    (void)stored_positions();
    x_.xdo("keyup a");
    EXPECT_TRUE(logged(stop0, n_stop)) << context();
    return rest_positions();
  };
  const std::vector<float> start_at = rest_positions();
  ASSERT_FALSE(start_at.empty()) << context();
  x_.click(kSideButtonX, kSideButtonY);  // "Control Menu"
  x_.click(kSideButtonX, kHhbToggleY);   // " HHB + Grips "
  x_.click(kSideButtonX, kHhbToggleY);   // "Encoders" (switches nothing)
  x_.click(kSideButtonX, kHhbToggleY);   // " HHB Off "
  const std::vector<float> off = jog_axis0();
  EXPECT_EQ(off, start_at) << "the box is off: the jog key moved the rig\n" << context();
  x_.click(kSideButtonX, kHhbToggleY);  // " HHB On "
  const std::vector<float> on = jog_axis0();
  ASSERT_FALSE(on.empty()) << context();
  EXPECT_GT(on[0], start_at[0]) << "the box on again: the jog key moves axis 0\n" << context();
}

// The hand-held box is on from start-up: a jog key held moves its axis, and
// the axis comes to rest once the key is let go, or once the keyboard leaves
// the window with the key still down. No other axis moves.
TEST_P(WindowMotion, AHeldJogKeyMovesItsAxisAndItRestsOnReleaseAndOnFocusLoss) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string up0 = "Jog axis 0 code 1", stop0 = "Jog axis 0 code 0";
  const auto keyboard_to_readout = [this] { x_.click(screen::cell_x(tavix::demo::kDemoAxes - 1), readout_y(), 2); };
  const std::vector<float> before = stored_positions();
  ASSERT_EQ(before.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  keyboard_to_readout();

  std::size_t n_up = count_of(log(), up0), n_stop = count_of(log(), stop0);
  x_.xdo("keydown a");
  ASSERT_TRUE(logged(up0, n_up)) << context();
  const std::vector<float> held = stored_positions();
  x_.xdo("keyup a");
  ASSERT_TRUE(logged(stop0, n_stop)) << context();
  ASSERT_EQ(held.size(), before.size()) << context();
  EXPECT_GT(held[0], before[0]) << "the held key moved axis 0\n" << context();
  const std::vector<float> later = rest_positions();
  ASSERT_FALSE(later.empty()) << "at rest once let go\n" << context();
  for (std::size_t a = 1; a < before.size(); ++a) EXPECT_EQ(later[a], before[a]) << "axis " << a;

  // Held while a menu takes the keyboard: the jog stops with the key still down.
  keyboard_to_readout();
  n_up = count_of(log(), up0);
  n_stop = count_of(log(), stop0);
  x_.xdo("keydown a");
  ASSERT_TRUE(logged(up0, n_up)) << context();
  x_.key("alt+g");
  ASSERT_TRUE(logged(stop0, n_stop)) << context();
  x_.key("Escape");
  const std::vector<float> still = rest_positions();
  x_.xdo("keyup a");
  ASSERT_FALSE(still.empty()) << "at rest with the key still down\n" << context();
  EXPECT_GE(still[0], later[0]) << context();
}

// Save Axes writes the axes as the operator keeps them (axis.dbf's form),
// Read Axes sends them back through the axis download: nothing changes, the
// file saved again is the same and the rig reads where it stood.
TEST_P(WindowMotion, SaveAxesThenReadAxesChangesNoAxis) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::vector<float> before = rig_positions("before.job");
  const auto xml = home_ / "configs" / "Axes.Xml";
  ASSERT_NO_FATAL_FAILURE(default_setups("s"));
  const std::string saved = without_date(tavix::testing::read_file(xml));
  ASSERT_FALSE(saved.empty()) << context();
  EXPECT_NE(saved.find("<Type>Independent</Type>"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("<Type>Lookup</Type>"), std::string::npos) << saved;
  ASSERT_NO_FATAL_FAILURE(default_setups("r"));
  EXPECT_TRUE(logged("from xml file", 0)) << context();
  EXPECT_EQ(log().find("Error downloading axis"), std::string::npos) << context();
  ASSERT_NO_FATAL_FAILURE(default_setups("s"));
  EXPECT_EQ(without_date(tavix::testing::read_file(xml)), saved);
  EXPECT_EQ(rig_positions("after.job"), before) << context();
}

// A run Keldrun takes up late: its tick thread held (the host link still
// answering, as a controller slow under load does) from before the forward
// run is asked until well past the monitor's first polls. The monitor must
// not take the stopped answers for the run's end: once the tick goes on it
// follows the armed run, and the shot runs to the move's last waypoint.
TEST_P(WindowMotion, ARunTheControllerTakesUpLateIsFollowedToItsEnd) {
  if (GetParam() != Road::KeldrunProcess) GTEST_SKIP() << "only a controller process can be held";
  ASSERT_NO_FATAL_FAILURE(start());
  const pid_t controller = tavix::testing::keldrun_pid(mailboxes());
  const pid_t tick = thread_named(controller, "TickTock");
  ASSERT_GT(tick, 0) << "no tick thread in Keldrun " << controller;
  const std::size_t from = states().size();
  {
    HeldThread held(tick);
    ASSERT_TRUE(held.held()) << "the tick thread could not be held: " << held.error();
    const std::size_t prepared = count_of(log(), "Download took");
    press_run();
    ASSERT_TRUE(logged("Download took", prepared)) << context();
    // Several of the monitor's polls (100 ms each) while the tick stands:
    // how many does not matter, only that there is more than one.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  // The monitor still follows the run it was started for: it sees the
  // controller take it up, and the run is still armed (nothing pressed).
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        const std::vector<int> s = states();
        return s.size() > from && (s.back() == kReadyToGoto || s.back() == kReadyToShoot);
      },
      seconds(30)))
      << tavix::testing::states_text(states()) << "\n" << context();
  EXPECT_EQ(log().find("End status as stopped"), std::string::npos) << context();
  ASSERT_NO_FATAL_FAILURE(reach_ready(kReadyToShoot, from));
  press_run();
  ASSERT_TRUE(wait_state(kShooting, from, true)) << context();
  const std::vector<int> all = states();
  const std::vector<int> run(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  EXPECT_TRUE(tavix::testing::passes_through(run, {kReadyToShoot, kShooting, kPostRolling, kStopped}))
      << tavix::testing::states_text(run);
  const std::vector<float> end = rig_positions("end.job");
  ASSERT_EQ(end.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
    EXPECT_NEAR(end[static_cast<std::size_t>(a)], demo_position(2, a), 1e-3) << "axis " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowMotion, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
