/*
 * Builds rotations from angles, combines them and applies them to points, either straight from a
 * quaternion or by way of a matrix. Inputs that could overlap the output are taken by value or
 * copied first, so a result may be written over its own source. Most of the work keeps no state;
 * the exception is one shared matrix, which set_rotation_matrix fills and rotate_point reads, so
 * the first must run before the second. The matrix forms expect unit quaternions and do not check
 * for them.
 */
#include "operator/rigview/rig_maths.h"

#include <cmath>

namespace tavix::rigview {

Quaternion& quat_normalise(Quaternion& q) {
  const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  if (len == 0.0f) {
    q = Quaternion{};
    return q;
  }
  q.w /= len;
  q.x /= len;
  q.y /= len;
  q.z /= len;
  return q;
}

// Squares of floats neither overflow nor vanish in double. Components of 1e-30 keep their
// direction here, while in float their squares become 0 and quat_normalise returns the identity.
Quaternion& quat_unit(Quaternion& q) {
  const double len = std::sqrt(static_cast<double>(q.w) * q.w + static_cast<double>(q.x) * q.x +
                               static_cast<double>(q.y) * q.y + static_cast<double>(q.z) * q.z);
  if (len == 0.0) {
    q = Quaternion{};
    return q;
  }
  q.w = static_cast<float>(q.w / len);
  q.x = static_cast<float>(q.x / len);
  q.y = static_cast<float>(q.y / len);
  q.z = static_cast<float>(q.z / len);
  return q;
}

Quaternion& quat_add(Quaternion a, Quaternion b, Quaternion& out) {
  out = {a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z};
  return out;
}

// The order of the factors matters: turning by the product turns by b first and then by a. For a =
// (0, 1, 0, 0) and b = (0, 0, 1, 0) z is 1; swapped, it is -1.
Quaternion& quat_product(Quaternion a, Quaternion b, Quaternion& out) {
  out.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  out.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  out.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
  out.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
  return out;
}

Quaternion& quat_product_into(Quaternion& out, Quaternion a, Quaternion b) { return quat_product(a, b, out); }

Quaternion& quat_conjugate(Quaternion& out, Quaternion q) {
  out = {q.w, -q.x, -q.y, -q.z};
  return out;
}

// Each group of four values is one column, the image of one axis. A quarter turn about z has w = z
// = 0.7071, so m[0] = 0 and m[1] = 1: the x axis lands on y.
Matrix4& quat_to_matrix(const Quaternion* qp, Matrix4& m) {
  const Quaternion q = *qp;
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  m = {1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0,
       2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x, 0,
       2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y, 0,
       0, 0, 0, 1};
  return m;
}

// Swaps rows and columns of the 3 x 3 part. For a rotation the transpose is the inverse, which is
// what quat_rotate_inverse relies on.
Matrix4& quat_to_matrix_rows(Quaternion q, Matrix4& m) {
  Matrix4 col;
  quat_to_matrix(&q, col);
  m = {};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[static_cast<std::size_t>(4 * r + c)] = col[static_cast<std::size_t>(4 * c + r)];
  }
  m[15] = 1;
  return m;
}

Vector3& quat_to_euler(Quaternion q, Vector3& out) {
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  float heading = std::atan2(2 * y * w - 2 * x * z, 1 - 2 * y * y - 2 * z * z);
  const float attitude = std::asin(2 * x * y + 2 * z * w);
  float bank = std::atan2(2 * x * w - 2 * y * z, 1 - 2 * x * x - 2 * z * z);
  const float test = x * y + z * w;
  // At the poles both arguments of each atan2 above are 0, so heading and bank cannot be told
  // apart. The whole turn is given to heading and bank is set to 0.
  if (test == 0.5f) {
    heading = 2 * std::atan2(x, w);
    bank = 0;
  } else if (test == -0.5f) {
    heading = -2 * std::atan2(x, w);
    bank = 0;
  }
  // Heading leaves with its sign turned; euler_to_quat_hab negates a again, so the two fit
  // together.
  out.Set(-heading, attitude, bank);
  return out;
}

// Equals the product of a turn of -a about y, b about z and c about x, so c acts on a point first.
Quaternion& euler_to_quat_hab(float a, float b, float c, Quaternion& out) {
  const float ch = std::cos(-a / 2), sh = std::sin(-a / 2);
  const float cp = std::cos(b / 2), sp = std::sin(b / 2);
  const float cr = std::cos(c / 2), sr = std::sin(c / 2);
  out.w = ch * cp * cr - sh * sp * sr;
  out.x = sh * sp * cr + ch * cp * sr;
  out.y = sh * cp * cr + ch * sp * sr;
  out.z = ch * sp * cr - sh * cp * sr;
  return out;
}

// Here b turns about x and c about z, with -a about y applied last, so the angles are not
// interchangeable with those of euler_to_quat_hab. A lone b of pi/2 puts 0.7071 in x here, but in
// z there.
void euler_to_quat(float a, float b, float c, Quaternion& out) {
  const double ch = std::cos(-a / 2.0), sh = std::sin(-a / 2.0);
  const double cp = std::cos(b / 2.0), sp = std::sin(b / 2.0);
  const double cr = std::cos(c / 2.0), sr = std::sin(c / 2.0);
  out.w = static_cast<float>(ch * cp * cr + sh * sp * sr);
  out.x = static_cast<float>(ch * sp * cr + sh * cp * sr);
  out.y = static_cast<float>(sh * cp * cr - ch * sp * sr);
  out.z = static_cast<float>(ch * cp * sr - sh * sp * cr);
}

// Does not divide by the length, so the result is scaled by its square: q = (2, 0, 0, 0) returns
// the vector four times as long.
Vector3& quat_rotate(Vector3& out, Quaternion q, float vx, float vy, float vz) {
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  out.Set(vx * (w * w + x * x - y * y - z * z) + 2 * vy * (x * y - w * z) + 2 * vz * (x * z + w * y),
          2 * vx * (x * y + w * z) + vy * (w * w - x * x + y * y - z * z) + 2 * vz * (y * z - w * x),
          2 * vx * (x * z - w * y) + 2 * vy * (y * z + w * x) + vz * (w * w - x * x - y * y + z * z));
  return out;
}

Vector3& quat_rotate_inverse(Vector3& out, Quaternion q, float vx, float vy, float vz) {
  Matrix4 m;
  quat_to_matrix_rows(q, m);
  return matrix_transform_point_into(out, m, vx, vy, vz);
}

void matrix_transform_point(Vector3& p, const Matrix4* mp) {
  const Vector3 in = p;
  matrix_transform_point_into(p, *mp, in.GetX(), in.GetY(), in.GetZ());
}

Vector3& matrix_transform_point_to(Matrix4 m, float x, float y, float z, Vector3& out) {
  return matrix_transform_point_into(out, m, x, y, z);
}

// Elements 12 to 14 are the translation. The bottom row (3, 7, 11, 15) is ignored, so there is no
// perspective divide.
Vector3& matrix_transform_point_into(Vector3& out, Matrix4 m, float x, float y, float z) {
  out.Set(m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14]);
  return out;
}

// Starts as all zeros, not as the identity, so rotate_point yields (0, 0, 0) until
// set_rotation_matrix has run.
Matrix4& view_rotation() {
  static Matrix4 m{};
  return m;
}

// A point is turned by b about x first, then by a about y. The sign of a is kept here, unlike in
// euler_to_quat.
void set_rotation_matrix(float a, float b, float /*c*/) {
  Matrix4& m = view_rotation();
  const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  m = {ca, 0, -sa, 0, sa * sb, cb, ca * sb, 0, sa * cb, -sb, ca * cb, 0, 0, 0, 0, 1};
}

void rotate_point(float* x, float* y, float* z) {
  Vector3 out;
  matrix_transform_point_into(out, view_rotation(), *x, *y, *z);
  *x = out.GetX();
  *y = out.GetY();
  *z = out.GetZ();
}

}  // namespace tavix::rigview
