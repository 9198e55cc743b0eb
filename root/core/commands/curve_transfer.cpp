#include "root/core/commands/curve_transfer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "common/engine_error.h"
#include "common/le_bytes.h"
#include "common/seam.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/run_vars.h"
#include "root/curves/curve_blocks.h"
#include "root/curves/curve_memory.h"

namespace tavix::root {

namespace {

// Whole segments that fit a page: everything left when it fits in 8176
// bytes, else 255.
constexpr std::size_t kPageSegments = 255;
constexpr std::int16_t kStatusChanged = E_EXTENT;

// Profile-curve and curve flags of the move record.
constexpr std::size_t kCurveFlag = 248;
constexpr std::size_t kProfileCurveFlag = 204;

// FNV-1a over the wire form of segments: what a later page checks the chain
// against, so no pointer is kept between pages.
std::uint64_t digest_segment(std::uint64_t h, const cseg* s) {
  std::uint8_t bytes[kCurveSegmentBytes];
  CurveSegment w{};
  w.start = s->start;
  w.end = s->end;
  std::memcpy(w.coef, s->coef, sizeof w.coef);
  write_curve_segment(w, bytes);
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}
constexpr std::uint64_t kDigestSeed = 14695981039346656037ull;

}  // namespace

void CurveStore::reset() { *this = CurveStore{}; }

CurveTransfer::CurveTransfer(CoreState& s, CurveStore& store, PathCurveBuilders& builders,
                             std::function<int()> runstate)
    : s_(s), store_(store), builders_(builders), runstate_(std::move(runstate)) {}

int CurveTransfer::runstate() const { return runstate_ ? runstate_() : s_.run.r_runstate; }
bool CurveTransfer::idle() const { return is_idle_state(runstate()); }

bool CurveTransfer::starts_new_curve(const std::uint8_t* block, std::size_t len, float ticktime) {
  if (block == nullptr || len < kCurveSegmentBytes) return false;
  const float start = read_curve_segment(block).start;
  return std::fabs(start) < std::fabs(ticktime / 5.0f);
}

std::int16_t CurveTransfer::download(CsegChain& slot, const std::uint8_t* block, std::size_t len, bool is_new) {
  return extractcurve(slot, block, len, is_new);
}

std::int16_t CurveTransfer::extractaxiscurve(int axis, const std::uint8_t* block, std::size_t len) {
  if (!idle()) return E_RUNSTATE;
  if (!s_.axes.valid_axis(axis)) return E_EXTENT;
  const auto i = static_cast<std::size_t>(axis);
  s_.eval.curves.move_cache[i] = nullptr;
  const std::int16_t st =
      download(s_.plan.movecurve[i], block, len, starts_new_curve(block, len, s_.timing.r_ticktime));
  if (st != 0) logmsg("Memory Error extract Axis %d Curve %d - Serious\n", axis, static_cast<int>(st));
  return st;
}

std::int16_t CurveTransfer::extractcartcurve(int cart, const std::uint8_t* block, std::size_t len) {
  if (!idle()) return E_RUNSTATE;
  if (cart < 0 || cart >= kEvalCartValues) return E_EXTENT;
  const auto i = static_cast<std::size_t>(cart);
  s_.eval.curves.cart_cache[i] = nullptr;
  return download(s_.eval.curves.cart[i], block, len, starts_new_curve(block, len, s_.timing.r_ticktime));
}

std::int16_t CurveTransfer::extractnotionalcurve(int index, const std::uint8_t* block, std::size_t len) {
  if (!idle()) return E_RUNSTATE;
  if (index < 0 || index >= kNotionalCurves) return E_EXTENT;
  return download(s_.eval.curves.notional[static_cast<std::size_t>(index)], block, len,
                  starts_new_curve(block, len, s_.timing.r_ticktime));
}

std::int16_t CurveTransfer::extractaxismimic(int axis, const std::uint8_t* block, std::size_t len) {
  if (!idle()) return E_RUNSTATE;
  if (!s_.axes.valid_axis(axis)) return E_EXTENT;
  const auto i = static_cast<std::size_t>(axis);
  s_.eval.curves.move_cache[i] = nullptr;
  s_.eval.curves.recorded_cache[i] = nullptr;
  const bool is_new = len < kCurveSegmentBytes || starts_new_curve(block, len, s_.timing.r_ticktime);
  if (is_new) store_.axis_mimic_preroll[i].reset();
  return download(s_.eval.curves.recorded[i], block, len, is_new);
}

std::int16_t CurveTransfer::extractcartmimic(int cart, const std::uint8_t* block, std::size_t len) {
  if (!idle()) return E_RUNSTATE;
  if (cart < 0 || cart >= kCartValues) return E_EXTENT;
  const auto i = static_cast<std::size_t>(cart);
  s_.eval.curves.cart_cache[i] = nullptr;
  seam::run(builders_.reset_cart_recorder, "PathCurveBuilders::reset_cart_recorder", cart);
  const bool is_new = starts_new_curve(block, len, s_.timing.r_ticktime);
  if (is_new) store_.cart_mimic_preroll[i].reset();
  return download(store_.cart_mimic[i], block, len, is_new);
}

std::int16_t CurveTransfer::setsparecurves_stub() { return idle() ? E_UNIMPLEMENTED : E_RUNSTATE; }

CsegChain* CurveTransfer::source(Upload which, int index) {
  const bool axis_ok = s_.axes.valid_axis(index) && index < kMaxAxes;
  const bool cart_ok = index >= 0 && index < kCartValues;
  const auto i = static_cast<std::size_t>(index);
  switch (which) {
    case Upload::Preroll: return axis_ok ? &s_.plan.precurve[i] : nullptr;
    case Upload::Postroll: return axis_ok ? &s_.plan.postcurve[i] : nullptr;
    case Upload::AxisMimic: return axis_ok ? &s_.eval.curves.recorded[i] : nullptr;
    case Upload::AxisMimicPreroll: return axis_ok ? &store_.axis_mimic_preroll[i] : nullptr;
    case Upload::CartMimic: return cart_ok ? &store_.cart_mimic[i] : nullptr;
    case Upload::CartMimicPreroll: return cart_ok ? &store_.cart_mimic_preroll[i] : nullptr;
  }
  return nullptr;
}

std::int16_t CurveTransfer::upload(Upload which, int index, bool next_page, std::span<std::uint8_t> area,
                                   HandlerReply& reply, bool& more) {
  more = false;
  reply.kind = ParamKind::Block;
  reply.block_len = 0;
  UploadPaging& pg = store_.paging[static_cast<std::size_t>(which)];
  const int state = runstate();
  switch (which) {
    case Upload::AxisMimic:
    case Upload::AxisMimicPreroll:
      if (!is_idle_state(state)) return E_RUNSTATE;
      break;
    case Upload::Preroll:
    case Upload::Postroll:
      // Stop planning rewrites these chains on the tick thread: they are read
      // only in the idle states, and under the lock the tick holds while it
      // works a tick or a tick message, so a stop posted just before cannot
      // be planning while a page is copied.
      if (!is_idle_state(state)) return E_RUNSTATE;
      break;
    default: break;
  }
  std::unique_lock<TablesMutex> tick_side(s_.tables_mutex, std::defer_lock);
  if (which == Upload::Preroll || which == Upload::Postroll) tick_side.lock();
  CsegChain* chain = source(which, index);
  if (chain == nullptr) {
    pg = UploadPaging{};
    return E_EXTENT;
  }
  // Where this page starts: the chain's head, or past the segments sent,
  // after checking that they are still the ones sent.
  const cseg* at = chain->get();
  std::size_t skip = 0;
  std::uint64_t digest = kDigestSeed;
  if (next_page) {
    if (!pg.active) return E_OK;  // nothing more to send: an empty last page
    if (pg.index != index) {
      pg = UploadPaging{};
      return kStatusChanged;
    }
    for (; at != nullptr && skip < pg.sent; at = at->next, ++skip) digest = digest_segment(digest, at);
    if (skip != pg.sent || digest != pg.digest) {
      logmsg("R: Curve changed between upload pages, paging restarts\n");
      pg = UploadPaging{};
      return kStatusChanged;
    }
  }
  std::size_t left = 0;
  for (const cseg* c = at; c != nullptr; c = c->next) ++left;
  const std::size_t page = std::min({left, kPageSegments, area.size() / kCurveSegmentBytes});
  std::size_t k = 0;
  for (; k < page; ++k, at = at->next) {
    CurveSegment w{};
    w.start = at->start;
    w.end = at->end;
    std::memcpy(w.coef, at->coef, sizeof w.coef);
    write_curve_segment(w, area.data() + k * kCurveSegmentBytes);
    digest = digest_segment(digest, at);
  }
  reply.block_len = page * kCurveSegmentBytes;
  more = at != nullptr;
  if (more) {
    pg = UploadPaging{true, index, skip + page, digest};
  } else {
    pg = UploadPaging{};
  }
  if (which == Upload::CartMimic) conprint("R: Cart mim move %d segs %d\n", index, static_cast<int>(page));
  if (which == Upload::CartMimicPreroll) conprint("R: Cart preroll %d segs %d\n", index, static_cast<int>(page));
  return E_OK;
}

std::int16_t CurveTransfer::getsparecurves(HandlerReply& reply, bool& more) {
  reply.kind = ParamKind::Block;
  reply.block_len = 0;
  more = false;
  return E_OK;
}

std::int16_t CurveTransfer::setbezierpath(int path, const std::uint8_t* block, std::size_t len) {
  if (!idle()) return E_RUNSTATE;
  if (path < 0 || path >= kBezierPaths) return E_EXTENT;
  const std::size_t n = block ? len / kBezierRecordBytes : 0;
  if (n == 0) return E_OK;
  void* probe = curve_alloc(kBezierRecordBytes * n);
  if (probe == nullptr) return E_NOMEMORY;
  curve_free(probe);
  std::vector<BezierRecord>& list = store_.bezier[static_cast<std::size_t>(path)];
  if (std::bit_cast<float>(load_u32le(block + bezwire::kPathlen)) == 0.0f) list.clear();
  list.reserve(list.size() + n);
  for (std::size_t k = 0; k < n; ++k) {
    BezierRecord rec{};
    std::memcpy(rec.data(), block + k * kBezierRecordBytes, kBezierRecordBytes);
    store_u32le(rec.data() + bezwire::kSpare, 0);
    // The host's pointers are replaced by record numbers: 1-based, 0 none.
    const auto number = static_cast<std::uint32_t>(list.size() + 1);
    store_u32le(rec.data() + bezwire::kPrev, number - 1);
    store_u32le(rec.data() + bezwire::kNext, 0);
    if (!list.empty()) store_u32le(list.back().data() + bezwire::kNext, number);
    list.push_back(rec);
  }
  return E_OK;
}

std::int16_t CurveTransfer::buildcurvebez() {
  if (!idle()) return E_RUNSTATE;
  for (CsegChain& c : store_.path) c.reset();
  for (std::vector<float>& d : store_.path_distances) d.clear();
  const MoveRecord& m = s_.rec.move;
  if (m.i32(kCurveFlag) == 1 && m.i32(mvd::target_tracking) != 0) {
    if (!builders_.bez2cseg) {
      logmsg("Z: buildcurvebez: no bezier path builder in this controller\n");
      return E_UNIMPLEMENTED;
    }
    for (int p = 0; p < kPathCurves; ++p) {
      const auto i = static_cast<std::size_t>(p);
      store_.path[i] = builders_.bez2cseg(store_.bezier[i], store_.path[i], store_.path_distances[i]);
      if (!store_.path[i] && !store_.bezier[i].empty()) {
        logmsg("Z: buildcurvebez failed out of memory\n");
        return E_NOMEMORY;
      }
    }
  }
  const std::int32_t profile = m.i32(kProfileCurveFlag);
  if (profile == 1 || profile == 2) {
    if (!builders_.buildcurvecseg) {
      logmsg("Z: buildcurvebez: no Cartesian path builder in this controller\n");
      return E_UNIMPLEMENTED;
    }
    static constexpr int kFirstCart[kPathCurves] = {0, 3, 9};
    const auto& cart = s_.eval.curves.cart;
    for (int p = 0; p < kPathCurves; ++p) {
      const auto c = static_cast<std::size_t>(kFirstCart[p]);
      CsegChain built = builders_.buildcurvecseg(cart[c].get(), cart[c + 1].get(), cart[c + 2].get());
      if (!built) {
        logmsg("Z: buildcurvebez failed out of memory / No Move\n");
        return E_OK;
      }
      store_.path[static_cast<std::size_t>(p)] = std::move(built);
    }
  }
  return E_OK;
}

CurveStore& curve_store() {
  static CurveStore store;
  return store;
}

PathCurveBuilders& path_curve_builders() {
  static PathCurveBuilders b;
  return b;
}

CurveTransfer& curve_transfer() {
  static CurveTransfer t(core_state(), curve_store(), path_curve_builders(),
                         [] { return static_cast<int>(run_vars().r_runstate.load()); });
  return t;
}

}  // namespace tavix::root
