/*
 * Looks up one state per index behind a bounds check and tests the state read for membership of
 * small sets. The predicates go through mimstate, so an index outside the table is judged as state
 * 0: the ismim tests then give 0, but notmim123 gives 1.
 */
#include "root/curves/mimic_state.h"

namespace tavix::root {
namespace {

bool inside(std::int16_t index, std::size_t size) {
  // A negative index is turned away before the cast, which would wrap it to a huge value.
  return index >= 0 && static_cast<std::size_t>(index) < size;
}

}  // namespace

std::int16_t mimstate(std::int16_t index, MimicTableView table) {
  return inside(index, table.size()) ? table[static_cast<std::size_t>(index)] : std::int16_t{0};
}

std::int16_t mimstate_set(std::int16_t index, std::int16_t state, MimicTable table) {
  if (!inside(index, table.size())) return 0;
  table[static_cast<std::size_t>(index)] = state;
  return state;
}

std::int16_t ismim124(std::int16_t index, MimicTableView table) {
  const std::int16_t s = mimstate(index, table);
  return (s == 1 || s == 2 || s == 4) ? 1 : 0;
}

std::int16_t ismim14(std::int16_t index, MimicTableView table) {
  const std::int16_t s = mimstate(index, table);
  return (s == 1 || s == 4) ? 1 : 0;
}

std::int16_t ismim12(std::int16_t index, MimicTableView table) {
  const std::int16_t s = mimstate(index, table);
  return (s == 1 || s == 2) ? 1 : 0;
}

std::int16_t ismim36(std::int16_t index, MimicTableView table) {
  const std::int16_t s = mimstate(index, table);
  return (s == 3 || s == 6) ? 1 : 0;
}

std::int16_t notmim123(std::int16_t index, MimicTableView table) {
  const std::int16_t s = mimstate(index, table);
  return (s == 1 || s == 2 || s == 3) ? 0 : 1;
}

std::int16_t isrobotaxis(std::int16_t axis, const Rigdata& rig) {
  constexpr int kRobotModel = 11;
  // A negative axis is refused first, because a role the rig does not have can hold -1 and would
  // otherwise match it.
  if (rig.model() != kRobotModel || axis < 0) return 0;
  for (std::size_t field : {rig::kAxisRotate, rig::kAxisLift, rig::kAxisOuterArm, rig::kAxisPan,
                            rig::kAxisTilt, rig::kAxisRoll}) {
    if (rig.i32(field) == axis) return 1;
  }
  return 0;
}

}  // namespace tavix::root
