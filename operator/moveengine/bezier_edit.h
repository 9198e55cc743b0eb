#pragma once
// Bezier point editing: selecting a 3D path or a 3D velocity path, walking
// its points, moving a point or one of its handles, its view angles and
// magnitude, resetting, inserting and deleting points, rebuilding a path
// point by point, and copying the camera velocity path onto the target.
// Entries follow the engine's calling convention (move_state.h). Window
// thread only.

#include <cstdint>

namespace tavix::engine {

// kind 0: 3D path n (0 camera, 1 target, 2 up); kind 2: velocity path n
// (0 camera, 1 target, 2 horizon).
std::uint16_t selbezpath(std::int16_t kind, std::int16_t n);
std::uint16_t bezp_first();
std::uint16_t bezp_next();
std::uint16_t bezp_prev();
std::uint16_t bezp_get(std::int16_t n);
// Control point 0..2 (in handle, point, out handle); 9 recomputes the path's
// angles and magnitudes from its handles.
std::uint16_t selcpntr(std::int16_t c);

// Coordinate selectors: x 0, 3, 9; y 1, 4, 10; z 2, 5, 11 (bit 0x10 of
// Setbezpnt: recompute every handle of the path).
std::uint16_t getbezp(std::int16_t c, float* out);
// Value n (a coordinate selector, as getbezp's) of the current control point
// of the current bezier point; `out` may be null when only the status is wanted.
std::uint16_t getbezpval(std::int16_t n, float* out);
std::uint16_t Setbezpnt(std::int16_t c, float v);
std::uint16_t setviewangle(std::int16_t view, float radians);
std::uint16_t getviewangle(std::int16_t view, float* out);
std::uint16_t setbezmag(float v);
std::uint16_t getbezmag(float* out);
std::uint16_t markbezp();
std::uint16_t resetbezp();
std::uint16_t insbezp(std::int16_t kind);
std::uint16_t delbezp();
std::uint16_t addbezp(std::int16_t kind);
// 12 while the target velocity path is the camera's (profiles locked).
std::uint16_t velcopy();

}  // namespace tavix::engine
