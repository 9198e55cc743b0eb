#pragma once
// The icon tiles of the launcher's grid: how many tiles fit in the list and
// how big they are, the thumbnails of the slots' pictures, making a slot's
// picture from a frame (captured or dropped) and drawing a tile.
//
// Window thread only.

#include <string>

#include "operator/tools/iconic/iconic_jobs.h"
#include "platform/ui/painter.h"

namespace tavix::iconic {

// The smallest tile side the grid makes, whatever the list's size.
inline constexpr int kMinCellSide = 15;

// Fits the tiles into a list client area of width x height from the
// geometry's current sizes: sets the geometry and answers the slot count
// (columns x rows, at least 1).
int ComputeGrid(int width, int height, IconicGeometry& g);

// The largest size with the image's proportions whose one side equals the
// icon's (w x h image, icon_w x icon_h icon). A zero image side leaves its
// scale factor at 10.
ui::Size thumbnail_size(int w, int h, int icon_w, int icon_h);

// A slot's picture from its ".jpg" at the geometry's icon size; no picture
// when the file cannot be read.
void load_picture(CMoveData& slot, const IconicGeometry& g);

// Makes `frame` slot `index`'s picture: asks before replacing one, writes
// the full frame as the slot's JPEG (through a temporary file, so a failed
// write keeps the old file and picture, and says why) and keeps a thumbnail.
// False when the slot is out of range or holds no job.
bool store_icon(IconicJobs& jobs, int index, const ui::Image& frame);

// Tile colours.
inline constexpr ui::Colour kTileMissing = ui::rgb(135, 135, 155);
inline constexpr ui::Colour kTileCurrent = ui::rgb(50, 180, 50);
inline constexpr ui::Colour kTilePlain = ui::rgb(215, 215, 235);
inline constexpr ui::Colour kNoIconFill = ui::rgb(120, 120, 160);

// Draws slot `slot` (null or missing: an empty tile) into `cell`, whose size
// is the tile's; `current` marks the loaded job's tile.
void draw_tile(ui::Painter& p, const ui::Rect& cell, const CMoveData* slot, bool selected, bool current);
// Whether the slot's job is the job loaded now.
bool is_current_job(const CMoveData& slot);

// Fills the launcher's seams for pictures, the grid and the tiles.
void install_iconic_tiles();

}  // namespace tavix::iconic
