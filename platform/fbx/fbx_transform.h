#pragma once
// Node transforms: local and global matrices of a node at a time, with
// rotation order, pivots, offsets, pre- and post-rotation, and a camera's
// aim at its target.

#include <array>
#include <cstdint>

#include "platform/fbx/fbx_scene.h"

namespace tavix::fbx {

// 4x4 matrix for column vectors: m[row][col], translation in column 3.
struct Mat4 {
  std::array<std::array<double, 4>, 4> m{};
  static Mat4 identity();
  Mat4 operator*(const Mat4& o) const;
  Vec3 translation() const { return {m[0][3], m[1][3], m[2][3]}; }
  Vec3 column(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
};

struct Quat {
  double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};

Mat4 translation_matrix(const Vec3& t);
Mat4 scaling_matrix(const Vec3& s);
// Euler angles in degrees; the order's first letter turns first.
Mat4 euler_matrix(const Vec3& deg, int order);
Mat4 inverse_rigid(const Mat4& r);  // inverse of a pure rotation
// Rotation of a matrix whose columns may be scaled, as a unit quaternion.
Quat rotation_quat(const Mat4& m);

// The value a property component has at time t: its curve in the layer when
// there is one with keys, else the node's own value.
double channel_value(const Scene& s, const AnimLayer* layer, int node, Channel ch, int component,
                     std::int64_t t);

Mat4 local_transform(const Scene& s, const AnimLayer* layer, int node, std::int64_t t);
// World transform of a node. With `apply_target` a node that aims at a
// target looks along its +X axis at it, its +Y towards its up node (else
// the camera's up vector), turned by the camera's roll.
Mat4 global_transform(const Scene& s, const AnimLayer* layer, int node, std::int64_t t, bool apply_target);

}  // namespace tavix::fbx
