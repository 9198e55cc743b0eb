#include "operator/moveengine/move_scaling.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "common/engine_error.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

constexpr int kFlagScaleMode = 19;

// Move-record words of the scaling values (floats unless said).
constexpr std::size_t kRecAdjust = 312;       // x, y, z adjust at 312, 316, 320
constexpr std::size_t kRecRotate = 324;       // rotation, then tilt and roll at 328, 332
constexpr std::size_t kRecScale = 336;
constexpr std::size_t kRecRollAngle = 360;
constexpr std::size_t kRecRollOrReflect = 364;  // int32: 0 none, 1 roll, 2 reflect

float rad(float degrees) { return degrees / kDegPerRad; }

MoveScaling& sc() { return move_state().scaling; }
auto& vec(int n) { return sc().scalevec[static_cast<std::size_t>(n)]; }

// The roll-or-reflect mode the real-time settings ask for: 1.0 a roll, any
// other non-zero value a mirror, 0 (an untouched vector) neither.
std::int32_t roll_or_reflect() {
  const float m = vec(kRealTimeSettings)[6];
  if (m == 1.0f) return 1;
  return m != 0.0f ? 2 : 0;
}

// Vector 4 and vector 5 into the move record's scaling words.
void copy_to_record() {
  Movedata& r = job_state().record;
  const auto& v4 = vec(kScaleSettings);
  for (std::size_t i = 0; i < 3; ++i) r.set_f32(kRecAdjust + 4 * i, v4[i]);
  for (std::size_t i = 0; i < 3; ++i) r.set_f32(kRecRotate + 4 * i, v4[3 + i]);
  // An unset scale (0) is a scale of 1, as the matrices take it: the
  // controller would otherwise shrink the whole move to a point.
  r.set_f32(kRecScale, v4[7] != 0.0f ? v4[7] : 1.0f);
  r.set_f32(kRecRollAngle, vec(kRealTimeSettings)[5]);
  r.set_i32(kRecRollOrReflect, roll_or_reflect());
}

Mat4 horizontal_mirror(float z) {
  Mat4 m = identity_matrix();
  m[2][2] = -1.0f;
  m[3][2] = 2.0f * z;
  return m;
}

float dist(const Point3& a, const Point3& b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
float horizontal(const Point3& a, const Point3& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// The two-point matrix: A to the origin, A-B onto x, scale, x onto C-D, to C + offset.
std::uint16_t two_point(MoveScaling& s, const std::array<float, kScaleColumns>& v4, float* scale) {
  const Point3& A = s.scalerefs[0];
  const Point3& B = s.scalerefs[1];
  const Point3& C = s.scalerefs[2];
  const Point3& D = s.scalerefs[3];
  const float mh = horizontal(A, B), sh = horizontal(C, D);
  const float mmag = dist(A, B), smag = dist(C, D);
  // A line without a heading (coincident points, or straight up) gives no
  // direction to turn by: the matrices in use stay.
  if (mh == 0.0f || sh == 0.0f || !std::isfinite(mh) || !std::isfinite(sh)) {
    engine_print("Z: Scaling reference line has no heading: matrix kept\n");
    return E_SCALEVECTOR;
  }
  s.mastermag = mmag;
  s.slavemag = smag;
  const float ratio = mmag == 0.0f ? 1.0f : smag / mmag;
  const float cm = (B[0] - A[0]) / mh, sm = (B[1] - A[1]) / mh;
  const float se = (B[2] - A[2]) / mmag, ce = mh / mmag;
  const float cs = (D[0] - C[0]) / sh, ss = (D[1] - C[1]) / sh;
  const float se2 = (D[2] - C[2]) / smag, ce2 = sh / smag;
  const Mat4 master{{{cm * ce, -sm, -cm * se, 0.0f},
                     {sm * ce, cm, -sm * se, 0.0f},
                     {se, 0.0f, ce, 0.0f},
                     {(-A[0] * cm - A[1] * sm) * ce - A[2] * se, A[0] * sm - A[1] * cm,
                      (A[0] * cm + A[1] * sm) * se - A[2] * ce, 1.0f}}};
  const float r = ratio;
  const Mat4 slave{{{r * cs * ce2, r * ss * ce2, r * se2, 0.0f},
                    {-r * ss, r * cs, 0.0f, 0.0f},
                    {-r * se2 * cs, -r * se2 * ss, r * ce2, 0.0f},
                    {C[0] + v4[0], C[1] + v4[1], C[2] + v4[2], 1.0f}}};
  s.scalematrix = matmul(master, slave);
  *scale = ratio;
  vec(kScaleSettings)[7] = ratio;
  if (move_state().jobflags[kFlagScaleMode] == 2) {
    const float a = std::atan2(D[1] - C[1], D[0] - C[0]);
    s.lineupmatrix = identity_matrix();
    s.lineupmatrix[0] = {std::cos(2 * a), std::sin(2 * a), 0.0f, 0.0f};
    s.lineupmatrix[1] = {std::sin(2 * a), -std::cos(2 * a), 0.0f, 0.0f};
  }
  return 0;
}

// The entered (or lined-up) rotation, tilt, roll and scale, A onto C + offset.
void entered(MoveScaling& s, const std::array<float, kScaleColumns>& v4, float* scale) {
  float sc = v4[7];
  if (sc == 0.0f) {
    sc = 1.0f;
    engine_print("W: Illegal scale value of 0.0 changed to 1.0 \n");
  } else {
    engine_print("R: Make matrix scale value %4.3f \n", static_cast<double>(sc));
  }
  float w = rad(v4[3]);
  if (v4[8] == 2.0f) {
    const float h0 = s.refangles[0][0], h2 = s.refangles[2][0];
    engine_print("Z: Line Up scaling rotate by %6.3f from %6.3f to %6.3f \n", static_cast<double>((h2 - h0) * kDegPerRad),
                 static_cast<double>(h0 * kDegPerRad), static_cast<double>(h2 * kDegPerRad));
    w += h2 - h0;
  }
  const float t = rad(v4[4]), r = rad(v4[5]);
  const float cw = std::cos(w), sw = std::sin(w), ct = std::cos(t), st = std::sin(t), cr = std::cos(r), sr = std::sin(r);
  Mat4 m{{{sc * cw * ct, sc * sw * cr - sc * cw * st * sr, sc * sw * sr + sc * cw * st * cr, 0.0f},
          {-sc * sw * ct, sc * cw * cr + sc * sw * st * sr, sc * cw * sr - sc * sw * st * cr, 0.0f},
          {-sc * st, -sc * ct * sr, sc * ct * cr, 0.0f},
          {0.0f, 0.0f, 0.0f, 1.0f}}};
  const Point3 turned = xform_point(m, s.scalerefs[0]);
  for (std::size_t j = 0; j < 3; ++j) m[3][j] = s.scalerefs[2][j] - turned[j] + v4[j];
  s.scalematrix = m;
  *scale = sc;
}

}  // namespace

Mat4 identity_matrix() {
  Mat4 m{};
  for (std::size_t i = 0; i < 4; ++i) m[i][i] = 1.0f;
  return m;
}

Mat4 matmul(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < 3; ++k) sum += a[i][k] * b[k][j];
      out[i][j] = sum;
    }
  }
  for (std::size_t j = 0; j < 3; ++j) {
    float sum = b[3][j];
    for (std::size_t k = 0; k < 3; ++k) sum += a[3][k] * b[k][j];
    out[3][j] = sum;
  }
  out[3][3] = 1.0f;
  return out;
}

Point3 xform_point(const Mat4& m, const Point3& p) {
  Point3 out{};
  for (std::size_t j = 0; j < 3; ++j) out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
  return out;
}

std::uint16_t initscaling() {
  MoveState& m = move_state();
  MoveScaling& s = m.scaling;
  const int naxes = m.naxes;
  const float which = vec(kScaleSettings)[9];
  std::uint16_t failed = 0;
  std::vector<float> axes(static_cast<std::size_t>(naxes));
  for (int k = 0; k < kScaleRefs; ++k) {
    const auto& v = vec(k);
    for (int a = 0; a < naxes; ++a) {
      const AxisScales sc = axis_scales(a);
      axes[static_cast<std::size_t>(a)] = v[static_cast<std::size_t>(a)] * sc.internal / sc.display;
    }
    CartValues cart{};
    const std::uint16_t st = engine_axisxyz(axes, v[static_cast<std::size_t>(naxes)], 0.0f, cart);
    if (st != 0) failed = st;
    Point3& p = s.scalerefs[static_cast<std::size_t>(k)];
    if (which == 1.0f) {
      p = {cart[0], cart[1], cart[2]};
    } else if (which == 0.0f) {
      p = {cart[3], cart[4], cart[5]};
    } else {
      p = {0.0f, 0.0f, 0.0f};
    }
    s.refangles[static_cast<std::size_t>(k)] = {cart[6], cart[7], cart[8]};
  }
  const std::uint16_t made = makematrix();
  const std::uint16_t status = failed != 0 ? failed : made;
  m.engstatus = status;
  return status;
}

std::uint16_t makematrix() {
  MoveState& m = move_state();
  MoveScaling& s = m.scaling;
  const auto& v4 = vec(kScaleSettings);
  float scale = 1.0f;
  if (v4[8] == 0.0f) {
    if (const std::uint16_t st = two_point(s, v4, &scale); st != 0) return st;
  } else {
    entered(s, v4, &scale);
  }
  s.scaleratio = scale;
  copy_to_record();
  job_state().record.set_f32(kRecScale, scale);
  const std::int16_t mode = m.jobflags[kFlagScaleMode];
  const Point3& A = s.scalerefs[0];
  const Point3& C = s.scalerefs[2];
  if (mode == 6 || mode == 7) {
    s.minrefs = {A[0], A[1], A[2], C[0], C[1], C[2], scale};
    engine_print("Z: Min refs: Master %5.3f %5.3f %5.3f Slave %5.3f %5.3f %5.3f, Scl %5.3f\n", static_cast<double>(A[0]),
                 static_cast<double>(A[1]), static_cast<double>(A[2]), static_cast<double>(C[0]),
                 static_cast<double>(C[1]), static_cast<double>(C[2]), static_cast<double>(scale));
  }
  if (mode == 5) s.rtmatrix = horizontal_mirror(C[2]);
  return 0;
}

std::uint16_t rtscalematrix() {
  MoveScaling& s = sc();
  const auto& v5 = vec(kRealTimeSettings);
  const Point3 P{v5[0], v5[1], v5[2]};
  if (v5[6] != 1.0f) {
    s.rtmatrix = horizontal_mirror(P[2]);
    return 0;
  }
  const float h = rad(v5[3]), t = rad(v5[4]), r = rad(v5[5]);
  const float ch = std::cos(h), sh = std::sin(h), ct = std::cos(t), st = std::sin(t), cr = std::cos(r), sr = std::sin(r);
  const Mat4 t1{{{ch * ct, -sh, -ch * st, 0.0f},
                 {ct * sh, ch, -sh * st, 0.0f},
                 {st, 0.0f, ct, 0.0f},
                 {ct * (-P[1] * sh - P[0] * ch) - P[2] * st, P[0] * sh - P[1] * ch, st * (P[0] * ch + P[1] * sh) - P[2] * ct,
                  1.0f}}};
  const Mat4 roll{{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, cr, sr, 0.0f}, {0.0f, -sr, cr, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
  const Mat4 t2{{{ch * ct, ct * sh, st, 0.0f}, {-sh, ch, 0.0f, 0.0f}, {-ch * st, -sh * st, ct, 0.0f}, {P[0], P[1], P[2], 1.0f}}};
  s.rtmatrix = matmul(matmul(t1, roll), t2);
  return 0;
}

void printscaling() {
  const MoveScaling& s = sc();
  engine_print("Z:scaling matrix is:\n");
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& r = s.scalematrix[i];
    engine_print(i == 3 ? "Z:%6.3f   %6.3f   %6.3f   %6.3f \n\n" : "Z:%6.3f   %6.3f   %6.3f   %6.3f \n",
                 static_cast<double>(r[0]), static_cast<double>(r[1]), static_cast<double>(r[2]), static_cast<double>(r[3]));
  }
  engine_print("Z:the vectors are : \n");
  for (const Point3& p : s.scalerefs) {
    engine_print("Z:%6.3f   %6.3f   %6.3f \n", static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]));
  }
  engine_print("Z:Today's scaling ratio is= %6.3f, mags are %6.3f and %6.3f\n", static_cast<double>(s.scaleratio),
               static_cast<double>(s.mastermag), static_cast<double>(s.slavemag));
}

std::uint16_t selscaleset(std::int16_t s) {
  if (s < 0 || s >= kScaleVectors) return set_status(E_EXTENT);
  sc().selected = s;
  return set_status(0);
}

namespace {
bool column_ok(std::int16_t col) {
  // One value per axis and one more at `naxes`; never past the vector.
  return col >= 0 && col <= move_state().naxes && col < kScaleColumns;
}
}  // namespace

std::uint16_t setscalevec(std::int16_t col, float v) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  if (!column_ok(col)) return set_status(E_EXTENT);
  vec(sc().selected)[static_cast<std::size_t>(col)] = v;
  engine_print("Z:setting scaling vector %d, axis %d to\t%6.3f \n", sc().selected, col, static_cast<double>(v));
  copy_to_record();
  return set_status(0);
}

std::uint16_t getscalevec(std::int16_t col, float* out) {
  if (!column_ok(col)) return set_status(E_EXTENT);
  *out = vec(sc().selected)[static_cast<std::size_t>(col)];
  move_state().valkind = 0x80;
  return set_status(0);
}

std::uint16_t getscaleref(std::int16_t point, std::int16_t coord, float* out) {
  if (point < 0 || point >= kScaleRefs || coord < 0 || coord > 2) return set_status(E_EXTENT);
  *out = sc().scalerefs[static_cast<std::size_t>(point)][static_cast<std::size_t>(coord)];
  move_state().valkind = 0x80;
  return set_status(0);
}

bool scaling_tables_wanted() { return move_state().jobflags[kFlagScaleMode] != 0 || roll_or_reflect() != 0; }

std::array<std::uint8_t, 192> scaling_map_tables() {
  const MoveScaling& s = sc();
  std::array<std::uint8_t, 192> out{};
  // The first table is the one both users apply: target tracking applies it
  // as the move's scaling, the real-time scaling as its roll or mirror. A
  // scaled move keeps its scaling there (the real-time matrix still goes as
  // the third table); without one it carries the real-time matrix.
  const bool scaled_move = move_state().jobflags[kFlagScaleMode] != 0;
  const Mat4* first = !scaled_move && roll_or_reflect() != 0 ? &s.rtmatrix : &s.scalematrix;
  const Mat4* tables[3] = {first, &s.lineupmatrix, &s.rtmatrix};
  std::size_t at = 0;
  for (const Mat4* t : tables) {
    for (const auto& row : *t) {
      for (float f : row) {
        store_f32le(out.data() + at, f);
        at += 4;
      }
    }
  }
  return out;
}

}  // namespace tavix::engine
