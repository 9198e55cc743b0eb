#pragma once
// The move streamed to the network nodes ahead of a run: the demand
// positions of the streamed axes precomputed at an even spacing over the
// move, and the schedule of datagrams that carries them (a header for each
// node, then chunks of at most 240 samples per axis), one datagram a tick.
//
// Threads: `gen_dsp_posns` runs on the host-link thread holding the axis
// tables' lock (the tick side holds it for a whole tick), so the arrays it
// replaces are never read by a tick meanwhile; `sendremotemove` runs inside
// the tick on the tick thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::hw {

class BoardLinkHw;
class NodeNet;

inline constexpr int kStreamEntries = 127;      // the schedule's capacity
inline constexpr int kStreamChunk = 240;         // samples in one data datagram
inline constexpr int kStreamSpacingDivisor = 960;
inline constexpr std::size_t kStreamHeaderSize = 62;
inline constexpr std::size_t kStreamDataSize = 964;
static_assert(4 + 4 * kStreamChunk <= static_cast<int>(kStreamDataSize), "a chunk fits its datagram");

// Statuses of gen_dsp_posns.
inline constexpr std::int16_t kStreamDone = 0;
inline constexpr std::int16_t kStreamNotSetUp = 1;  // move not set up, no memory, or too many entries
inline constexpr std::int16_t kStreamBadMode = 2;
inline constexpr std::int16_t kStreamBusy = 10;     // the last stream is still being sent

struct StreamEntry {
  std::int16_t axis = 0;   // -1: a header for the node in `chunk`
  std::int16_t chunk = 0;  // chunk number, or the node of a header
  std::int16_t first = 0;  // first sample of the chunk
  std::int16_t count = 0;  // samples in the chunk
};

class NodeStream {
 public:
  NodeStream();
  ~NodeStream();
  NodeStream(const NodeStream&) = delete;
  NodeStream& operator=(const NodeStream&) = delete;

  // CMD_GENERATE_DSP_POSNS: builds the stream and its schedule from the
  // move's curves; `spacing` gets the sample spacing. Host-link thread, with
  // the axis tables' lock held.
  std::int16_t gen_dsp_posns(root::CoreState& s, const NodeNet& nodes, root::AxisEvaluators& evals,
                             std::int32_t value, std::int32_t& spacing);
  // Sends the next entry of the schedule through the link (tick thread, the
  // link's lock held).
  void sendremotemove(root::CoreState& s, BoardLinkHw& link);

  int entries_to_go() const { return togo_; }
  int entry_index() const { return index_; }
  int stream_count() const { return count_; }
  int entries() const { return entries_; }
  const StreamEntry& entry(int i) const { return sched_[static_cast<std::size_t>(i)]; }
  // Sample i of an axis's stream (0 when it has none).
  std::int32_t sample(int axis, int i) const;

 private:
  struct PoolFree {
    void operator()(void* p) const;
  };
  using Samples = std::unique_ptr<std::int32_t[], PoolFree>;
  void free_all();

  std::array<Samples, root::kMaxAxes> samples_;
  int m_ = 0;  // samples per axis
  std::array<StreamEntry, kStreamEntries> sched_{};
  int entries_ = 0;
  int togo_ = 0;
  int index_ = 0;
  int count_ = 0;
};

}  // namespace tavix::hw
