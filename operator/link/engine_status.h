#pragma once
// What every engine-API and controller wrapper shares: the last status, the
// two decoders of an EngineError, the operator's display length unit, axis
// selection by number, and the link time-out.
//
// Everything here runs on the operator program's window thread.

#include <cstdint>
#include <string>

namespace tavix::link {

// The last status a keeping wrapper stored (0..255).
std::int32_t ctl_last_status();
// Stores a status as the last status and returns it.
std::uint16_t keep_status(std::uint16_t status);

// Writes the code's logged line to the operator log (code 10 asks the
// controller for its run state first; 57 also beeps).
void print_engine_error(int code);
// The code's message text for a message window the caller shows.
std::string engine_error_text(int code);

// Display length units (MeasureType) to metres and back.
float units_to_internal(float value);
float units_from_internal(float metres);

// True when 0 <= n < the number of configured axes.
bool is_valid_axis(int n);
// Makes axis n the engine's current axis; its status.
std::int16_t getnthaxis(int n);

// The link time-out in whole seconds; 1 when applied to a device.
int tio_set_link_timeout(int seconds);
// Clear the last status and return 1 or 0.
int tio_true();
int tio_false();

}  // namespace tavix::link
