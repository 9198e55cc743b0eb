#pragma once
// Degrees per radian as the records, move files and the controller convert
// angles: the one single-precision factor every side uses, so an angle sent
// one way and read back the other comes back to the bit.

namespace tavix {

inline constexpr float kDegPerRad = 57.295776f;

}  // namespace tavix
