/*
 * Samples a planned move for the streamed axes and sends the samples to the nodes, one packet per
 * call. gen_dsp_posns picks the axes, chooses a sample spacing, fills one array per axis and lays
 * out a schedule of header and data entries; sendremotemove then works through that schedule.
 * Spacing, sample count and the caller's value pass between the two through the move record, so
 * those fields must hold until the headers have gone. A non-zero togo_ marks a stream in progress
 * and blocks a new one.
 */
#include "root/hardware/boards/node_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/le_bytes.h"
#include "common/movedata.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/memory.h"
#include "root/hardware/boards/board_link.h"
#include "root/hardware/boards/node_net.h"

namespace tavix::hw {

namespace {

// A float field taken as a whole number the way a C cast would, but never
// out of range: 0 for no number, the int32 extremes beyond them.
std::int32_t whole(double v) {
  // NaN would fail both comparisons below and reach the cast, where the result is undefined.
  // Infinities also become 0 here, not the extremes.
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return static_cast<std::int32_t>(-2147483647 - 1);
  return static_cast<std::int32_t>(v);
}

}  // namespace

// The sample arrays come from root::memalloc, so they have to go back through memfree and not
// delete.
void NodeStream::PoolFree::operator()(void* p) const { root::memfree(p); }

NodeStream::NodeStream() = default;
NodeStream::~NodeStream() = default;

void NodeStream::free_all() {
  for (Samples& a : samples_) a.reset();
  // With the count at 0, sample() turns away every index.
  m_ = 0;
}

// Gives 0 for an axis or index out of range and for an axis that has no array, such as a held one.
// One count, m_, bounds all the arrays.
std::int32_t NodeStream::sample(int axis, int i) const {
  if (axis < 0 || axis >= root::kMaxAxes || i < 0 || i >= m_) return 0;
  const Samples& a = samples_[static_cast<std::size_t>(axis)];
  return a ? a[static_cast<std::size_t>(i)] : 0;
}

// Each refusal returns before togo_ is set, so it schedules nothing new and leaves spacing at 0.
std::int16_t NodeStream::gen_dsp_posns(root::CoreState& s, const NodeNet& nodes, root::AxisEvaluators& evals,
                                       std::int32_t value, std::int32_t& spacing) {
  spacing = 0;
  // A new stream never replaces the arrays of one still going out.
  if (togo_ > 0) {
    // togo_ keeps the full entry count until the last entry is out, so the remainder is the
    // difference from index_.
    root::logmsg("NWD: Stream still sending, %d entries to go\n", togo_ - index_);
    return kStreamBusy;
  }
  root::AxisTables& t = s.axes;
  // Streamed axes: those the host left active (value 0) that have a type;
  // their nodes get a header each.
  std::array<bool, root::kMaxAxes> streamed{};
  std::array<bool, kNodes + 1> node_used{};
  int axes = 0;
  const int naxes = std::min(t.naxes, root::kMaxAxes);
  for (int a = 0; a < naxes; ++a) {
    const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
    if (s.plan.axhold[static_cast<std::size_t>(a)] != 0 || r.type == 0) continue;
    streamed[static_cast<std::size_t>(a)] = true;
    ++axes;
    // An axis whose board maps to no node in 1..kNodes adds no header but still gets its chunk
    // entries.
    if (const int n = nodes.node_of_board(r.board); n >= 1 && n <= kNodes) node_used[static_cast<std::size_t>(n)] = true;
  }
  const float frames = s.rec.move.f32(mvd::r_moveframes);
  const float run_start = s.rec.move.f32(mvd::r_stime);
  const float run_end = s.rec.move.f32(mvd::r_etime);
  const float duration = s.rec.move.f32(mvd::r_movetime);
  // Frames and duration are divisors further down, so zeros must be caught here.
  if (frames == 0.0f || run_start == run_end || s.rec.move.f32(mvd::r_moveticks) == 0.0f || duration == 0.0f) {
    root::logmsg("R: Dsp Posns illegal call, not set up frames %4.0f %4.3f to %4.3f\n", static_cast<double>(frames),
                 static_cast<double>(run_start), static_cast<double>(run_end));
    free_all();
    return kStreamNotSetUp;
  }
  const int mode = nodes.record().b[nwd::stream_mode];
  const double tick = s.timing.r_ticktime;
  int k = 0;
  int m = 0;
  double step = 0.0;
  if (mode == 1) {
    const std::int32_t n = whole(duration / tick);
    // Adding 1 keeps n / k below the divisor however long the move is. 2,000 ticks give spacing 3
    // and 666 samples; with 20 ms ticks over 40 s the step is 0.0015 of the move.
    k = n / kStreamSpacingDivisor + 1;
    m = n / k;
    step = k * tick / duration;
  } else if (mode == 2) {
    const std::int32_t n = whole(frames);
    k = n / kStreamSpacingDivisor + 1;
    // The extra sample takes in the end: 1,000 frames at spacing 2 give samples 0 to 500, the last
    // at 1.0.
    m = n / k + 1;
    step = k / static_cast<double>(frames);
  } else {
    root::logmsg("NWD: Illegal move mode %d, should be 1 or 2\n", mode);
    return kStreamBadMode;
  }
  // A count of 0 leaves a schedule of headers alone.
  if (m < 0) m = 0;
  free_all();
  // The schedule: a header per node, then every chunk of every axis.
  int used_nodes = 0;
  for (int n = 1; n <= kNodes; ++n) used_nodes += node_used[static_cast<std::size_t>(n)] ? 1 : 0;
  // Rounds up, so 666 samples need three chunks of 240.
  const int chunks = (m + kStreamChunk - 1) / kStreamChunk;
  const long long needed = used_nodes + static_cast<long long>(axes) * chunks;
  if (needed > kStreamEntries) {
    root::logmsg("NWD: Stream needs %d entries, the schedule holds %d\n", static_cast<int>(std::min<long long>(needed, 99999)),
                 kStreamEntries);
    return kStreamNotSetUp;
  }
  for (int a = 0; a < naxes; ++a) {
    if (!streamed[static_cast<std::size_t>(a)] || m == 0) continue;
    auto* p = static_cast<std::int32_t*>(root::memalloc(static_cast<std::size_t>(m), sizeof(std::int32_t)));
    if (p == nullptr) {
      free_all();
      return kStreamNotSetUp;
    }
    samples_[static_cast<std::size_t>(a)] = Samples(p);
  }
  // Set only once every array exists, since sample() trusts it as their common length.
  m_ = m;
  for (int a = 0; a < naxes; ++a) evals.clear_cache(a);
  for (int i = 0; i < m; ++i) {
    // Multiplying by the index keeps rounding errors from adding up over the move.
    const double at = static_cast<double>(static_cast<float>(i * step));
    for (int a = 0; a < naxes; ++a) {
      Samples& out = samples_[static_cast<std::size_t>(a)];
      if (!out) continue;
      const std::optional<std::int32_t> v = evals.evaluate(root::EvalKind::Move, a, at, t);
      // Where the evaluator has no value, the axis's t.cmd() fills the slot.
      out[static_cast<std::size_t>(i)] = v ? *v : t.cmd(a);
    }
  }
  s.rec.move.set_i32(mvd::stream_spacing, k);
  s.rec.move.set_i32(mvd::stream_samples, m);
  s.rec.move.set_i32(mvd::stream_value, value);
  int e = 0;
  for (int n = 1; n <= kNodes; ++n) {
    // Axis -1 marks a header, and the chunk field then holds the node number. The size check above
    // keeps e within sched_.
    if (node_used[static_cast<std::size_t>(n)]) sched_[static_cast<std::size_t>(e++)] = {-1, static_cast<std::int16_t>(n), 0, 0};
  }
  // Chunks are the outer loop, so every axis gets its first chunk before any gets its second.
  for (int c = 0; c * kStreamChunk < m; ++c) {
    for (int a = 0; a < naxes; ++a) {
      if (!streamed[static_cast<std::size_t>(a)]) continue;
      const int first = c * kStreamChunk;
      sched_[static_cast<std::size_t>(e++)] = {static_cast<std::int16_t>(a), static_cast<std::int16_t>(c),
                                               static_cast<std::int16_t>(first),
                                               static_cast<std::int16_t>(std::min(kStreamChunk, m - first))};
    }
  }
  entries_ = e;
  index_ = 0;
  togo_ = e;
  // The 100 tells mode 2 apart in the header. With at most 127 entries the sum stays under 256 and
  // cannot spill into the spacing above it.
  count_ = e + (mode == 2 ? 100 : 0);
  spacing = k;
  return kStreamDone;
}

// Sends one entry per call and does nothing when no stream is waiting.
void NodeStream::sendremotemove(root::CoreState& s, BoardLinkHw& link) {
  if (togo_ == 0) return;
  root::logmsg("Z: sendremotemove togo %d sent %d \n", togo_, index_);
  const StreamEntry& en = sched_[static_cast<std::size_t>(index_)];
  if (en.axis < 0) {
    std::array<std::uint8_t, kStreamHeaderSize> h{};
    const std::uint32_t seq = static_cast<std::uint32_t>(s.rec.move.i32(mvd::stream_spacing) * 256 + count_) & 0xFFFFu;
    store_u32le(h.data(), 0x32u | (static_cast<std::uint32_t>(en.chunk & 0x3F) << 8) | (seq << 16));
    store_u32le(h.data() + 4, static_cast<std::uint32_t>(s.rec.move.i32(mvd::stream_samples)));
    store_u32le(h.data() + 8, static_cast<std::uint32_t>(whole(s.rec.move.f32(mvd::r_moveframes))));
    store_u32le(h.data() + 12, static_cast<std::uint32_t>(whole(static_cast<double>(s.rec.move.f32(mvd::stream_header_value)) * 50.0)));
    const float fps = s.rec.move.f32(mvd::r_fps);
    // A zero rate is sent as 0 to avoid the division.
    store_u32le(h.data() + 16, static_cast<std::uint32_t>(fps != 0.0f ? whole(50.0 / static_cast<double>(fps)) : 0));
    store_u32le(h.data() + 20, static_cast<std::uint32_t>(s.rec.move.i32(mvd::stream_value)));
    store_u32le(h.data() + 24, static_cast<std::uint32_t>(s.rec.camera.pulse_length));
    (void)link.ChanOut(kTopipe, h.data(), static_cast<int>(h.size()));
  } else {
    // Starts zeroed, so a short last chunk is padded with zeros.
    std::array<std::uint8_t, kStreamDataSize> d{};
    const int a = en.axis;
    d[0] = 0x33;
    // This is the axis's board number, whereas a header carries the node number.
    d[1] = s.axes.valid_axis(a) ? static_cast<std::uint8_t>(s.axes.axis[static_cast<std::size_t>(a)].board) : 0;
    d[2] = static_cast<std::uint8_t>(a);
    d[3] = static_cast<std::uint8_t>(en.chunk);
    for (int i = 0; i < en.count; ++i) {
      store_u32le(d.data() + 4 + 4 * i, static_cast<std::uint32_t>(sample(a, en.first + i)));
    }
    (void)link.ChanOut(kTopipe, d.data(), static_cast<int>(d.size()));
  }
  if (++index_ >= togo_) {
    // Clearing togo_ lets the next stream start; the samples stay readable until free_all.
    togo_ = 0;
    index_ = 0;
  }
}

}  // namespace tavix::hw
