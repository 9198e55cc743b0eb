#pragma once
// The lens model: conversions between the lens axes (focus, zoom, iris
// positions) and what the operator thinks in (distances, focal lengths,
// field sizes, angles of view, f-stops), through the lens record.
//
// Units: distances and focal lengths in metres (the record as the controller
// receives it), angles in radians, axis positions in the axis's internal
// units. Focus by Newton's form of the thin-lens equation; zoom and iris
// through input-indexed lookup curves built from the record's tables.
//
// Threads: the conversions are pure and run on the tick or for host-link
// requests; lens_set_record / lens_build_curves / lensnode run at set-up, in
// the idle run states, when no conversion can be running.

#include <cstdint>

#include "common/lensdata.h"
#include "common/rigdata.h"
#include "root/curves/cseg.h"

namespace tavix::root {

// A lens as the controller holds it: the record as received (its curve-slot
// words left as they came) and the lookup curves built from its tables.
struct LensModel {
  Lensdata data{};
  CsegChain iris_curve;        // f-stop -> iris position
  CsegChain zoom_field_curve;  // field size at the field distance -> zoom position
  CsegChain zoom_curve;        // focal length -> zoom position
  CsegChain third_curve;       // third zoom table -> zoom position (no conversion reads it)
  CsegChain fifth_curve;       // fifth table (no conversion reads it)
};

// Frees the lens's lookup curves and builds them again from its tables: each
// from the table's usable leading points when the table passes tablecheck
// (a table that fails leaves its curve empty). A curve whose table flag is
// set becomes one four-point table segment sampled from it. The point counts
// (4 for a table segment, 0 for no curve) go into the record.
// Returns false when memory ran out (the curves built so far are kept).
bool lens_build_curves(LensModel& lens);
// The lookup curves that can be built one at a time, each through its value
// table (x) and a position table (y) of the record.
enum class LensCurve {
  Iris,         // f-stops (byte 692) over iris positions (612)
  ZoomField,    // field sizes (372) over zoom positions (292)
  Third,        // third zoom table (452) over zoom positions
  FocalLength,  // focal lengths (532) over zoom positions
};
// Builds one lookup curve again through the first `points` entries of its
// two tables (each table is 20 floats in the record). A count outside 2..20,
// or tables that are not usable and monotonic over that many points, leave
// the curve empty. The point count goes into the record as lens_build_curves
// does. Returns false when memory ran out.
bool lens_build_curve(LensModel& lens, LensCurve which, int points);
// Takes a received record and builds its curves.
bool lens_set_record(LensModel& lens, const Lensdata& record);

// Sets the record's node_offset from the rig's camera mount (rig download).
void lensnode(const Rigdata& rig, Lensdata& lens);

// ---- Focus and distance. Blank inputs log a line and come back unchanged.

float fp2md(float focus_position, const Lensdata& lens);   // measured distance, at most 1000
float md2id(float measured, const Lensdata& lens);         // image distance, 0 when out of reach
float md2fp(float measured, const Lensdata& lens);         // focus position
float td2id(float target, const Lensdata& lens);           // image distance
float td2fp(float target, const Lensdata& lens);           // focus position
float md2td(float measured, const Lensdata& lens, const Rigdata& rig);  // target distance
float td2md(float target, const Lensdata& lens, const Rigdata& rig);    // measured distance
// Focus along a track: node position and in-focus distance for a reference
// (track) position and a focus position. Returns 1.
int fp2dist(float reference, float focus_position, const Lensdata& lens, float& node,
            float& distance);
// The reverse: node and focus position that put `subject` in focus.
int dist2fp(float reference, float subject, const Lensdata& lens, float& node,
            float& focus_position);

// ---- Zoom, field and iris. `gate` is the camera's aperture width in metres;
// a width below 0.001 or above 1 (or not a number) is taken as 0.0254.

float gate_width(float gate);
float fl2zpos(float focal_length, const LensModel& lens, float gate);
float zpos2fl(float zoom_position, const LensModel& lens, float gate);
float fs2zpos(float field_size, const LensModel& lens, float gate);
// Field size at the field distance for a zoom position; 10 with no zoom table.
float zpos2fs(float zoom_position, const LensModel& lens, float gate);
float fov2zpos(float angle_rad, const LensModel& lens, float gate);
float zpos2fov(float zoom_position, const LensModel& lens, float gate);
// Focal length that gives the angle of view across the gate.
float fov2fl(float angle_rad, float gate);
// Field size at `distance`; 10 when the zoom position gives no positive focal length.
float fieldsize(float zoom_position, float distance, const LensModel& lens, float gate);
float fieldsize2zpos(float field_size, float distance, const LensModel& lens, float gate);
float fstop2iris(float fstop, const LensModel& lens);
float iris2fstop(float iris_position, const LensModel& lens);

// ---- Lookups on an input-indexed curve.

// The segment for `value`, never leaving the chain (beyond the table the end
// segment extrapolates); null for a null curve.
const cseg* tablefind(const cseg* curve, float value);
// Position for a table value; 0 (and a log line) for a null curve.
float data2pos(const cseg* curve, float value);
// Table value for a position, solved on the segment whose values bracket it;
// the position itself for a null curve.
float pos2data(const cseg* curve, float position);

}  // namespace tavix::root
