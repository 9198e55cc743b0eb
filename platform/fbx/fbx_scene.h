#pragma once
// The scene model: a node tree with cameras, their targets and up nodes,
// transform properties with pivots, animation stacks with layers of curves,
// take information and global settings. Built from a file by
// build_scene (fbx_scene_build.cpp), or in code by the exporter, and written
// as FBX 6.0 text by write_fbx6_text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/fbx/fbx_geometry.h"
#include "platform/fbx/fbx_surface.h"

namespace tavix::fbx {

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
  double& operator[](int k) { return k == 0 ? x : (k == 1 ? y : z); }
  double operator[](int k) const { return k == 0 ? x : (k == 1 ? y : z); }
};

// Node attribute types, numbered as the scene-exchange interface expects
// (7 is a camera).
enum AttrType : int {
  kAttrNone = 0,
  kAttrNull = 1,
  kAttrMarker = 2,
  kAttrSkeleton = 3,
  kAttrMesh = 4,
  kAttrNurbs = 5,
  kAttrPatch = 6,
  kAttrCamera = 7,
  kAttrLight = 10,
  kAttrOther = 20,
};

// Camera aperture modes of the file.
enum ApertureMode : int { kHorizAndVert = 0, kHorizontal = 1, kVertical = 2, kFocalLength = 3 };

struct CameraAttr {
  std::string name;
  int aperture_mode = kVertical;
  double film_width_in = 0.816;   // inches
  double film_height_in = 0.612;  // inches
  double squeeze = 1.0;
  double focal_length_mm = 34.89327621672628;
  double field_of_view_deg = 25.114999771118164;
  double roll_deg = 0.0;
  Vec3 position{0.0, 0.0, -50.0};
  Vec3 up_vector{0.0, 1.0, 0.0};
  Vec3 interest{0.0, 0.0, 0.0};
};

// Rotation orders of the file (the first letter turns first).
enum RotationOrder : int { kXYZ = 0, kXZY = 1, kYZX = 2, kYXZ = 3, kZXY = 4, kZYX = 5, kSphericXYZ = 6 };

struct Node {
  std::string name;
  int parent = -1;
  std::vector<int> children;
  int attr_type = kAttrNone;
  std::string attr_name;
  CameraAttr camera;  // meaningful when attr_type is kAttrCamera
  int target = -1;    // node the camera aims at
  int up = -1;        // node that gives the camera's up direction

  Vec3 translation;
  Vec3 rotation_deg;
  Vec3 scaling{1.0, 1.0, 1.0};
  Vec3 rotation_offset, rotation_pivot, scaling_offset, scaling_pivot;
  Vec3 pre_rotation_deg, post_rotation_deg;
  int rotation_order = kXYZ;
  bool rotation_active = false;  // pre/post rotation and order apply only when set
  int inherit_type = 0;

  // Transform of the node's geometry alone (not passed to children).
  Vec3 geometric_translation, geometric_rotation_deg, geometric_scaling{1.0, 1.0, 1.0};
  int mesh = -1;                // index into Scene::meshes
  int surface = -1;             // index into Scene::surfaces (NURBS surface or patch)
  int light = -1;               // index into Scene::lights
  int skeleton_type = kSkelRoot;
  std::vector<int> materials;   // indexes into Scene::materials, in connection order
};

// What a curve animates.
// Color (three components) and ConeAngle are a light's; DeformPercent is a
// blend-shape channel's, whose binding names the mesh in `node` and the
// shape (an index into the mesh's shapes) in `component`.
enum class Channel { Translation, Rotation, Scaling, FocalLength, FieldOfView, Roll, Color, ConeAngle, DeformPercent };

enum class Interp : std::uint8_t { Constant, Linear, Cubic };

struct Curve {
  double default_value = 0.0;
  std::vector<std::int64_t> times;  // ticks, ascending
  std::vector<float> values;
  std::vector<Interp> interp;       // of the segment leaving each key
  std::vector<float> right_slope;   // per second, leaving each key
  std::vector<float> left_slope;    // per second, arriving at each key
  std::vector<bool> auto_tangent;   // written as automatic tangents

  std::size_t size() const { return times.size(); }
  double evaluate(std::int64_t t) const;
  double right_derivative(std::size_t key) const;
  double left_derivative(std::size_t key) const;
  // Adds a key at the end (times must ascend; a key at the last key's time
  // replaces its value).
  void add_key(std::int64_t t, float v, Interp i, bool auto_tan);
  // Makes room for n keys in every list at once.
  void reserve(std::size_t n);
  // Puts a key in time order; a key already at that time takes the new value.
  void insert_key(std::int64_t t, float v, Interp i, bool auto_tan);
  // Fills the slopes of automatic-tangent keys from their neighbours.
  void compute_auto_tangents();
};

struct Binding {
  int node = -1;
  Channel channel = Channel::Translation;
  int component = 0;  // 0 X, 1 Y, 2 Z; 0 for single-valued channels
  int curve = -1;     // index into Scene::curves
};

struct AnimLayer {
  std::string name;
  std::vector<Binding> bindings;
};

struct AnimStack {
  std::string name;
  std::vector<AnimLayer> layers;
  std::int64_t local_start = 0, local_stop = 0;
  std::int64_t reference_start = 0, reference_stop = 0;
};

struct TakeInfo {
  std::string name;
  std::int64_t local_start = 0, local_stop = 0;
  std::int64_t reference_start = 0, reference_stop = 0;
};

struct GlobalSettings {
  double unit_scale_factor = 1.0;  // centimetres per file unit
  int time_mode = 0;
  double custom_frame_rate = -1.0;
  std::int64_t span_start = 0;
  std::int64_t span_stop = 46186158000;
  std::array<double, 4> ambient{0.0, 0.0, 0.0, 0.0};
  int time_protocol = 1;  // 0 SMPTE, 1 frames
  AxisSystem axes;
};

struct DocumentInfo {
  std::string title, subject, author, revision, keywords, comment;
};

struct Scene {
  Scene();
  GlobalSettings settings;
  DocumentInfo info;
  std::vector<Node> nodes;  // nodes[0] is the root
  std::vector<Curve> curves;
  std::vector<AnimStack> stacks;
  std::vector<TakeInfo> takes;
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Texture> textures;
  std::vector<LightAttr> lights;
  std::vector<Surface> surfaces;  // NURBS surfaces and patches, as the file gives their nets
  std::string active_stack;  // the document's "ActiveAnimStackName"

  static constexpr int kRoot = 0;
  int add_node(const std::string& name, int parent);
  // Moves a node under a parent; a link that would close a loop is refused.
  void set_parent(int node, int parent);
  // Links a node without a parent under one, in constant time (readers);
  // a node that already has a parent keeps it. check_tree follows.
  void link_parent(int node, int parent);
  // False when a node's parent chain does not reach the root within
  // max_depth links (too deep, or a loop).
  bool check_tree(int max_depth) const;
  // The curve of a layer for a node's channel component, or null.
  const Curve* find_curve(const AnimLayer* layer, int node, Channel ch, int component) const;
  // Gets or makes that curve.
  Curve& curve_for(AnimLayer& layer, int node, Channel ch, int component);
  const TakeInfo* take_info(const std::string& name) const;
  // Depth-first search from the root (root included) for a node name,
  // ignoring letter case; -1 when none.
  int find_node_nocase(const std::string& name) const;
  // Scales every length (translations, pivots, offsets and their curves)
  // so the scene is in metres.
  void convert_to_metres();
};

}  // namespace tavix::fbx
