#include "operator/link/curve_transfer.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/bezier_wire.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/log.h"
#include "common/param_kind.h"
#include "operator/link/ctl_send.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"
#include "operator/moveengine/move_state.h"
#include "root/curves/curve_blocks.h"

namespace tavix::link {

namespace {

HostCurveLists g_lists;

// Remainders up to this size go as one last block: the host link's data
// limit, rounded down to whole 32-byte segments.
constexpr std::size_t kLastBlockMax = 8176;

// The reply area the fetches share: the largest value a reply carries.
std::array<std::uint8_t, kHostMaxData>& fetch_buffer() {
  static std::array<std::uint8_t, kHostMaxData> buffer{};
  return buffer;
}

void put_segment(std::vector<std::uint8_t>& out, float start, float end, const float coef[6]) {
  root::CurveSegment w{};
  w.start = start;
  w.end = end;
  std::memcpy(w.coef, coef, sizeof w.coef);
  const std::size_t at = out.size();
  out.resize(at + root::kCurveSegmentBytes);
  root::write_curve_segment(w, out.data() + at);
}

// A table segment has no wire form of its own: the controller would read its
// four values as polynomial coefficients. It is linear between its four
// values, so three straight segments over its thirds play exactly the same.
void put_table_segment(std::vector<std::uint8_t>& out, const root::cseg& s) {
  const float step = (s.end - s.start) / 3.0f;
  if (step == 0.0f) {
    const float c[6] = {s.coef[0], 0, 0, 0, 0, 0};
    put_segment(out, s.start, s.end, c);
    return;
  }
  for (int k = 0; k < 3; ++k) {
    const float from = s.start + static_cast<float>(k) * step;
    const float to = k == 2 ? s.end : s.start + static_cast<float>(k + 1) * step;
    const float c[6] = {s.coef[k], (s.coef[k + 1] - s.coef[k]) / step, 0, 0, 0, 0};
    put_segment(out, from, to, c);
  }
}

void put_bezier(std::vector<std::uint8_t>& out, const engine::bezpnt& p) {
  const std::size_t at = out.size();
  out.resize(at + bezwire::kSize, 0);
  std::uint8_t* r = out.data() + at;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) store_f32le(r + bezwire::kCp + 4 * (3 * i + j), p.cp[i][j]);
  for (std::size_t i = 0; i < 3; ++i) store_f32le(r + bezwire::kAngle + 4 * i, p.angle[i]);
  store_f32le(r + bezwire::kMag, p.mag);
  std::uint64_t bits = std::bit_cast<std::uint64_t>(p.seglen);
  store_u32le(r + bezwire::kSeglen, static_cast<std::uint32_t>(bits));
  store_u32le(r + bezwire::kSeglen + 4, static_cast<std::uint32_t>(bits >> 32));
  store_f32le(r + bezwire::kPathlen, p.pathlen);
  store_f32le(r + bezwire::kNtime, p.ntime);
  store_u16le(r + bezwire::kHold, static_cast<std::uint16_t>(p.hold));
  store_u32le(r + bezwire::kKind, static_cast<std::uint32_t>(p.kind));
  for (std::size_t i = 0; i < 4; ++i) store_f32le(r + bezwire::kCoef + 4 * i, p.coef[i]);
  bits = std::bit_cast<std::uint64_t>(p.lenscale);
  store_u32le(r + bezwire::kLenscale, static_cast<std::uint32_t>(bits));
  store_u32le(r + bezwire::kLenscale + 4, static_cast<std::uint32_t>(bits >> 32));
}

// Sends `data` as blocks of `block` bytes (the rest as one when it is at most
// `last_max`); an empty list is one empty block. Stops at the first failing
// block and returns its status.
std::uint16_t send_blocks(std::uint8_t command, int index, const std::vector<std::uint8_t>& data,
                          std::size_t block, std::size_t last_max) {
  std::size_t at = 0;
  std::uint16_t status = 0;
  do {
    const std::size_t rest = data.size() - at;
    const std::size_t n = rest <= last_max ? rest : block;
    status = ctl_send(command, ParamKind::Block, index, n > 0 ? data.data() + at : nullptr, nullptr, 0, n);
    at += n;
  } while (at < data.size() && status == 0);
  return status;
}

root::CsegChain* fetch_target(int list_type, int index) {
  engine::MoveCurves& c = engine::move_state().curves;
  const auto in = [](int i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; };
  const auto at = [&](auto& arr) -> root::CsegChain* {
    return in(index, arr.size()) ? &arr[static_cast<std::size_t>(index)] : nullptr;
  };
  switch (list_type) {
    case LIST_PREROLL: return at(c.preroll);
    case LIST_POSTROLL: return at(c.postroll);
    case LIST_AXIS_MIMIC: return at(c.mimic);
    case LIST_CART_MIMIC: return at(c.cart_mimic);
    case LIST_AXIS_MIMIC_PRE: return at(c.mimic_preroll);
    case LIST_CART_MIMIC_PRE: return at(g_lists.cart_mimic_preroll);
    default: return nullptr;
  }
}

int engine_axes() { return engine::move_state().naxes; }

bool mimic_sent(std::int16_t state) { return state == 3 || state == 6; }

}  // namespace

HostCurveLists& host_curve_lists() { return g_lists; }
void reset_curve_lists() {
  for (auto& c : g_lists.cart_mimic_preroll) c.reset();
  g_lists.mimic_mode = 0;
}

std::uint8_t curve_send_command(int list_type) {
  switch (list_type) {
    case LIST_AXIS_MOVE: return CMD_SET_AXIS_CURVES;
    case LIST_CART: return CMD_SET_CART_CURVES;
    case LIST_NOTIONAL: return CMD_SET_NOTIONAL_CURVES;
    case LIST_AXIS_MIMIC: return CMD_SET_AXIS_MIMIC_CURVES;
    case LIST_CART_MIMIC: return CMD_SET_CART_MIMIC_CURVES;
    case LIST_SPARE: return CMD_SET_SPARE_CURVES;
    default: return 0;
  }
}

std::uint8_t curve_fetch_command(int list_type) {
  switch (list_type) {
    case LIST_PREROLL: return CMD_GET_PREROLL_CURVES;
    case LIST_POSTROLL: return CMD_GET_POSTROLL_CURVES;
    case LIST_AXIS_MIMIC: return CMD_GET_AXIS_MIMIC_CURVES;
    case LIST_CART_MIMIC: return CMD_GET_CART_MIMIC_CURVES;
    case LIST_AXIS_MIMIC_PRE: return CMD_GET_AXIS_PREROLL_CURVES;
    case LIST_CART_MIMIC_PRE: return CMD_GET_CART_PREROLL_CURVES;
    case LIST_SPARE: return CMD_GET_SPARE_CURVES;
    default: return 0;
  }
}

std::uint16_t ctl_send_curve_segments(int list_type, int index, const root::cseg* first) {
  bool table = false;
  std::size_t count = 0;
  for (const root::cseg* s = first; s; s = s->next) {
    ++count;
    table = table || s->table != 0;
  }
  if (table) link_host().error_box("Illegal type of curve segment being downloaded - contact Zolt serious error\n");

  const std::uint8_t command = curve_send_command(list_type);
  if (command == 0) return 0;

  std::vector<std::uint8_t> data;
  try {
    data.reserve(count * root::kCurveSegmentBytes);
    for (const root::cseg* s = first; s; s = s->next) {
      if (s->table)
        put_table_segment(data, *s);
      else
        put_segment(data, s->start, s->end, s->coef);
    }
  } catch (const std::bad_alloc&) {
    return keep_status(E_NOMEMORY);
  }
  return send_blocks(command, index, data, root::kCurveBlockMaxBytes, kLastBlockMax);
}

std::uint16_t ctl_get_curve_segments(int list_type, int index, root::CsegChain& head) {
  const std::uint8_t command = curve_fetch_command(list_type);
  if (command == 0) {
    log_error("Illegal get curve segs on type %d\n", list_type);
    return 0;
  }
  if (index < 0 || index > kMaxSmallArg) return keep_status(E_EXTENT);
  auto& buffer = fetch_buffer();
  const auto param = static_cast<std::uint8_t>(static_cast<std::uint8_t>(ParamKind::Int16) | index);
  std::uint16_t status = 0;
  bool restarted = false;
  // The block number travels as an int16: a controller that always claims
  // more blocks ends there instead of looping forever.
  for (std::int32_t b = 0; b <= 0x7FFF; ++b) {
    const auto block = static_cast<std::int16_t>(b);
    link_state().last_reply_size = 0;
    const std::uint16_t result = road_transact(command, param, &block, buffer.data(), buffer.size());
    status = keep_status(result & 0xFF);
    if (status == E_EXTENT && b > 0 && !restarted) {
      // The controller's list changed between pages: fetch it again, whole.
      restarted = true;
      b = -1;
      continue;
    }
    if (status != 0) {
      log_error("Getting pre/postroll segments type %d loop %d failed code %d\n", list_type, b, status);
      break;
    }
    const std::size_t size = link_state().last_reply_size;
    if (b == 0 || size >= root::kCurveSegmentBytes) {
      status = keep_status(static_cast<std::uint16_t>(root::extractcurve(head, buffer.data(), size, b == 0)));
    }
    const bool more = ((result >> 8) & 1) != 0;
    if (!more || status != 0) break;
  }
  return status;
}

std::uint16_t ctl_send_bezier_path(int path, const engine::bezpnt* first) {
  std::vector<std::uint8_t> data;
  try {
    for (const engine::bezpnt* p = first; p; p = p->next) put_bezier(data, *p);
  } catch (const std::bad_alloc&) {
    return keep_status(E_NOMEMORY);
  }
  return send_blocks(CMD_SET_BEZIER_PATH, path, data, bezwire::kBlockRecords * bezwire::kSize, kLastBlockMax);
}

std::uint16_t ctl_get_pre_post_curves() {
  engine::MoveCurves& c = engine::move_state().curves;
  std::uint16_t status = 0;
  for (int a = 0; a < engine_axes(); ++a)
    status = ctl_get_curve_segments(LIST_PREROLL, a, c.preroll[static_cast<std::size_t>(a)]);
  for (int a = 0; a < engine_axes(); ++a)
    status = ctl_get_curve_segments(LIST_POSTROLL, a, c.postroll[static_cast<std::size_t>(a)]);
  return status;
}

std::uint16_t ctl_get_mimic_curves() {
  const LinkState& st = link_state();
  std::uint16_t status = 0;
  const auto learning = [](std::int16_t m) { return m == 1 || m == 2; };
  for (int a = 0; a < engine_axes() && a < static_cast<int>(st.axis_mimic.size()); ++a) {
    if (!learning(st.axis_mimic[static_cast<std::size_t>(a)])) continue;
    status = ctl_get_curve_segments(LIST_AXIS_MIMIC, a, *fetch_target(LIST_AXIS_MIMIC, a));
    if (g_lists.mimic_mode == 2)
      status = ctl_get_curve_segments(LIST_AXIS_MIMIC_PRE, a, *fetch_target(LIST_AXIS_MIMIC_PRE, a));
  }
  for (int c = 0; c < 16; ++c) {
    if (!learning(st.cart_mimic[static_cast<std::size_t>(c)])) continue;
    status = ctl_get_curve_segments(LIST_CART_MIMIC, c, *fetch_target(LIST_CART_MIMIC, c));
    if (g_lists.mimic_mode == 2)
      status = ctl_get_curve_segments(LIST_CART_MIMIC_PRE, c, *fetch_target(LIST_CART_MIMIC_PRE, c));
  }
  return status;
}

std::uint16_t ctl_send_mimic_curves() {
  const LinkState& st = link_state();
  const engine::MoveCurves& c = engine::move_state().curves;
  for (int a = 0; a < engine_axes() && a < static_cast<int>(st.axis_mimic.size()); ++a) {
    if (!mimic_sent(st.axis_mimic[static_cast<std::size_t>(a)])) continue;
    const std::uint16_t s = ctl_send_curve_segments(LIST_AXIS_MIMIC, a, c.mimic[static_cast<std::size_t>(a)].get());
    if (s != 0) return s;
  }
  for (int k = 0; k < kCartLists; ++k) {
    if (!mimic_sent(st.cart_mimic[static_cast<std::size_t>(k)])) continue;
    const std::uint16_t s =
        ctl_send_curve_segments(LIST_CART_MIMIC, k, c.cart_mimic[static_cast<std::size_t>(k)].get());
    if (s != 0) return s;
  }
  return 0;
}

std::uint16_t ctl_clear_mimic_curves() {
  const LinkState& st = link_state();
  for (int a = 0; a < engine_axes() && a < static_cast<int>(st.axis_mimic.size()); ++a) {
    if (!mimic_sent(st.axis_mimic[static_cast<std::size_t>(a)])) (void)ctl_send_curve_segments(LIST_AXIS_MIMIC, a, nullptr);
  }
  for (int k = 0; k < kCartLists; ++k) {
    if (!mimic_sent(st.cart_mimic[static_cast<std::size_t>(k)])) (void)ctl_send_curve_segments(LIST_CART_MIMIC, k, nullptr);
  }
  return 0;
}

}  // namespace tavix::link
