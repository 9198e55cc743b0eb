#pragma once
// What one pass of the keyboard poll reads from the controller: up to 12
// hand-held box keys, the axis readings, the Cartesian values, the run
// information and a line of the information channel. Each request's reply
// is awaited without holding the window: a pass a slow controller has not
// answered goes on at the next tick of the poll's timer, as the run
// monitor's rounds do. The link carries one request at a time: a pass does
// not start a request while another caller's awaited one is in flight.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <vector>

namespace tavix::link {

inline constexpr int kPollKeys = 12;
inline constexpr int kPollAxes = 32;
inline constexpr std::size_t kPollRunInfoValues = 13;

// What the reads left. Values a failed request did not bring keep what the
// last pass read.
struct PollReads {
  std::vector<std::int16_t> keys;   // this pass's box keys, in order
  std::uint16_t key_status = 0;     // the status of the key request that ended them (0: none queued)
  std::uint16_t readings_status = 0;
  std::array<float, kPollAxes> position{}, velocity{};
  std::array<std::int16_t, kPollAxes> state_a{}, state_b{};
  std::uint16_t cart_status = 0;
  std::array<float, 24> cart{};
  std::array<float, 32> notional{};
  std::uint16_t info_status = 0;
  std::array<float, kPollRunInfoValues> info{};
};

// Where a pass stands between ticks.
struct PollReadState {
  int step = 0;
  int keys_read = 0;
  bool sent = false;            // this pass's request of `step` is on its way
  std::uint32_t sequence = 0;   // and the begin that sent it
  int busy_ticks = 0;           // ticks another caller's answered request waited for its taker
  bool read_keys = true;
  int axes = 0;                 // the axes the controller's readings carry
  PollReads reads;
};

// Begins or continues the pass, waiting at most wait_ms for replies. True
// once every read of the pass is in (st.reads holds them, and the next call
// starts a new pass); false while a reply is awaited or the link is another
// caller's: call again on a later tick. `axes` is the controller's axis
// count (its readings are laid out for it, at most 32 are kept); with
// read_keys false the pass asks for no box keys.
bool poll_reads(PollReadState& st, int axes, bool read_keys, int wait_ms);

}  // namespace tavix::link
