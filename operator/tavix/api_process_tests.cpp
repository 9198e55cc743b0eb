// The command API in the real operator program (offscreen, built-in core):
// a TCP client sends split, merged and junk-led packets, twenty connections
// at once and a burst, and is answered; an address other than the one it
// listens on is refused.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <filesystem>
#include <cstdlib>
#include <regex>
#include <vector>
#include <string>
#include <thread>

#include "common/le_bytes.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "platform/net/tcp.h"
#include "operator/tavix/program_process_test_support.h"
#include "testing/api_client.h"
#include "testing/temp_dir.h"

namespace {

using tavix::testing::api_request;
using tavix::testing::api_write_request;
using tavix::testing::ApiBytes;
using tavix::testing::ApiClient;

struct ApiProgram {
  explicit ApiProgram(const std::string& extra_ini, const std::string& api = "TCP",
                      const std::vector<std::string>& env = {}, bool with_job = false) {
    home = dir.path() / "home";
    EXPECT_EQ(tavix::demo::prepare_demo_home(home), "");
    if (with_job) {
      EXPECT_EQ(tavix::demo::prepare_demo_job(home), "");
    }
    tavix::testing::write_file(home / "Tavix.ini",
                               tavix::testing::read_file(home / "Tavix.ini") + "*API: " + api + "\n*ApiPort: 0\n" + extra_ini);
    std::filesystem::create_directories(dir.path() / "mbx");
    program = std::make_unique<tavix::testing::ProgramProcess>(TAVIX_PROGRAM, home, dir.path() / "mbx",
                                                               (dir.path() / "shot.png").string(), env);
  }
  // The port the program names in its log, 0 when it never did.
  int port() {
    int found = 0;
    const std::regex line("Established Tavix Api Server listening on port ([0-9]+)");
    (void)program->wait_while_running(
        [&] {
          std::smatch m;
          const std::string log = tavix::testing::read_file(home / "TavixOut.txt");
          if (std::regex_search(log, m, line)) found = std::stoi(m[1]);
          return found != 0;
        },
        std::chrono::seconds(60));
    return found;
  }
  // Before its folder: the state the home is written from is put back
  // before it is made and after the home is done with.
  tavix::testing::FreshHomeState fresh_home_state_;
  tavix::testing::TempDir dir;
  std::filesystem::path home;
  std::unique_ptr<tavix::testing::ProgramProcess> program;
};

int index_of(const ApiBytes& b) { return static_cast<std::int16_t>(b[9] | (b[10] << 8)); }

TEST(TavixApiProcess, AnswersFramedPacketsOnEveryConnection) {
  ApiProgram p("");
  const int port = p.port();
  ASSERT_NE(port, 0) << tavix::testing::read_file(p.home / "TavixOut.txt");

  ApiClient c("127.0.0.1", port);
  ASSERT_TRUE(c.ok());
  // Split across two writes, then two in one write led by junk.
  const ApiBytes a = api_request(0, 0, 1);
  ASSERT_TRUE(c.send(a.data(), 10));
  ASSERT_TRUE(c.send(a.data() + 10, a.size() - 10));
  std::vector<std::uint8_t> merged = {'x', 'y'};
  for (int i : {2, 3}) {
    const ApiBytes b = api_request(0, 1, i);
    merged.insert(merged.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(c.send(merged.data(), merged.size()));
  for (int i : {1, 2, 3}) {
    auto r = c.reply(30000);
    ASSERT_TRUE(r.has_value()) << i;
    EXPECT_EQ(index_of(*r), i);
    EXPECT_EQ(tavix::testing::api_error(*r), 0);
    EXPECT_FLOAT_EQ(tavix::testing::api_data(*r, 0), i == 1 ? 1.08f : 5.41f);
  }

  // Twenty connections at once, each answered on its own.
  std::vector<ApiClient> many;
  for (int i = 0; i < 20; ++i) many.emplace_back("127.0.0.1", port);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(many[static_cast<std::size_t>(i)].ok()) << i;
    // Two at a time, so the queue of 19 never overflows.
    ASSERT_TRUE(many[static_cast<std::size_t>(i)].send(api_request(0, 0, 100 + i)));
    if (i % 2 == 1) {
      for (int k : {i - 1, i}) {
        auto r = many[static_cast<std::size_t>(k)].reply(30000);
        ASSERT_TRUE(r.has_value()) << k;
        EXPECT_EQ(index_of(*r), 100 + k);
      }
    }
  }

  // A burst of 30 in one write: at most 19 wait, answered in order.
  std::vector<std::uint8_t> burst;
  for (int i = 0; i < 30; ++i) {
    const ApiBytes b = api_request(0, 0, 200 + i);
    burst.insert(burst.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(c.send(burst.data(), burst.size()));
  int last = 199;
  for (int n = 0; n < 19; ++n) {
    auto r = c.reply(30000);
    ASSERT_TRUE(r.has_value()) << n;
    EXPECT_GT(index_of(*r), last);
    last = index_of(*r);
  }

  // Only this machine may connect.
  ApiClient other("127.0.0.2", port);
  EXPECT_FALSE(other.ok());
  const std::string log = tavix::testing::read_file(p.home / "TavixOut.txt");
  EXPECT_NE(log.find("Opened the API successfully\n"), std::string::npos);
  EXPECT_NE(log.find("Got a Non api packet"), std::string::npos);
}

TEST(TavixApiProcess, EveryInterfaceWhenTheAddressSaysSo) {
  ApiProgram p("*ApiAddress: 0.0.0.0\n");
  const int port = p.port();
  ASSERT_NE(port, 0) << tavix::testing::read_file(p.home / "TavixOut.txt");
  ApiClient c("127.0.0.2", port);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c.send(api_request(0, 1, 5)));
  auto r = c.reply(30000);
  ASSERT_TRUE(r.has_value());
  EXPECT_FLOAT_EQ(tavix::testing::api_data(*r, 0), 5.41f);
}

// A packet file sent by socat in one run, led by junk: each packet is
// carried out after the sender has gone (their error lines show it), the
// junk has its one line.
TEST(TavixApiProcess, APacketFileFromSocatIsCarriedOut) {
  if (std::system("socat -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
  ApiProgram p("");
  const int port = p.port();
  ASSERT_NE(port, 0) << tavix::testing::read_file(p.home / "TavixOut.txt");
  std::string file = "junk";
  for (const ApiBytes& b : {api_request(0, 1, 1), api_request(0, 2, 2), api_request(9, 0, 3)}) {
    file.append(b.begin(), b.end());
  }
  const auto packets = p.dir.path() / "packets.bin";
  tavix::testing::write_file(packets, file);
  const std::string command =
      "socat -u OPEN:" + packets.string() + " TCP:127.0.0.1:" + std::to_string(port) + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto log = [&] { return tavix::testing::read_file(p.home / "TavixOut.txt"); };
  ASSERT_TRUE(p.program->wait_while_running(
      [&] { return log().find("Api Error 1 Major 9, minor 0\n") != std::string::npos; }, std::chrono::seconds(60)))
      << log();
  EXPECT_NE(log().find("Api Error 2 Major 0, minor 2\n"), std::string::npos);
  EXPECT_NE(log().find("Got a Non api packet 1 size 4 6a 75 6e 6b\n"), std::string::npos) << log();
  EXPECT_NE(log().find("Connection broken socket 1 Thread exiting\n"), std::string::npos);
}

TEST(TavixApiProcess, UdpFailsToOpen) {
  ApiProgram p("", "UDP");
  ASSERT_TRUE(p.program->wait_while_running(
      [&] { return tavix::testing::read_file(p.home / "TavixOut.txt").find("Failed to open API\n") != std::string::npos; },
      std::chrono::seconds(60)))
      << tavix::testing::read_file(p.home / "TavixOut.txt");
}

// One request and its reply on a connection; none when no reply came.
std::optional<ApiBytes> ask(ApiClient& c, const ApiBytes& request) {
  if (!c.send(request)) return std::nullopt;
  return c.reply(30000);
}

// Axis 0's position as the API reads it (3/4).
std::optional<float> axis0(ApiClient& c) {
  const auto r = ask(c, api_request(3, 4, 0, {0.0f}));
  if (!r || tavix::testing::api_error(*r) != 0) return std::nullopt;
  return tavix::testing::api_data(*r, 0);
}

// Waits (generous ceiling) until axis 0 reads `settled` times the same,
// sending `between` before each read when given. Answers the position.
std::optional<float> wait_still(ApiClient& c, int settled, const std::optional<ApiBytes>& between = std::nullopt) {
  std::optional<float> last;
  int same = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (between && !ask(c, *between)) return std::nullopt;
    const std::optional<float> now = axis0(c);
    if (!now) return std::nullopt;
    same = (last && *last == *now) ? same + 1 : 0;
    last = now;
    if (same >= settled) return last;
  }
  return std::nullopt;
}

// Waits until axis 0 is away from `from`.
bool wait_moved(ApiClient& c, float from, const std::optional<ApiBytes>& between = std::nullopt) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (between && !ask(c, *between)) return false;
    const std::optional<float> now = axis0(c);
    if (!now) return false;
    if (std::fabs(*now - from) > 1e-3f) return true;
  }
  return false;
}

// The commands in the real program: a jog moves axis 0 and its dead-man
// stops it; a connection that closes stops its jog at once (another
// client's keep-alives would otherwise hold it); an axis parameter round
// trip; a job loaded by number; a run and a go-to frame.
TEST(TavixApiProcess, JogsParametersJobsAndRuns) {
  ApiProgram p("", "TCP", {}, true);
  const int port = p.port();
  ASSERT_NE(port, 0) << tavix::testing::read_file(p.home / "TavixOut.txt");
  ApiClient c("127.0.0.1", port);
  ASSERT_TRUE(c.ok());

  // The dead-man: one jog packet, then only reads; the axis moves, then stops.
  const std::optional<float> start = wait_still(c, 2);
  ASSERT_TRUE(start.has_value());
  auto r = ask(c, api_request(6, 0, 0, {0.5f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 0);
  ASSERT_TRUE(wait_moved(c, *start)) << tavix::testing::read_file(p.home / "TavixOut.txt");
  const std::optional<float> stopped = wait_still(c, 3);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_GT(*stopped, *start);

  // Speeds outside -1..1 move nothing.
  r = ask(c, api_request(6, 0, 0, {1.5f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 4);

  // A second client jogs; this one keeps the dead-man alive; the second
  // one's close alone stops the axis.
  const ApiBytes keep_alive = api_request(6, 10);
  {
    ApiClient jogger("127.0.0.1", port);
    ASSERT_TRUE(jogger.ok());
    r = ask(jogger, api_request(6, 0, 0, {-0.5f}));
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(wait_moved(c, *stopped, keep_alive));
    jogger.close();
  }
  const std::optional<float> held = wait_still(c, 3, keep_alive);
  ASSERT_TRUE(held.has_value()) << "the jog went on after its connection closed";
  EXPECT_LT(*held, *stopped);

  // Maximum Velocity of axis 1: select, write, store; read back after a
  // fresh select.
  r = ask(c, api_request(5, 20, 0, {1.0f}));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(tavix::testing::api_error(*r), 0);
  r = ask(c, api_request(5, 20, 1, {0.0f}));
  ASSERT_TRUE(r.has_value());
  const float velocity = tavix::testing::api_data(*r, 0);
  const float wanted = velocity > 0.0f ? velocity * 0.5f : 10.0f;
  r = ask(c, api_write_request(5, 20, 1, {wanted}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 0);
  r = ask(c, api_write_request(5, 20, 0, {2.0f}));  // not the selected axis
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 10);
  r = ask(c, api_write_request(5, 20, 0, {1.0f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 0);
  r = ask(c, api_request(5, 20, 0, {1.0f}));
  ASSERT_TRUE(r.has_value());
  r = ask(c, api_request(5, 20, 1, {0.0f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(tavix::testing::api_data(*r, 0), wanted, 1e-4f * std::max(1.0f, wanted));

  // Job 3 of the job folder ("3.job"); a number with no file fails.
  std::filesystem::path demo;
  for (const auto& e : std::filesystem::recursive_directory_iterator(p.home)) {
    if (e.path().filename() == "demo.job") demo = e.path();
  }
  ASSERT_FALSE(demo.empty());
  std::filesystem::copy_file(demo, demo.parent_path() / "3.job");
  r = ask(c, api_request(7, 0, 3));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 0) << tavix::testing::read_file(p.home / "TavixOut.txt");
  r = ask(c, api_request(7, 0, 4));
  ASSERT_TRUE(r.has_value());
  EXPECT_NE(tavix::testing::api_error(*r), 0);
  EXPECT_NE(tavix::testing::read_file(p.home / "TavixOut.txt").find("Jobstore API job 4.job button 4 failed code"),
            std::string::npos);

  // A forward run leaves the idle states; the operator stop brings it back.
  auto run_state = [&] {
    const auto s = ask(c, api_request(3, 1));
    return s ? tavix::testing::api_index(*s) : -1;
  };
  r = ask(c, api_request(1, 2));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 0);
  ASSERT_TRUE(p.program->wait_while_running([&] { return run_state() > 2; }, std::chrono::seconds(60)))
      << tavix::testing::read_file(p.home / "TavixOut.txt");
  r = ask(c, api_request(1, 2));  // refused while not idle
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 3);
  r = ask(c, api_request(1, 0));
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(p.program->wait_while_running([&] { const int s = run_state(); return s >= 0 && s <= 2; },
                                            std::chrono::seconds(60)));
  // Go to frame 10 is taken while idle.
  r = ask(c, api_request(2, 0, 0, {10.0f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 0);
}

// The status, settings and axis commands that reach the rest of the
// program: the move position, run state, frame and Cartesian live kind in
// one status read, the Cartesian values, the stereo values written and read
// back, a browse jog with no browse running, and the homing of listed axes;
// none of them says it is missing from the program.
TEST(TavixApiProcess, StatusStereoCartesianAndHomingReachTheProgram) {
  ApiProgram p("*Debug: 5\n*TargetTracking: TRUE\n*KineModel: ORTHOGONAL\n");
  const int port = p.port();
  ASSERT_NE(port, 0) << tavix::testing::read_file(p.home / "TavixOut.txt");
  ApiClient c("127.0.0.1", port);
  ASSERT_TRUE(c.ok());

  auto r = ask(c, api_request(3, 11, 0, {-1.0f, -1.0f, -1.0f, -1.0f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 0);
  EXPECT_EQ(tavix::testing::api_data(*r, 0), 0.0f);  // no move under way
  EXPECT_GE(tavix::testing::api_data(*r, 1), 0.0f);  // the run state
  EXPECT_EQ(tavix::testing::api_data(*r, 3), 0.0f);  // Cartesian control off

  r = ask(c, api_request(3, 5, 0, {-7.0f, -7.0f, -7.0f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 0) << tavix::testing::read_file(p.home / "TavixOut.txt");

  // Stereo: the right eye, 65 mm apart, converging at 2.5 m.
  r = ask(c, api_write_request(5, 2, 0, {1.0f, 0.065f, 2.5f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 0);
  r = ask(c, api_request(5, 2, 0, {0.0f, 0.0f, 0.0f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_data(*r, 0), 1.0f);
  EXPECT_FLOAT_EQ(tavix::testing::api_data(*r, 1), 0.065f);
  EXPECT_FLOAT_EQ(tavix::testing::api_data(*r, 2), 2.5f);

  // A browse jog with no browse running is refused in the log, not moved.
  r = ask(c, api_request(6, 6, 0, {0.5f}));
  ASSERT_TRUE(r.has_value());
  r = ask(c, api_request(6, 6, 0, {0.0f}));
  ASSERT_TRUE(r.has_value());

  // Homing axis 0 runs the homing sequence over the axes: axis 0 is homed,
  // the others (not listed) are passed over.
  r = ask(c, api_request(8, 5, 0, {0.0f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 0);
  EXPECT_TRUE(p.program->wait_while_running(
      [&] { return tavix::testing::read_file(p.home / "TavixOut.txt").find("Zeroing next axis") != std::string::npos; },
      std::chrono::seconds(30)))
      << tavix::testing::read_file(p.home / "TavixOut.txt");

  ASSERT_TRUE(p.program->wait_while_running(
      [&] {
        return tavix::testing::read_file(p.home / "TavixOut.txt").find("Runstate not R_BRWS") != std::string::npos;
      },
      std::chrono::seconds(30)));
  const std::string log = tavix::testing::read_file(p.home / "TavixOut.txt");
  for (const char* member : {"move_position", "cart_live_kind", "cart_values", "read_stereo", "write_stereo",
                             "browse_axis", "home_axes"}) {
    EXPECT_EQ(log.find(std::string("ApiServices::") + member + " is not part of this build"), std::string::npos)
        << member << "\n" << log;
  }
}

// The quit command closes the program through its orderly shutdown, after
// its reply.
TEST(TavixApiProcess, QuitClosesAfterItsReply) {
  ApiProgram p("");
  const int port = p.port();
  ASSERT_NE(port, 0);
  ApiClient c("127.0.0.1", port);
  ASSERT_TRUE(c.ok());
  const auto r = ask(c, api_request(1, 14, 7));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_index(*r), 7);
  EXPECT_EQ(tavix::testing::api_error(*r), 0);
  (void)p.program->wait_while_running([] { return false; }, std::chrono::seconds(60));
  EXPECT_FALSE(p.program->running()) << "the program did not end";
  const int status = p.program->status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The move start timecode and the master head written by a client are
// taken by the program and read back; no setting of the table is missing.
TEST(TavixApiProcess, MoveStartTimecodeAndMasterHeadRoundTrip) {
  // Debug 5: a seam left empty is logged.
  ApiProgram p("*Debug: 5\n");
  const int port = p.port();
  ASSERT_NE(port, 0) << tavix::testing::read_file(p.home / "TavixOut.txt");
  ApiClient c("127.0.0.1", port);
  ASSERT_TRUE(c.ok());

  // 01:00:00:00 at 25 frames a second, then a fraction cut off.
  for (const auto& [sent, kept] : {std::pair{90000.0f, 90000.0f}, std::pair{90125.9f, 90125.0f}}) {
    auto r = ask(c, api_write_request(5, 16, 0, {sent}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(tavix::testing::api_error(*r), 0);
    r = ask(c, api_request(5, 16, 0, {0.0f}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(tavix::testing::api_error(*r), 0);
    EXPECT_EQ(tavix::testing::api_data(*r, 0), kept);
  }
  auto r = ask(c, api_write_request(5, 16, 0, {-1.0f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 4);

  for (float head : {3.0f, 0.0f, 7.0f}) {
    r = ask(c, api_write_request(5, 19, 0, {head}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(tavix::testing::api_error(*r), 0) << head;
    r = ask(c, api_request(5, 19, 0, {-1.0f}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(tavix::testing::api_data(*r, 0), head);
  }
  r = ask(c, api_write_request(5, 19, 0, {8.0f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_error(*r), 4);
  r = ask(c, api_request(5, 19, 0, {-1.0f}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(tavix::testing::api_data(*r, 0), 7.0f);

  for (int minor = 0; minor < 20; ++minor) {
    r = ask(c, api_request(5, minor, 0, {0.0f}));
    ASSERT_TRUE(r.has_value()) << minor;
    EXPECT_EQ(tavix::testing::api_error(*r), minor == 10 ? 2 : 0) << minor;
  }
  const std::string log = tavix::testing::read_file(p.home / "TavixOut.txt");
  EXPECT_NE(log.find("Error trying to set master head to 8 via APIout of range"), std::string::npos);
  EXPECT_EQ(log.find("Command API setting"), std::string::npos) << log;
}

// ---- The tablet remote ----

// The tablet's frames are made and read by the schema compiler itself.
std::string protoc(const tavix::testing::TempDir& dir, const std::string& mode, const std::string& input) {
  const auto in = dir.path() / "protoc.in";
  const auto out = dir.path() / "protoc.out";
  tavix::testing::write_file(in, input);
  const std::string cmd = "protoc --" + mode + "=MSUIElemensUpdate --proto_path=" TAVIX_SOURCE_DIR
                          "/operator/remote/tablet message.proto < " + in.string() + " > " + out.string();
  if (std::system(cmd.c_str()) != 0) return {};
  return tavix::testing::read_file(out);
}

std::vector<std::uint8_t> tablet_frame(const std::string& message) {
  std::vector<std::uint8_t> f(8, 0);
  tavix::store_u32le(f.data(), static_cast<std::uint32_t>(message.size()));
  f.insert(f.end(), message.begin(), message.end());
  return f;
}

// Reads one frame's message from the tablet's connection.
std::optional<std::string> read_frame(tavix::net::TcpStream& s) {
  std::uint8_t len[8];
  std::size_t got = 0;
  if (s.receive_exact(len, 8, got, 30000) != tavix::net::IoStatus::Ok) return std::nullopt;
  const std::uint32_t n = tavix::load_u32le(len);
  std::string m(n, '\0');
  if (n > 0 && s.receive_exact(m.data(), n, got, 30000) != tavix::net::IoStatus::Ok) return std::nullopt;
  return m;
}

// A tablet on 127.0.0.1: accepted (the Yes of the question), its buttons lit
// as the schema says; its joystick drives the pan axis (axis 0 of camera 1),
// and closing the link stops it at once.
TEST(TavixTabletProcess, LightsTheButtonsAndItsJoystickStopsWithTheLink) {
  std::string error;
  int tablet_port = 0;
  {
    tavix::net::TcpListener probe = tavix::net::TcpListener::open("127.0.0.1", 0, error);
    ASSERT_TRUE(probe.is_open()) << error;
    tablet_port = probe.port();
  }
  ApiProgram p("*IpadInterface: true\n", "TCP",
               {"TAVIX_TABLET_PORT=" + std::to_string(tablet_port), "TAVIX_BOX_ANSWERS=Yes,Yes,Yes,Yes"});
  const int port = p.port();
  ASSERT_NE(port, 0) << tavix::testing::read_file(p.home / "TavixOut.txt");
  ApiClient c("127.0.0.1", port);
  ASSERT_TRUE(c.ok());
  const std::optional<float> start = wait_still(c, 2);
  ASSERT_TRUE(start.has_value());
  // Axis 0's limits: a stop must come well before either.
  auto r = ask(c, api_request(5, 20, 0, {0.0f}));
  ASSERT_TRUE(r.has_value());
  r = ask(c, api_request(5, 20, 3, {0.0f}));
  const float max_limit = tavix::testing::api_data(*r, 0);

  tavix::net::TcpStream t = tavix::net::tcp_connect("127.0.0.1", tablet_port, 30000, error);
  ASSERT_TRUE(t.is_open()) << error;
  // 14 move buttons, 6 camera buttons, the transport.
  std::vector<std::string> texts;
  for (int i = 0; i < 23; ++i) {
    const std::optional<std::string> m = read_frame(t);
    ASSERT_TRUE(m.has_value()) << i << tavix::testing::read_file(p.home / "TavixOut.txt");
    texts.push_back(protoc(p.dir, "decode", *m));
  }
  EXPECT_NE(texts[0].find("id: 10"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("text: \"MOVE 1\""), std::string::npos) << texts[0];
  EXPECT_NE(texts[14].find("text: \"CAMERA 1\""), std::string::npos) << texts[14];
  EXPECT_NE(texts[14].find("color: RED"), std::string::npos) << texts[14];
  EXPECT_NE(texts[22].find("id: 8"), std::string::npos) << texts[22];
  EXPECT_NE(texts[22].find("color: GREEN"), std::string::npos) << texts[22];

  // Full right on the joystick: the pan axis moves.
  const std::string right = protoc(p.dir, "encode", "uielement { id: 4 state: " + std::to_string((255 << 8) | 124) + " }");
  ASSERT_FALSE(right.empty());
  const auto frame = tablet_frame(right);
  ASSERT_EQ(t.send_all(frame.data(), frame.size(), 30000), tavix::net::IoStatus::Ok);
  ASSERT_TRUE(wait_moved(c, *start)) << tavix::testing::read_file(p.home / "TavixOut.txt");
  t.close();
  const std::optional<float> held = wait_still(c, 3);
  ASSERT_TRUE(held.has_value());
  EXPECT_GT(*held, *start);
  EXPECT_LT(*held, max_limit - 1e-3f) << "the axis ran on to its limit after the tablet closed";
}

}  // namespace
