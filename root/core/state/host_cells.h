#pragma once
// The host-link cells: the request being handled, in place, and the value
// cells and reply fields its handler reads and writes. All on RootMain.

#include <array>
#include <cstdint>

#include "common/host_packet.h"

namespace tavix::root {

struct HostLinkState {
  // Request, then reply, in place: 5-byte head and at most 8188 data bytes.
  alignas(8) std::array<std::uint8_t, kHostMaxFrame> hostbuf{};
  std::uint8_t* blockptr = hostbuf.data() + kHostOffData;

  // Value cells by parameter kind, shared by parameter and reply.
  std::int16_t param_i16 = 0;
  std::int32_t param_i32 = 0;
  float param_f32 = 0.0f;
  std::array<std::uint8_t, 8> param_8{};

  std::int16_t replystatus = 0;       // EngineError of the current request
  std::int16_t replykind = 0;         // ParamKind of the reply
  const void* replyblock = nullptr;   // block outside hostbuf; null: already in place
  std::int32_t replylen = 0;          // bytes of a block reply

  std::uint8_t lastcmd = 0;
  std::int32_t rx_fails = 0;          // consecutive failed reads
  std::int32_t tx_fails = 0;          // consecutive failed sends
  std::array<char, 32> rx_status_text{};
  std::array<char, 32> tx_status_text{};

  void reset();
};

// The process's host-link state (RootMain's; tests reset it).
HostLinkState& host_link();

// The host is heard each time a request is dispatched; live control drops
// what the host holds (external demands, targets) when it falls silent.
void note_host_heard();
// Milliseconds since the host was last heard (0 before it ever was).
std::int64_t host_silent_ms();
// Forgets when the host was heard (the process reset).
void reset_host_heard();

// Marks the calling thread as the one handling the current host request,
// for the scope's life (the host link's dispatch).
class HostRequestScope {
 public:
  HostRequestScope();
  ~HostRequestScope();
  HostRequestScope(const HostRequestScope&) = delete;
  HostRequestScope& operator=(const HostRequestScope&) = delete;

 private:
  bool outer_;
};
// Whether the calling thread is handling a host request: a status raised on
// the tick, or by the operator program's move engine, is no request's reply.
bool handling_host_request();

}  // namespace tavix::root
