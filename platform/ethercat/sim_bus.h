#pragma once
// The simulated bus between the simulated master (udp_master.h) and its
// drives (sim_drives.h): each bus frame is one UDP datagram of a 4-byte
// mark, a kind byte and the kind's bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavix::ecat {

enum class FrameKind : std::uint8_t {
  Outputs = 1,       // master to drives: the output image of this bus cycle
  Inputs = 2,        // drives to master: the input image answering it
  Request = 3,       // master to drives: a mailbox packet
  Confirmation = 4,  // drives to master: a mailbox packet
  ChannelLost = 5,   // drives to master: the card has lost its channel
};

inline constexpr std::size_t kFrameHead = 5;
inline constexpr std::size_t kFrameMax = 2048;

// A frame of `kind` carrying `body`.
std::vector<std::uint8_t> make_frame(FrameKind kind, std::span<const std::uint8_t> body);
// The kind and body of a frame; false for bytes that are no frame.
bool read_frame(std::span<const std::uint8_t> bytes, FrameKind& kind, std::span<const std::uint8_t>& body);

}  // namespace tavix::ecat
