/*
 * Works out what the tile grid shows: text and colour for a controller state, the colour of each
 * tile, and the pixel places of lines, tiles and the live marker. grid_geometry comes first, since
 * it fixes the counts and cell size that the other geometry functions use. The colour table has a
 * fixed size of its own and does not depend on the geometry.
 */
#include "operator/tools/pantile/drovane_grid.h"

#include <cmath>

namespace tavix::tools {

TileStateLook tile_state_look(int state) {
  switch (state) {
    case 2: return {"Move Pre", std::nullopt};
    case 3: return {"Move To", std::nullopt};
    case 4: return {"Moving", kTileMoving};
    case 5: return {"Moved", kTileMoved};
    case 6: return {"Pre Taking Frames", kTileShooting};
    case 7: return {"Take Frames", kTileShooting};
    case 8: return {"Taking Frames", kTileShooting};
    case 9: return {"Frames Taken", kTileShot};
    case 10: return {"Pre Shoot Frames", kTileShooting};
    case 11: return {"Pre Shoot Frames 2", kTileShooting};
    case 12: return {"Shoot Frames", kTileShooting};
    case 13: return {"Shooting Frames", kTileShooting};
    case 14: return {"Frames Shot", kTileShot};
    case 15:
    case 16: return {"Stopped", kTileStopped};
    default: return {};
  }
}

void TileColours::clear() {
  for (auto& column : colour_) column.fill(kTileUntouched);
  moved_column = moved_row = -1;
}

ui::Colour TileColours::at(int column, int row) const {
  if (column < 0 || row < 0 || column >= kMaxTiles || row >= kMaxTiles) return kTileUntouched;
  return colour_[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
}

// The former moved tile is reset before the new colour is written, so setting the same tile again
// still works. It is reset only if it still has the moved colour: a tile since marked as shot
// stays so.
void TileColours::set(int column, int row, ui::Colour c) {
  if (column < 0 || row < 0 || column >= kMaxTiles || row >= kMaxTiles) return;
  if (moved_column >= 0 && at(moved_column, moved_row) == kTileMoved) {
    colour_[static_cast<std::size_t>(moved_column)][static_cast<std::size_t>(moved_row)] = kTileUntouched;
  }
  colour_[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] = c;
  if (c == kTileMoved) {
    moved_column = column;
    moved_row = row;
  }
}

// The test is made on 64 bits, before narrowing, so a huge or negative count cannot wrap into the
// range.
std::uint32_t drawable_tiles(std::int64_t count) {
  return count >= kMinTiles && count <= kMaxTiles ? static_cast<std::uint32_t>(count) : 0u;
}

GridGeometry grid_geometry(int width, int height, std::int64_t columns, std::int64_t rows) {
  GridGeometry g;
  g.width = width;
  g.height = height;
  g.columns = drawable_tiles(columns);
  g.rows = drawable_tiles(rows);
  // If either count is 0 the cell sizes stay 0 and nothing is divided.
  if (g.columns > 0 && g.rows > 0) {
    g.cell_w = static_cast<float>(width - 5) / static_cast<float>(g.columns);
    g.cell_h = static_cast<float>(height - 5) / static_cast<float>(g.rows);
  }
  return g;
}

int GridGeometry::vertical_line_x(int i) const { return static_cast<int>(static_cast<float>(i) * cell_w) + 2; }
int GridGeometry::horizontal_line_y(int j) const { return static_cast<int>(static_cast<float>(j) * cell_h) + 2; }

// The rectangle lies between the grid lines. With 605 x 485 pixels and 10 x 8 tiles a cell is 60 x
// 60, so tile (0, 0) spans x 3 to 62 and y 423 to 482.
ui::Rect GridGeometry::tile(int column, int row) const {
  const int rows_i = static_cast<int>(rows);
  return ui::Rect{static_cast<int>(static_cast<float>(column) * cell_w) + 3,
                  static_cast<int>(static_cast<float>(rows_i - row - 1) * cell_h) + 3,
                  static_cast<int>(static_cast<float>(column + 1) * cell_w) + 2,
                  static_cast<int>(static_cast<float>(rows_i - row) * cell_h) + 2};
}

std::optional<std::pair<int, int>> GridGeometry::tile_at(ui::Point p) const {
  if (!drawable() || p.x < 2 || p.y < 2 || p.x > W() + 2 || p.y > H() + 2) return std::nullopt;
  const int column = static_cast<int>(static_cast<float>(p.x - 2) / cell_w);
  const int row = static_cast<int>(rows) - static_cast<int>(static_cast<float>(p.y - 2) / cell_h) - 1;
  // The far edge passes the first test but belongs to no tile: in that grid x = 602 gives column
  // 10 of 10, and y = 482 gives row -1.
  if (column < 0 || row < 0 || column >= static_cast<int>(columns) || row >= static_cast<int>(rows)) {
    return std::nullopt;
  }
  return std::pair{column, row};
}

ui::Rect marker_rect(const GridGeometry& g, float pan, float tilt, float start_pan, float start_tilt,
                     double total_pan, double total_tilt) {
  const double dx = std::fabs(static_cast<double>(pan) - start_pan);
  const double dy = std::fabs(static_cast<double>(tilt) - start_tilt);
  // The limits come before the cast, which is undefined for values outside int.
  auto clamp_int = [](double v) {
    if (!std::isfinite(v)) return 0;
    if (v > 1e6) return 1000000;
    if (v < -1e6) return -1000000;
    return static_cast<int>(v);
  };
  const int x = (total_pan != 0.0 ? clamp_int(dx / total_pan * g.W()) : 0) + 1;
  // Tilt grows upwards, and one cell is taken off to get the top edge. At the scan start the same
  // grid gives x = 1 and y = 420, just around tile (0, 0).
  const int y = (total_tilt != 0.0 ? clamp_int((total_tilt - dy) / total_tilt * g.H()) : 0) -
                static_cast<int>(g.cell_h);
  return ui::Rect{x, y, x + static_cast<int>(g.cell_w) + 3, y + static_cast<int>(g.cell_h) + 3};
}

}  // namespace tavix::tools
