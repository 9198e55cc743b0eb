#pragma once
// Curve and mimic editing entries: smoothing a mimic curve, raising it by a
// bump over a span, reading and writing its segments one by one, cutting a
// mimic move short where it was stopped, and ending every mimic curve with a
// stopping segment. Entries follow the engine's calling convention
// (move_state.h). Window thread only.

#include <cstdint>

namespace tavix::engine {

std::uint16_t setsmoothing(std::int16_t kind, float v);
// Bit 0: a Cartesian value (else the axis `caxis`); bit 0x10: super smooth.
std::uint16_t supersmooth(std::int16_t flags);
std::uint16_t editcurve(float start, float end, float offset, std::int16_t axis, std::int16_t virt);
std::uint16_t mimicedit(std::int16_t kind, float v);

// Segment access: the axis, or 0x100 + a Cartesian value.
std::uint16_t selmimcurve(std::int16_t code);
std::uint16_t nextmimseg(std::int16_t code);
// Values 0 start, 1 end, 2..7 the six coefficients.
std::uint16_t getmimseg(std::int16_t i, float* out);
std::uint16_t setmimseg(std::int16_t i, float v);
std::uint16_t addmimseg(std::int16_t code);

// The fraction of the move at which the mimic move was stopped (fetched
// from the controller before mimictruncate).
void set_mimic_trunc_fraction(float f);
// Cuts the mimic moves at the stop fraction and stretches them over the
// whole move; a move that was still moving there is stopped (mimicstop) and
// answers 18.
std::uint16_t mimictruncate();
// Ends every mimic curve with a braking segment from its last but one.
std::uint16_t mimicstop();

}  // namespace tavix::engine
