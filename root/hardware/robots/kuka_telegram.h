#pragma once
// The KUKA robot's telegrams over UDP: reading the text telegram the robot's
// sensor interface sends (its actual axis angles and its telegram counter,
// the IPOC) and writing the answer (six axis corrections and the IPOC echoed).
//
// Nothing here allocates or keeps state: the robot link (kuka_robot.h) calls
// these on its exchange thread. A telegram is read only as far as it came and
// never past its length; it need not end in a zero byte.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavix::hw {

inline constexpr int kKukaJoints = 6;
inline constexpr std::size_t kKukaBuffer = 1000;   // largest telegram and reply
inline constexpr std::size_t kKukaIpocMax = 63;    // characters of the IPOC text
inline constexpr std::size_t kKukaAxisSpan = 128;  // characters read after "AXISACT"

// What one telegram holds.
struct KukaTelegram {
  // Axis values read after "AXISACT", in degrees, in the order they stand
  // (joints 1 to 6); `values` says how many came (0: no "AXISACT", or a value
  // that is no finite number, which makes the whole line untrusted).
  int values = 0;
  bool axisact = false;
  std::array<float, kKukaJoints> degrees{};
  // The IPOC text when "<IPOC>" came (at most 63 characters).
  bool has_ipoc = false;
  std::array<char, kKukaIpocMax + 1> ipoc{};
};

// Reads a telegram of n bytes.
KukaTelegram kuka_read_telegram(const char* text, std::size_t n);

// Writes the reply (four lines, the last without a line end, no terminating
// zero counted) into out; the length written, 0 when it does not fit. A
// correction that is no finite number is sent as 0 (no correction).
std::size_t kuka_build_reply(char* out, std::size_t size, const std::array<float, kKukaJoints>& corrections,
                             const char* ipoc);

}  // namespace tavix::hw
