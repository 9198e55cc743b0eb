#pragma once
// The tile grid of the pan-and-tile tool as plain values: the colour of
// every tile, what each state of the shoot controller shows, where the grid
// lines, tiles and labels lie, which tile a point picks and where the live
// marker goes. The tool window only draws what these say.
//
// Row 0 is at the bottom, column 0 at the left. Coordinates are pixels of
// the grid's own drawing area.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/ui/geometry.h"

namespace tavix::tools {

inline constexpr ui::Colour kTileUntouched = ui::rgb(220, 220, 220);
inline constexpr ui::Colour kGridLines = ui::rgb(185, 185, 185);
inline constexpr ui::Colour kTileChosen = ui::rgb(255, 244, 184);
inline constexpr ui::Colour kTileMoving = ui::rgb(138, 248, 112);
inline constexpr ui::Colour kTileMoved = ui::rgb(198, 220, 244);
inline constexpr ui::Colour kTileShooting = ui::rgb(244, 170, 170);
inline constexpr ui::Colour kTileShot = ui::rgb(216, 198, 244);
inline constexpr ui::Colour kTileStopped = ui::rgb(255, 121, 121);

// The most tiles a side: the colour table's size.
inline constexpr int kMaxTiles = 30;
inline constexpr int kMinTiles = 2;

// What a state of the controller shows on its tile: the status text and the
// colour (none: the tile keeps its colour). Null text: the state shows nothing.
struct TileStateLook {
  const char* text = nullptr;
  std::optional<ui::Colour> colour;
};
TileStateLook tile_state_look(int state);

// The colour of every tile and the last tile shown as moved.
class TileColours {
 public:
  TileColours() { clear(); }
  void clear();
  ui::Colour at(int column, int row) const;
  // Sets a tile's colour; a tile outside the table is left alone. The moved
  // colour is kept by the latest moved tile only.
  void set(int column, int row, ui::Colour c);
  int moved_column = -1, moved_row = -1;

 private:
  std::array<std::array<ui::Colour, kMaxTiles>, kMaxTiles> colour_{};
};

// A tile count fit for drawing: the count, or 0 outside 2..30 (a count from a
// job file can be anything; drawing it would divide by 0 or run past the
// colour table).
std::uint32_t drawable_tiles(std::int64_t count);

// The grid on a drawing area of `width` x `height` pixels.
struct GridGeometry {
  int width = 0, height = 0;    // the area
  std::uint32_t columns = 0, rows = 0;  // 0 when not drawable
  float cell_w = 0.0f, cell_h = 0.0f;
  int W() const { return width - 5; }
  int H() const { return height - 5; }
  bool drawable() const { return columns > 0 && rows > 0 && W() > 0 && H() > 0; }
  // The pixels a tile fills (right and bottom exclusive).
  ui::Rect tile(int column, int row) const;
  int vertical_line_x(int i) const;
  int horizontal_line_y(int j) const;
  // The tile under a point of the area, or none.
  std::optional<std::pair<int, int>> tile_at(ui::Point p) const;
};
GridGeometry grid_geometry(int width, int height, std::int64_t columns, std::int64_t rows);

// The live marker's outline: top-left corner and size, from the head's pan
// and tilt against the scan start and the total area.
ui::Rect marker_rect(const GridGeometry& g, float pan, float tilt, float start_pan, float start_tilt,
                     double total_pan, double total_tilt);

// Which labels of a side are drawn: a label is drawn only when it lies more
// than `gap` pixels past the last one drawn. `at(i)` is the label's place
// along the side, counted in the drawing direction.
template <class At>
std::array<bool, kMaxTiles + 1> thin_labels(int count, int gap, At at) {
  std::array<bool, kMaxTiles + 1> drawn{};
  bool any = false;
  int last = 0;
  for (int i = 0; i < count && i <= kMaxTiles; ++i) {
    const int pos = at(i);
    if (!any || pos - last > gap) {
      drawn[static_cast<std::size_t>(i)] = true;
      last = pos;
      any = true;
    }
  }
  return drawn;
}

}  // namespace tavix::tools
