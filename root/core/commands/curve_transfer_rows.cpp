#include <algorithm>
#include <span>

#include "common/host_packet.h"
#include "root/core/commands/curve_transfer.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/commands/run_commands_rows.h"

namespace tavix::root {

namespace {

// The handlers, over the axis tables of the last system start.
CurveTransfer& t() {
  take_system_start();
  return curve_transfer();
}
std::size_t block_len(const CommandArgs& a) {
  return a.size > 0 ? std::min(static_cast<std::size_t>(a.size), static_cast<std::size_t>(kHostMaxData)) : 0;
}
std::int16_t status(CommandArgs& a, std::int16_t st) { return reply_with(a, st, HandlerReply{}); }

// One page of an upload; the reply kind says whether more follow.
std::int16_t page(CommandArgs& a, Upload which) {
  HandlerReply r;
  bool more = false;
  const std::int16_t st =
      t().upload(which, a.sub, a.link.param_i16 != 0, {a.block(), kHostMaxData}, r, more);
  const std::int16_t out = reply_with(a, st, r);
  if (more) a.link.replykind = static_cast<std::int16_t>(a.link.replykind | 1);
  return out;
}

}  // namespace

std::int16_t cmd_extractaxiscurve(CommandArgs& a) {
  return status(a, t().extractaxiscurve(a.sub, a.block(), block_len(a)));
}
std::int16_t cmd_extractcartcurve(CommandArgs& a) {
  return status(a, t().extractcartcurve(a.sub, a.block(), block_len(a)));
}
std::int16_t cmd_extractnotionalcurve(CommandArgs& a) {
  return status(a, t().extractnotionalcurve(a.sub, a.block(), block_len(a)));
}
std::int16_t cmd_extractaxismimic(CommandArgs& a) {
  return status(a, t().extractaxismimic(a.sub, a.block(), block_len(a)));
}
std::int16_t cmd_extractcartmimic(CommandArgs& a) {
  return status(a, t().extractcartmimic(a.sub, a.block(), block_len(a)));
}
std::int16_t cmd_setsparecurves(CommandArgs& a) { return status(a, t().setsparecurves_stub()); }
std::int16_t cmd_getprerollcurves(CommandArgs& a) { return page(a, Upload::Preroll); }
std::int16_t cmd_getpostrollcurves(CommandArgs& a) { return page(a, Upload::Postroll); }
std::int16_t cmd_getaxismimiccurves(CommandArgs& a) { return page(a, Upload::AxisMimic); }
std::int16_t cmd_getcartmimiccurves(CommandArgs& a) { return page(a, Upload::CartMimic); }
std::int16_t cmd_getaxisprerollcurves(CommandArgs& a) { return page(a, Upload::AxisMimicPreroll); }
std::int16_t cmd_getcartprerollcurves(CommandArgs& a) { return page(a, Upload::CartMimicPreroll); }
std::int16_t cmd_getsparecurves(CommandArgs& a) {
  HandlerReply r;
  bool more = false;
  return reply_with(a, CurveTransfer::getsparecurves(r, more), r);
}
std::int16_t cmd_setbezierpath(CommandArgs& a) {
  return status(a, t().setbezierpath(a.sub, a.block(), block_len(a)));
}
std::int16_t cmd_buildcurvebez(CommandArgs& a) { return status(a, t().buildcurvebez()); }

}  // namespace tavix::root
