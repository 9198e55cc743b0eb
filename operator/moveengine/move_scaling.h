#pragma once
// Move scaling: the matrices that replay a move relative to a new position,
// heading and size of the set, computed from the six scaling vectors of the
// move container, and the entries that select, read and write those vectors.
//
// Every matrix is 4 x 4 floats in row-vector form: a point is the row
// (x, y, z, 1) on the left, the last row holds the translation and the last
// column is (0, 0, 0, 1). Stored row by row, that is byte for byte the
// column-major transform the controller's target tracking applies.
//
// Window thread only.

#include <array>
#include <cstdint>

namespace tavix::engine {

using Mat4 = std::array<std::array<float, 4>, 4>;
using Point3 = std::array<float, 3>;

inline constexpr int kScaleVectors = 6;
inline constexpr int kScaleColumns = 32;
inline constexpr int kScaleRefs = 4;

// Vector 4 (the scaling settings) and vector 5 (the real-time settings).
inline constexpr int kScaleSettings = 4;
inline constexpr int kRealTimeSettings = 5;

Mat4 identity_matrix();

// The scaling values the move container owns (MoveState::scaling).
struct MoveScaling {
  // Vectors 0..3: reference positions A, B (master) and C, D (slave), one
  // value per axis in display units, then the target distance at `naxes`;
  // 4: offset x, y, z, rotation, tilt, roll (degrees), -, scale, type,
  // reference point; 5: point x, y, z, heading, tilt, roll, roll (1.0) or mirror.
  std::array<std::array<float, kScaleColumns>, kScaleVectors> scalevec{};
  // Stored axis positions of the scaling references (kept with the job).
  std::array<std::array<float, kScaleColumns>, kScaleVectors> stored_refs{};
  std::array<Point3, kScaleRefs> scalerefs{};  // A, B, C, D in Cartesian space
  std::array<Point3, kScaleRefs> refangles{};  // pan, tilt, roll per reference (radians)
  float mastermag = 0.0f;
  float slavemag = 0.0f;
  float scaleratio = 1.0f;
  Mat4 scalematrix = identity_matrix();
  Mat4 lineupmatrix = identity_matrix();
  Mat4 rtmatrix = identity_matrix();
  std::array<float, 7> minrefs{};  // master A, slave C, scale
  std::int16_t selected = 0;       // the vector selscaleset chose
};

// out = a x b with the affine convention above (translation rows add).
Mat4 matmul(const Mat4& a, const Mat4& b);
// A point through the rotation part of m and its translation.
Point3 xform_point(const Mat4& m, const Point3& p);

// Reference points from vectors 0..3 through the forward kinematics, then
// makematrix. A failing kinematics status is kept in `engstatus` and
// returned; the matrices are built from whatever points resulted.
std::uint16_t initscaling();
// scalematrix (and per scaling mode lineupmatrix, rtmatrix, minrefs) from
// the reference points and vector 4. Returns 0, or 37 when the slave points
// coincide or the reference line is vertical (the old matrices stay).
std::uint16_t makematrix();
// rtmatrix from vector 5.
std::uint16_t rtscalematrix();
void printscaling();

// Engine entries.
std::uint16_t selscaleset(std::int16_t s);
std::uint16_t setscalevec(std::int16_t col, float v);
std::uint16_t getscalevec(std::int16_t col, float* out);
std::uint16_t getscaleref(std::int16_t point, std::int16_t coord, float* out);

// The three map tables the move download sends (scaling, line-up, real
// time; 64 bytes each), and whether the move needs them. With a real-time
// roll or mirror set in vector 5 the first table holds that roll or mirror,
// which the real-time scaling applies as its first table; otherwise it holds
// the scaling matrix.
bool scaling_tables_wanted();
std::array<std::uint8_t, 192> scaling_map_tables();

}  // namespace tavix::engine
