// Curves, node transforms and the scene helpers.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/fbx/fbx_read.h"
#include "platform/fbx/fbx_scene.h"
#include "platform/fbx/fbx_scene_build.h"
#include "platform/fbx/fbx_time.h"
#include "platform/fbx/fbx_transform.h"

namespace tavix::fbx {
namespace {

Vec3 apply(const Mat4& m, Vec3 p) {
  Vec3 r;
  for (int i = 0; i < 3; ++i) r[i] = m.m[i][0] * p.x + m.m[i][1] * p.y + m.m[i][2] * p.z + m.m[i][3];
  return r;
}

void expect_near(Vec3 a, Vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
  EXPECT_NEAR(a.z, b.z, 1e-9);
}

TEST(Curve, EvaluatesEachInterpolation) {
  const std::int64_t s = kTicksPerSecond;
  Curve c;
  c.add_key(0, 0.0f, Interp::Linear, false);
  c.add_key(s, 10.0f, Interp::Cubic, false);
  c.add_key(2 * s, 20.0f, Interp::Constant, false);
  c.add_key(3 * s, 40.0f, Interp::Linear, false);
  c.right_slope[1] = 10.0f;  // straight through: the cubic stays a line
  c.left_slope[2] = 10.0f;
  EXPECT_EQ(c.evaluate(-s), 0.0);
  EXPECT_NEAR(c.evaluate(s / 4), 2.5, 1e-9);
  EXPECT_NEAR(c.evaluate(s + s / 2), 15.0, 1e-6);
  EXPECT_EQ(c.evaluate(2 * s + s / 2), 20.0);
  EXPECT_EQ(c.evaluate(9 * s), 40.0);
  EXPECT_NEAR(c.right_derivative(0), 10.0, 1e-9);
  EXPECT_EQ(c.right_derivative(2), 0.0);
  EXPECT_NEAR(c.left_derivative(3), 0.0, 1e-9);  // arriving after a constant segment
  EXPECT_EQ(c.right_derivative(3), 0.0);          // nothing leaves the last key
}

TEST(Curve, InsertKeepsTimeOrderAndReplaces) {
  Curve c;
  c.insert_key(20, 2.0f, Interp::Cubic, true);
  c.insert_key(10, 1.0f, Interp::Cubic, true);
  c.insert_key(20, 3.0f, Interp::Cubic, true);
  c.insert_key(30, 4.0f, Interp::Cubic, true);
  EXPECT_EQ(c.times, (std::vector<std::int64_t>{10, 20, 30}));
  EXPECT_EQ(c.values, (std::vector<float>{1.0f, 3.0f, 4.0f}));
  c.compute_auto_tangents();
  EXPECT_FLOAT_EQ(c.right_slope[1], static_cast<float>(3.0 / ticks_to_seconds(20)));
}

TEST(Transform, RotationOrdersTurnTheFirstLetterFirst) {
  // (0, 90, 90): X->Y->... depends on which turn comes first.
  const Vec3 deg{0, 90, 90};
  expect_near(apply(euler_matrix(deg, kXYZ), {1, 0, 0}), {0, 0, -1});  // Y first: +X to -Z; Z keeps it
  expect_near(apply(euler_matrix(deg, kZYX), {1, 0, 0}), {0, 1, 0});   // Z first: +X to +Y; Y keeps it
  expect_near(apply(euler_matrix({90, 0, 90}, kZXY), {1, 0, 0}), {0, 0, 1});  // Z: +X to +Y, X: +Y to +Z
}

TEST(Transform, PivotsOffsetsAndParents) {
  Scene s;
  const int parent = s.add_node("P", Scene::kRoot);
  const int child = s.add_node("C", parent);
  s.nodes[static_cast<std::size_t>(parent)].translation = {10, 0, 0};
  Node& c = s.nodes[static_cast<std::size_t>(child)];
  c.rotation_deg = {0, 0, 90};
  c.rotation_pivot = {1, 0, 0};
  c.rotation_offset = {0, 0, 5};
  // The child's origin turns about the pivot: (0,0,0) -> (1,-1,0), then offset and parent.
  expect_near(global_transform(s, nullptr, child, 0, false).translation(), {11, -1, 5});
  // Pre-rotation counts only with rotation active.
  c.pre_rotation_deg = {0, 0, 90};
  const Vec3 before = apply(global_transform(s, nullptr, child, 0, false), {2, 0, 0});
  c.rotation_active = true;
  const Vec3 after = apply(global_transform(s, nullptr, child, 0, false), {2, 0, 0});
  EXPECT_GT(std::fabs(before.x - after.x) + std::fabs(before.y - after.y), 1.0);
}

TEST(Transform, AimedNodeLooksAlongXWithItsUpNode) {
  Scene s;
  const int cam = s.add_node("Cam", Scene::kRoot);
  const int aim = s.add_node("Aim", Scene::kRoot);
  const int up = s.add_node("Up", Scene::kRoot);
  s.nodes[static_cast<std::size_t>(cam)].attr_type = kAttrCamera;
  s.nodes[static_cast<std::size_t>(cam)].translation = {1, 1, 1};
  s.nodes[static_cast<std::size_t>(cam)].target = aim;
  s.nodes[static_cast<std::size_t>(aim)].translation = {1, 1, -9};
  s.nodes[static_cast<std::size_t>(up)].translation = {1, 1, 1};
  s.nodes[static_cast<std::size_t>(cam)].up = up;
  s.nodes[static_cast<std::size_t>(up)].translation = {5, 1, 1};  // up towards +X
  const Mat4 g = global_transform(s, nullptr, cam, 0, true);
  expect_near(g.column(0), {0, 0, -1});
  expect_near(g.column(1), {1, 0, 0});
  expect_near(g.translation(), {1, 1, 1});
  // Without the target applied the node keeps its own rotation.
  expect_near(global_transform(s, nullptr, cam, 0, false).column(0), {1, 0, 0});
  // A target on the node itself gives no direction: the own rotation stays.
  s.nodes[static_cast<std::size_t>(aim)].translation = {1, 1, 1};
  expect_near(global_transform(s, nullptr, cam, 0, true).column(0), {1, 0, 0});
}

TEST(Scene, RefusesParentLoopsAndConvertsUnits) {
  Scene s;
  const int a = s.add_node("A", Scene::kRoot);
  const int b = s.add_node("B", a);
  s.set_parent(a, b);
  EXPECT_EQ(s.nodes[static_cast<std::size_t>(a)].parent, Scene::kRoot);
  EXPECT_EQ(s.find_node_nocase("b"), b);
  EXPECT_EQ(s.find_node_nocase("c"), -1);

  s.settings.unit_scale_factor = 1.0;  // centimetres
  s.nodes[static_cast<std::size_t>(b)].translation = {250, 0, 0};
  s.stacks.push_back({"T", {{"L", {}}}});
  Curve& cv = s.curve_for(s.stacks[0].layers[0], b, Channel::Translation, 0);
  cv.add_key(0, 500.0f, Interp::Linear, false);
  s.curve_for(s.stacks[0].layers[0], b, Channel::Rotation, 0).add_key(0, 45.0f, Interp::Linear, false);
  s.convert_to_metres();
  EXPECT_EQ(s.nodes[static_cast<std::size_t>(b)].translation.x, 2.5);
  EXPECT_EQ(s.find_curve(&s.stacks[0].layers[0], b, Channel::Translation, 0)->values[0], 5.0f);
  EXPECT_EQ(s.find_curve(&s.stacks[0].layers[0], b, Channel::Rotation, 0)->values[0], 45.0f);
  EXPECT_EQ(s.settings.unit_scale_factor, 100.0);
}

// Property look-up: an object's own rows over its type's template; of two
// rows of one name the later wins (6.x lists after 7.x ones); of two
// templates for one type the later wins.
TEST(SceneBuild, OwnPropertiesOverTheTemplateAndTheLastRowWins) {
  constexpr const char* kText = R"(FBXHeaderExtension:  {
	FBXVersion: 7400
}
Definitions:  {
	ObjectType: "Model" {
		PropertyTemplate: "FbxNode" {
			Properties70:  {
				P: "Lcl Scaling", "Lcl Scaling", "", "A",9,9,9
			}
		}
	}
	ObjectType: "Model" {
		PropertyTemplate: "FbxNode" {
			Properties70:  {
				P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
				P: "Lcl Scaling", "Lcl Scaling", "", "A",2,2,2
				P: "Lcl Scaling", "Lcl Scaling", "", "A",3,3,3
				P: "RotationOrder", "enum", "", "",4
			}
		}
	}
}
Objects:  {
	Model: 1, "Model::Own", "Null" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",5,6,7
			P: "Lcl Translation", "Lcl Translation", "", "A",8,9,10
			P: "RotationOrder", "enum", "", "",1
		}
		Properties60:  {
			Property: "RotationOrder", "enum", "",2
		}
	}
	Model: 2, "Model::Bare", "Null" {
	}
}
Connections:  {
	C: "OO",1,0
	C: "OO",2,0
}
)";
  Document d;
  ASSERT_TRUE(read_text(kText, d).ok());
  Scene s;
  const ReadResult r = build_scene(d, s);
  ASSERT_TRUE(r.ok()) << r.message;
  ASSERT_EQ(s.nodes.size(), 3u);
  const Node& own = s.nodes[1];
  const Node& bare = s.nodes[2];
  expect_near(own.translation, {8, 9, 10});
  expect_near(own.scaling, {3, 3, 3});
  EXPECT_EQ(own.rotation_order, 2);
  expect_near(bare.translation, {1, 2, 3});
  expect_near(bare.scaling, {3, 3, 3});
  EXPECT_EQ(bare.rotation_order, 4);
}

TEST(Time, FramesOfTimeModes) {
  EXPECT_EQ(frame_rate(kModeCinema, 0), 24.0);
  EXPECT_NEAR(frame_rate(kModeNtscDrop, 0), 29.97, 1e-3);
  EXPECT_NEAR(frame_rate(kModeCinemaNd, 0), 23.976, 1e-3);
  EXPECT_EQ(frame_rate(kModeCustom, 48.0), 48.0);
  EXPECT_EQ(frame_rate(99, -1.0), 30.0);
  const double ntsc = frame_rate(kModeNtscFull, 0);
  for (int f : {0, 1, 7, 100, 12345}) {
    // A time one tick short of the frame still counts as that frame.
    EXPECT_EQ(ticks_to_frame(frame_to_ticks(f, ntsc) - 1, ntsc), f);
  }
  EXPECT_EQ(ticks_to_frame(frame_to_ticks(12.7, 24.0), 24.0), 12);
}

}  // namespace
}  // namespace tavix::fbx
