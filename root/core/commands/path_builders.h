#pragma once
// The curve code's arc-length builders as the build-curves command calls
// them: the bezier path records the host downloaded are read into a path,
// measured, and each record gets its share of the path's length back.
//
// Threads: RootMain, idle run states (the build-curves command).

#include <span>

#include "root/core/commands/curve_transfer.h"
#include "root/curves/bezier_path.h"

namespace tavix::root {

// The path of the downloaded records, in their order.
BezPath bezpath_of(std::span<const BezierRecord> records);

// Fills the two builders of `b` with the curve code's.
void install_path_curve_builders(PathCurveBuilders& b);

}  // namespace tavix::root
