#pragma once
// Drives the real operator program through its real window from outside:
// a virtual X server of its own (Xvfb), the program started on it as a
// process, and real key presses and mouse clicks sent through the X test
// extension (xdotool). Nothing here calls into the program; what it did is
// read back from its window titles, its log files and the files it wrote.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::testing {

// Waits for a condition by looking again every few milliseconds.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// An area of a window's picture left out of a comparison (live readings),
// in the window's coordinates; empty by default.
struct PictureArea {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class XSession {
 public:
  // Starts a virtual screen of 1280 x 1024 (or `screen`, "WxHxD"); ok()
  // tells whether it runs.
  explicit XSession(const std::string& screen = "1280x1024x24") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    server_ = ::fork();
    if (server_ == 0) {
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      const std::string fd = std::to_string(fds[1]);
      // TAVIX_TEST_DISPLAY (":N") pins the display number on a machine
      // whose other displays are not this test's to take.
      // No reset when the last client goes: the test's own look-ups come
      // and go while the program connects, and a server resetting then
      // refuses it ("could not connect to display").
      const char* pinned = std::getenv("TAVIX_TEST_DISPLAY");
      if (pinned != nullptr && *pinned != '\0') {
        ::execlp("Xvfb", "Xvfb", pinned, "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                 "tcp", "-noreset", static_cast<char*>(nullptr));
      }
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char buf[32] = {};
    std::size_t got = 0;
    while (got + 1 < sizeof buf) {
      const ssize_t n = ::read(fds[0], buf + got, sizeof buf - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (buf[got - 1] == '\n') break;
    }
    ::close(fds[0]);
    if (got > 0) display_ = ":" + std::string(buf, buf + got - (buf[got - 1] == '\n' ? 1 : 0));
  }
  ~XSession() {
    stop_program();
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

  // Starts `program` with `args` in `home` on this screen, with its own lock
  // and mailbox folders. Extra environment entries as "NAME=value".
  // With `console`, the program's output (and that of the processes it
  // starts, a Keldrun among them) goes to that file.
  bool start_program(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& home, const std::vector<std::string>& env = {},
                     const std::filesystem::path& console = {}) {
    program_ = ::fork();
    if (program_ == 0) {
      ::setpgid(0, 0);
      if (!console.empty()) {
        const int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(126);
      }
      if (::chdir(home.c_str()) != 0) ::_exit(126);
      ::setenv("DISPLAY", display_.c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
      ::setenv("TAVIX_RTK_DIR", (home / "mbx").c_str(), 1);
      for (const std::string& e : env) ::putenv(::strdup(e.c_str()));
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    return program_ > 0;
  }
  pid_t program() const { return program_; }
  // True once the program has ended (its wait status in `status`).
  bool program_ended(int* status = nullptr) {
    if (program_ <= 0) return true;
    int st = 0;
    if (::waitpid(program_, &st, WNOHANG) != program_) return false;
    program_ = 0;
    status_ = st;
    if (status != nullptr) *status = st;
    return true;
  }
  int status() const { return status_; }
  // Ends the program as when it is closed; killed when it does not end.
  void stop_program() {
    if (program_ <= 0) return;
    ::kill(program_, SIGTERM);
    if (!wait_until([this] { return program_ended(); }, std::chrono::seconds(20))) {
      ::kill(-program_, SIGKILL);
      ::waitpid(program_, nullptr, 0);
      program_ = 0;
      ADD_FAILURE() << "the program did not end on SIGTERM";
      return;
    }
    // Closed, it ends cleanly; a sanitizer's report at exit turns the status.
    EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0) << "ended on SIGTERM with status " << status_;
  }

  // Runs xdotool with `args` on this screen; its standard output.
  std::string xdo(const std::string& args) const {
    const std::string cmd = "DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null";
    std::string out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[512];
      std::size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }
  // The ids of the visible windows whose titles match `pattern` (a regular
  // expression).
  std::vector<std::string> windows(const std::string& pattern) const {
    std::vector<std::string> ids;
    const std::string out = xdo("search --onlyvisible --name '" + pattern + "'");
    std::size_t at = 0;
    while (at < out.size()) {
      const std::size_t end = out.find('\n', at);
      const std::string id = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!id.empty()) ids.push_back(id);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return ids;
  }
  // A visible window whose title matches `pattern` and that is not one of
  // `old`, waited for up to `limit`; empty when none came.
  std::string window(const std::string& pattern, const std::vector<std::string>& old = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::string found;
    (void)wait_until(
        [&] {
          for (const std::string& id : windows(pattern)) {
            if (std::find(old.begin(), old.end(), id) == old.end()) {
              found = id;
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }
  // The titles of every visible window, one a line.
  std::string titles() const { return xdo("search --onlyvisible --name '' getwindowname %@"); }
  // Gives the keyboard to a window.
  void focus(const std::string& id) const { (void)xdo("windowfocus --sync " + id); }
  // Asks window `id` (a decimal X window id, as windows() gives them) to
  // close, as a window manager's close box does: the delete-window message
  // of the window-manager protocols. False when it could not be sent.
  bool close_window(const std::string& id) const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
      if (c != nullptr) xcb_disconnect(c);
      return false;
    }
    const auto atom = [c](const char* name) {
      xcb_intern_atom_reply_t* r =
          xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
      const xcb_atom_t a = r != nullptr ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
      std::free(r);
      return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<xcb_window_t>(std::stoul(id));
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    bool ok = ev.type != XCB_ATOM_NONE && ev.data.data32[0] != XCB_ATOM_NONE;
    if (ok) {
      xcb_generic_error_t* error = xcb_request_check(
          c, xcb_send_event_checked(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev)));
      ok = error == nullptr;
      std::free(error);
    }
    xcb_disconnect(c);
    return ok;
  }
  // Presses keys ("alt+f", "Return", ...).
  void key(const std::string& keys) const { (void)xdo("key --delay 30 " + keys); }
  // Types text as key presses (a leading "-" is typed too, not taken as an
  // option).
  void type(const std::string& text) const { (void)xdo("type --delay 30 -- '" + text + "'"); }
  // Clicks a mouse button (1 left, 2 middle, 3 right) at a point of the
  // screen, with the keys `held` (e.g. "shift") held down meanwhile. The
  // pointer is first put beside the point: waiting for a move to where it
  // already is would never end.
  void click(int x, int y, int button = 1, const std::string& held = "") const {
    std::string cmd = "mousemove " + std::to_string(x + 1) + " " + std::to_string(y) + " mousemove --sync " +
                      std::to_string(x) + " " + std::to_string(y);
    if (!held.empty()) cmd += " keydown " + held;
    cmd += " click " + std::to_string(button);
    if (!held.empty()) cmd += " keyup " + held;
    (void)xdo(cmd);
  }
  // Clicks the left button at a point of window `id`, in its own coordinates.
  void click_in(const std::string& id, int x, int y) const {
    (void)xdo("mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }

  // What window `id` shows, as the screen has it: rows of 32-bit pixels.
  struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    using Area = PictureArea;
    // Pixels outside `skip` that differ from `o` by more than a shade (a
    // hovered button's shading is a shade); every pixel when the sizes differ.
    std::size_t differences(const Picture& o, Area skip = {}) const {
      if (width != o.width || height != o.height) return std::max(pixels.size(), o.pixels.size()) + 1;
      const auto channel = [](std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFFu); };
      std::size_t n = 0;
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        const int x = static_cast<int>(i % static_cast<std::size_t>(width));
        const int y = static_cast<int>(i / static_cast<std::size_t>(width));
        if (skip.holds(x, y)) continue;
        for (int shift : {0, 8, 16}) {
          if (std::abs(channel(pixels[i], shift) - channel(o.pixels[i], shift)) > 16) {
            ++n;
            break;
          }
        }
      }
      return n;
    }
    // As a binary PPM (to look at a failure).
    void save_ppm(const std::filesystem::path& path) const {
      std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
      for (const std::uint32_t p : pixels) {
        out.push_back(static_cast<char>((p >> 16) & 0xFF));
        out.push_back(static_cast<char>((p >> 8) & 0xFF));
        out.push_back(static_cast<char>(p & 0xFF));
      }
      write_file(path, out);
    }
  };
  // The window's picture; empty when it could not be read.
  Picture picture(const std::string& id) const {
    Picture pic;
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
      if (c != nullptr) xcb_disconnect(c);
      return pic;
    }
    const auto window = static_cast<xcb_window_t>(std::stoul(id));
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (g != nullptr && g->width > 0 && g->height > 0) {
      xcb_get_image_reply_t* img = xcb_get_image_reply(
          c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, g->width, g->height, ~0u), nullptr);
      const std::size_t count = static_cast<std::size_t>(g->width) * g->height;
      if (img != nullptr && static_cast<std::size_t>(xcb_get_image_data_length(img)) >= count * 4) {
        pic.width = g->width;
        pic.height = g->height;
        pic.pixels.resize(count);
        std::memcpy(pic.pixels.data(), xcb_get_image_data(img), count * 4);
        for (std::uint32_t& p : pic.pixels) p &= 0xFFFFFFu;
      }
      std::free(img);
    }
    std::free(g);
    xcb_disconnect(c);
    return pic;
  }

 private:
  std::string display_;
  pid_t server_ = -1;
  pid_t program_ = -1;
  int status_ = 0;
};

// One walk of /proc for the Keldrun serving the mailbox folder `mbx` (the
// TAVIX_RTK_DIR its program gave it); `ec` says when the walk failed.
inline pid_t keldrun_pid_once(const std::filesystem::path& mbx, std::error_code& ec) {
  const std::string wanted = "TAVIX_RTK_DIR=" + mbx.string();
  std::filesystem::directory_iterator it("/proc", ec), last;
  for (; !ec && it != last; it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmd = read_file(entry.path() / "cmdline");
    const std::string program = cmd.substr(0, cmd.find('\0'));
    if (std::filesystem::path(program).filename() != "Keldrun") continue;
    const std::string env = read_file(entry.path() / "environ");
    std::size_t at = 0;
    while (at < env.size()) {
      const std::size_t end = env.find('\0', at);
      if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, wanted) == 0) {
        return static_cast<pid_t>(std::stol(name));
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return 0;
}

// The Keldrun serving the mailbox folder `mbx`, or 0.
inline pid_t keldrun_pid(const std::filesystem::path& mbx) {
  // A process that ends while /proc is read can fail the walk: it is read again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::error_code ec;
    const pid_t pid = keldrun_pid_once(mbx, ec);
    if (!ec) return pid;
  }
  return 0;
}

// Places on the 1280 x 1024 screen of the operator program's main window
// with the numeric editor and the run-control bar of the fresh settings.
namespace screen {
// The centre of waypoint line `line` (from 0) in the column of axis `axis`.
inline int cell_x(int axis) { return 327 + 105 * axis; }
inline int cell_y(int line) { return 88 + 32 * line; }
// The waypoint-number column ("Posns"): a right click there with Shift held
// stores the rig's present positions into that waypoint.
inline constexpr int kPosnsX = 134;
// The bar's run button (FWD RUN, then GOTO, then SHOOT in the same place)
// and its STOP button.
inline constexpr int kRunButtonX = 106;
inline constexpr int kRunButtonY = 818;
inline constexpr int kStopButtonX = 1166;
inline constexpr int kStopButtonY = 854;
}  // namespace screen

// The run states the program's run monitor saw, in order, read from its log
// ("Root status change from A to B", written at a Debug level above 20):
// the first A, then every B.
inline std::vector<int> run_states(const std::string& log) {
  std::vector<int> states;
  static const std::string kLine = "Root status change from ";
  for (std::size_t at = log.find(kLine); at != std::string::npos; at = log.find(kLine, at + 1)) {
    int from = 0;
    int to = 0;
    if (std::sscanf(log.c_str() + at + kLine.size(), "%d to %d", &from, &to) != 2) continue;
    if (states.empty()) states.push_back(from);
    states.push_back(to);
  }
  return states;
}

// True when `wanted` appears in order (not necessarily next to each other)
// in `states`.
inline bool passes_through(const std::vector<int>& states, const std::vector<int>& wanted) {
  auto at = states.begin();
  for (int w : wanted) {
    at = std::find(at, states.end(), w);
    if (at == states.end()) return false;
    ++at;
  }
  return true;
}

// Text form of a list of run states, for failure messages.
inline std::string states_text(const std::vector<int>& states) {
  std::string text;
  for (int s : states) text += (text.empty() ? "" : " ") + std::to_string(s);
  return text;
}

// The two roads a run takes to the controller.
enum class Road {
  BuiltInCore,     // "Hardware" None: the core built into the program
  KeldrunProcess,  // Keldrun as a process of its own, as scripts/run --controller starts it
};
inline std::string road_name(const ::testing::TestParamInfo<Road>& info) {
  return info.param == Road::BuiltInCore ? "BuiltInCore" : "KeldrunProcess";
}

// How often `part` occurs in `text`.
inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A test that runs the operator program on its own virtual screen in a demo
// home of its own (the demo rig's axes simulated by the controller on either
// road), and ends it and the Keldrun it started afterwards.
template <class Base = ::testing::Test>
class ProgramWindowTest : public Base {
 protected:
  // The demo home and its demo job, with `settings` added to its Tavix.ini;
  // unless `open_at_start`, the program starts on an empty editor.
  void prepare_home(const std::string& settings, bool open_at_start = false) {
    ASSERT_TRUE(x_.ok()) << "no virtual X server (Xvfb)";
    ASSERT_EQ(demo::prepare_demo_home(home_, demo::DemoAxes::Simulated), "");
    ASSERT_EQ(demo::prepare_demo_job(home_, demo::DemoAxes::Simulated), "");
    if (!open_at_start) std::filesystem::remove(home_ / "jobs" / "autoread.job");
    add_settings(settings);
  }

  // A Keldrun the program started outlives it when the program is killed
  // (and may when it ends): it is let go on (a test may have stopped it)
  // and ended here, by its own process id.
  void TearDown() override {
    const pid_t controller = keldrun_pid(mailboxes());
    if (controller > 0) ::kill(controller, SIGCONT);
    x_.stop_program();
    if (controller > 0 && keldrun_pid(mailboxes()) == controller) {
      ::kill(controller, SIGKILL);
      EXPECT_TRUE(wait_until([&] { return keldrun_pid(mailboxes()) == 0; }, std::chrono::seconds(20)));
    }
  }

  void add_settings(const std::string& lines) {
    const auto ini = home_ / "Tavix.ini";
    write_file(ini, read_file(ini) + lines);
  }
  std::string log() const { return read_file(home_ / "TavixOut.txt"); }
  std::vector<int> states() const { return run_states(log()); }
  std::string context() const { return "[" + x_.titles() + "]\n" + log(); }
  std::filesystem::path mailboxes() const { return home_ / "mbx"; }

  // Starts the program on `road` and waits for its main window and for the
  // end of its start-up (the keyboard poll started: the controller booted
  // and its boards engaged). With `console`, the program's output and its
  // Keldrun's go to that file.
  void start(Road road, const std::filesystem::path& console = {}) {
    std::vector<std::string> args;
    if (road == Road::BuiltInCore) {
      args.push_back("N");
    } else {
      // The settings scripts/run --controller adds: a controller process on
      // its mailboxes, with dummy axis boards.
      add_settings("*Hardware: Intime\n*Link: RTX\n*VyqHardware: DUMMY\n");
    }
    ASSERT_TRUE(x_.start_program(TAVIX_PROGRAM, args, home_, program_env_, console));
    ASSERT_NO_FATAL_FAILURE(wait_started());
    if (road == Road::KeldrunProcess) {
      ASSERT_GT(keldrun_pid(mailboxes()), 0) << "no Keldrun serves the program\n" << context();
    }
  }
  // Answers the start-up's welcome box ("Tavix") with Return: it would take
  // the keys and clicks meant for the main window.
  void close_welcome_box() {
    const std::string welcome = x_.window("^Tavix$", {}, std::chrono::seconds(60));
    ASSERT_FALSE(welcome.empty()) << context();
    x_.focus(welcome);
    x_.key("Return");
    ASSERT_TRUE(wait_until([&] { return x_.windows("^Tavix$").empty(); }, std::chrono::seconds(30))) << context();
  }
  void wait_started() {
    main_ = x_.window("^Tavix [0-9]", {}, std::chrono::seconds(60));
    ASSERT_FALSE(main_.empty()) << context();
    ASSERT_TRUE(wait_until([&] { return log().find("Kyb starts in") != std::string::npos; }, std::chrono::seconds(60)))
        << context();
  }

  // File, Open Job..., `name` in the jobs folder; waits until the main
  // window's title names it.
  void open_job(const std::string& name) {
    x_.focus(main_);
    x_.key("alt+f");
    x_.key("o");
    const std::string open = x_.window("^Open Job$");
    ASSERT_FALSE(open.empty()) << context();
    x_.focus(open);
    x_.type(name);
    x_.key("Return");
    ASSERT_FALSE(x_.window("^Tavix [0-9].*" + name).empty()) << context();
  }

  // Before the home's folder: the state it is written from is put back
  // before the folder is made, and again once the test has ended.
  FreshHomeState fresh_home_state_;
  XSession x_;
  TempDir dir_;
  // Extra environment entries ("NAME=value") of the programs start() runs.
  std::vector<std::string> program_env_;
  const std::filesystem::path home_ = dir_.path() / "home";
  std::string main_;
};

}  // namespace tavix::testing
