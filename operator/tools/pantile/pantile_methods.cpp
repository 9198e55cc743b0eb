/*
 * Derives the parameters of a pan-and-tile mosaic from each other and holds them to limits.
 * calculate picks one derivation by method number and writes the results into the caller's struct;
 * methods 0 to 3 go on to area_from_origin, method 4 to area_from_corners, and both of these
 * finish with compute_scan_start. A division by zero is let through as infinity, NaN or a zero
 * count, and check_limits refuses such values when the caller runs it afterwards. No state is kept
 * between calls.
 */
#include "operator/tools/pantile/pantile_methods.h"

#include <cmath>

#include "common/log.h"

namespace tavix::tools {

namespace {

// Overlap is a percentage: 10 gives 1.1 here and 0.9 in k_down. The two are not inverses (1.1 x
// 0.9 = 0.99), so method 0 followed by method 3 shrinks the area: 120 degrees over 12 tiles gives
// fields of 11, and these give back 118.8.
float k_up(float overlap) { return static_cast<float>((static_cast<double>(overlap) + 100.0) / 100.0); }
float k_down(float overlap) { return static_cast<float>((100.0 - static_cast<double>(overlap)) / 100.0); }

constexpr double kPi = 3.14159265358979323846;

// Both ends count as inside. NaN fails both comparisons and so is outside.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace

PanTileLimits limits_from_axes(float pan_min, float pan_max, float tilt_min, float tilt_max) {
  PanTileLimits l;
  l.origin_pan_min = pan_min;
  l.origin_pan_max = pan_max;
  l.origin_tilt_min = tilt_min;
  l.origin_tilt_max = tilt_max;
  return l;
}

std::uint32_t tile_count(double q) {
  // The range is tested before the cast because converting a double that does not fit the integer
  // type is undefined. 9.17 becomes 9.
  if (!std::isfinite(q) || q < 0.0 || q >= 4294967296.0) return 0;
  return static_cast<std::uint32_t>(q);
}

double field_size_for(double gate, double focal_length) {
  // Written as a negation so that NaN is turned away together with zero and negative lengths.
  if (!(focal_length > 0.0)) return 0.0;
  return 2.0 * std::atan(gate / (2.0 * focal_length)) * 180.0 / kPi;
}

// Works back from the end by one whole area. Origin 50, end 10 and area 40 give 10 + 40 = 50.
// Equal origin and end count as running upwards, so the start is then end - total.
void compute_scan_start(PanTileParams& p) {
  auto start = [](float origin, float end, double total) {
    return static_cast<float>(origin <= end ? end - total : end + total);
  };
  p.scan_start.pan = start(p.origin.pan, p.end.pan, p.total_area_pan);
  p.scan_start.tilt = start(p.origin.tilt, p.end.tilt, p.total_area_tilt);
}

// Where the end equals the origin on an axis, compute_scan_start puts the start one area below it:
// top left with origin tilt 20 and area tilt 40 ends at 20 and starts at -20.
void area_from_origin(PanTileParams& p) {
  const float op = p.origin.pan, ot = p.origin.tilt;
  const auto ap = static_cast<float>(p.total_area_pan), at = static_cast<float>(p.total_area_tilt);
  switch (p.origin_position) {
    case kTopLeft: p.end = {op + ap, ot}; break;
    case kBottomLeft: p.end = {op + ap, ot + at}; break;
    case kBottomRight: p.end = {op, ot + at}; break;
    case kTopRight: p.end = {op, ot}; break;
    case kCentre:
      p.end = {op + ap / 2.0f, ot + at / 2.0f};
      log_info("Pan starts at %4.3f ends at %4.3f\n", static_cast<double>(op), static_cast<double>(p.end.pan));
      break;
    // The end keeps its earlier value here, and the scan start is still computed from it.
    default:
      log_error("Pan and tile: origin position %d is not one of 0 to 4\n", p.origin_position);
      break;
  }
  compute_scan_start(p);
}

void area_from_corners(PanTileParams& p) {
  const double dp = std::fabs(static_cast<double>(p.end.pan) - p.origin.pan);
  const double dt = std::fabs(static_cast<double>(p.end.tilt) - p.origin.tilt);
  // With a centre origin the captured end is half the area away, so the distance is doubled.
  const double k = p.origin_position == kCentre ? 2.0 : 1.0;
  p.total_area_pan = k * dp;
  p.total_area_tilt = k * dt;
  compute_scan_start(p);
}

bool calculate(int method, PanTileParams& p) {
  const float up = k_up(p.overlap);
  switch (method) {
    case 0:
      p.field_size_pan = up * (p.total_area_pan / p.num_tiles_pan);
      p.field_size_tilt = up * (p.total_area_tilt / p.num_tiles_tilt);
      area_from_origin(p);
      return true;
    case 1:
      p.num_tiles_pan = tile_count(up * (p.total_area_pan / p.field_size_pan));
      p.num_tiles_tilt = tile_count(up * (p.total_area_tilt / p.field_size_tilt));
      area_from_origin(p);
      return true;
    case 2:
      // The field follows from the lens and the gate.
      p.field_size_pan = field_size_for(p.gate_pan, p.focal_length);
      p.field_size_tilt = field_size_for(p.gate_tilt, p.focal_length);
      area_from_origin(p);
      // The counts divide by the field sizes set above, so they must come after them.
      p.num_tiles_pan = tile_count(up * (p.total_area_pan / p.field_size_pan));
      p.num_tiles_tilt = tile_count(up * (p.total_area_tilt / p.field_size_tilt));
      return true;
    case 3: {
      const float down = k_down(p.overlap);
      p.total_area_pan = down * (p.num_tiles_pan * p.field_size_pan);
      p.total_area_tilt = down * (p.num_tiles_tilt * p.field_size_tilt);
      area_from_origin(p);
      return true;
    }
    case 4:
      area_from_corners(p);
      return true;
    // Leaves the area, its end and the scan start as they were.
    case 5:
      p.field_size_pan = std::fabs(static_cast<double>(p.field_end.pan) - p.field_start.pan);
      p.field_size_tilt = std::fabs(static_cast<double>(p.field_end.tilt) - p.field_start.tilt);
      return true;
    default:
      return false;
  }
}

LimitCheck check_limits(const PanTileParams& p, const PanTileLimits& l) {
  struct Test {
    bool pass;
    LimitField field;
    const char* error;
  };
  const double pan_range = l.pan_range(), tilt_range = l.tilt_range();
  const Test tests[] = {
      {within(p.field_size_pan, 0.0, pan_range), LimitField::FieldSizePan, "Error: Field Size (Pan) outside limits"},
      {within(p.field_size_tilt, 0.0, tilt_range), LimitField::FieldSizeTilt,
       "Error: Field Size (Tilt) outside limits"},
      {within(p.total_area_pan, 0.0, pan_range), LimitField::TotalAreaPan, "Error: Total Area (Pan) outside limits"},
      {within(p.total_area_tilt, 0.0, tilt_range), LimitField::TotalAreaTilt,
       "Error: Total Area (Tilt) outside limits"},
      {within(p.origin.pan, l.origin_pan_min, l.origin_pan_max), LimitField::OriginPan,
       "Error: Total Area Origin (Pan) outside limits"},
      {within(p.origin.tilt, l.origin_tilt_min, l.origin_tilt_max), LimitField::OriginTilt,
       "Error: Total Area Origin (Tilt) outside limits"},
      {p.num_tiles_pan >= PanTileLimits::kTilesMin && p.num_tiles_pan <= PanTileLimits::kTilesMax,
       LimitField::TilesPan, "Error: Number of tiles (Pan) outside limits"},
      {p.num_tiles_tilt >= PanTileLimits::kTilesMin && p.num_tiles_tilt <= PanTileLimits::kTilesMax,
       LimitField::TilesTilt, "Error: Number of tiles (Tilt) outside limits"},
      {within(p.focal_length, l.focal_min, l.focal_max), LimitField::FocalLength, "Error: Focal Length outside limits"},
      {within(p.overlap, l.overlap_min, l.overlap_max), LimitField::Overlap, "Error: Overlap outside limits"},
      {within(p.gate_pan, l.gate_pan_min, l.gate_pan_max), LimitField::GatePan,
       "Error: Gate Size (Pan) outside limits"},
      {within(p.gate_tilt, l.gate_tilt_min, l.gate_tilt_max), LimitField::GateTilt,
       "Error: Gate Size (Tilt) outside limits"},
  };
  // The order of the rows decides which error is reported when several parameters fail.
  for (const Test& t : tests) {
    if (!t.pass) return LimitCheck{t.field, t.error};
  }
  return LimitCheck{};
}

}  // namespace tavix::tools
