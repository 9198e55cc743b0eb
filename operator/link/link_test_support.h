#pragma once
// Test helpers of the link: a host that records what the link shows, asks
// and beeps (and answers questions from a script), a log sink that keeps
// every line, and a controller on a TCP socket of 127.0.0.1 whose answers a
// test writes.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/host_packet.h"
#include "common/log.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"
#include "operator/link/transports.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "platform/net/tcp.h"

namespace tavix::link::testing {

// Thrown by the recording host where the program would end.
struct ProgramExit {
  int code;
};

class RecordingHost : public LinkHost {
 public:
  std::vector<std::string> events;  // "error:<text>", "ask:<text>", "beep:<hz>/<ms>", ...
  std::deque<bool> answers;         // OK (true) or Cancel for the questions, in order

  void error_box(const std::string& t) override { events.push_back("error:" + t); }
  void warning_box(const std::string& t) override { events.push_back("warning:" + t); }
  void inform_box(const std::string& t) override { events.push_back("inform:" + t); }
  void close_error_box() override { events.push_back("close-error"); }
  void message_box(const std::string& c, const std::string& t) override { events.push_back("box:" + c + ":" + t); }
  bool ask_ok_cancel(const std::string& t) override {
    events.push_back("ask:" + t);
    const bool a = answers.empty() ? false : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  bool ask_yes_no(const std::string& t) override {
    events.push_back("ask:" + t);
    const bool a = answers.empty() ? false : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  void beep(int hz, int ms) override { events.push_back("beep:" + std::to_string(hz) + "/" + std::to_string(ms)); }
  void exit_program(int code) override { throw ProgramExit{code}; }
  void refresh_control_modes() override { events.push_back("toggles"); }
  void camera_turnover() override { events.push_back("turnover"); }
  void step_forward() override { events.push_back("step"); }
  void operator_stop() override { events.push_back("stop"); }
  void goto_limits_window() override { events.push_back("goto-limits"); }
  void progress_window(const std::string& t, float s) override {
    events.push_back("progress:" + t + ":" + std::to_string(static_cast<int>(s * 10)));
  }
  void restart_run_monitor() override { events.push_back("run-monitor"); }
};

class CaptureLog : public LogSink {
 public:
  std::vector<std::pair<LogClass, std::string>> lines;
  void write(LogClass c, std::string_view l) override { lines.emplace_back(c, std::string(l)); }
  bool write_load(std::string_view l) override {
    lines.emplace_back(LogClass::Info, "LOAD:" + std::string(l));
    return true;
  }
  bool contains(const std::string& part) const {
    for (const auto& [c, l] : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

// A controller on 127.0.0.1: accepts one connection and hands each request
// frame to `serve`, which writes what it likes back (or nothing).
class TcpPeer {
 public:
  using Serve = std::function<void(const std::vector<std::uint8_t>& request, net::TcpStream& conn)>;

  explicit TcpPeer(Serve serve) : serve_(std::move(serve)) {
    std::string error;
    listener_ = net::TcpListener::open("127.0.0.1", 0, error);
    EXPECT_TRUE(listener_.is_open()) << error;
    thread_ = std::thread([this] { run(); });
  }
  ~TcpPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return listener_.port(); }
  std::vector<std::vector<std::uint8_t>> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // Reply frame helper: command, status, kind, value bytes, then raw extra.
  static std::vector<std::uint8_t> reply(std::uint8_t cmd, std::uint8_t status, std::uint8_t kind,
                                         const std::vector<std::uint8_t>& rest = {}) {
    const auto m = static_cast<std::uint16_t>(3 + rest.size());
    std::vector<std::uint8_t> f = {static_cast<std::uint8_t>(m & 0xFF), static_cast<std::uint8_t>(m >> 8), cmd, status,
                                   kind};
    for (std::uint8_t b : rest) f.push_back(b);
    return f;
  }

 private:
  void run() {
    std::string error;
    net::TcpStream conn;
    while (!stop_ && !conn.is_open()) conn = listener_.accept(50, error);
    while (!stop_) {
      std::uint8_t head[2];
      std::size_t got = 0;
      const net::IoStatus s = conn.receive_exact(head, 2, got, 50);
      if (s == net::IoStatus::Timeout && got == 0) continue;
      if (s != net::IoStatus::Ok) return;
      const int length = get_le16(head);
      std::vector<std::uint8_t> req(static_cast<std::size_t>(length) + 2);
      req[0] = head[0];
      req[1] = head[1];
      if (conn.receive_exact(req.data() + 2, static_cast<std::size_t>(length), got, 2000) != net::IoStatus::Ok) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
      }
      serve_(req, conn);
    }
  }

  Serve serve_;
  net::TcpListener listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> requests_;
};

// Clean link, engine and job state; a recording host and log sink; the link
// opened over TCP to `peer` when one is given.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_link_state();
    engine::reset_move_state();
    engine::reset_job_state();
    set_link_host(&host);
    // Tests that start each case afresh call SetUp again: the sink to give
    // back at the end is the one found by the first call, never this log.
    LogSink* was = set_log_sink(&log);
    if (!sink_taken) prev_sink = was;
    sink_taken = true;
  }
  void TearDown() override {
    reset_link_state();
    set_log_sink(prev_sink);
  }
  // Sends commands over TCP to the peer with a receive time-out.
  void connect(TcpPeer& peer, int timeout_ms = 2000) {
    LinkState& st = link_state();
    st.settings.controller_type = CT_INTIME;
    st.transport = tcp_connect(peer.port(), "127.0.0.1", false);
    ASSERT_NE(st.transport, nullptr);
    st.receive_timeout_ms = timeout_ms;
  }

  RecordingHost host;
  CaptureLog log;
  LogSink* prev_sink = nullptr;
  bool sink_taken = false;
};

// Hex of bytes, two digits each, blank-separated.
inline std::string hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}

}  // namespace tavix::link::testing
