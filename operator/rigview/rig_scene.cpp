/*
 * Draws one frame of the rig view into the current OpenGL context and supplies the camera maths
 * and overlay texts it needs. Each frame reads the job afresh, turns the shared camera values from
 * rig axes into view axes, and derives from them a working camera whose azimuth, elevation and
 * roll place the frustum and the arrows. In the Camera view that working camera also becomes the
 * eye. The eye, centre and up vector stay in shared statics after the frame, so picking sees what
 * was last drawn. The order matters: the focal length must be non-zero before the outlines are
 * scaled, and the look-at must be loaded before lights and geometry.
 */
#include "operator/rigview/rig_scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "common/seam.h"
#include "operator/editing/editor_state.h"
#include "operator/exchange/scene_library.h"
#include "operator/link/engine_api.h"
#include "operator/link/lens_records.h"
#include "operator/rigview/draw_primitives.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/draw_sink.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/rigview/view_cameras.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/lens_model.h"

namespace tavix::rigview {

namespace {

// Angles in radians are multiplied by this and angles in degrees divided by it; ViewCamera holds
// radians, while the pose functions and GL take degrees.
constexpr float kDegPerRad = 57.295776f;
constexpr float kPi = 3.14159265f;
// Rigdata words of the model mover.
constexpr std::size_t kMmPanAxisField = 636 / 4;
// Byte offsets divided by the four-byte word: 648 / 4 = 162, so x, y and z are words 162, 163 and
// 164.
constexpr std::size_t kMmPositionField = 648 / 4;  // x, y, z in metres

Matrix4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Column-major, as OpenGL stores it: row r of column c is element 4 * c + r, and a translation
// sits in 12..14. The product applies b to a point first, then a.
Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[static_cast<std::size_t>(4 * k + r)] * b[static_cast<std::size_t>(4 * c + k)];
      out[static_cast<std::size_t>(4 * c + r)] = s;
    }
  }
  return out;
}

// The rotation glRotatef makes about a coordinate axis (0 x, 1 y, 2 z).
Matrix4 rotation(float degrees, int axis) {
  const float a = degrees / kDegPerRad, c = std::cos(a), s = std::sin(a);
  Matrix4 m = identity();
  // For y (axis 1) i is 2 and j is 0, so a positive angle turns z towards x: m[8] = s and m[2] =
  // -s. Swapping the signs would turn the frustum against the arrows, which GL itself rotates.
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;  // the plane turned: i towards j
  m[static_cast<std::size_t>(4 * i + i)] = c;
  m[static_cast<std::size_t>(4 * j + j)] = c;
  m[static_cast<std::size_t>(4 * i + j)] = s;
  m[static_cast<std::size_t>(4 * j + i)] = -s;
  return m;
}

// Emits vertices only, so the caller must already be between begin(GL_LINES) and end().
void line(const float* a, const float* b) {
  DrawSink& s = draw_sink();
  s.vertex(a[0], a[1], a[2]);
  s.vertex(b[0], b[1], b[2]);
}

// The rectangle of corners first..first + 3 as four lines.
void draw_rectangle(const std::array<float, 36>& v, int first) {
  DrawSink& s = draw_sink();
  s.begin(GL_LINES);
  for (int k = 0; k < 4; ++k) {
    // The modulo closes the loop: with first = 4 the edges are 4-5, 5-6, 6-7 and 7-4.
    const int a = first + k, b = first + (k + 1) % 4;
    line(&v[static_cast<std::size_t>(3 * a)], &v[static_cast<std::size_t>(3 * b)]);
  }
  s.end();
}

// The ground-glass row in use: a table format, or the custom marks.
std::array<float, 7> ground_glass_row() {
  // Index 0 and any index outside the table select the custom marks, so the table is never read
  // out of bounds.
  const int g = storage::draw_rig_settings().ground_glass;
  if (g > 0 && g < kGroundGlassFormatCount) return ground_glass_formats()[static_cast<std::size_t>(g)].marks;
  return rig_view_settings().ground_glass_marks;
}

float focus_plane_cm(float focus_distance_cm) {
  Lensdata lens{};
  (void)link::tio_prepare_lens(0, &lens, nullptr);
  // The conversion works in metres, so centimetres are divided by 100 on the way in and multiplied
  // back on the way out: 300 cm goes in as 3.
  return root::md2td(focus_distance_cm / 100.0f, lens, setup::rig_active()) * 100.0f;
}

float roll_towards_up_point(const std::array<float, 16>& c) {
  // Both directions start at the camera point, one to the target and one to the up point, and stay
  // in rig axes. Only the roll of the three angles is used; it comes back in radians and leaves in
  // degrees.
  const root::Vec3 dir{c[3] - c[0], c[4] - c[1], c[5] - c[2]};
  const root::Vec3 up{c[9] - c[0], c[10] - c[1], c[11] - c[2]};
  double pan = 0, tilt = 0, roll = 0;
  root::dirangles(dir, up, pan, tilt, roll);
  return static_cast<float>(roll) * kDegPerRad;
}

// The working camera of a frame: looking from the live camera point at the
// target, its up the up point when the roll follows one.
ViewCamera live_camera(const std::array<float, 16>& c, int roll_mode) {
  ViewCamera w;
  const Vector3 target = rig_to_view(c[3], c[4], c[5]);
  const Vector3 camera = rig_to_view(c[0], c[1], c[2]);
  w.SetCentre(target.GetX(), target.GetY(), target.GetZ());
  w.SetEye(camera.GetX(), camera.GetY(), camera.GetZ());
  // With roll mode 3 the up member holds a point, not a direction. draw_rig_scene subtracts the
  // eye from it before it reaches gluLookAt.
  w.SetUp(roll_mode == 3 ? rig_to_view(c[9], c[10], c[11]) : Vector3(0, 1, 0));
  return w;
}

// Places the texts on a plane just behind the near clip, in eye coordinates. Expects a non-zero
// focal length and lighting off, so that glColor3f decides the colour.
void draw_text_overlay(int width, int height, const std::array<float, 7>& row, const SceneJob& job) {
  const storage::DrawRigSettings& ds = storage::draw_rig_settings();
  const bool xyz = rig_view_settings().show_xyz_positions != 0;
  if (ds.show_framecount == 0 && ds.show_filename == 0 && !xyz) return;
  const float near_clip = ds.near_clipping;
  const float f_cm = rig_view_model().focal_length * 0.1f;
  float x = 0, y = 0;
  if (current_view_type() == kViewCamera) {
    // Similar triangles carry the gate from the focal length to the near clip. With a 24.4 mm wide
    // aperture, 25 mm focal length and near clip 10, s = 10 / 2.5 = 4 and x = -1.22 * 4 = -4.88.
    // The factor 0.985 lifts the baseline a little above the lower aperture line.
    const float s = near_clip / f_cm;
    x = -(row[0] / 2) * row[6] / 10 * s;
    y = -(row[1] / 2) * row[6] / 10 * s * 0.985f;
  } else {
    // d is the distance, in pixels, at which half the window height fills half the field of view;
    // near_clip / d then turns pixels into scene units. For height 200 and 90 degrees d is 100, so
    // near clip 10 gives y = -9.5.
    const float d = (static_cast<float>(height) / 2) / std::tan(ds.vertical_fov / 2 / kDegPerRad);
    x = -(static_cast<float>(width) / 2) * 0.95f * near_clip / d;
    y = -(static_cast<float>(height) / 2) * 0.95f * near_clip / d;
  }
  glPushMatrix();
  // Drops the look-at, so the text keeps its place on the screen however the view is turned; the
  // matrix is popped afterwards.
  glLoadIdentity();
  glColor3f(0, 0, 0);
  // The extra 0.05 keeps the raster position behind the near plane. If GL clips that position it
  // becomes invalid and the whole string disappears, not just its first letters.
  glTranslatef(0, 0, -near_clip - 0.05f);
  if (ds.show_framecount != 0) {
    glRasterPos2f(x, y);
    gl_print(rig_view_font_large, "%s",
             frame_count_text(job.current_frame, job.frame_rate, job.transfer_speed, job.frame_display).c_str());
  }
  if (xyz) {
    const std::string t = xyz_text(job.cart_mode, rig_view_carts());
    if (!t.empty()) {
      glRasterPos2f(x / 2, y);
      gl_print(rig_view_font_small, "%s", t.c_str());
    }
  }
  if (ds.show_filename != 0) {
    glRasterPos2f(-x / 2, y);
    gl_print(rig_view_font_small, "%s", file_name_text(job.export_file_name).c_str());
  }
  glPopMatrix();
}

}  // namespace

// One shared array, all zero until someone fills it. Zeros put camera and target on the same
// point, a case draw_rig_scene handles separately.
std::array<float, 16>& rig_view_carts() {
  static std::array<float, 16> carts{};
  return carts;
}

Vector3& view_eye() {
  static Vector3 v;
  return v;
}
Vector3& view_centre() {
  static Vector3 v;
  return v;
}
Vector3& view_up() {
  static Vector3 v{0, 1, 0};
  return v;
}

// Takes a fresh snapshot on each call. draw_rig_scene and draw_camera_frustum each take their own,
// so a value that must agree between them has to stay unchanged during the frame.
SceneJob read_scene_job() {
  SceneJob j;
  const editing::EditorState& ed = editing::editor_state();
  j.current_frame = editing::editor_current_frame();
  j.play_from_frame = ed.job.move_start;
  j.frame_rate = ed.job.camera_speed;
  j.transfer_speed = storage::misc_settings().transfer_speed;
  j.frame_display = ed.column_kind == editing::kKindTimecode ? 4 : 0;
  (void)link::tio_get_flag(10, &j.roll_mode);
  (void)link::tio_get_flag(0, &j.cart_mode);
  (void)link::tio_get_flag(1, &j.focus_mode);
  // Keeps the last path component with its extension; an empty path gives an empty name, which
  // file_name_text replaces with its prompt.
  j.export_file_name = std::filesystem::path(storage::settings_state().cgi.path()).filename().string();
  const Rigdata& rig = setup::rig_active();
  j.mm_pan_axis = rig.i32(kMmPanAxisField);
  j.mm_position.Set(rig.f32(kMmPositionField), rig.f32(kMmPositionField + 1), rig.f32(kMmPositionField + 2));
  return j;
}

float camera_view_fov_for(float focal_length_mm, float gate_height_mm, float gate_width_mm, float aspect) {
  const float hh = gate_height_mm / 2, hw = gate_width_mm / 2;
  float angle = 0.5f;
  if (hh > 0 && focal_length_mm > 0) {
    const float r = hw / hh;
    // Picks the half-size that must fit vertically. For a 24.4 x 13.7 gate r is 1.78; a square
    // view is narrower, so a = 12.2 / 1 and at 25 mm the angle is 2 * atan(0.488) = 52.0 degrees,
    // 53.3 after the 2.5 % margin. At aspect 2 the half height 6.85 is used.
    const float a = aspect < r ? hw / aspect : hh;
    angle = 2 * std::atan(a / focal_length_mm);
  }
  return angle * kDegPerRad * 1.025f;
}

// The first argument has no effect: the angle follows the model's focal length. Note that the
// gate's height comes before its width, the reverse of ground_glass_gate_mm.
float camera_view_fov(float /*focal_length*/, float gate_height_mm, float gate_width_mm) {
  return camera_view_fov_for(rig_view_model().focal_length, gate_height_mm, gate_width_mm, view_aspect());
}

std::array<float, 2> ground_glass_gate_mm() {
  const std::array<float, 7> row = ground_glass_row();
  // The last entry of the row is its factor to millimetres: 0.981 x 0.735 with 25.4 gives about
  // 24.9 x 18.7 mm.
  return {row[0] * row[6], row[1] * row[6]};
}

void GateOutline::Init(float aw, float ah, float ow, float oh, float iw, float ih) {
  // Storage order is aperture, inner, outer, although the outer sizes come before the inner ones
  // in the arguments. Drawing and the presence tests rely on this order.
  const std::array<std::array<float, 2>, 3> sizes{{{aw, ah}, {iw, ih}, {ow, oh}}};
  for (std::size_t r = 0; r < 3; ++r) {
    const float w = sizes[r][0] / 2, h = sizes[r][1] / 2;
    // Clockwise from the top left, centred on the optical axis. An aperture of 24.4 x 13.7 mm
    // starts at (-1.22, 0.685, 0) after the factor 0.1 to centimetres.
    const std::array<std::array<float, 2>, 4> corners{{{-w, h}, {w, h}, {w, -h}, {-w, -h}}};
    for (std::size_t k = 0; k < 4; ++k) {
      v[12 * r + 3 * k] = corners[k][0] * 0.1f;
      v[12 * r + 3 * k + 1] = corners[k][1] * 0.1f;
      v[12 * r + 3 * k + 2] = 0;
    }
  }
}

void GateOutline::InitScaled(const std::array<float, 7>& row, float scale) {
  Init(row[0] * scale, row[1] * scale, row[2] * scale, row[3] * scale, row[4] * scale, row[5] * scale);
}

namespace {
// Whether rectangle r (0 aperture, 1 inner, 2 outer) is drawn and carried.
bool rectangle_present(const std::array<float, 36>& v, std::size_t r) { return r == 0 || v[12 * r] != 0; }
}  // namespace

// Absent rectangles are left at zero here and in the other two steps, because their first
// coordinate is what marks them as absent.
void GateOutline::SetDepth(float z) {
  for (std::size_t r = 0; r < 3; ++r) {
    if (!rectangle_present(v, r)) continue;
    for (std::size_t k = 0; k < 4; ++k) v[12 * r + 3 * k + 2] = z;
  }
}

// Scales depth along with width and height, so the corners slide along the rays from the origin.
// It therefore belongs after SetDepth and before Transform, while the lens point is still the
// origin.
void GateOutline::Scale(float factor) {
  for (std::size_t r = 0; r < 3; ++r) {
    if (!rectangle_present(v, r)) continue;
    for (std::size_t k = 0; k < 12; ++k) v[12 * r + k] *= factor;
  }
}

// Skipping absent rectangles matters most here: the translation would move their zero corners to
// the camera point, and Draw would then take them for real frames.
void GateOutline::Transform(const Matrix4& m) {
  for (std::size_t r = 0; r < 3; ++r) {
    if (!rectangle_present(v, r)) continue;
    for (std::size_t k = 0; k < 4; ++k) {
      float* p = &v[12 * r + 3 * k];
      Vector3 q(p[0], p[1], p[2]);
      matrix_transform_point(q, &m);
      p[0] = q.GetX();
      p[1] = q.GetY();
      p[2] = q.GetZ();
    }
  }
}

void GateOutline::Draw() const {
  glColor3f(0, 0, 0);
  draw_rectangle(v, 0);
  glColor3f(0.7f, 0.7f, 0.7f);
  if (inner_present()) draw_rectangle(v, 4);
  if (outer_present()) draw_rectangle(v, 8);
}

void draw_frustum_edges(const GateOutline& n, const GateOutline& f) {
  glColor3f(0, 0, 0);
  draw_rectangle(f.v, 0);
  draw_rectangle(n.v, 0);
  DrawSink& s = draw_sink();
  s.begin(GL_LINES);
  // Corner k of one outline is joined to corner k of the other, which works because both outlines
  // use the same corner order.
  for (std::size_t k = 0; k < 4; ++k) line(&n.v[3 * k], &f.v[3 * k]);
  s.end();
}

std::string frame_count_text(float current_frame, float frame_rate, float transfer_speed, int frame_display) {
  char text[64];
  if (frame_display == 4) {
    const float fps = transfer_speed != 0 ? transfer_speed : frame_rate;
    int secs = 0, frames = 0;
    // No rate at all: nothing to divide by, so the code reads zero.
    if (fps > 0) {
      // Whole seconds first, then the frames left over: frame 1537 at 25 gives 61 s and 12 frames,
      // shown as 01:01:12. Minutes are not carried into hours.
      secs = static_cast<int>(current_frame / fps);
      frames = static_cast<int>(current_frame - static_cast<float>(secs) * fps);
    }
    const int mins = secs / 60;
    // The rate printed at the end is the job's frame rate, even when the transfer speed did the
    // dividing.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d  %02d fps", mins, secs - 60 * mins, frames,
                  static_cast<int>(frame_rate));
  } else {
    std::snprintf(text, sizeof text, "%4d %4.2f fps", static_cast<int>(current_frame), static_cast<double>(frame_rate));
  }
  return text;
}

std::string xyz_text(int cart_mode, const std::array<float, 16>& c) {
  char text[160];
  // Positions are stored in centimetres and shown in metres, while angles pass unchanged: c[0] =
  // 100 reads 1.000, but c[6] = 700 reads 700.000.
  auto m = [&](std::size_t i) { return static_cast<double>(c[i] / 100); };
  auto d = [&](std::size_t i) { return static_cast<double>(c[i]); };
  if (cart_mode == 1) {
    std::snprintf(text, sizeof text, "X:%5.3f, Y:%5.3f, Z:%5.3f, X:%5.3f, Y:%5.3f, Z:%5.3f", m(0), m(1), m(2), m(3),
                  m(4), m(5));
  } else if (cart_mode == 2) {
    std::snprintf(text, sizeof text, "X:%5.3f, Y:%5.3f, Z:%5.3f, P:%5.3f, T:%5.3f, R:%5.3f", m(0), m(1), m(2), d(6),
                  d(7), d(8));
  } else {
    return {};
  }
  return text;
}

std::string file_name_text(const std::string& name) {
  // Names of one or two characters count as no name: "ab" gives the prompt, "abc" is shown.
  if (name.size() > 2) return name.substr(0, 255);
  return "Name file in CGI Export";
}

Matrix4 camera_pose_matrix(const Vector3& p, float azimuth_deg, float elevation_deg, float roll_deg) {
  Matrix4 m = identity();
  m[12] = p.GetX();
  m[13] = p.GetY();
  m[14] = p.GetZ();
  // Each product adds a turn on the right, so a point is rolled first and translated last. The
  // translate and rotate calls for the arrows in draw_rig_scene follow the same sequence; change
  // both together or arrows and frustum part.
  m = multiply(m, rotation(azimuth_deg, 1));
  m = multiply(m, rotation(elevation_deg, 0));
  return multiply(m, rotation(roll_deg, 2));
}

Vector3 camera_view_up(float azimuth_deg, float elevation_deg, float roll_deg) {
  const Matrix4 m = camera_pose_matrix(Vector3(0, 0, 0), azimuth_deg, elevation_deg, roll_deg);
  // The second column is where the pose sends the y axis. The position is zero because a direction
  // must not be translated; a roll of 90 alone gives (-1, 0, 0).
  return {m[4], m[5], m[6]};
}

void draw_camera_frustum(const Matrix4& m, int width, int height) {
  const storage::DrawRigSettings& ds = storage::draw_rig_settings();
  const RigViewModel& model = rig_view_model();
  const SceneJob job = read_scene_job();
  const std::array<float, 7> row = ground_glass_row();
  // Divides both scales below, so the focal length must not be 0; draw_rig_scene replaces a zero
  // before calling.
  const float f_cm = model.focal_length * 0.1f;
  GateOutline n;
  n.InitScaled(row, row[6]);
  // The camera looks along its -z, so the gate stands one focal length in front of it. Scaling by
  // depth / f_cm then moves it to that depth.
  n.SetDepth(-f_cm);
  // Copied before either outline is scaled, so each scale below starts from the focal length.
  GateOutline f = n;
  // One per cent beyond the near clip, or the near plane would cut the outline away. With near
  // clip 10 and 25 mm the factor is 4.04 and the depth 10.1.
  n.Scale(ds.near_clipping / f_cm * 1.01f);
  f.Scale(far_outline_scale(model.focal_length, model.focus_distance, job.focus_mode != 0, ds.far_clipping,
                            [&] { return focus_plane_cm(model.focus_distance); }));
  n.Transform(m);
  // The ground-glass lines appear only in the Camera view. The near outline is already transformed
  // at this point, since the frustum edges need it in every view type.
  if (current_view_type() == kViewCamera) n.Draw();
  if (ds.show_frustum != 0) {
    f.Transform(m);
    draw_frustum_edges(n, f);
  }
  draw_text_overlay(width, height, row, job);
}

void draw_axis_arrow() {
  DrawSink& s = draw_sink();
  // The width stays at 2 on return; callers set it back to 1 once their arrows are done.
  glLineWidth(2);
  s.begin(GL_LINES);
  s.vertex(0, 0, 0);
  s.vertex(20, 0, 0);
  s.end();
  constexpr int kFacets = 20;
  constexpr float kStep = 2 * kPi / kFacets;
  for (int k = 0; k < kFacets; ++k) {
    const float a0 = static_cast<float>(k) * kStep, a1 = static_cast<float>(k + 1) * kStep;
    const float p0[3] = {20, 3 * std::cos(a0), 3 * std::sin(a0)};
    const float p1[3] = {20, 3 * std::cos(a1), 3 * std::sin(a1)};
    const float apex[3] = {35, 0, 0};
    const float base[3] = {20, 0, 0};
    // Each 18 degree step gives one triangle of the base disc and one of the cone's side. Their
    // opposite corner order makes both face outwards; with culling on, a reversed one would vanish
    // when seen from outside.
    for (const std::array<const float*, 3>& tri : {std::array<const float*, 3>{base, p1, p0},
                                                   std::array<const float*, 3>{apex, p0, p1}}) {
      float corners[9], nrm[3];
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 3; ++i) corners[3 * c + i] = tri[static_cast<std::size_t>(c)][i];
      }
      triangle_normal(corners, nrm);
      s.begin(GL_TRIANGLES);
      s.normal(nrm[0], nrm[1], nrm[2]);
      for (int c = 0; c < 3; ++c) s.vertex(corners[3 * c], corners[3 * c + 1], corners[3 * c + 2]);
      s.end();
    }
  }
}

void draw_rig_scene(int width, int height) {
  RigViewModel& model = rig_view_model();
  const storage::DrawRigSettings& ds = storage::draw_rig_settings();
  const SceneJob job = read_scene_job();
  const std::array<float, 16>& carts = rig_view_carts();
  const int type = current_view_type();
  // Written back to the model itself, and before anything divides by the focal length.
  if (model.focal_length == 0) model.focal_length = 25.0f;

  // Every frame sets the state it draws with: the FBX preview leaves depth
  // testing off.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glShadeModel(GL_SMOOTH);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A pixel-sized projection for the window border alone; the perspective replaces it right after.
  gluOrtho2D(0, width, 0, height);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glColor3f(0, 0, 0);
  CDrawRig::DrawRect2D(0, 0, width - 1, height - 1);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const std::array<float, 2> gate = ground_glass_gate_mm();
  std::array<ViewCamera, 5>& cams = view_cameras();
  // Refreshed in every view type so that it follows focal length and format, and before
  // gluPerspective reads the current camera's angle. The gate array is width then height, hence
  // the swapped indices.
  cams[kViewCamera].fov = camera_view_fov(model.focal_length, gate[1], gate[0]);
  ViewCamera& cur = current_view_camera();
  gluPerspective(cur.fov, view_aspect(), ds.near_clipping, ds.far_clipping);
  glMatrixMode(GL_MODELVIEW);

  // Needed in all view types, because its angles place the frustum and the arrows even when the
  // eye is elsewhere.
  const ViewCamera work = live_camera(carts, job.roll_mode);
  const Vector3 camera_position = rig_to_view(carts[0], carts[1], carts[2]);
  if (type == kViewCamera) {
    ViewCamera& c1 = cams[kViewCamera];
    // The Camera view's camera is overwritten from the live values each frame, so it follows the
    // rig.
    c1.centre = work.centre;
    c1.up = work.up;
    c1.SetView(work.azimuth, work.elevation, work.distance);
  }
  view_centre() = cur.centre;
  view_eye() = cur.EyePosition();
  view_up() = Vector3(0, 1, 0);
  // A camera standing on its target (no live camera yet, or a blank one)
  // has no line of sight: it looks along its azimuth and elevation (straight
  // down after SetEye) rather than through a look-at of no direction.
  if (cur.distance < 0.1f) {
    ViewCamera ahead = cur;
    ahead.distance = 1;
    Vector3 c1 = cur.centre;
    c1 -= ahead.EyePosition();
    // Mirrors an eye one unit away through the centre, giving a point one unit ahead. With the
    // centre at the origin and the line of sight straight down, the eye ahead is (0, 1, 0) and the
    // new centre (0, -1, 0).
    c1 += cur.centre;
    view_centre() = c1;
  }
  const float az = work.azimuth * kDegPerRad, el = work.elevation * kDegPerRad;
  const float roll = job.roll_mode != 3 ? carts[8] : roll_towards_up_point(carts);
  if (type == kViewCamera) {
    if (job.roll_mode != 3) {
      // The up vector is turned with the camera and so stays at right angles to the line of sight.
      // A fixed (0, 1, 0) would be parallel to it when looking straight down, and gluLookAt would
      // have no usable basis.
      view_up() = camera_view_up(az, el, carts[8]);
      cur.up = view_up();
    } else {
      // Here the up member is still the up point from live_camera; taking away the eye makes it a
      // direction.
      Vector3 u = cur.up;
      u -= view_eye();
      view_up() = u;
    }
  }
  glLoadIdentity();
  const Vector3 &e = view_eye(), &c = view_centre(), &u = view_up();
  gluLookAt(e.GetX(), e.GetY(), e.GetZ(), c.GetX(), c.GetY(), c.GetZ(), u.GetX(), u.GetY(), u.GetZ());
  // With lighting on, GL would colour the lines and text from the material instead of glColor3f.
  glDisable(GL_LIGHTING);

  draw_camera_frustum(camera_pose_matrix(camera_position, az, el, roll), width, height);

  DrawSink& s = draw_sink();
  // Left out of the Camera view, where the arrows would start at the eye itself.
  if (ds.camera_arrows != 0 && type != kViewCamera) {
    s.push_matrix();
    glEnable(GL_LIGHTING);
    s.translate(camera_position.GetX(), camera_position.GetY(), camera_position.GetZ());
    s.rotate(az, 0, 1, 0);
    s.rotate(el, 1, 0, 0);
    s.rotate(roll, 0, 0, 1);
    set_material_colour(1, 0, 0, 1);
    // The arrow is modelled along +x. This half turn points the red one along the camera's -x, the
    // quarter turn about z points the green one up, and the quarter turn about y points the blue
    // one along -z, the line of sight. Each turn is undone before the next.
    s.rotate(180, 0, 1, 0);
    draw_axis_arrow();
    s.rotate(-180, 0, 1, 0);
    s.rotate(90, 0, 0, 1);
    set_material_colour(0, 1, 0, 1);
    draw_axis_arrow();
    s.rotate(-90, 0, 0, 1);
    s.rotate(90, 0, 1, 0);
    set_material_colour(0, 0, 1, 1);
    draw_axis_arrow();
    s.rotate(-90, 0, 1, 0);
    s.pop_matrix();
    set_material_colour(1, 0, 0, 0);
    glDisable(GL_LIGHTING);
    glLineWidth(1);
  }

  draw_floor_grid(view_centre());
  if (ds.line_to_target != 0) {
    const Vector3 t = rig_to_view(carts[3], carts[4], carts[5]);
    glColor3f(0, 0, 0);
    s.begin(GL_LINES);
    s.vertex(camera_position.GetX(), camera_position.GetY(), camera_position.GetZ());
    s.vertex(t.GetX(), t.GetY(), t.GetZ());
    s.end();
  }

  // Lights: a spot along the view, a fixed fill light when chosen.
  Vector3 d = view_centre();
  d -= view_eye();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float spot[3] = {d.GetX(), d.GetY(), d.GetZ()};
  // GL turns a spot direction by the modelview matrix current at this call, so it must follow
  // gluLookAt, with no model transform pending.
  glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spot);
  const float ambient[4] = {0.3f, 0.3f, 0.3f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  // The fourth value 0 makes this a directional light: only the direction counts, not the
  // distance. It too passes through the modelview, so the light stays fixed to the scene, not to
  // the eye.
  const float fill_position[4] = {-9000, 9000, -9000, 0};
  const float white[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT1, GL_POSITION, fill_position);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT1, GL_SPECULAR, white);
  if (rig_view_settings().fill_light != 0) glEnable(GL_LIGHT1);
  else glDisable(GL_LIGHT1);

  set_material_colour(0, 0, 0, 0);
  seam::run(rig_view_seams().draw_rig, "RigViewSeams::draw_rig");

  if (job.mm_pan_axis >= 0) {
    // The model mover's position is in metres and the scene in centimetres.
    const Vector3 mm = rig_to_view(job.mm_position.GetX() * 100, job.mm_position.GetY() * 100,
                                   job.mm_position.GetZ() * 100);
    s.translate(mm.GetX(), mm.GetY(), mm.GetZ());
    // The 90 degrees turn the arrow from view +x to view -z, which is the rig's +x, so a pan of 0
    // points along the rig's x axis.
    s.rotate(model.mm_pan_pos + 90, 0, 1, 0);
    draw_axis_arrow();
    glLineWidth(1);
    // No matrix is pushed here, so the moves are undone in reverse order: first the turn, then the
    // translation. The other order would leave everything drawn later displaced.
    s.rotate(-(model.mm_pan_pos + 90), 0, 1, 0);
    s.translate(-mm.GetX(), -mm.GetY(), -mm.GetZ());
  }

  // Outside picking the names go nowhere: GL keeps no name stack then.
  for (int i = 0; i < 3; ++i) seam::run(rig_view_seams().draw_scene_cube, "RigViewSeams::draw_scene_cube", i, i * 100);

  set_material_colour(0, 0, 0, 0);
  // This quarter turn holds for both the imported models and the FBX model and is taken back
  // before the buffers are swapped.
  s.rotate(90, 0, 1, 0);
  seam::run(rig_view_seams().draw_imported_models, "RigViewSeams::draw_imported_models");

  set_material_colour(0, 0, 0, 0);
  // The time handed to the FBX model counts seconds from the start of the move: frame 75 with
  // start 25 at 25 per second is 2. Without a frame rate it stays 0.
  s.push_matrix();
  // The FBX model's own settings are the model import's; until then it
  // stands at the origin, unturned and unscaled.
  const float secs = job.frame_rate > 0 ? (job.current_frame - job.play_from_frame) / job.frame_rate : 0.0f;
  (void)exchange::fbx_draw_models(secs);
  s.pop_matrix();
  glEnable(GL_DEPTH_TEST);

  s.rotate(-90, 0, 1, 0);
  set_material_colour(0, 0, 0, 0);
  rig_view_window().SwapBuffers();
}

int select_view_type(int view_type) {
  // A type outside 0..4 falls back to view 0 instead of being refused, and the return value is 0
  // either way.
  const int t = view_type >= 0 && view_type < 5 ? view_type : 0;
  // The choice is held both in the panel state and as the current camera; both must change
  // together, or the frame would mix one view's camera with another's drawing rules.
  rig_view_panel_state().view_type = t;
  current_camera() = t;
  if (t == kViewCamera) {
    ViewCamera& c = view_cameras()[kViewCamera];
    const std::array<float, 2> gate = ground_glass_gate_mm();
    c.fov = camera_view_fov(rig_view_model().focal_length, gate[1], gate[0]);
    // The same set-up as in draw_rig_scene, done at once so that the camera's values are right
    // before the repaint.
    const ViewCamera w = live_camera(rig_view_carts(), read_scene_job().roll_mode);
    c.centre = w.centre;
    c.up = w.up;
    c.SetView(w.azimuth, w.elevation, w.distance);
  }
  rig_view_redraw();
  return 0;
}

}  // namespace tavix::rigview
