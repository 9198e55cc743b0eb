#pragma once
// The controller's end of the host link: the RootMain thread reads one request
// at a time from the "Rootwrite" mailbox, unpacks its parameter, dispatches it
// and builds exactly one reply in the request's own buffer, which goes back on
// "Rootread" with one queued log line (none on block replies).

#include <array>
#include <cstdint>
#include <memory>

#include "common/host_packet.h"
#include "platform/rtk/catalogue.h"
#include "platform/rtk/mailbox.h"
#include "root/core/state/host_cells.h"

namespace tavix::root {

// Receive time-out of one request: the idle case, only counted.
inline constexpr int kHostReadTimeoutMs = 2460;


// The outcome of reading one request.
enum class HostRead {
  Packet,    // a whole request whose length field matched what arrived
  Idle,      // nothing came within the time-out
  Partial,   // stopped arriving before its length was reached (stalled, cut): dropped
  Overrun,   // more bytes came than its length field announced: dropped
  Junk,      // a length field no request can have (negative): dropped
  Refused,   // arrived whole and in time, but announced more than the buffer holds
  Stopped,   // the process is ending
};

// True for the outcomes that get no reply: the request was not read whole in
// time, so the operator program has stopped waiting for it, and an unasked
// reply would put every later transaction one reply out of step.
constexpr bool host_read_dropped(HostRead r) {
  return r == HostRead::Partial || r == HostRead::Overrun || r == HostRead::Junk;
}

struct HostReadResult {
  HostRead outcome = HostRead::Idle;
  int bytes = 0;     // bytes that arrived, length field included
  int expected = 0;  // bytes the length field announced, itself included (0: not known)
};

// Reads one request from `from` into buffer (kHostMaxFrame bytes), joining
// pieces by the length field alone: a piece of any size may start a request,
// even one that holds only part of the length field. Never writes past the
// buffer: the bytes of an oversize request that do not fit are counted off
// and dropped so the next request starts clean.
HostReadResult hostreadpacket(rtk::DataMailbox& from, std::uint8_t* buffer, int timeout_ms);

// Sends byte_count bytes to `to` in pieces of at most 128 bytes, in order.
// 0 when every piece went, 1 when a send failed (which is printed).
int HostWritePacket(rtk::DataMailbox& to, const std::uint8_t* buffer, int byte_count, int timeout_ms);

// Empties the reply fields and the value cells before a request.
void clear_request_cells(HostLinkState& st);
// Unpacks the whole request that sits in st.hostbuf into the value cells and
// runs its handler; the status and reply fields are left in st. The built-in
// core in the operator program is reached this way, without a mailbox.
void dispatch_request(HostLinkState& st);

// Handles one request: read, unpack, dispatch, reply. Returns the read outcome.
HostRead serve_one_request(HostLinkState& st, rtk::DataMailbox& rootwrite, rtk::DataMailbox& rootread,
                           int timeout_ms = kHostReadTimeoutMs);

// Builds the reply over the request in st.hostbuf from the reply fields and
// returns the bytes to send (length field + 2).
int build_reply(HostLinkState& st, std::uint8_t command);

// Creates the two host mailboxes, catalogued "Rootwrite" (requests) and
// "Rootread" (replies), in the process's directory; a failure is fatal.
// 0 when both exist.
int createhostmailboxes(rtk::ProcessDirectory& dir, std::shared_ptr<rtk::DataMailbox>& rootwrite,
                        std::shared_ptr<rtk::DataMailbox>& rootread);

// Body of RootMain: sets the run state to 0, creates the host mailboxes and
// serves requests until the process stops.
void rootmain(rtk::ProcessDirectory& dir);

}  // namespace tavix::root
