/*
 * Decodes a host packet into three little-endian 32-bit words, request, unit and value, and
 * switches on the request. Some requests go to the tick thread as messages through the handoff,
 * and others call the VTR object directly. Both ways end in a 16-bit status, with a 32-bit value
 * added for the current time and parameter reads.
 */
#include "root/hardware/devices/vtr_host.h"

#include <atomic>
#include <cmath>

#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/param_kind.h"
#include "common/vtr_request.h"
#include "root/core/commands/dispatcher.h"
#include "root/core/commands/run_commands.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/host_cells.h"
#include "root/core/state/tick_message_numbers.h"
#include "root/hardware/devices/vtr_control.h"

namespace tavix::hw {

namespace {

// Not owned: the object must outlive its installation and a request already running on it.
std::atomic<VtrControl*> g_vtr{nullptr};

// The value goes out even when the status reports a failure.
std::int16_t answer(root::CommandArgs& a, std::int16_t status, std::int32_t value) {
  a.link.replykind = static_cast<std::int16_t>(ParamKind::Int32);
  a.link.param_i32 = value;
  return status;
}

std::int16_t status_only(root::CommandArgs& a, std::int32_t status) {
  a.link.replykind = static_cast<std::int16_t>(ParamKind::None);
  return static_cast<std::int16_t>(status);
}

std::int16_t h_vtr_request(root::CommandArgs& a) {
  VtrControl* vtr = g_vtr.load();
  if (vtr == nullptr) return status_only(a, E_UNIMPLEMENTED);
  // The loads below read up to byte 11, so the size is checked first.
  if (a.size < kVtrRequestBytes || a.block() == nullptr) {
    root::logmsg("Z: VTR request of %d bytes, %d wanted\n", a.size, kVtrRequestBytes);
    return status_only(a, E_EXTENT);
  }
  const std::uint8_t* b = a.block();
  const auto request = static_cast<std::int32_t>(load_u32le(b));
  const auto unit = static_cast<std::int32_t>(load_u32le(b + 4));
  std::int32_t value = static_cast<std::int32_t>(load_u32le(b + 8));
  root::TickHandoff& h = root::tick_handoff();
  switch (request) {
    case VTRREQ_REVIEW:
      vtr->set_review_point(unit, value);
      h.sendtick_byte(root::TM_VTRREVIEW);
      return status_only(a, 0);
    case VTRREQ_CURRENT_TIME: {
      h.sendtick_byte(root::TM_VTRGETTIME);
      // Status comes first, then the time. Both are read even on failure, since an unread integer
      // would be taken as the next reply.
      const auto status = static_cast<std::int16_t>(h.rcvtick_int());
      const std::int32_t time = h.rcvtick_int();
      return answer(a, status, time);
    }
    case VTRREQ_IN_POINT:
    case VTRREQ_OUT_POINT:
    case VTRREQ_COMMAND:
      // The message takes the value first, then the VTR.
      h.sendtick_byte(static_cast<std::uint8_t>(request));
      h.sendtick_int(value);
      h.sendtick_int(unit);
      return status_only(a, static_cast<std::int16_t>(h.rcvtick_int()));
    case VTRREQ_SET_PARAMETER: return status_only(a, vtr->vtr_set_parameter(unit, value));
    case VTRREQ_GET_PARAMETER: {
      // A separate statement, because the evaluation order of call arguments is unspecified and
      // value must be read after this call.
      const std::int16_t status = vtr->vtr_get_parameter(unit, value);
      return answer(a, status, value);
    }
    case VTRREQ_SET_SPEED: return status_only(a, vtr->vtr_set_speed(unit, static_cast<double>(value)));
    case VTRREQ_CUE: return status_only(a, vtr->vtr_cueup(unit, value));
    case VTRREQ_SET_EDIT:
      // As the host's video-sync command sets it, then the recorder's edit
      // mode: identified and switched on, or off.
      (void)root::run_commands().setvideosync(value != 0 ? 2 : 0);
      // With value 5 the sync is 2 and the edit mode on; with 0 both are off. Only this call's
      // status reaches the host.
      return status_only(a, vtr->vtr_init(unit, value != 0));
    default:
      root::logmsg("Z: Unknown VTR request %d\n", request);
      return status_only(a, E_EXTENT);
  }
}

}  // namespace

void install_vtr_commands(VtrControl* vtr) {
  // Stored before the handler is registered, so a new handler finds its object; on removal, a late
  // call sees null and answers E_UNIMPLEMENTED.
  g_vtr.store(vtr);
  root::set_command_handler(CMD_VTR_REQUEST, vtr != nullptr ? &h_vtr_request : nullptr);
}

}  // namespace tavix::hw
