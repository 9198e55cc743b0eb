#pragma once

namespace tavix::root {

// Number of serial and network devices.
inline constexpr int kDevices = 15;

}  // namespace tavix::root
