#pragma once
// One request to the controller and its reply, over the open transport, with
// the link's failure policy: a pause, a beep, questions to the operator, and
// after repeated failures the end of the program.
//
// Everything here runs on the operator program's window thread, one
// transaction at a time.

#include <cstddef>
#include <cstdint>

namespace tavix::link {

// Status of a transaction whose request or reply failed.
inline constexpr int kLinkFailStatus = 54;

// Sends the command with its parameter byte and value or block (n from the
// parameter kind; `length` for a block), reads its reply and returns
// (reply kind << 8) | status. At most reply_capacity value bytes are copied
// into reply (none when it is null).
std::uint16_t link_transact(std::uint8_t command, std::uint8_t param, const void* value, void* reply,
                            std::size_t reply_capacity, std::size_t length = 0);

// A request whose reply a window timer takes on a later tick, so a slow
// controller never holds the window: begin sends it and waits at most
// wait_ms for the reply; continue waits at most wait_ms more; once
// Answered, take gives the result as link_transact would (the value copied
// up to the capacity). A reply that does not come by the link's receive
// time-out goes through the same failure policy. Any other request first
// waits for an awaited one's reply (the link carries one at a time).
enum class AwaitStatus { Answered, Waiting };
AwaitStatus link_begin_awaited(std::uint8_t command, std::uint8_t param, const void* value, std::size_t length,
                               int wait_ms);
AwaitStatus link_continue_awaited(int wait_ms);
std::uint16_t link_take_awaited(void* reply, std::size_t reply_capacity);
// True while an awaited request's reply has not come.
bool link_awaiting();
// The sequence number the next awaited request takes (counts every begin).
std::uint32_t next_awaited_sequence();

// The value size a request of this parameter byte carries (0 with no value).
std::size_t request_value_size(std::uint8_t param, const void* value, std::size_t length);

// Sets the receive time-out to seconds x 1000 ms (0 gives 10 ms) and applies
// it to an open device; 1 when it was applied to one.
int link_set_timeout(int seconds);

// Closes the open transport, if any; returns 1.
int link_close();

}  // namespace tavix::link
