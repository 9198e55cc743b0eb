#pragma once
// Readers of the geometry elements of an FBX file (meshes, blend-shape
// targets, skin clusters, textures) into the scene's structs. A list that
// contradicts itself (indexes past the points, counts that disagree) is
// dropped, not trusted, and the rest of the scene is read on.

#include <span>
#include <vector>

#include "platform/fbx/fbx_document.h"
#include "platform/fbx/fbx_geometry.h"

namespace tavix::fbx {

// The numbers of an element: its array value (7.x) or its plain values (6.x).
std::vector<double> element_numbers(const Element* e);

// A mesh from a 7.x "Geometry" element of kind "Mesh" or a 6.x mesh "Model".
Mesh read_mesh(const Element& e);
// A 7.x "Shape" geometry: the mesh's points with the shape's offsets added.
// Offsets at indexes past the mesh's points are dropped.
ShapeTarget read_shape(const Element& e, std::span<const std::array<double, 3>> base);
SkinCluster read_cluster(const Element& e);
Texture read_texture(const Element& e);

}  // namespace tavix::fbx
