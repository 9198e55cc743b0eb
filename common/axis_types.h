#pragma once
// Axis type values: the type word of the axis record as the operator program
// and the controller both read it. Some are bits, some whole values.

#include <cstdint>

namespace tavix {

inline constexpr std::int32_t kTypeIndependent = 1;
inline constexpr std::int32_t kTypeLookup = 2;
inline constexpr std::int32_t kTypeTargetTracking = 4;
inline constexpr std::int32_t kTypeMaster = 5;  // target tracking and independent
inline constexpr std::int32_t kTypeCamera = 8;
inline constexpr std::int32_t kTypeFocus = 32;
inline constexpr std::int32_t kTypeZoom = 64;
inline constexpr std::int32_t kTypeIris = 128;
inline constexpr std::int32_t kTypeFdx = 512;
inline constexpr std::int32_t kTypeMimicInput = 2048;
inline constexpr std::int32_t kTypeShutter = 4096;
inline constexpr std::int32_t kTypeMinAux = 8192;  // minimum auxiliary; a scaling offset axis
inline constexpr std::int32_t kTypeCopy = 16384;
inline constexpr std::int32_t kTypeLive = 32768;

}  // namespace tavix
