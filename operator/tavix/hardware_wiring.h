#pragma once
// The downloads of the hardware start whose senders this build holds: lens 0,
// the cameras, the output trigger table and the start-up's move record
// settings, and the engaged state a hot boot reads back.

namespace tavix {

void install_hardware_downloads();

}  // namespace tavix
