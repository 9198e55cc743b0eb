#pragma once
// The readers of the real-time input's tracker streams, each working on one
// read in fixed buffers and trusting nothing of it: a TRACAB frame (players,
// the ball and a zone), a magnetic tracker's line (the token 1 and three
// decimals, inches) and an optical tracker's NatNet frame of data (the last
// rigid body's position). Plus the text records of the image tracker and
// the axis follower (a start letter and up to nine decimals).
//
// All pure functions of their input: the real-time input (rtdata_in) keeps
// the state between reads. Tick thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavix::hw {

// TRACAB targets: 0..29 players and referees as they come, 30 the ball, 31
// the zone.
inline constexpr int kTracabPlayers = 30;
inline constexpr int kTracabBall = 30;
inline constexpr int kTracabZone = 31;
inline constexpr int kTracabTargets = 32;

struct TracabTarget {
  std::int32_t team = 0;
  std::int32_t number = 0;
  std::int32_t shirt = 0;
  std::int32_t x = 0;  // centimetres
  std::int32_t y = 0;
  std::int32_t z = 0;  // the ball's height
  float speed = 0.0f;
};

// What one frame gave: the targets (a field that came empty keeps the
// table's value), the zone, and the preset when the frame has one.
struct TracabTable {
  std::array<TracabTarget, kTracabTargets> target{};
  int players = 0;                     // player records in the last frame
  std::array<float, 4> zone{};         // x, y, z, field of view
  bool has_zone = false;
  std::int32_t preset = 0;
  bool has_preset = false;
};

// Reads one TRACAB frame into `t`.
void tracab_read(std::string_view text, TracabTable& t);

// The magnetic tracker's line: the first space-separated token 1 and three
// decimals. False when the line is not one; `xyz` keeps a 0 reading's place.
bool zone_parse(std::string_view text, std::array<float, 4>& zone);

// NatNet message ids the input knows.
inline constexpr std::uint16_t kNatNetServerInfo = 1;
inline constexpr std::uint16_t kNatNetResponse = 3;
inline constexpr std::uint16_t kNatNetModelDef = 5;
inline constexpr std::uint16_t kNatNetFrameOfData = 7;
inline constexpr std::uint16_t kNatNetMessage = 8;
inline constexpr std::uint16_t kNatNetUnrecognized = 100;

// A NatNet frame of data (NatNet 2.3): the position of the last rigid body
// it carries into `xyz`. False when the message is no frame of data, holds
// no rigid body, or a count or name runs past its end.
bool natnet_frame(const std::uint8_t* data, std::size_t n, std::array<float, 3>& xyz);

// The separators of the text records.
bool rt_separator(char c);

// A text record's values after its start letter: up to `most` decimals,
// ended by a missing token or one beginning with the start letter or a line
// end. The count taken; a token that is no finite number is taken as blank.
int text_values(std::string_view line, char letter, float* out, int most);

}  // namespace tavix::hw
