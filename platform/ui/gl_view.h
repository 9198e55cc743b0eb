#pragma once
// An OpenGL view of the window layer: a native GL window with one context
// of its own (compatibility profile 2.1, RGBA 8, depth 24, double
// buffered), set in a child window container, so its display lists live
// as long as the view: docked, floated or hidden. Drawing code calls GL
// only between make_current() and the end of the guard; before the window
// is first shown the context goes current on an offscreen surface, its
// lists kept. Where no GL can be had (no display), the view stays blank,
// logs one line and never fails.
//
// Window thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace tavix::ui {

class GlView : public Window {
 public:
  GlView();
  ~GlView() override;

  // Keeps the view's context current for the guard's life (it stays current
  // after: the program has no other context of its own).
  class Current {
   public:
    explicit Current(bool ok) : ok_(ok) {}
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }

   private:
    bool ok_;
  };
  [[nodiscard]] Current make_current();
  bool has_context() const;
  // Presents the back buffer; nothing while a framebuffer object is bound
  // (a capture draws into its own) or without a context.
  void swap_buffers();
  // Draws again soon (an expose of the GL window).
  void redraw();
  // Client size in device pixels (viewport, pick point, read-back).
  Size device_size() const;
  double device_pixel_ratio() const;
  // The native GL window's own name (what the window system lists).
  void set_surface_title(const std::string& title);

 protected:
  // One frame, the context current on the window; swap_buffers presents it.
  virtual void on_gl_paint() {}
  // Once, when the context is first made (current).
  virtual void on_gl_created() {}
  bool make_widget(Window* parent, WindowKind kind) override;

 private:
  friend class GlSurface;
  void paint_frame();
  struct Gl;
  std::unique_ptr<Gl> gl_;
};

// Bold sans glyphs of characters 32..127 at a pixel height, each a 1-bit
// bitmap (rows bottom first, each row padded to a byte) for glBitmap.
struct GlyphBitmap {
  int width = 0, height = 0;
  float x_origin = 0, y_origin = 0;  // from the pen to the bitmap's lower left corner, negated
  float advance = 0;
  std::vector<unsigned char> bits;
};
std::vector<GlyphBitmap> render_glyph_bitmaps(int pixel_height);

}  // namespace tavix::ui
