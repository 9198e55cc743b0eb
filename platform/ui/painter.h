#pragma once
// The drawing context: pens, brushes, fonts, text, lines, shapes, bitmaps and
// off-screen images. A Painter is handed to a window's paint handler or made
// on an Image for off-screen drawing; it draws in the target's pixels.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.h"

namespace tavix::ui {

enum class PenStyle { Solid, Dash, Dot, DashDot, None };

struct Pen {
  Colour colour = rgb(0, 0, 0);
  int width = 1;
  PenStyle style = PenStyle::Solid;
};

struct Brush {
  Colour colour = rgb(255, 255, 255);
  bool hollow = false;  // a hollow brush leaves the inside of shapes alone
};

// A font by face name and size. `pixel_height` is the cell height in pixels
// (point size x vertical dots per inch / 72, as the fonts are made); weight
// 100 to 900 as in the stored settings (400 normal, 700 bold).
struct Font {
  std::string face = "Sans Serif";
  int pixel_height = 13;
  int weight = 400;
  bool underline = false;
  bool operator==(const Font&) const = default;
};

// Vertical dots per inch of the primary screen.
int screen_dpi_y();
// A font of `points` on the screen: height = points x dpi / 72, truncated.
Font font_from_points(std::string_view face, int points, int weight);

// Text alignment flags for Painter::text.
enum TextAlign : unsigned {
  kAlignLeft = 0x0,
  kAlignCentre = 0x1,
  kAlignRight = 0x2,
  kAlignTop = 0x0,
  kAlignVCentre = 0x4,
  kAlignBottom = 0x8,
  kSingleLine = 0x20,
  kWordBreak = 0x10,
};

// An image in memory: the 14 x 14 lamps, off-screen buffers, window grabs.
class Image {
 public:
  Image();
  Image(int width, int height, Colour fill);
  ~Image();
  Image(const Image&);
  Image& operator=(const Image&);
  Image(Image&&) noexcept;
  Image& operator=(Image&&) noexcept;

  bool empty() const;
  int width() const;
  int height() const;
  Colour pixel(int x, int y) const;  // 0 outside the image
  bool save_png(const std::string& path) const;
  static Image load(const std::string& path);  // empty when unreadable

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  bool outlines_into_pixels(std::span<const Rect> rects, std::vector<Rect>& rest);
  std::unique_ptr<Impl> impl_;
};

class Painter {
 public:
  // Draws on an image (off-screen buffer).
  explicit Painter(Image& target);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  void set_pen(const Pen& pen);
  void set_brush(const Brush& brush);
  void set_font(const Font& font);
  void set_text_colour(Colour c);
  // Inverting overlay: while on, everything drawn inverts the pixels under it
  // (drawn twice, it disappears), for rubber bands and cursors.
  void set_invert(bool on);

  void fill_rect(const Rect& r, Colour c);
  void rectangle(const Rect& r);  // pen outline, brush inside
  // Pen outlines of many rectangles, nothing inside, drawing as rectangle()
  // with a hollow brush would; one call for the lot (a plot's waypoint marks).
  void outlines(std::span<const Rect> rects);
  void ellipse(const Rect& r);
  void move_to(Point p);
  void line_to(Point p);
  void line(Point a, Point b);
  // Joined straight lines through the points, in order.
  void polyline(std::span<const Point> points);
  // A closed outline through the points (pen), filled with the brush.
  void polygon(std::span<const Point> points);
  // A cubic Bezier curve from p0 to p3 with control points p1 and p2.
  void bezier(Point p0, Point p1, Point p2, Point p3);
  void text(const Rect& r, std::string_view text, unsigned align);
  void text_at(Point p, std::string_view text);  // top-left at p
  Size text_extent(std::string_view text) const;
  void draw_image(Point at, const Image& image);
  void draw_image(const Rect& dest, const Image& image);  // scaled
  // A one-pixel line from (x1, y) to (x2, y) whose colour runs from `from`
  // at x1 to `to` at x2, alpha included (blended over what is there).
  void gradient_hline(int x1, int x2, int y, Argb from, Argb to);
  // Fills `r` with a colour running from `top` to `bottom`, alpha included.
  void gradient_fill(const Rect& r, Argb top, Argb bottom);
  // Fills `r` with a colour blended over what is there.
  void blend_rect(const Rect& r, Argb c);
  // Turns what is drawn next by -90 degrees about the origin and moves it by
  // `length` along the new axis, so a drawing laid out along x from 0 to
  // `length` runs up the target from its bottom (a vertical control drawn
  // as its horizontal form); reset_transform ends it.
  void rotate_minus_90(int length);
  void reset_transform();

  // True when this paint of a window only redraws what lies beneath its
  // child windows: a child repainted itself and shows the parent through,
  // but the window itself was not invalidated.
  bool beneath_children_only() const;

  struct Impl;
  // For the window layer: a painter on a device it already opened.
  explicit Painter(std::unique_ptr<Impl> impl);

 private:
  bool outlines_into_pixels(std::span<const Rect> rects, std::vector<Rect>& rest);
  std::unique_ptr<Impl> impl_;
};

// Size of a line of text in a font, without a device.
Size measure_text(const Font& font, std::string_view text);

}  // namespace tavix::ui
