/*
 * Runs a table of rigs and modes through nodal_offsets_allowed. A fresh rig is built for each row,
 * so no field carries over from the row before.
 */
#include "root/curves/nodal_offsets.h"

#include <gtest/gtest.h>

namespace tavix::root {
namespace {

struct Case {
  const char* name;
  int model;
  int outer_arm;
  int roll;
  float head_angle;
  int head_mode;
  int roll_mode;
  bool allowed;
};

TEST(NodalOffsets, RigsThatCannotKeepTheNodalPointAreNamed) {
  // Refusals stand beside near misses. The first row is refused with outer arm 4 and roll 7;
  // setting either axis to -1, the head mode to 1 or the roll mode to 1 allows it.
  const Case cases[] = {
      {"arm rig with outer arm and roll", 1, 4, 7, 0.0f, 0, 0, false},
      {"model 6 with outer arm and roll", 6, 4, 7, 0.0f, 2, 0, false},
      {"independent roll allows it", 1, 4, 7, 0.0f, 0, 1, true},
      {"head mode 1", 1, 4, 7, 0.0f, 1, 0, true},
      {"head mode 4", 6, 4, 7, 0.0f, 4, 0, true},
      {"no outer arm", 1, -1, 7, 0.0f, 0, 0, true},
      {"no roll axis", 1, 4, -1, 0.0f, 0, 0, true},
      {"model 8 with an angled head", 8, -1, -1, 15.0f, 0, 0, false},
      {"model 8 level head", 8, -1, -1, 0.0f, 0, 0, true},
      {"model 8 angled head, independent roll", 8, -1, -1, 15.0f, 0, 2, true},
      {"other rig types", 3, 4, 7, 15.0f, 0, 0, true},
  };
  for (const Case& c : cases) {
    Rigdata rig{};
    rig.set_i32(rig::kModel, c.model);
    rig.set_i32(rig::kAxisOuterArm, c.outer_arm);
    rig.set_i32(rig::kAxisRoll, c.roll);
    rig.set_f32(rig::kHeadAngle, c.head_angle);
    EXPECT_EQ(nodal_offsets_allowed(rig, c.head_mode, c.roll_mode), c.allowed) << c.name;
  }
}

}  // namespace
}  // namespace tavix::root
