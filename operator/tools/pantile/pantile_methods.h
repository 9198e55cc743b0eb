#pragma once
// The pan-and-tile mosaic's parameters and how they follow from each other:
// six methods derive some parameters from the others, the origin corner and
// the total area give the area's end and the scan start, and one check holds
// every parameter to its limits. Plain values: the tool window shows them.
//
// Angles are in the units of the pan and tilt axes (degrees).

#include <cstdint>
#include <string>

namespace tavix::tools {

// The corner of the area at which the origin lies (pan grows to the right,
// tilt upwards).
enum OriginPosition : int { kTopLeft = 0, kBottomLeft = 1, kBottomRight = 2, kTopRight = 3, kCentre = 4 };

struct PanTile {
  float pan = 0.0f;
  float tilt = 0.0f;
};

struct PanTileParams {
  double total_area_pan = 0.0, total_area_tilt = 0.0;
  PanTile origin, end;  // Total Area Origin and End
  double field_size_pan = 0.0, field_size_tilt = 0.0;
  PanTile field_start, field_end;  // Capture Field's corners
  std::uint32_t num_tiles_pan = 0, num_tiles_tilt = 0;
  double focal_length = 0.0;
  float overlap = 0.0f;  // percent
  double gate_pan = 0.0, gate_tilt = 0.0;
  int origin_position = kTopLeft;
  PanTile scan_start;  // derived
};

// The limits the check holds the parameters to.
struct PanTileLimits {
  float origin_pan_min = 0.0f, origin_pan_max = 0.0f;   // the pan axis's travel
  float origin_tilt_min = 0.0f, origin_tilt_max = 0.0f;  // the tilt axis's travel
  static constexpr std::uint32_t kTilesMin = 2, kTilesMax = 30;
  float focal_min = 0.1f, focal_max = 110.0f;
  float overlap_min = 0.0f, overlap_max = 99.0f;
  float gate_pan_min = 0.46f, gate_pan_max = 15.12f;
  float gate_tilt_min = 0.37f, gate_tilt_max = 13.56f;
  float pan_range() const { return origin_pan_max - origin_pan_min; }
  float tilt_range() const { return origin_tilt_max - origin_tilt_min; }
};
// Limits from the two axes' Minimum and Maximum Limit.
PanTileLimits limits_from_axes(float pan_min, float pan_max, float tilt_min, float tilt_max);

// A quotient cut towards zero into a tile count; 0 when not finite or
// outside what the count can hold.
std::uint32_t tile_count(double quotient);

// Field size of a lens on a gate: 2 atan(gate / (2 x focal length)), degrees.
double field_size_for(double gate, double focal_length);

// The methods: 0 "Method 1" .. 3 "Method 4", 4 "Capture Area", 5 "Capture
// Field". False for another method value (nothing computed).
bool calculate(int method, PanTileParams& p);
void area_from_origin(PanTileParams& p);
void area_from_corners(PanTileParams& p);
void compute_scan_start(PanTileParams& p);

// The limits check: the first parameter outside its limits, or none.
enum class LimitField {
  None,
  FieldSizePan,
  FieldSizeTilt,
  TotalAreaPan,
  TotalAreaTilt,
  OriginPan,
  OriginTilt,
  TilesPan,
  TilesTilt,
  FocalLength,
  Overlap,
  GatePan,
  GateTilt
};
struct LimitCheck {
  LimitField field = LimitField::None;
  std::string error;  // "Error: ... outside limits"; empty when all pass
  bool ok() const { return field == LimitField::None; }
};
LimitCheck check_limits(const PanTileParams& p, const PanTileLimits& l);

}  // namespace tavix::tools
