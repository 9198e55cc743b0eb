/*
 * Moves command packets from client sockets to the window thread and their replies back.
 * `receive_loop` frames bytes with `ApiFramer` and appends whole packets to `queue_`;
 * `process_next` takes the oldest, lets `execute` change it in place and writes it back through
 * `send_reply`. Closings follow the same route, from `closed_` to `closing_` to
 * `connection_closed`, so they can be held behind packets still queued. `mu_` is not recursive, so
 * no code holding it may call `defer_line`, `waiting` or `send_reply`.
 */
#include "operator/remote/api_server.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "common/seam.h"

namespace tavix::remote {

namespace {
// How often the threads look at the stop flag while they wait.
constexpr int kWaitSliceMs = 100;
// How long a reply may wait for room on its connection.
constexpr int kReplySendMs = 500;

// Text past 159 characters is cut, since `snprintf` bounds the write and keeps the last byte for
// the NUL. Arguments must be plain values matching the format.
std::string format_line(const char* fmt, auto... args) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}
}  // namespace

// Held by shared pointer because the table, the thread list, the receiving thread and a reply
// being sent may each outlive the others' use of it.
struct ApiServer::Connection {
  int number = 0;
  net::TcpStream stream;
  // Keeps two replies on one stream from mixing their bytes; separate from `mu_` so that a slow
  // client does not block the queue.
  std::mutex send_mu;
  // Set as the receiving thread's last act, once it needs `mu_` no more. That is what lets
  // `reap_finished` join it while holding the lock.
  std::atomic<bool> finished{false};
};

// A small state machine on `have_`: 0 looks for CF, 1 expects AB, and from 2 on bytes are taken
// unchecked up to 85, so CF AB inside the data does not restart a packet. The state survives
// between calls, which is how split packets join. For 01 CF 02 CF followed by a packet, the second
// CF is held until the packet's own CF displaces it, giving four junk bytes and one packet.
ApiFramer::Junk ApiFramer::feed(const std::uint8_t* bytes, std::size_t n,
                                const std::function<void(const std::uint8_t*)>& packet) {
  Junk junk;
  auto drop = [&junk](std::uint8_t b) {
    // Counts every dropped byte but stores just four: "hello" gives `bytes` 5 and `first` 68 65 6c
    // 6c.
    if (junk.bytes < junk.first.size()) junk.first[junk.bytes] = b;
    ++junk.bytes;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (have_ == 0) {
      if (b == 0xCF) {
        buf_[have_++] = b;
      } else {
        drop(b);
      }
      continue;
    }
    if (have_ == 1) {
      if (b == 0xAB) {
        buf_[have_++] = b;
      } else {
        // Not the magic: the held CF was junk; this byte may begin it.
        drop(buf_[0]);
        have_ = 0;
        if (b == 0xCF) {
          buf_[have_++] = b;
        } else {
          drop(b);
        }
      }
      continue;
    }
    buf_[have_++] = b;
    if (have_ == kApiPacketBytes) {
      // The pointer is into `buf_`, which the next packet overwrites, so the callback must decode
      // or copy before it returns.
      packet(buf_.data());
      have_ = 0;
    }
  }
  return junk;
}

ApiServer::~ApiServer() { stop(); }

// Returns 0 also when already listening, leaving the running server and its port as they are; 1
// when the transport or the bind fails, 2 when the thread cannot start.
int ApiServer::start(int transport, int port, const std::string& address) {
  if (listening_) return 0;
  if (transport != 1) return 1;
  const std::string host = address.empty() ? std::string(kApiDefaultAddress) : address;
  std::string error;
  listener_ = net::TcpListener::open(host, port, error);
  if (!listener_.is_open()) {
    // The listener reports failure as text only, so a port in use is recognised by finding the
    // system's own message in it.
    if (error.find(std::strerror(EADDRINUSE)) != std::string::npos) {
      log_info("Address %d in use\n", port);
    } else {
      log_info("Cannot bind port %d: %s\n", port, error.c_str());
    }
    return 1;
  }
  log_info("Listen Socket established\n");
  configured_port_ = port;
  port_ = listener_.port();
  // Must precede the thread: a flag left true by an earlier `stop` would end the new loop at once.
  stop_ = false;
  try {
    listen_thread_ = std::thread([this] { listen_loop(); });
  } catch (const std::system_error&) {
    log_error("Failed to establish Tavix Api Server\n");
    listener_.close();
    return 2;
  }
  listening_ = true;
  log_info("Established Tavix Api Server listening on port %d\n", port_);
  return 0;
}

// The order matters. The listening thread is joined first, so no receiving thread can be added
// after the swap. Those are then joined without `mu_`, because they may need it to finish. Lines
// and closings still waiting are discarded, not reported.
void ApiServer::stop() {
  stop_ = true;
  if (listen_thread_.joinable()) listen_thread_.join();
  std::vector<std::pair<std::shared_ptr<Connection>, std::thread>> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    threads.swap(threads_);
  }
  for (auto& t : threads) {
    if (t.second.joinable()) t.second.join();
  }
  std::lock_guard<std::mutex> lock(mu_);
  connections_.clear();
  count_ = 0;
  lines_.clear();
  closed_.clear();
  closing_.clear();
  listener_.close();
  listening_ = false;
}

void ApiServer::defer_line(std::string line) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back(std::move(line));
}

void ApiServer::listen_loop() {
  defer_line(format_line("Waiting for a connection to port %d\n", port_));
  while (!stop_) {
    std::string error;
    net::TcpStream s = listener_.accept(kWaitSliceMs, error);
    if (!s.is_open()) {
      // A failing accept (out of descriptors, say) waits a slice rather than spin.
      if (error.rfind("accept: timed out", 0) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(kWaitSliceMs));
      continue;
    }
    auto c = std::make_shared<Connection>();
    c->stream = std::move(s);
    std::lock_guard<std::mutex> lock(mu_);
    // Finished threads are collected only when a new client arrives, so the last ones stay in
    // `threads_` until then or until `stop`.
    reap_finished();
    // Numbers are not reused, even after a restart, so a late reply cannot reach a newer client
    // through an old number.
    c->number = next_connection_++;
    connections_[c->number] = c;
    try {
      threads_.emplace_back(c, std::thread([this, c] { receive_loop(c); }));
      lines_.push_back("Established Tavix Api Server listening\n");
    } catch (const std::system_error&) {
      connections_.erase(c->number);
    }
  }
}

// Threads whose connection ended are joined here (under the lock), so a
// long run with many short connections keeps no dead threads.
void ApiServer::reap_finished() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->first->finished && it->second.joinable()) {
      it->second.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

void ApiServer::receive_loop(std::shared_ptr<Connection> c) {
  defer_line(format_line("New Thread started to receive API Commands with socket %d\n", c->number));
  ApiFramer framer;
  std::array<std::uint8_t, 1024> buf{};
  // Leaving through the stop flag records no closing; only a broken or ended stream reaches
  // `closed_`.
  while (!stop_) {
    std::size_t got = 0;
    const net::IoStatus st = c->stream.receive_some(buf.data(), buf.size(), got, kWaitSliceMs);
    if (st == net::IoStatus::Timeout) continue;
    if (st != net::IoStatus::Ok || got == 0) {
      // A packet cut off by the close dies with its connection.
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(format_line("Connection broken socket %d Thread exiting\n", c->number));
      connections_.erase(c->number);
      // By now this connection's whole packets have been through the queue step, so anyone who
      // sees the number here can find them all in `queue_`.
      closed_.push_back(c->number);
      break;
    }
    const ApiFramer::Junk junk = framer.feed(buf.data(), got, [&](const std::uint8_t* bytes) {
      stApiPacket p = stApiPacket::decode(bytes);
      // Overwrites whatever the client sent, since the reply is routed by this field.
      p.socket = c->number;
      std::lock_guard<std::mutex> lock(mu_);
      if (log_verbosity() > 3) {
        lines_.push_back(format_line("Socket %d Got an api packet %d %d, size %d\n", c->number, p.major, p.minor,
                                     static_cast<int>(kApiPacketBytes)));
      }
      // A full queue drops the packet without a word: the client sees no answer.
      if (count_ < kApiQueueSlots) queue_[count_++] = p;
    });
    if (junk.bytes > 0) {
      defer_line(format_line("Got a Non api packet %d size %d %2x %2x %2x %2x\n", c->number,
                             static_cast<int>(junk.bytes), junk.first[0], junk.first[1], junk.first[2],
                             junk.first[3]));
    }
  }
  c->finished = true;
}

std::size_t ApiServer::waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return count_;
}

std::size_t ApiServer::closed_unreported() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_.size() + closing_.size();
}

void ApiServer::send_reply(int connection, const stApiPacket& p) {
  std::shared_ptr<Connection> c;
  {
    // The lock covers just the lookup. The copied pointer keeps the connection alive during a send
    // that may take up to 500 ms.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = connections_.find(connection);
    if (it != connections_.end()) c = it->second;
  }
  // A connection that closed meanwhile: the reply is lost, as the client is.
  if (!c) return;
  const auto bytes = p.encode();
  std::lock_guard<std::mutex> lock(c->send_mu);
  (void)c->stream.send_all(bytes.data(), bytes.size(), kReplySendMs);
}

bool ApiServer::process_next() {
  std::vector<std::string> lines;
  stApiPacket p;
  bool have = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Taken by swap so that logging happens after the lock is released and receiving threads need
    // not wait for it.
    lines.swap(lines_);
    closing_.insert(closing_.end(), closed_.begin(), closed_.end());
    closed_.clear();
    if (count_ > 0) {
      p = queue_[0];
      // Shifts the rest down so slot 0 stays the oldest: with `count_` 3, slots 1 and 2 move to 0
      // and 1, and `count_` becomes 2.
      for (std::size_t i = 1; i < count_; ++i) queue_[i - 1] = queue_[i];
      --count_;
      have = true;
    }
  }
  for (const std::string& l : lines) log_info("%s", l.c_str());
  if (have) {
    if (execute) {
      execute(p);
    } else {
      p.error = API_NOT_SUPPORTED;
    }
    send_reply(p.socket, p);
  }
  report_closed();
  return have;
}

// A closed connection is reported once none of its packets waits any more:
// a jog it sent just before it went is carried out first and then stopped
// by the report, never left running with nobody holding it.
void ApiServer::report_closed() {
  std::vector<int> now;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = closing_.begin(); it != closing_.end();) {
      bool waiting = false;
      for (std::size_t i = 0; i < count_ && !waiting; ++i) waiting = queue_[i].socket == *it;
      if (waiting) {
        ++it;
      } else {
        now.push_back(*it);
        it = closing_.erase(it);
      }
    }
  }
  // Runs with `mu_` released, so a handler may call `waiting` or `closed_unreported` without
  // deadlock.
  for (int n : now) seam::run(connection_closed, "ApiServer::connection_closed", n);
}

ApiServer& api_server() {
  static ApiServer server;
  return server;
}

// Stops before clearing the callbacks. The same object is kept, so it can be started again once
// its owner has set them anew.
void reset_api_server() {
  ApiServer& s = api_server();
  s.stop();
  s.execute = nullptr;
  s.connection_closed = nullptr;
}

}  // namespace tavix::remote
