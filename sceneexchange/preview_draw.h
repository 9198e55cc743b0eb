#pragma once
// Drawing the preview scene with OpenGL immediate-mode calls into the
// caller's context, under its modelview matrix; and the processor-side
// deformations of a mesh for a time (shapes, skins, point caches), which
// need no GL.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/fbx/fbx_scene.h"
#include "platform/fbx/fbx_transform.h"
#include "sceneexchange/preview_state.h"

namespace tavix::quobel {

using PointArray = std::vector<std::array<double, 4>>;

// A node's world transform at a time in the preview's stack (the load's
// conversion included, a camera's aim not applied).
fbx::Mat4 node_global_at(const FBXPreviewState& p, int node, std::int64_t t);
// The node's geometric translation, rotation and scaling as one transform.
fbx::Mat4 geometric_offset(const fbx::Node& n);
// General inverse of an affine transform (a singular one gives identity).
fbx::Mat4 affine_inverse(const fbx::Mat4& m);

// A mesh's control points at the time, deformed by its point cache, or by
// its shapes and then its skins; `go` is the mesh node's global transform
// with its geometric offset.
void deform_preview_mesh(const FBXPreviewState& p, int node, const fbx::Mat4& go, std::int64_t t, PointArray& points);
void apply_shape_weights(const FBXPreviewState& p, int mesh, std::int64_t t, PointArray& points);
void apply_skin_clusters(const FBXPreviewState& p, int node, const fbx::Mat4& go, std::int64_t t, PointArray& points);

// The whole scene at the preview's time (GL calls).
void draw_preview_scene(const FBXPreviewState& p);

}  // namespace tavix::quobel
