/*
 * Turns a node's translation, rotation, scaling, pivots and offsets into 4x4 matrices, with values
 * taken at one moment in time. Local matrices get their inputs through channel_value, and the
 * global matrix multiplies the locals from the top of the parent chain down to the node. When
 * aiming is asked for, the global step calls itself for the target and up nodes with aiming off,
 * so the recursion goes one level deep. The functions keep no state, so they can be called in
 * whatever order is handy.
 */
#include "platform/fbx/fbx_transform.h"

#include <cmath>
#include <numbers>

namespace tavix::fbx {

namespace {
constexpr double kDeg = std::numbers::pi / 180.0;

// Rotates in the plane of the two axes that follow `axis` cyclically, which gives the same turning
// sense for all three. Axis 1 gives a = 2 and b = 0, so -s lands in m[2][0] and s in m[0][2].
Mat4 axis_rotation(int axis, double deg) {
  Mat4 r = Mat4::identity();
  const double c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  r.m[a][a] = c;
  r.m[a][b] = -s;
  r.m[b][a] = s;
  r.m[b][b] = c;
  return r;
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Vec3 scaled(const Vec3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
}  // namespace

Mat4 Mat4::identity() {
  Mat4 r;
  for (int k = 0; k < 4; ++k) r.m[k][k] = 1.0;
  return r;
}

// With column vectors the right-hand factor acts first, so a * b applies b and then a.
Mat4 Mat4::operator*(const Mat4& o) const {
  Mat4 r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double v = 0.0;
      for (int k = 0; k < 4; ++k) v += m[i][k] * o.m[k][j];
      r.m[i][j] = v;
    }
  }
  return r;
}

Mat4 translation_matrix(const Vec3& t) {
  Mat4 r = Mat4::identity();
  r.m[0][3] = t.x;
  r.m[1][3] = t.y;
  r.m[2][3] = t.z;
  return r;
}

Mat4 scaling_matrix(const Vec3& s) {
  Mat4 r = Mat4::identity();
  r.m[0][0] = s.x;
  r.m[1][1] = s.y;
  r.m[2][2] = s.z;
  return r;
}

Mat4 euler_matrix(const Vec3& deg, int order) {
  // Axis turned first, second, third for each order.
  static constexpr int kSeq[7][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {0, 1, 2}};
  // An order outside 0 to 6 falls back to the first row, and 6 turns in the same sequence as 0.
  const auto& q = kSeq[(order >= 0 && order <= 6) ? order : 0];
  // The rightmost factor turns first, hence q[0] at the end. Angles are looked up by axis and not
  // by turn: order 1 gives Ry * Rz * Rx, each with its own component of `deg`.
  return axis_rotation(q[2], deg[q[2]]) * axis_rotation(q[1], deg[q[1]]) * axis_rotation(q[0], deg[q[0]]);
}

// Transposes the upper 3x3 part, which inverts it only while the columns are unit length and
// perpendicular. A translation in `r` is dropped.
Mat4 inverse_rigid(const Mat4& r) {
  Mat4 t = Mat4::identity();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t.m[i][j] = r.m[j][i];
  }
  return t;
}

// The branches pick a component that is well away from zero, so the division by s stays stable. A
// half turn about X has diagonal 1, -1, -1 and trace -1, so the second branch runs with s = 4 and
// gives x = 1, w = 0.
Quat rotation_quat(const Mat4& m) {
  // Normalise the columns to strip scaling, then the usual trace method.
  double r[3][3];
  for (int c = 0; c < 3; ++c) {
    const double len = length(m.column(c));
    // A column scaled to zero has no direction left, so the matching identity column stands in and
    // avoids dividing by zero.
    for (int row = 0; row < 3; ++row) r[row][c] = len > 0.0 ? m.m[row][c] / len : (row == c ? 1.0 : 0.0);
  }
  Quat q;
  const double tr = r[0][0] + r[1][1] + r[2][2];
  if (tr > 0.0) {
    const double s = std::sqrt(tr + 1.0) * 2.0;
    q.w = 0.25 * s;
    q.x = (r[2][1] - r[1][2]) / s;
    q.y = (r[0][2] - r[2][0]) / s;
    q.z = (r[1][0] - r[0][1]) / s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2.0;
    q.w = (r[2][1] - r[1][2]) / s;
    q.x = 0.25 * s;
    q.y = (r[0][1] + r[1][0]) / s;
    q.z = (r[0][2] + r[2][0]) / s;
  } else if (r[1][1] > r[2][2]) {
    const double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2.0;
    q.w = (r[0][2] - r[2][0]) / s;
    q.x = (r[0][1] + r[1][0]) / s;
    q.y = 0.25 * s;
    q.z = (r[1][2] + r[2][1]) / s;
  } else {
    const double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2.0;
    q.w = (r[1][0] - r[0][1]) / s;
    q.x = (r[0][2] + r[2][0]) / s;
    q.y = (r[1][2] + r[2][1]) / s;
    q.z = 0.25 * s;
  }
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (n > 0.0) {
    q.x /= n;
    q.y /= n;
    q.z /= n;
    q.w /= n;
  }
  return q;
}

double channel_value(const Scene& s, const AnimLayer* layer, int node, Channel ch, int component, std::int64_t t) {
  if (const Curve* c = s.find_curve(layer, node, ch, component); c && c->size() > 0) return c->evaluate(t);
  const Node& n = s.nodes[static_cast<std::size_t>(node)];
  switch (ch) {
    case Channel::Translation:
      return n.translation[component];
    case Channel::Rotation:
      return n.rotation_deg[component];
    case Channel::Scaling:
      return n.scaling[component];
    case Channel::FocalLength:
      return n.camera.focal_length_mm;
    case Channel::FieldOfView:
      return n.camera.field_of_view_deg;
    case Channel::Roll:
      return n.camera.roll_deg;
    // These channels have no fallback on the node here, so without keys they read as zero.
    case Channel::Color:
    case Channel::ConeAngle:
    case Channel::DeformPercent:
      return 0.0;
  }
  return 0.0;
}

Mat4 local_transform(const Scene& s, const AnimLayer* layer, int node, std::int64_t t) {
  const Node& n = s.nodes[static_cast<std::size_t>(node)];
  Vec3 tr, rot, sc;
  for (int k = 0; k < 3; ++k) {
    tr[k] = channel_value(s, layer, node, Channel::Translation, k, t);
    rot[k] = channel_value(s, layer, node, Channel::Rotation, k, t);
    sc[k] = channel_value(s, layer, node, Channel::Scaling, k, t);
  }
  // An inactive rotation ignores the node's order as well as its pre- and post-rotation.
  const int order = n.rotation_active ? n.rotation_order : kXYZ;
  Mat4 r = euler_matrix(rot, order);
  if (n.rotation_active) {
    r = euler_matrix(n.pre_rotation_deg, kXYZ) * r * inverse_rigid(euler_matrix(n.post_rotation_deg, kXYZ));
  }
  const Vec3 neg_rp = scaled(n.rotation_pivot, -1.0), neg_sp = scaled(n.scaling_pivot, -1.0);
  // Read from right to left as a point travels: scaling about its pivot, then rotation about its
  // own pivot, then translation. With scaling pivot x = 1 and scale 2, a point at x = 3 moves to
  // 2, 4 and then 5, while a point on the pivot stays put.
  return translation_matrix(tr) * translation_matrix(n.rotation_offset) * translation_matrix(n.rotation_pivot) * r *
         translation_matrix(neg_rp) * translation_matrix(n.scaling_offset) * translation_matrix(n.scaling_pivot) *
         scaling_matrix(sc) * translation_matrix(neg_sp);
}

Mat4 global_transform(const Scene& s, const AnimLayer* layer, int node, std::int64_t t, bool apply_target) {
  Mat4 g = Mat4::identity();
  // Parents first; the chain is short and loops are refused when built.
  std::vector<int> chain;
  // Node 0 and negative parents end the walk, so the root's own transform is not applied. The size
  // limit ends it even if parents form a loop.
  for (int p = node; p > 0 && chain.size() < s.nodes.size(); p = s.nodes[static_cast<std::size_t>(p)].parent) {
    chain.push_back(p);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) g = g * local_transform(s, layer, *it, t);
  const Node& n = s.nodes[static_cast<std::size_t>(node)];
  if (!apply_target || n.target < 0) return g;

  const Vec3 p = g.translation();
  // Aiming is off for this call, so two nodes that target each other do not recurse without end.
  const Vec3 aim = global_transform(s, layer, n.target, t, false).translation();
  Vec3 up = n.camera.up_vector;
  if (n.up >= 0) up = sub(global_transform(s, layer, n.up, t, false).translation(), p);
  Vec3 x = sub(aim, p);
  const double lx = length(x);
  Vec3 z = cross(x, up);
  const double lz = length(z);
  // The cross product grows with both lengths, so the limit is scaled by them and tests the angle,
  // whatever the distance. Without a usable direction the node keeps its own rotation.
  if (lx <= 1e-12 || lz <= 1e-12 * lx * std::max(1.0, length(up))) return g;  // no direction to aim along
  x = scaled(x, 1.0 / lx);
  z = scaled(z, 1.0 / lz);
  // The up direction need not be perpendicular to the aim, as y is rebuilt from z and x. Aim +X
  // with up +Y gives z = +Z and y = +Y.
  const Vec3 y = cross(z, x);
  Mat4 r = Mat4::identity();
  for (int row = 0; row < 3; ++row) {
    r.m[row][0] = x[row];
    r.m[row][1] = y[row];
    r.m[row][2] = z[row];
  }
  const double roll = n.attr_type == kAttrCamera ? channel_value(s, layer, node, Channel::Roll, 0, t) : 0.0;
  // Multiplying on the right turns about the node's own X axis, which is the aim line, so roll
  // leaves the aim unchanged.
  r = r * axis_rotation(0, roll);
  // The aim replaces only the rotation: position comes from `p` and scale from the column lengths
  // of the unaimed matrix.
  const Vec3 sc{length(g.column(0)), length(g.column(1)), length(g.column(2))};
  return translation_matrix(p) * r * scaling_matrix(sc);
}

}  // namespace tavix::fbx
