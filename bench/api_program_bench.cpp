// The real operator program (offscreen, built-in core) as a client and a
// rig's nodes see it.
//
// BM_TavixApiMajorZero: a major-0 request and its reply through the running
// program, the poll tick's wait included. Counters median_us, p99_us and max_us; the
// 99th percentile stays under 110 ms (one 100 ms tick and some).
//
// BM_TavixBootEightNodes: eight test nodes and a 100 KiB program file; the
// time from the first find ping any node sees to the last start-up packet,
// against the waits the node start itself makes: the locate rounds (one
// datagram read a round, so eight rounds for eight nodes), the 2.5 s after
// the resets of a shared network, 25 ms after each of the 101 program datagrams and the closing 3 s.
// Counter over_waits: measured / those waits, at most 1.10.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/goals.h"
#include "bench/round_trips.h"
#include "operator/tavix/demo_home.h"
#include "testing/api_client.h"
#include "testing/board_peer.h"
#include "testing/node_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void append_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out << text;
}

// The program in a fresh demo home of its own, ended on SIGTERM (killed with
// its group when it does not end within 20 s) and its home removed.
class Program {
 public:
  // `prepare` adds files to the home before the program starts.
  Program(const std::string& ini, const std::vector<std::string>& env,
          const std::function<void(const fs::path&)>& prepare = {}) {
    char pattern[] = "/tmp/tavix-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    home_ = root_ / "home";
    if (!tavix::demo::prepare_demo_home(home_).empty()) return;
    fs::create_directories(root_ / "mbx");
    append_text(home_ / "Tavix.ini", ini);
    if (prepare) prepare(home_);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      if (::chdir(home_.c_str()) != 0) ::_exit(126);
      ::setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);
      ::setenv("TAVIX_RTK_DIR", (root_ / "mbx").c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("TAVIX_BOX_ANSWERS", "OK", 1);
      for (const std::string& e : env) {
        const auto eq = e.find('=');
        if (eq != std::string::npos) ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      ::execl(TAVIX_PROGRAM, "Tavix", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      const auto end = Clock::now() + std::chrono::seconds(20);
      int status = 0;
      while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (Clock::now() > end) {
          ::kill(-pid_, SIGKILL);
          (void)::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  const fs::path& home() const { return home_; }
  std::string log() const { return read_text(home_ / "TavixOut.txt"); }
  // Waits (at most `limit`) for `text` in the log.
  bool wait_log(const std::string& text, std::chrono::seconds limit) const {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (log().find(text) != std::string::npos) return true;
      if (pid_ <= 0 || ::waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The API port the log names, 0 when none within a minute.
  int api_port() const {
    if (!wait_log("Established Tavix Api Server listening on port ", std::chrono::seconds(60))) return 0;
    std::smatch m;
    const std::string text = log();
    const std::regex line("Established Tavix Api Server listening on port ([0-9]+)");
    return std::regex_search(text, m, line) ? std::stoi(m[1]) : 0;
  }

 private:
  fs::path root_, home_;
  pid_t pid_ = -1;
};

void BM_TavixApiMajorZero(benchmark::State& state) {
  Program program("*API: TCP\n*ApiPort: 0\n", {});
  const int port = program.api_port();
  if (port == 0) {
    state.SkipWithError("the program's API did not open");
    return;
  }
  tavix::testing::ApiClient c("127.0.0.1", port);
  const auto req = tavix::testing::api_request(0, 0);
  // Timed once the start-up is over and the poll runs.
  if (!program.wait_log("Kyb starts in", std::chrono::seconds(60))) {
    state.SkipWithError("the program's start-up did not end");
    return;
  }
  for (int i = 0; i < 5; ++i) {
    (void)c.send(req);
    (void)c.reply(5000);
  }
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    (void)c.send(req);
    auto r = c.reply(5000);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!r) {
      state.SkipWithError("a request was not answered");
      break;
    }
  }
  tavix::bench::report(state, us);
}
BENCHMARK(BM_TavixApiMajorZero)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int kBootNodes = 8;
constexpr std::size_t kProgramBytes = 100 * 1024;
// The node start's own waits from its first find ping to its start-up
// packets: eight locate rounds, the resets, a datagram's pause after each of
// 101 datagrams (100 KiB and one of zeros), the closing progress.
constexpr double kOwnWaitsMs = 8 * 100 + 2500 + 101 * 25 + 3000;

void BM_TavixBootEightNodes(benchmark::State& state) {
  for (auto _ : state) {
    const std::uint16_t node_port = tavix::testing::free_udp_port();
    const std::uint16_t receive_port = tavix::testing::free_udp_port();
    const std::uint16_t reset_port = tavix::testing::free_udp_port();
    const std::uint16_t broadcast_port = tavix::testing::free_udp_port();
    std::vector<std::unique_ptr<tavix::testing::NodePeer>> nodes;
    std::ostringstream ini;
    for (int i = 0; i < kBootNodes; ++i) {
      const std::string addr = "127.0.0." + std::to_string(2 + i);
      nodes.push_back(std::make_unique<tavix::testing::NodePeer>(addr, node_port, "127.0.0.1", receive_port, reset_port));
      tavix::testing::NodeIdentity id;
      id.head = i + 1;
      id.program = 111;  // the loader: nothing runs yet
      nodes.back()->set_identity(id);
      ini << addr << "\n";
    }
    ini << "Buffer is 10\n";
    for (int i = 0; i < kBootNodes; ++i) ini << "1Y\n";
    ini << "TrigAll 0\nVYQ is 127.0.0.11\nSUB is 255.0.0.0\nGWY is 127.0.0.1\nMimbuf is 2\nUnsyncTriggers 0\nBoardsync 0\n";
    const auto files = [&ini](const fs::path& home) {
      fs::create_directories(home / "btls");
      std::ofstream(home / "Nwdirect.ini", std::ios::binary) << ini.str();
      std::string bytes(kProgramBytes, '\0');
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 131 + 7);
      std::ofstream(home / "btls" / "node.btl", std::ios::binary) << bytes;
    };
    Program program("*NetworkDirect: True\n*LoadBoards: 8\n*HeartBeat: FALSE\n*AutoHotboot: FALSE\n"
                    "*SharedNetwork: TRUE\n*Acode: btls\\node.btl\n",
                    {"TAVIX_NWD_PORTS=" + std::to_string(node_port) + "," + std::to_string(receive_port) + "," +
                         std::to_string(reset_port) + "," + std::to_string(broadcast_port),
                     "TAVIX_NET_BROADCAST=127.255.255.255"},
                    files);
    if (!program.wait_log("BTLS have been sent to all heads\n", std::chrono::seconds(120))) {
      state.SkipWithError("the nodes were not booted");
      return;
    }
    // The start-up packets follow the closing progress.
    const auto started = [&] {
      for (const auto& n : nodes) {
        bool u = false;
        for (const auto& d : n->received()) u = u || (d.size() == 24 && d[0] == 'U');
        if (!u) return false;
      }
      return true;
    };
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!started() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!started()) {
      state.SkipWithError("a node got no start-up packet");
      return;
    }
    Clock::time_point first_ping = Clock::time_point::max(), last_start{};
    for (const auto& n : nodes) {
      const auto got = n->received();
      const auto at = n->arrivals();
      for (std::size_t k = 0; k < got.size() && k < at.size(); ++k) {
        if (got[k].size() == 24 && got[k][0] == 'Q') first_ping = std::min(first_ping, at[k]);
        if (got[k].size() == 24 && got[k][0] == 'U') last_start = std::max(last_start, at[k]);
      }
    }
    const double ms = std::chrono::duration<double, std::milli>(last_start - first_ping).count();
    state.SetIterationTime(ms / 1000.0);
    state.counters["boot_ms"] = ms;
    state.counters["over_waits"] = ms / kOwnWaitsMs;
  }
}
BENCHMARK(BM_TavixBootEightNodes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("API major 0 in the real program, p99", "BM_TavixApiMajorZero/iterations:200/real_time", "p99_us",
                110000.0, "us");
  goals.at_most("8 nodes, 100 KiB program: boot over the node start's own waits",
                "BM_TavixBootEightNodes/iterations:1/manual_time", "over_waits", 1.10);
  return goals.run(argc, argv);
}
