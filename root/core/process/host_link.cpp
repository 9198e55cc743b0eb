#include "root/core/process/host_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/engine_error.h"
#include "platform/rtk/thread.h"
#include "root/core/state/controller_log.h"
#include "root/core/commands/dispatcher.h"
#include "root/core/commands/run_commands.h"
#include "root/core/state/run_vars.h"
#include "root/core/state/run_vars_core.h"
#include "root/core/process/shell.h"

namespace tavix::root {

HostReadResult hostreadpacket(rtk::DataMailbox& from, std::uint8_t* buffer, int timeout_ms) {
  // Pieces come in batches, at most as many as could still belong to this
  // request (a piece holds at most kMaxPiece bytes), so a batch never takes
  // a piece of the next one. Each piece is taken whole first, so a piece is
  // always counted at its full size even where only part of it fits.
  rtk::Piece pieces[rtk::kPiecesAtOnce];
  HostReadResult r;
  long have = 0;
  auto take = [&](long still_wanted) -> rtk::MbxStatus {
    const auto want = static_cast<std::size_t>((still_wanted + static_cast<long>(rtk::kMaxPiece) - 1) /
                                               static_cast<long>(rtk::kMaxPiece));
    std::size_t count = 0;
    rtk::MbxStatus s = rtk::MbxStatus::Ok;
    if (want <= 1) {
      // One piece (a short request is one): the plain receive is cheapest.
      s = from.receive(pieces[0].bytes, rtk::kMaxPiece, pieces[0].size, timeout_ms);
      count = 1;
    } else {
      s = from.receive_pieces(pieces, want, count, timeout_ms);
    }
    if (s != rtk::MbxStatus::Ok) return s;
    for (std::size_t i = 0; i < count; ++i) {
      const rtk::Piece& p = pieces[i];
      if (p.size > rtk::kMaxPiece) return rtk::MbxStatus::TooLarge;
      if (have < kHostMaxFrame) {
        const auto fits = std::min<long>(static_cast<long>(p.size), kHostMaxFrame - have);
        std::memcpy(buffer + have, p.bytes, static_cast<std::size_t>(fits));
      }
      have += static_cast<long>(p.size);
      r.bytes = static_cast<int>(std::min<long>(have, 0x7FFFFFFF));
    }
    return rtk::MbxStatus::Ok;
  };
  auto ended = [&](rtk::MbxStatus s) {
    r.outcome = s == rtk::MbxStatus::Stopped ? HostRead::Stopped : HostRead::Partial;
    return r;
  };

  // The first piece alone: until its length is read, nothing says where the
  // request ends.
  rtk::MbxStatus s = take(1);
  if (s != rtk::MbxStatus::Ok) {
    r.outcome = s == rtk::MbxStatus::Stopped ? HostRead::Stopped : HostRead::Idle;
    return r;
  }
  // A first piece may hold only the first byte of the length field.
  while (have < 2) {
    if ((s = take(1)) != rtk::MbxStatus::Ok) return ended(s);
  }
  const int length = get_le16(buffer + kHostOffLength);
  if (length < 0) {
    // Where such a request ends cannot be known; its pieces are dropped as
    // they come, each logged.
    r.outcome = HostRead::Junk;
    return r;
  }
  r.expected = length + 2;
  // A real-time receiver would wake, and preempt the sender, for each piece
  // (on one processor the two then take turns piece by piece). While the
  // rest of a request comes it runs under batch scheduling, so the sender
  // fills the queue before it takes the pieces; its priority is back before
  // the request is served. The host sends one request at a time, so no other
  // request (a stop) can wait behind the rest of this one.
  std::optional<rtk::BatchSchedulingScope> collecting;
  if (have < r.expected) collecting.emplace();
  while (have < r.expected) {
    if ((s = take(r.expected - have)) != rtk::MbxStatus::Ok) return ended(s);
  }
  if (have > r.expected) {
    r.outcome = HostRead::Overrun;
  } else if (length > kHostMaxLength) {
    r.outcome = HostRead::Refused;
  } else {
    r.outcome = HostRead::Packet;
  }
  return r;
}

int HostWritePacket(rtk::DataMailbox& to, const std::uint8_t* buffer, int byte_count, int timeout_ms) {
  if (byte_count <= 0) return 0;
  const rtk::MbxStatus s = to.send_pieces(buffer, static_cast<std::size_t>(byte_count), timeout_ms);
  if (s != rtk::MbxStatus::Ok) {
    hprintf("HostWritePacket TimeFail Failed %d %d\n", 0, static_cast<int>(s));
    return 1;
  }
  return 0;
}

int build_reply(HostLinkState& st, std::uint8_t command) {
  std::uint8_t* buf = st.hostbuf.data();
  buf[kHostOffCommand] = command;
  buf[kHostOffStatus] = static_cast<std::uint8_t>(st.replystatus & 0xFF);
  buf[kHostOffKind] = static_cast<std::uint8_t>(st.replykind & 0xFF);
  std::uint8_t* data = buf + kHostOffData;
  int length = 3;
  const int kind = st.replykind & kParamKindMask;
  if (kind == 0xE0) {
    int n = st.replylen < 0 ? 0 : st.replylen;
    if (n > kHostMaxData) {
      n = kHostMaxData;
      buf[kHostOffStatus] = E_BLOCKCUT;
    }
    if (st.replyblock != nullptr && n > 0) std::memmove(data, st.replyblock, static_cast<std::size_t>(n));
    length += n;
  } else {
    int value = 0;
    switch (kind) {
      case 0x40: value = 2; std::memcpy(data, &st.param_i16, 2); break;
      case 0x60: value = 4; std::memcpy(data, &st.param_i32, 4); break;
      case 0x80: value = 4; std::memcpy(data, &st.param_f32, 4); break;
      case 0xA0: value = 8; std::memcpy(data, st.param_8.data(), 8); break;
      default: break;
    }
    const int line = msgring_get(reinterpret_cast<char*>(data + value), kHostMaxData - value);
    length += value + line;
  }
  put_le16(buf + kHostOffLength, static_cast<std::int16_t>(length));
  return length + 2;
}

namespace {

void note_failure(std::array<char, 32>& text, const char* tag, std::uint8_t lastcmd, std::int32_t fails) {
  std::snprintf(text.data(), text.size(), "%s %2d %2d %s %2d", tag, lastcmd,
                static_cast<int>(run_vars().test_ticks.load()), tag[0] == 'I' ? "rx" : "tx",
                static_cast<int>(fails));
}

// Copies the value of a request into its cell. Only the bytes that arrived
// are taken; a value the request did not carry reads as zero, never as the
// previous request's bytes.
void unpack_value(std::uint8_t* cell, int cell_size, const std::uint8_t* data, int arrived) {
  std::memset(cell, 0, static_cast<std::size_t>(cell_size));
  std::memcpy(cell, data, static_cast<std::size_t>(std::clamp(arrived, 0, cell_size)));
}

// Every request that is dropped unanswered leaves a line saying why.
void log_drop(const HostReadResult& r) {
  switch (r.outcome) {
    case HostRead::Partial:
      if (r.expected > 0) {
        logmsg("R: Host packet dropped, %d of %d bytes arrived in time\n", r.bytes, r.expected);
      } else {
        logmsg("R: Host packet dropped, %d bytes arrived in time\n", r.bytes);
      }
      break;
    case HostRead::Overrun:
      logmsg("R: Host packet dropped, %d bytes arrived for %d announced\n", r.bytes, r.expected);
      break;
    case HostRead::Junk:
      logmsg("R: Host packet dropped, bad length field, %d bytes arrived\n", r.bytes);
      break;
    default:
      break;
  }
}

}  // namespace

void clear_request_cells(HostLinkState& st) {
  st.replystatus = 0;
  st.replykind = 0;
  st.replyblock = nullptr;
  st.replylen = 0;
  // Each request starts with empty value cells, so a handler that reads a
  // cell of another kind than its request carried sees 0, never a value left
  // by an earlier request or reply.
  st.param_i16 = 0;
  st.param_i32 = 0;
  st.param_f32 = 0.0f;
  st.param_8.fill(0);
}

void dispatch_request(HostLinkState& st) {
  note_host_heard();
  std::uint8_t* buf = st.hostbuf.data();
  const int length = get_le16(buf + kHostOffLength);
  const std::uint8_t param = buf[kHostOffParam];
  const int kind = param & kParamKindMask;
  const int sub = param & kParamArgMask;
  const int arrived = length - 3;
  int size = 0;
  switch (kind) {
    case 0x40: size = 2; unpack_value(reinterpret_cast<std::uint8_t*>(&st.param_i16), 2, st.blockptr, arrived); break;
    case 0x60: size = 4; unpack_value(reinterpret_cast<std::uint8_t*>(&st.param_i32), 4, st.blockptr, arrived); break;
    case 0x80: size = 4; unpack_value(reinterpret_cast<std::uint8_t*>(&st.param_f32), 4, st.blockptr, arrived); break;
    case 0xA0: size = 8; unpack_value(st.param_8.data(), 8, st.blockptr, arrived); break;
    case 0xC0:
      logmsg("String Parameter is not used %d\n", buf[kHostOffCommand]);
      size = length - 2;
      break;
    case 0xE0: size = std::max(arrived, 0); break;
    default: size = 0; break;
  }
  const HostRequestScope request;
  hostcommand(st, buf[kHostOffCommand], sub, kind, size);
}

HostRead serve_one_request(HostLinkState& st, rtk::DataMailbox& rootwrite, rtk::DataMailbox& rootread,
                           int timeout_ms) {
  clear_request_cells(st);
  std::uint8_t* buf = st.hostbuf.data();
  const HostReadResult r = hostreadpacket(rootwrite, buf, timeout_ms);
  if (r.outcome == HostRead::Stopped) return r.outcome;
  if (r.outcome == HostRead::Idle || host_read_dropped(r.outcome)) {
    ++st.rx_fails;
    note_failure(st.rx_status_text, "IX", st.lastcmd, st.rx_fails);
    log_drop(r);
    return r.outcome;
  }
  st.rx_fails = 0;
  const int length = get_le16(buf + kHostOffLength);
  // A request too short to name its command refers to none.
  st.lastcmd = length >= 1 ? buf[kHostOffCommand] : 0;

  int bytes = 0;
  {
    // The request is worked and its reply built under the core's lock.
    const std::lock_guard<TablesMutex> lock(core_state().tables_mutex);
    if (r.outcome == HostRead::Refused || length < 2) {
      // Whole and in time, but no request can be made of it.
      logmsg("R: Host packet refused, length %d\n", length);
      st.replystatus = E_EXTENT;
    } else {
      dispatch_request(st);
    }
    bytes = build_reply(st, st.lastcmd);
  }
  if (HostWritePacket(rootread, buf, bytes, timeout_ms) != 0) {
    ++st.tx_fails;
    note_failure(st.tx_status_text, "OX", st.lastcmd, st.tx_fails);
  } else {
    st.tx_fails = 0;
  }
  return r.outcome;
}

int createhostmailboxes(rtk::ProcessDirectory& dir, std::shared_ptr<rtk::DataMailbox>& rootwrite,
                        std::shared_ptr<rtk::DataMailbox>& rootread) {
  std::string error;
  rootwrite = dir.create_mailbox("Rootwrite", error);
  if (!rootwrite) {
    fatalerror("Cannot create data mailbox (%s)", error.c_str());
    return 1;
  }
  rootread = dir.create_mailbox("Rootread", error);
  if (!rootread) {
    fatalerror("Cannot create data mailbox Rootread (%s)", error.c_str());
    return 1;
  }
  return 0;
}

void rootmain(rtk::ProcessDirectory& dir) {
  run_vars().r_runstate.store(R_IDLE);
  HostLinkState& st = host_link();
  st.blockptr = st.hostbuf.data() + kHostOffData;
  std::shared_ptr<rtk::DataMailbox> rootwrite;
  std::shared_ptr<rtk::DataMailbox> rootread;
  if (createhostmailboxes(dir, rootwrite, rootread) != 0) return;
  for (;;) {
    const HostRead r = serve_one_request(st, *rootwrite, *rootread);
    if (r == HostRead::Stopped) return;
    // Nothing came within the whole time-out: the host holds nothing any more.
    if (r == HostRead::Idle) {
      const std::lock_guard<TablesMutex> lock(core_state().tables_mutex);
      run_commands().host_silent();
    }
  }
}

}  // namespace tavix::root
