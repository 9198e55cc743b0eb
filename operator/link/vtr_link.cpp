/*
 * Packs a VTR request into a block of three little-endian words, sends it over the link and splits
 * the result into a status (low byte) and a reply kind (high byte), while a one-letter text goes
 * out as a display text instead.
 */
#include "operator/link/vtr_link.h"

#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/param_kind.h"
#include "common/vtr_request.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_transact.h"

namespace tavix::link {

int vtr_link_request(std::int32_t request, std::int32_t unit, std::int32_t value, std::int32_t* answer) {
  std::uint8_t block[kVtrRequestBytes];
  store_u32le(block, static_cast<std::uint32_t>(request));
  store_u32le(block + 4, static_cast<std::uint32_t>(unit));
  store_u32le(block + 8, static_cast<std::uint32_t>(value));
  std::int32_t reply = 0;
  const std::uint16_t result = link_transact(CMD_VTR_REQUEST, static_cast<std::uint8_t>(ParamKind::Block), block,
                                             &reply, sizeof reply, sizeof block);
  const int status = result & 0xFF;
  // Without an int32 in the reply, the caller's answer keeps the value it had.
  if (answer != nullptr && ((result >> 8) & kParamKindMask) == static_cast<int>(ParamKind::Int32)) *answer = reply;
  return status;
}

int vtr_link_send_text(std::int32_t unit, char character) {
  if (unit < 0 || unit > 1 || character == '\0') return E_VTRCOMMS;
  // The display-text command takes a string, so the letter gets a terminating NUL.
  const char text[2] = {character, '\0'};
  return ctl_show_display_text(text) & 0xFF;
}

}  // namespace tavix::link
