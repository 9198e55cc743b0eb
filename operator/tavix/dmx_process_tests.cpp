// DMX lighting in the real program on its built-in core, the interface a
// widget on a pseudo-terminal: a job whose channel 1 fades up over the move
// is read at start-up, a forward run is started through the command API,
// and the widget receives DMX packets whose channel-1 level rises. Without
// an interface the program says so twice and sends nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "operator/jobs/job_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/program_process_test_support.h"
#include "testing/api_client.h"
#include "testing/dmx_peer.h"
#include "testing/held_pty.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using tavix::testing::ApiBytes;
using tavix::testing::ApiClient;
using tavix::testing::read_file;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct DmxProgram {
  explicit DmxProgram(const std::string& extra_ini) {
    home = dir.path() / "home";
    EXPECT_EQ(tavix::demo::prepare_demo_home(home), "");
    // The demo job with channel 1 fading from 0 at the first frame to 255 at
    // the last, output every 40 ms.
    tavix::jobs::JobState& js = tavix::jobs::job_state();
    js.dmx.period_ms = 40;
    tavix::jobs::DmxChannel ch;
    ch.number = 1;
    ch.keys = {{0, 0, 0}, {tavix::demo::kDemoFrames, 255, 1}};
    js.dmx.channels = {ch};
    EXPECT_EQ(tavix::demo::prepare_demo_job(home), "");
    tavix::jobs::reset_job_state();
    tavix::testing::write_file(home / "Tavix.ini", read_file(home / "Tavix.ini") + "*API: TCP\n*ApiPort: 0\n*Debug: 2\n" +
                                                       "*DmxControl: TRUE\n" + extra_ini);
    std::filesystem::create_directories(dir.path() / "mbx");
    program = std::make_unique<tavix::testing::ProgramProcess>(TAVIX_PROGRAM, home, dir.path() / "mbx",
                                                               (dir.path() / "shot.png").string());
  }
  std::string log() const { return read_file(home / "TavixOut.txt"); }
  int port() {
    int found = 0;
    const std::regex line("Established Tavix Api Server listening on port ([0-9]+)");
    (void)program->wait_while_running(
        [&] {
          std::smatch m;
          const std::string text = log();
          if (std::regex_search(text, m, line)) found = std::stoi(m[1]);
          return found != 0;
        },
        60s);
    return found;
  }
  // Before its folder: the state the home is written from is put back
  // before it is made and after the home is done with.
  tavix::testing::FreshHomeState fresh_home_state_;
  tavix::testing::TempDir dir;
  std::filesystem::path home;
  std::unique_ptr<tavix::testing::ProgramProcess> program;
};

std::optional<ApiBytes> ask(ApiClient& c, const ApiBytes& request) {
  if (!c.send(request)) return std::nullopt;
  return c.reply(30000);
}

TEST(TavixDmxProcess, AForwardRunFadesChannelOneUpOnTheWidget) {
  tavix::testing::HeldPty pty;
  ASSERT_FALSE(pty.slave.empty());
  tavix::testing::DmxPeer widget(::dup(pty.master));
  DmxProgram p("*DmxDevice: " + pty.slave + "\n");
  const int port = p.port();
  ASSERT_NE(port, 0) << p.log();
  // The program asked the widget for its parameters at start-up.
  ASSERT_TRUE(widget.wait_for([](const auto& f) { return !f.empty(); }, 30s)) << p.log();
  EXPECT_EQ(widget.frames()[0].label, 3);
  EXPECT_FALSE(has(p.log(), "DMX library failed to load!")) << p.log();

  ApiClient c("127.0.0.1", port);
  ASSERT_TRUE(c.ok());
  const auto r = ask(c, tavix::testing::api_request(1, 2));  // a forward run
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(tavix::testing::api_error(*r), 0) << p.log();
  // Channel 1 rises through the run: some packet past the first with a
  // higher level than an earlier one, and every packet a whole DMX packet.
  const auto rose = [](const std::vector<tavix::testing::DmxPeerFrame>& frames) {
    int lowest = 256;
    for (const auto& f : frames) {
      if (f.label != 6 || f.data.size() < 25) continue;
      const int level = f.data[1];
      if (level > lowest && level > 0) return true;
      lowest = std::min(lowest, level);
    }
    return false;
  };
  // Go to the start when asked, shoot when ready; the lights follow the shot.
  const auto run_state = [&] {
    const auto s = ask(c, tavix::testing::api_request(3, 1));
    return s ? tavix::testing::api_index(*s) : -1;
  };
  bool shot = false;
  EXPECT_TRUE(p.program->wait_while_running(
      [&] {
        const int state = run_state();
        if (state == 3) (void)ask(c, tavix::testing::api_request(1, 5));
        if (state == 4 && !shot) shot = ask(c, tavix::testing::api_request(1, 1)).has_value();
        return rose(widget.frames());
      },
      120s))
      << p.log();
  for (const auto& packet : widget.packets()) {
    ASSERT_GE(packet.size(), 25u);
    EXPECT_EQ(packet[0], 0) << "start code 0";
  }
  EXPECT_EQ(widget.junk(), 0u);
  (void)ask(c, tavix::testing::api_request(1, 0));  // the operator stop
  c.close();
  p.program->stop();
}

TEST(TavixDmxProcess, WithoutAnInterfaceItSaysSoAndSendsNothing) {
  tavix::testing::HeldPty pty;
  ASSERT_FALSE(pty.slave.empty());
  tavix::testing::DmxPeer silent(::dup(pty.master), false);
  for (const std::string& device : {std::string(), pty.slave}) {
    DmxProgram p(device.empty() ? std::string() : "*DmxDevice: " + device + "\n");
    ASSERT_NE(p.port(), 0) << p.log();
    ASSERT_TRUE(p.program->wait_while_running([&] { return has(p.log(), "DMX library failed to load!"); }, 60s))
        << p.log();
    EXPECT_TRUE(has(p.log(), "Failed to load DMX Library " + device + ". contact Zolt for this file")) << p.log();
    p.program->stop();
  }
  EXPECT_TRUE(silent.packets().empty());
}

}  // namespace
