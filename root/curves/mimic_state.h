#pragma once
// Mimic-state tables: one int16 state per axis or per Cartesian value, owned
// by the controller core. States: 0 none, 1 and 2 learning from a controller
// (2 adds the controller's motion to the axis's own curve), 3 playing a
// recorded move, 4 driven by its controller, 6 set by the host.
//
// A missing table (an empty span) reads as state 0 everywhere, and so does an
// index outside the table; writes outside it change nothing.
// Threads: tick and host link alike; no state of their own.

#include <cstdint>
#include <span>

#include "common/rigdata.h"

namespace tavix::root {

using MimicTable = std::span<std::int16_t>;
using MimicTableView = std::span<const std::int16_t>;

std::int16_t mimstate(std::int16_t index, MimicTableView table);
// Stores the state and returns the state now held (0 outside the table).
std::int16_t mimstate_set(std::int16_t index, std::int16_t state, MimicTable table);

std::int16_t ismim124(std::int16_t index, MimicTableView table);   // 1, 2 or 4
std::int16_t ismim14(std::int16_t index, MimicTableView table);    // 1 or 4
std::int16_t ismim12(std::int16_t index, MimicTableView table);    // 1 or 2
std::int16_t ismim36(std::int16_t index, MimicTableView table);    // 3 or 6
std::int16_t notmim123(std::int16_t index, MimicTableView table);  // not 1, 2 or 3

// 1 when the rig is a robot (model 11) and the axis is one of its six joints
// (rotate, lift, outer arm, pan, tilt, roll), else 0.
std::int16_t isrobotaxis(std::int16_t axis, const Rigdata& rig);

}  // namespace tavix::root
