#pragma once
// Small maths of the rig view: quaternions (w, x, y, z; w the scalar part),
// 4 x 4 matrices in OpenGL order (element (row r, column c) at 4c + r) and
// the shared view-rotation matrix with which the camera pans. Angles are
// radians, values 32-bit floats. Nothing here allocates or fails.
//
// Window thread.

#include <array>

#include "operator/shell/vector3.h"

namespace tavix::rigview {

using shell::Vector3;
using Matrix4 = std::array<float, 16>;

struct Quaternion {
  float w = 1, x = 0, y = 0, z = 0;
};

// Divides by the length. The zero quaternion (no rotation given) becomes
// the identity (1, 0, 0, 0) rather than four NaNs that would poison every
// point turned by it.
Quaternion& quat_normalise(Quaternion& q);
// The same, with the length held in double precision.
Quaternion& quat_unit(Quaternion& q);
Quaternion& quat_add(Quaternion q1, Quaternion q2, Quaternion& out);
// Hamilton product q1 q2.
Quaternion& quat_product(Quaternion q1, Quaternion q2, Quaternion& out);
Quaternion& quat_product_into(Quaternion& out, Quaternion q1, Quaternion q2);
Quaternion& quat_conjugate(Quaternion& out, Quaternion q);
// Rotation matrix of a unit quaternion, OpenGL order.
Matrix4& quat_to_matrix(const Quaternion* q, Matrix4& out);
// The same rotation stored row by row (read in OpenGL order: its transpose).
Matrix4& quat_to_matrix_rows(Quaternion q, Matrix4& out);
// (-heading, attitude, bank); the exact poles xy + zw = +-0.5 take the
// closed forms.
Vector3& quat_to_euler(Quaternion q, Vector3& out);
// The quaternion of the three angles quat_to_euler gives (up to sign).
Quaternion& euler_to_quat_hab(float a, float b, float c, Quaternion& out);
// Roll-pitch-yaw form, for the camera's pan, tilt and roll.
void euler_to_quat(float a, float b, float c, Quaternion& out);
// q v q*.
Vector3& quat_rotate(Vector3& out, Quaternion q, float vx, float vy, float vz);
// v turned by the conjugate of a unit q.
Vector3& quat_rotate_inverse(Vector3& out, Quaternion q, float vx, float vy, float vz);

// p = M p, translation included.
void matrix_transform_point(Vector3& p, const Matrix4* m);
Vector3& matrix_transform_point_to(Matrix4 m, float x, float y, float z, Vector3& out);
Vector3& matrix_transform_point_into(Vector3& out, Matrix4 m, float x, float y, float z);

// The shared view rotation, R_y(a) R_x(b); c is not used.
Matrix4& view_rotation();
void set_rotation_matrix(float a, float b, float c);
void rotate_point(float* x, float* y, float* z);

}  // namespace tavix::rigview
