#pragma once
// What a scene holds besides its node tree and animation, for the model
// preview: meshes with their UVs and normals, materials and their diffuse
// textures, skins, blend shapes, point caches and lights.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavix::fbx {

struct Vec3;

// How a layer element's values map onto a mesh, numbered as the preview
// expects (2 is "by polygon vertex").
enum MappingMode : int { kMapNone = 0, kMapByControlPoint = 1, kMapByPolygonVertex = 2, kMapByPolygon = 3,
                         kMapByEdge = 4, kMapAllSame = 5 };

struct UvSet {
  std::vector<std::array<double, 2>> uvs;
  // One entry a polygon vertex (mapping by polygon vertex) or a control
  // point; empty when the UVs are listed directly in that order.
  std::vector<int> index;
  int mapping = kMapNone;
};

struct ShapeTarget {
  std::string name;
  // The shape's control points, whole: the mesh's own with the file's
  // offsets added (the file lists only the points a shape moves, as
  // offsets from the mesh).
  std::vector<std::array<double, 3>> points;
};

// Link modes of a skin cluster.
enum LinkMode : int { kLinkNormalize = 0, kLinkAdditive = 1, kLinkTotalOne = 2 };

struct SkinCluster {
  int link = -1;       // node that moves the points
  int associate = -1;  // associate model node, when the file names one
  int link_mode = kLinkNormalize;
  std::vector<int> indices;
  std::vector<double> weights;
  // Column-major 4x4, as the file stores them (translation in 12..14).
  std::array<double, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<double, 16> transform_link{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<double, 16> transform_associate{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct Skin {
  std::vector<SkinCluster> clusters;
};

// Point cache file formats.
enum CacheFormat : int { kCacheUnknown = 0, kCachePc2 = 1, kCacheMaya = 2 };

struct VertexCache {
  bool active = true;
  std::string channel;
  std::string file_name;  // absolute, or relative to the scene file's folder
  int format = kCacheUnknown;
};

struct Mesh {
  std::string name;
  std::vector<std::array<double, 3>> points;
  std::vector<int> polygon_sizes;     // vertices of each polygon
  std::vector<int> polygon_vertices;  // control-point index of every polygon vertex
  bool has_layer0 = false;            // the file gave the mesh a layer 0
  UvSet uv;                           // the diffuse UVs of layer 0
  std::vector<std::array<double, 3>> normals;  // by polygon vertex (empty when the file gives none)
  std::vector<ShapeTarget> shapes;    // blend-shape targets, in channel order
  std::vector<Skin> skins;
  std::vector<VertexCache> caches;    // vertex-cache deformers, first one used
};

struct Texture {
  std::string name;
  std::string file_name;      // as stored in the scene
  std::string relative_name;  // the file's relative name, if any
};

struct Material {
  std::string name;
  std::vector<int> diffuse_textures;  // textures on the diffuse colour, in connection order
};

// Light kinds.
enum LightType : int { kLightPoint = 0, kLightDirectional = 1, kLightSpot = 2 };

struct LightAttr {
  int light_type = kLightPoint;
};

// Skeleton kinds.
enum SkeletonType : int { kSkelRoot = 0, kSkelLimb = 1, kSkelLimbNode = 2, kSkelEffector = 3 };

// The file's axis system: which axis is up and which is the front, each
// with a sign, and the third (coordinate) axis, in the file's numbering
// (0 X, 1 Y, 2 Z).
struct AxisSystem {
  int up_axis = 1, up_sign = 1;
  int front_axis = 2, front_sign = 1;
  int coord_axis = 0, coord_sign = 1;
  bool operator==(const AxisSystem&) const = default;
};

}  // namespace tavix::fbx
