#pragma once
// The operator program's VTR requests to a controller process over the
// link (CMD_VTR_REQUEST; requests in common/vtr_request.h): the process
// drives the VTRs on its own slots, so the in and out points, the review
// point, the settings, shuttle and cue go to it. The status is returned,
// not kept as the last status.
//
// Runs on the operator program's window thread.

#include <cstdint>

namespace tavix::link {

// One request; `answer` (when not null) takes the reply's int32 value when
// the controller sent one.
int vtr_link_request(std::int32_t request, std::int32_t unit, std::int32_t value, std::int32_t* answer = nullptr);

// The one-letter VTR text (the run's "P") to the controller process's text
// display: its display-text command, as any host text goes. VTR 0 or 1; a
// NUL or another device answers 28 and sends nothing.
int vtr_link_send_text(std::int32_t unit, char character);

}  // namespace tavix::link
