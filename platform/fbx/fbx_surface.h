#pragma once
// NURBS surfaces and patches: their control nets as the file gives them,
// checked, and turned into triangle meshes for drawing. A net that
// contradicts itself (a knot vector of the wrong length or out of order, a
// point count that is not the grid's) is refused with the reason, and only
// that surface is left out.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fbx/fbx_document.h"
#include "platform/fbx/fbx_geometry.h"

namespace tavix::fbx {

// How a direction of a net closes.
enum SurfaceForm : int { kFormOpen = 0, kFormClosed = 1, kFormPeriodic = 2 };
// Patch bases of a direction.
enum PatchBasis : int { kPatchBezier = 0, kPatchBezierQuadric = 1, kPatchCardinal = 2, kPatchBSpline = 3, kPatchLinear = 4 };

struct SurfaceDirection {
  int count = 0;            // control points along the direction
  int order = 4;            // NURBS: degree + 1
  int basis = kPatchBezier; // patches
  int form = kFormOpen;     // NURBS: open, closed or periodic; patches: open or closed
  int step = 4;             // divisions of each span when drawn
  std::vector<double> knots;  // NURBS
};

struct Surface {
  bool nurbs = true;  // false: a patch
  std::string name;
  SurfaceDirection u, v;
  // x, y, z and weight of each control point, u running fastest.
  std::vector<std::array<double, 4>> points;
  // Why the net cannot be drawn; empty when it can.
  std::string error;
};

// The net of a 7.x "Geometry" of kind "NurbsSurface", "Nurb" or "Patch", or
// of a 6.x "Model" of those kinds; `error` says what is wrong with it.
Surface read_surface(const Element& e, bool nurbs);

// The surface as triangles (two a cell of the drawn grid), its parameters
// as UVs by control point; empty with the reason in `why` when the net is
// refused. A budget, when given, is the blend work the scene's surfaces
// may still cost (grid points times the control points each blends): a
// surface beyond it is refused, one within it is taken off it.
Mesh triangulate_surface(const Surface& s, std::string& why, std::int64_t* budget = nullptr);

}  // namespace tavix::fbx
