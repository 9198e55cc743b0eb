#pragma once
// Plain geometry and colour values of the window layer. Rectangles are
// left/top inclusive, right/bottom exclusive, in pixels of the parent's client
// area (screen pixels for top-level windows).

#include <cstdint>

namespace tavix::ui {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};

// A colour as 0x00BBGGRR: red in the low byte, the layout every stored colour
// setting uses.
using Colour = std::uint32_t;

constexpr Colour rgb(int r, int g, int b) {
  return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
// A colour with its opacity, 0xAARRGGBB (alpha 0 transparent, 255 opaque).
using Argb = std::uint32_t;
constexpr Argb argb(int a, int r, int g, int b) {
  return (static_cast<Argb>(a & 0xFF) << 24) | (static_cast<Argb>(r & 0xFF) << 16) |
         (static_cast<Argb>(g & 0xFF) << 8) | static_cast<Argb>(b & 0xFF);
}
constexpr int alpha_of_argb(Argb c) { return static_cast<int>(c >> 24); }
constexpr Argb with_alpha(Argb c, int a) { return (c & 0x00FFFFFFu) | (static_cast<Argb>(a & 0xFF) << 24); }

constexpr int red_of(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int green_of(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blue_of(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }

}  // namespace tavix::ui
