/*
 * Runs the paint cycle of the rig view's GL window and draws its small extras. Making the context
 * compiles the glyph lists; after that each paint makes the context current, rebuilds the parts
 * the first time, sets the GL state and hands over to the draw_rig_scene seam, or draws an empty
 * bordered frame when that is not set. The camera marker, grid and circle send their geometry
 * through draw_sink(), while text, the sphere and the plain colour calls go straight to GL, so a
 * recording sink does not see those.
 */
#include "operator/rigview/draw_rig_window.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/seam.h"
#include "operator/editing/control_modes.h"
#include "operator/link/engine_api.h"
#include "operator/rigview/draw_sink.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_services.h"

namespace tavix::rigview {

namespace {

void compile_font(int base, int pixels) {
  const std::vector<ui::GlyphBitmap> glyphs = ui::render_glyph_bitmaps(pixels);
  // Rows are taken as packed to whole bytes. At GL's default of 4, a 12-pixel row of 2 bytes would
  // be read as if the next began 4 bytes on.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Glyph i goes to list base + i, the numbering gl_print relies on. If fewer glyphs were
  // rendered, the remaining lists are not compiled here.
  for (int i = 0; i < kGlyphCount && i < static_cast<int>(glyphs.size()); ++i) {
    const ui::GlyphBitmap& g = glyphs[static_cast<std::size_t>(i)];
    glNewList(static_cast<GLuint>(base + i), GL_COMPILE);
    // A glyph without bits still gets its list, so its advance moves the raster position.
    glBitmap(g.width, g.height, g.x_origin, g.y_origin, g.advance, 0, g.bits.empty() ? nullptr : g.bits.data());
    glEndList();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void material(GLenum pname, float r, float g, float b, float a) {
  const float v[4] = {r, g, b, a};
  draw_sink().material(GL_FRONT_AND_BACK, pname, v);
}

void quad(float nx, float ny, float nz, std::initializer_list<std::array<float, 3>> corners) {
  DrawSink& s = draw_sink();
  s.begin(GL_POLYGON);
  // GL gives each vertex the normal current at that moment, so it must come before the corners.
  // List the corners anticlockwise as seen from the normal's side, or culling hides the face.
  s.normal(nx, ny, nz);
  for (const auto& c : corners) s.vertex(c[0], c[1], c[2]);
  s.end();
}

// Adds two vertices only: call it between begin(GL_LINES) and end(), where each pair makes one
// segment.
void line(float x1, float y1, float z1, float x2, float y2, float z2) {
  DrawSink& s = draw_sink();
  s.vertex(x1, y1, z1);
  s.vertex(x2, y2, z2);
}

}  // namespace

CDrawRig& rig_view_window() {
  static CDrawRig w;
  return w;
}

float& view_aspect() {
  static float aspect = 1.0f;
  return aspect;
}

bool& rig_view_first_paint_done() {
  static bool done = false;
  return done;
}

void CDrawRig::Create(ui::Window* parent, const ui::Rect& rect) {
  // A second call only moves the window, so the context and its display lists stay.
  if (created()) {
    move(rect);
    return;
  }
  if (!create(parent, rect, 0, "DrawRig")) return;
  set_surface_title("DrawRig");
  const ui::Size s = device_size();
  client_width = s.width;
  client_height = s.height;
}

// Lists belong to a context, so the fonts cannot be compiled before this point.
void CDrawRig::on_gl_created() { build_rig_view_fonts(); }

void CDrawRig::on_timer(int timer_id) {
  if (timer_id == kRigViewTimer) seam::run(rig_view_seams().view_tick, "RigViewSeams::view_tick");
}

void CDrawRig::OnPaint() {
  rig_view_set_slider_range_from_job();
  Current c = make_current();
  // Returning before the first-paint flag is touched leaves the rebuild to a later paint that does
  // get a context.
  if (!c) return;
  if (!rig_view_first_paint_done()) {
    // Set before the rebuild runs, so a paint arriving from inside it does not start a second one.
    rig_view_first_paint_done() = true;
    rig_view_rebuild();
  }
  glClearColor(1, 1, 1, 0);
  glClearDepth(1);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  // At equal depth the later drawing wins, where GL's default GL_LESS would keep the earlier.
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  // The size now, in device pixels: a view resized since it was made draws
  // over all of itself.
  const ui::Size s = device_size();
  client_width = s.width;
  client_height = s.height;
  glViewport(0, 0, client_width, client_height);
  // A height of 0 would divide by zero; the last aspect is kept instead.
  if (client_height != 0) view_aspect() = static_cast<float>(client_width) / static_cast<float>(client_height);
  if (rig_view_seams().draw_rig_scene) {
    rig_view_seams().draw_rig_scene(client_width, client_height);
  } else {
    seam::not_built("RigViewSeams::draw_rig_scene");
    // The frame without its scene: white in a black border.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit per pixel with the origin at the bottom left, as DrawRect2D expects.
    glOrtho(0, client_width, 0, client_height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    // With lighting on, the material would decide the border's colour and glColor3f would have no
    // effect.
    glDisable(GL_LIGHTING);
    glColor3f(0, 0, 0);
    DrawRect2D(0, 0, client_width - 1, client_height - 1);
    glEnable(GL_DEPTH_TEST);
  }
  SwapBuffers();
}

void CDrawRig::DrawRect2D(int x1, int y1, int x2, int y2) {
  glBegin(GL_LINE_LOOP);
  // Half a pixel moves the line from the pixel's edge to its centre: a view 640 wide passes x2 =
  // 639 and draws at 639.5, inside the last column.
  glVertex2f(static_cast<float>(x1) + 0.5f, static_cast<float>(y1) + 0.5f);
  glVertex2f(static_cast<float>(x2) + 0.5f, static_cast<float>(y1) + 0.5f);
  glVertex2f(static_cast<float>(x2) + 0.5f, static_cast<float>(y2) + 0.5f);
  glVertex2f(static_cast<float>(x1) + 0.5f, static_cast<float>(y2) + 0.5f);
  glEnd();
}

bool CDrawRig::GetCartPoint(bool camera, float move_time, shell::Vector3& out) {
  // Axes 0 to 2 are the camera's x, y and z; 3 to 5 are the target's.
  const int first = camera ? 0 : 3;
  float v[3] = {0, 0, 0};
  const int carts = editing::control_mode_state().value[static_cast<std::size_t>(editing::kFlagCarts)];
  for (int k = 0; k < 3; ++k) {
    link::Status st = 0;
    if (carts == 0) {
      st = link::tio_get_tt_run_position(first + k, move_time, &v[k]);
    } else {
      // The poll's copy of the live values: a blank stays unclamped rather
      // than turning into a point a kilometre away.
      const auto n = static_cast<std::int16_t>(first + k);
      st = link::tio_get_axis_setting(&n, &v[k]);
    }
    if (k == 0 && st != 0) return false;
  }
  out.Set(v[0], v[1], v[2]);
  return true;
}

void build_rig_view_fonts() {
  compile_font(kFontLargeBase, kLargeFontPixels);
  compile_font(kFontSmallBase, kSmallFontPixels);
}

void gl_print(int font_base, const char* fmt, ...) {
  if (fmt == nullptr) return;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  // Cuts longer text at 255 characters plus the terminating zero, so `shown`, which gets at most
  // one byte per character, cannot overflow.
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // Only characters that have a glyph: any other byte would call a list
  // below or above the font's, a part of the rig.
  unsigned char shown[256];
  GLsizei n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // Unsigned, so bytes from 128 up compare as large values and not as negative ones.
    const auto c = static_cast<unsigned char>(*p);
    // List offsets start at the space: 'A' is 65, so it becomes 33 and calls list 1033 in the
    // large font.
    if (c >= 32 && c < 32 + kGlyphCount) shown[n++] = static_cast<unsigned char>(c - 32);
  }
  // Keeps the caller's list base, which glListBase would otherwise change for good.
  glPushAttrib(GL_LIST_BIT);
  glListBase(static_cast<GLuint>(font_base));
  glCallLists(n, GL_UNSIGNED_BYTE, shown);
  glPopAttrib();
}

void draw_camera_marker(const shell::Vector3& position, float size, const shell::Vector3& /*direction*/,
                        float /*angle*/) {
  DrawSink& s = draw_sink();
  material(GL_DIFFUSE, 0, 0, 1, 1);
  s.push_matrix();
  s.translate(position.GetX(), position.GetY(), position.GetZ());
  // The body is `size` wide and high but half as deep, behind the position on +z. For size 10 it
  // spans -5..5 in x and y and 0..5 in z, and the lens widens from the position to z = -5.
  const float h = size / 2;
  quad(0, 0, -1, {{-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}});
  quad(0, 0, 1, {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}});
  quad(-1, 0, 0, {{-h, -h, 0}, {-h, -h, h}, {-h, h, h}, {-h, h, 0}});
  quad(1, 0, 0, {{h, -h, 0}, {h, h, 0}, {h, h, h}, {h, -h, h}});
  quad(0, -1, 0, {{-h, -h, 0}, {h, -h, 0}, {h, -h, h}, {-h, -h, h}});
  quad(0, 1, 0, {{-h, h, 0}, {-h, h, h}, {h, h, h}, {h, h, 0}});
  // The lens: four sides from the origin, each both ways round.
  constexpr float k = 0.707f;
  // Each row holds the x and y of two base corners, then the x and y of the normal; the base lies
  // at z = -h.
  const std::array<std::array<float, 6>, 4> sides{{
      {h, h, h, -h, k, 0},     // +x side: corners (h, h), (h, -h); normal (k, 0, k)
      {-h, -h, -h, h, -k, 0},  // -x side
      {h, h, -h, h, 0, k},     // +y side: corners (h, h), (-h, h)
      {-h, -h, h, -h, 0, -k},  // -y side
  }};
  for (const auto& sd : sides) {
    // With culling on, a single winding would show each side from one direction only.
    for (const float sign : {1.0f, -1.0f}) {
      s.begin(GL_TRIANGLES);
      s.normal(sign * sd[4], sign * sd[5], sign * k);
      s.vertex(0, 0, 0);
      if (sign > 0) {
        s.vertex(sd[0], sd[1], -h);
        s.vertex(sd[2], sd[3], -h);
      } else {
        s.vertex(sd[2], sd[3], -h);
        s.vertex(sd[0], sd[1], -h);
      }
      s.end();
    }
  }
  s.pop_matrix();
}

void draw_sphere_marker(const shell::Vector3& position, float size) {
  material(GL_DIFFUSE, 1, 0, 0, 1);
  GLUquadric* q = gluNewQuadric();
  // Checked before the push, so a failed allocation leaves the matrix stack balanced.
  if (q == nullptr) return;
  glPushMatrix();
  glTranslatef(position.GetX(), position.GetY(), position.GetZ());
  gluSphere(q, size / 2, 12, 8);
  glPopMatrix();
  gluDeleteQuadric(q);
}

void draw_floor_grid(const shell::Vector3& /*centre*/) {
  DrawSink& s = draw_sink();
  glColor3f(0.7f, 0.7f, 0.7f);
  s.begin(GL_LINES);
  // Five lines each way at -200, -100, 0, 100 and 200, on the plane y = 0.
  for (int i = -2; i <= 2; ++i) {
    const float v = static_cast<float>(i) * 100.0f;
    line(v, 0, -200, v, 0, 200);
    line(-200, 0, v, 200, 0, v);
  }
  // The arrow beside the grid points along -z, the rig's X.
  line(-240, 0, 180, -240, 0, -150);
  // The head's two strokes start 30 behind the tip and 15 to either side of it.
  line(-225, 0, -120, -240, 0, -150);
  line(-255, 0, -120, -240, 0, -150);
  s.end();
}

void draw_circle_xz(float radius) {
  DrawSink& s = draw_sink();
  constexpr float kStep = 0.20943952f;  // 2 pi / 30
  s.begin(GL_LINES);
  for (int i = 0; i < 30; ++i) {
    const float a0 = static_cast<float>(i) * kStep, a1 = static_cast<float>(i + 1) * kStep;
    // Both ends use the same formula, so neighbouring chords meet exactly; the last end, at i + 1
    // = 30, is a full turn and closes the circle. For radius 100 the first chord runs from (100,
    // 0, 0) to about (97.8, 0, 20.8).
    line(radius * std::cos(a0), 0, radius * std::sin(a0), radius * std::cos(a1), 0, radius * std::sin(a1));
  }
  s.end();
}

}  // namespace tavix::rigview
