#pragma once
// Text form of one kinematics parameter, for the XML settings files: an
// integer ("%d") or a real ("%12.6f", a blank real shown as one space).

#include <cstdint>
#include <string>
#include <string_view>

namespace tavix::storage {

inline constexpr std::int16_t kKineParamInt = 96;    // bound to an int32
inline constexpr std::int16_t kKineParamReal = 128;  // bound to a float32
inline constexpr std::int16_t kKineParamLast = 224;  // end of a descriptor list

// What the conversions need of a parameter descriptor.
struct KineParamValue {
  std::int16_t type;
  void* value;  // int32 or float32 as `type` says
};

// Sets the parameter from a text (an empty text stores the blank real).
// End marks and unknown types are logged and change nothing. Returns 0.
int set_kine_param_from_text(const KineParamValue& p, std::string_view text);
// The parameter as text; empty for end marks and unknown types (logged).
std::string kine_param_to_text(const KineParamValue& p);

}  // namespace tavix::storage
