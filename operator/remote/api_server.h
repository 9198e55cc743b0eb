#pragma once
// The command API's TCP server. A listening thread accepts connections and
// starts one receiving thread per connection; each receiving thread frames
// 85-byte packets out of its stream and puts them in one queue of at most
// 19, in arrival order. The window thread carries out one packet per tick of
// the status poll (`process_next`) and sends the reply to the connection the
// packet came on.
//
// Threads meet only at the queue, the connection table and the list of lines
// and closed connections waiting for the window thread, all under one lock.
// The server's threads never log directly: the output log echoes to windows,
// so their lines wait for the window thread like the packets do.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "operator/remote/api_packet.h"
#include "platform/net/tcp.h"

namespace tavix::remote {

// Packets that may wait for the window thread; one more is dropped unanswered.
inline constexpr std::size_t kApiQueueSlots = 19;
// The address the server listens on unless the setting names another.
inline constexpr const char* kApiDefaultAddress = "127.0.0.1";

// Frames packets out of one connection's byte stream. Bytes before the
// magic are dropped (the stream resynchronises on the next CF AB); a packet
// split across receives is joined, several in one receive are all taken.
class ApiFramer {
 public:
  struct Junk {
    std::size_t bytes = 0;                    // dropped in this feed
    std::array<std::uint8_t, 4> first{};      // the first four of them
  };
  // Feeds n received bytes; `packet` is called for each whole packet. The
  // bytes dropped in this feed (if any) are reported in the answer.
  Junk feed(const std::uint8_t* bytes, std::size_t n, const std::function<void(const std::uint8_t*)>& packet);
  // Bytes of an unfinished packet held.
  std::size_t held() const { return have_; }

 private:
  std::array<std::uint8_t, kApiPacketBytes> buf_{};
  std::size_t have_ = 0;
};

class ApiServer {
 public:
  ApiServer() = default;
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  // Opens the server: transport 1 (TCP) only; `address` is the listening
  // address (empty: the default). 0 when it listens, else non-zero with its
  // reason logged. Window thread.
  int start(int transport, int port, const std::string& address);
  // Stops every thread, joins them and closes every connection.
  void stop();
  bool listening() const { return listening_; }
  // The port it listens on (a free one when 0 was asked).
  int port() const { return port_; }

  // Window thread: writes the lines the threads left, carries out the
  // oldest waiting packet (through `execute`) and sends the reply, then
  // reports the connections that closed and have no packet waiting. True
  // when a packet ran.
  bool process_next();
  // Packets waiting.
  std::size_t waiting() const;
  // Connections that closed and are not reported yet.
  std::size_t closed_unreported() const;

  // Carries out one packet in place (the command table); set by the owner.
  std::function<void(stApiPacket&)> execute;
  // A connection closed (its number), reported on the window thread.
  std::function<void(int connection)> connection_closed;

 private:
  struct Connection;
  void listen_loop();
  void receive_loop(std::shared_ptr<Connection> c);
  void defer_line(std::string line);
  void reap_finished();
  void send_reply(int connection, const stApiPacket& p);
  void report_closed();

  std::atomic<bool> stop_{false};
  bool listening_ = false;
  int port_ = 0;
  int configured_port_ = 0;
  net::TcpListener listener_;
  std::thread listen_thread_;

  mutable std::mutex mu_;
  std::array<stApiPacket, kApiQueueSlots> queue_{};
  std::size_t count_ = 0;
  std::map<int, std::shared_ptr<Connection>> connections_;
  std::vector<std::pair<std::shared_ptr<Connection>, std::thread>> threads_;
  std::vector<std::string> lines_;
  std::vector<int> closed_;   // closed, not yet seen by the window thread
  std::vector<int> closing_;  // seen, reported once none of its packets waits (window thread)
  int next_connection_ = 1;
};

// The program's one server.
ApiServer& api_server();
// Stops it and starts clean (tests, and the program's end).
void reset_api_server();

}  // namespace tavix::remote
