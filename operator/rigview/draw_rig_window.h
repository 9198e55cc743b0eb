#pragma once
// The rig view's drawing window: an OpenGL view whose context, made when
// the window is made, holds every display list of the view (parts, the two
// glyph fonts); each paint sets the frame's GL state and viewport and
// draws the scene. Also the view's small GL helpers: text with the glyph
// lists, a 2D outline on pixel centres, the camera and target points, the
// markers, the floor grid and a circle.
//
// Window thread; GL only while the view's context is current.

#include <cstdarg>

#include "operator/shell/vector3.h"
#include "platform/ui/gl_view.h"

namespace tavix::rigview {

// The view's timer: copies the live rig or steps the playback.
inline constexpr int kRigViewTimer = 1001;
inline constexpr int kRigViewTimerMs = 40;

// Glyph lists: 96 lists (characters 32..127) from each base, above every
// part list id.
inline constexpr int kFontLargeBase = 1000;
inline constexpr int kFontSmallBase = 1100;
inline constexpr int kGlyphCount = 96;
inline constexpr int kLargeFontPixels = 24;
inline constexpr int kSmallFontPixels = 12;
inline constexpr int rig_view_font_large = kFontLargeBase;
inline constexpr int rig_view_font_small = kFontSmallBase;

class CDrawRig : public ui::GlView {
 public:
  // Creates the window ("DrawRig") or moves it.
  void Create(ui::Window* parent, const ui::Rect& rect);
  // Presents the frame (never into a framebuffer object of a capture).
  void SwapBuffers() { swap_buffers(); }
  // A closed line loop through the pixel centres of the rectangle.
  static void DrawRect2D(int x1, int y1, int x2, int y2);
  // Camera (true) or target Cartesian point at a move time: the run's
  // target-tracking values with Cartesian control off, else the live ones;
  // false (out untouched) when the first read fails.
  static bool GetCartPoint(bool camera, float move_time, shell::Vector3& out);
  // Paints one frame now (the context made current); for callers that
  // drew into the window outside a paint.
  void OnPaint();

  int client_width = 0;
  int client_height = 0;

  // The mouse: Alt held at a press navigates the drag (left orbits, middle
  // pans, right or left with middle zooms); a left press without Alt picks
  // a scene cube; double clicks apply the view type's presets. Points are
  // client coordinates; `modifiers` ui::Modifier bits.
  void OnLButtonDown(int x, int y, unsigned modifiers);
  void OnMButtonDown(int x, int y, unsigned modifiers);
  void OnRButtonDown(int x, int y, unsigned modifiers);
  void OnMouseMove(int x, int y, bool left, bool middle, bool right);
  // z_delta in 1/120 of a notch, positive away from the user.
  void OnMouseWheel(int z_delta);
  void OnLButtonUp();
  void OnLButtonDblClk();
  void OnRButtonDblClk();
  // Losing the keyboard focus clears every jog demand.
  void OnKillFocus();
  void OrbitDrag(int x, int y);
  void PanDrag(int x, int y);
  void ZoomDrag(int x, int y);
  void WheelZoom(int steps);

  int alt_at_press = 0;
  int ctrl_at_press = 0;
  ui::Point last_point;
  ui::Point press_point;
  float distance_at_press = 0;

 protected:
  void on_gl_created() override;
  void on_gl_paint() override { OnPaint(); }
  void on_timer(int timer_id) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_wheel(const ui::WheelEvent& e) override;
  void on_focus(bool gained) override;

 private:
  // Buttons held now, from the presses and releases seen.
  bool left_down_ = false, middle_down_ = false, right_down_ = false;
};

CDrawRig& rig_view_window();
// Width over height of the view; a client height of 0 leaves it as it was.
float& view_aspect();
// Whether the first paint has run the part-set rebuild (once per program).
bool& rig_view_first_paint_done();

// The glyph lists of both fonts, at their bases (context current).
void build_rig_view_fonts();
// Formatted text (at most 255 characters) at the current raster position;
// characters without a glyph are left out. A null format draws nothing.
void gl_print(int font_base, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void draw_camera_marker(const shell::Vector3& position, float size, const shell::Vector3& direction, float angle);
void draw_sphere_marker(const shell::Vector3& position, float size);
void draw_floor_grid(const shell::Vector3& centre);
void draw_circle_xz(float radius);

}  // namespace tavix::rigview
