// The operator program's roads to a controller, 10,000 small requests each:
// the built-in core in this process, a Keldrun process over its mailboxes and
// a controller on TCP over loopback; beside them, in the same run, bare
// ping-pongs of the same frame sizes over a TCP connection and over a pair of
// Unix-domain datagram sockets. Each reports the median and 99th percentile
// round trip as counters (microseconds).

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/round_trips.h"
#include "common/host_packet.h"
#include "common/log.h"
#include "operator/link/ctl_send.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/transports.h"
#include "platform/net/tcp.h"
#include "platform/ntx/ntx.h"
#include "platform/rtk/catalogue.h"
#include "root/core/process/host_link.h"

namespace {

using tavix::bench::Clock;
using tavix::bench::report;
constexpr int kRequests = 10000;

class QuietLog : public tavix::LogSink {
 public:
  void write(tavix::LogClass, std::string_view) override {}
};

// Times NOP requests through the link's road as it stands.
void time_road(benchmark::State& state) {
  QuietLog quiet;
  tavix::LogSink* prev = tavix::set_log_sink(&quiet);
  std::vector<double> us;
  us.reserve(kRequests);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::uint16_t r = tavix::link::road_transact(tavix::CMD_NOP, 0, nullptr, nullptr, 0);
    us.push_back(tavix::bench::micros_since(t0));
    if ((r & 0xFF) != 0) {
      state.SkipWithError("the request failed");
      break;
    }
  }
  report(state, us);
  tavix::set_log_sink(prev);
}

void BM_RoadBuiltinCore(benchmark::State& state) {
  tavix::link::reset_link_state();
  tavix::link::LinkSettings s;
  s.controller_type = tavix::link::CT_NONE;
  tavix::link::link_open(s);
  time_road(state);
  tavix::link::reset_link_state();
}
BENCHMARK(BM_RoadBuiltinCore)->Iterations(kRequests)->Unit(benchmark::kMicrosecond);

void BM_RoadKeldrun(benchmark::State& state) {
  const std::string folder = tavix::bench::make_temp_folder();
  tavix::link::reset_link_state();
  tavix::link::LinkSettings s;
  s.controller_type = tavix::link::CT_INTIME;
  s.link_name = "RTX";
  s.application = KELDRUN_PATH;
  s.mailbox_folder = folder + "/rtk";
  if (!tavix::link::link_open(s)) {
    state.SkipWithError("Keldrun did not start");
    return;
  }
  time_road(state);
  tavix::ntx::Node node;
  if (tavix::ntx::find_node("Local", node, s.mailbox_folder)) {
    if (auto exitbox = tavix::ntx::lookup_mailbox(node, "Keldrun", tavix::rtk::kExitMailboxName, 2000)) {
      const std::int32_t bye = tavix::rtk::kExitRequest;
      tavix::ntx::send_data(*exitbox, &bye, sizeof bye, 2000);
      if (tavix::link::link_state().controller) tavix::link::link_state().controller->wait_exit(10000);
    }
  }
  tavix::link::reset_link_state();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RoadKeldrun)->Iterations(kRequests)->Unit(benchmark::kMicrosecond);

// A child process that serves frames on one TCP connection: with `core` the
// controller core answers each, else the request comes back as it is.
pid_t serve_tcp(tavix::net::TcpListener& listener, bool core) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::string error;
  tavix::net::TcpStream conn = listener.accept(10000, error);
  tavix::root::HostLinkState st;
  for (;;) {
    std::size_t got = 0;
    std::uint8_t* buf = st.hostbuf.data();
    if (conn.receive_exact(buf, 2, got, -1) != tavix::net::IoStatus::Ok) ::_exit(0);
    const int length = tavix::get_le16(buf);
    if (length < 3 || length > tavix::kHostMaxLength) ::_exit(1);
    if (conn.receive_exact(buf + 2, static_cast<std::size_t>(length), got, -1) != tavix::net::IoStatus::Ok) ::_exit(0);
    int bytes = length + 2;
    if (core) {
      tavix::root::clear_request_cells(st);
      tavix::root::dispatch_request(st);
      bytes = tavix::root::build_reply(st, buf[tavix::kHostOffCommand]);
    }
    if (conn.send_all(buf, static_cast<std::size_t>(bytes), -1) != tavix::net::IoStatus::Ok) ::_exit(0);
  }
}

void BM_RoadTcp(benchmark::State& state) {
  std::string error;
  tavix::net::TcpListener listener = tavix::net::TcpListener::open("127.0.0.1", 0, error);
  const pid_t pid = serve_tcp(listener, true);
  tavix::link::reset_link_state();
  tavix::link::LinkState& st = tavix::link::link_state();
  st.settings.controller_type = tavix::link::CT_INTIME;
  st.transport = tavix::link::tcp_connect(listener.port(), "127.0.0.1", false);
  if (!st.transport) {
    state.SkipWithError("no TCP controller");
  } else {
    time_road(state);
  }
  tavix::link::reset_link_state();
  int status = 0;
  ::waitpid(pid, &status, 0);
}
BENCHMARK(BM_RoadTcp)->Iterations(kRequests)->Unit(benchmark::kMicrosecond);

void BM_BareTcpPingPong(benchmark::State& state) {
  std::string error;
  tavix::net::TcpListener listener = tavix::net::TcpListener::open("127.0.0.1", 0, error);
  const pid_t pid = serve_tcp(listener, false);
  tavix::net::TcpStream conn = tavix::net::tcp_connect("127.0.0.1", listener.port(), 5000, error);
  std::uint8_t frame[5] = {3, 0, tavix::CMD_NOP, 0, tavix::CMD_NOP};
  std::uint8_t back[5];
  std::vector<double> us;
  us.reserve(kRequests);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::size_t got = 0;
    if (conn.send_all(frame, sizeof frame, 5000) != tavix::net::IoStatus::Ok ||
        conn.receive_exact(back, sizeof back, got, 5000) != tavix::net::IoStatus::Ok) {
      state.SkipWithError("ping-pong failed");
      break;
    }
    us.push_back(tavix::bench::micros_since(t0));
  }
  report(state, us);
  conn.close();
  int status = 0;
  ::waitpid(pid, &status, 0);
}
BENCHMARK(BM_BareTcpPingPong)->Iterations(kRequests)->Unit(benchmark::kMicrosecond);

void BM_BareDatagramPingPong(benchmark::State& state) { tavix::bench::datagram_pingpong(state); }
BENCHMARK(BM_BareDatagramPingPong)->Iterations(kRequests)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
