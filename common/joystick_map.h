/*
 * Describes a fixed 600-byte settings record whose members sit in memory at the same offsets as in
 * the stored form. The visit function hands the members one after another to a visitor, and the
 * assertions at the end tie that list, the size of the struct and several offsets together at
 * compile time. A change to any member therefore has to be made in the declaration, in the visit
 * list and in the offsets noted beside the fields.
 */
#pragma once
// JoystickMap: the 600-byte settings of the HID controller beside the
// hand-held box, one per user profile in HHB.DBF. Inputs indexed [12] are
// 0 X axis, 1 Y axis, 2 Z axis, 3 X rotate, 4 Y rotate, 5 Z rotate,
// 6 slider 0, 7 a second slider, 8..11 dials 0..3.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct JoystickMap {
  // All members are made of 4-byte elements, 150 in total, so the compiler has no reason to insert
  // padding.
  static constexpr std::size_t kSize = 600;
  static constexpr std::size_t kInputs = 12;
  static constexpr std::size_t kButtons = 30;
  static constexpr std::size_t kRotationSpeeds = 3;
  // What an input drives: 0 nothing, 1 the box speed, 2 head selection, 3 + n axis n (from 0).
  static constexpr std::int32_t kDrivesNothing = 0;
  static constexpr std::int32_t kDrivesSpeed = 1;
  static constexpr std::int32_t kDrivesHeadSelect = 2;
  // Axis numbers start above the special values, so 3 means axis 0 and 5 means axis 2. Subtract
  // this constant to get the axis.
  static constexpr std::int32_t kDrivesFirstAxis = 3;

  // The arrays of kInputs run in parallel: element i of each one describes the same input.
  std::array<std::int32_t, kInputs> drives{};      // +0
  std::array<std::int32_t, kInputs> invert{};      // +48
  std::array<std::int32_t, kInputs> position{};    // +96
  std::array<std::int32_t, kInputs> log{};         // +144
  std::int32_t reserved = 0;                       // +192
  std::array<std::int32_t, kInputs> deadband{};    // +196
  std::int32_t use_creep = 0;                      // +244
  std::array<std::int32_t, kButtons> buttons{};    // +248: index into the button function names, 0 none
  // Has the same length as buttons, 30 entries of 4 bytes, which puts it at 248 + 120 = 368.
  std::array<std::int32_t, kButtons> shift_buttons{};  // +368
  std::int32_t speed_follows_zoom = 0;             // +488
  std::int32_t min_hhb_percent = 0;                // +492: 1..100
  std::int32_t shift_stores_positions = 0;         // +496
  std::array<float, 4> dial_scaling{};             // +500
  // The dial4 fields repeat the per-input settings as single values, with a scaling of their own,
  // instead of lengthening the arrays, whose size fixes every later offset.
  std::int32_t dial4_drives = 0;                   // +516
  std::int32_t dial4_invert = 0;                   // +520
  std::int32_t dial4_position = 0;                 // +524
  std::int32_t dial4_log = 0;                      // +528
  std::int32_t dial4_deadband = 0;                 // +532
  float dial4_scaling = 0;                         // +536
  std::array<std::int32_t, kRotationSpeeds> rot_speed_drives{};    // +540
  std::array<std::int32_t, kRotationSpeeds> rot_speed_invert{};    // +552
  std::array<std::int32_t, kRotationSpeeds> rot_speed_position{};  // +564
  std::array<std::int32_t, kRotationSpeeds> rot_speed_log{};       // +576
  std::array<std::int32_t, kRotationSpeeds> rot_speed_deadband{};  // +588

  // Self is deduced, so one list serves both const and writable records. The visitor comes by
  // non-const reference and can carry state, such as a position, from member to member. Keep the
  // calls in declaration order, because swapping two members of equal size leaves the total
  // unchanged.
  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.drives); v(r.invert); v(r.position); v(r.log); v(r.reserved); v(r.deadband); v(r.use_creep);
    v(r.buttons); v(r.shift_buttons); v(r.speed_follows_zoom); v(r.min_hhb_percent);
    v(r.shift_stores_positions); v(r.dial_scaling); v(r.dial4_drives); v(r.dial4_invert);
    v(r.dial4_position); v(r.dial4_log); v(r.dial4_deadband); v(r.dial4_scaling);
    v(r.rot_speed_drives); v(r.rot_speed_invert); v(r.rot_speed_position); v(r.rot_speed_log);
    v(r.rot_speed_deadband);
  }
};
static_assert(visited_size<JoystickMap>() == JoystickMap::kSize, "every member of JoystickMap is in its visit list");
static_assert(sizeof(JoystickMap) == JoystickMap::kSize);
// These offsets catch members that move while the total stays 600. For example, dial_scaling at
// 500 holds four floats, so dial4_drives must follow at 516.
static_assert(offsetof(JoystickMap, use_creep) == 244);
static_assert(offsetof(JoystickMap, shift_buttons) == 368);
static_assert(offsetof(JoystickMap, speed_follows_zoom) == 488);
static_assert(offsetof(JoystickMap, dial_scaling) == 500);
static_assert(offsetof(JoystickMap, dial4_drives) == 516);
static_assert(offsetof(JoystickMap, dial4_scaling) == 536);
static_assert(offsetof(JoystickMap, rot_speed_drives) == 540);
static_assert(offsetof(JoystickMap, rot_speed_deadband) == 588);

}  // namespace tavix
