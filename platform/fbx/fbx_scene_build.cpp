/*
 * Builds a Scene from the element tree of an FBX file, for both the 7.x layout (version 7000 and
 * up) and the older one. In the 7.x path objects are first read into flat lists and registered by
 * numeric id, connections then link them, and a last pass turns curve nodes and deformers into
 * bindings and mesh data once every link is known. In the older path models are found by full
 * name, and takes hold the curves themselves. Both keep only the first error and end with a check
 * of the node tree.
 */
#include "platform/fbx/fbx_scene_build.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/fbx/fbx_geometry_read.h"
#include "platform/fbx/fbx_time.h"

namespace tavix::fbx {

namespace {

// Deepest node tree accepted; real scenes stay far below it.
constexpr int kMaxNodeDepth = 1000;

// "Class::Name" gives "Name".
std::string strip_class(std::string_view s) {
  // Cuts at the first "::", so "Model::a::b" gives "a::b"; a name without one is returned whole.
  const auto p = s.find("::");
  return std::string(p == std::string_view::npos ? s : s.substr(p + 2));
}

// A property list: 7.x "Properties70 { P: name, type, label, flags, v... }"
// or 6.x "Properties60 { Property: name, type, flags, v... }". A row found
// later (6.x after 7.x, the object's own after its template's) replaces an
// earlier one of the same name. Rows point into the element tree.
struct PropRow {
  std::string_view name;
  const Element* e;
  // Where the row's data begins in e's values: 4 for a P row, 3 for a Property row, past the name
  // and the other descriptive fields.
  std::size_t first_value;
};

// The two property lists of an owner (either may be missing).
struct PropLists {
  // A null owner is allowed and yields no rows, so every lookup then gives its fallback.
  explicit PropLists(const Element* owner)
      : p70(owner ? owner->child("Properties70") : nullptr), p60(owner ? owner->child("Properties60") : nullptr) {}
  // Calls fn for every row, in file order.
  template <class Fn>
  void for_each(Fn&& fn) const {
    if (p70) {
      for (const Element& e : p70->children) {
        // The name is read from the first value, so a row without values is passed over.
        if (e.name == "P" && !e.values.empty()) fn(PropRow{e.text(0), &e, 4});
      }
    }
    if (p60) {
      for (const Element& e : p60->children) {
        if (e.name == "Property" && !e.values.empty()) fn(PropRow{e.text(0), &e, 3});
      }
    }
  }
  const Element* p70;
  const Element* p60;
};

// A type's template, indexed by name once for every object of the type.
class PropIndex {
 public:
  explicit PropIndex(const Element* owner) {
    PropLists(owner).for_each([this](const PropRow& r) { rows_.push_back(r); });
    // The sort must be stable: rows of one name then stay in file order, and the last of a run is
    // the one that counts.
    std::stable_sort(rows_.begin(), rows_.end(), [](const PropRow& a, const PropRow& b) { return a.name < b.name; });
    std::size_t out = 0;
    for (std::size_t k = 0; k < rows_.size(); ++k) {  // the last row of each name stays
      if (k + 1 < rows_.size() && rows_[k + 1].name == rows_[k].name) continue;
      // Compacts in place: a1, a2, b1 becomes a2, b1. out never passes k, so no row is overwritten
      // before it is read.
      rows_[out++] = rows_[k];
    }
    rows_.resize(out);
  }
  // Binary search, which works only because the constructor left the rows sorted by name. The
  // pointer is good as long as the index lives.
  const PropRow* find(std::string_view name) const {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), name,
                                     [](const PropRow& r, std::string_view n) { return r.name < n; });
    return it != rows_.end() && it->name == name ? &*it : nullptr;
  }

 private:
  std::vector<PropRow> rows_;
};

// An object's properties over its type's template. An object lists few
// rows of its own: they are searched as they stand, the last match winning.
class Props {
 public:
  // Keeps a pointer to the template, which must outlive this object.
  explicit Props(const Element* owner, const PropIndex* tmpl = nullptr) : own_(owner), tmpl_(tmpl) {}
  bool has(std::string_view name) const { return find(name).has_value(); }
  double number(std::string_view name, double fallback, std::size_t k = 0) const {
    return number_of(find(name), fallback, k);
  }
  std::int64_t integer(std::string_view name, std::int64_t fallback) const {
    const std::optional<PropRow> r = find(name);
    if (!r) return fallback;
    const std::size_t at = r->first_value;
    // A row that is too short or holds no number counts as absent.
    if (at >= r->e->values.size() || !r->e->values[at].is_number()) return fallback;
    return r->e->values[at].as_int();
  }
  Vec3 vec(std::string_view name, Vec3 fallback) const {
    const std::optional<PropRow> r = find(name);
    // Each component falls back alone: a row with only an X value takes that X and keeps the
    // fallback's Y and Z.
    return {number_of(r, fallback.x, 0), number_of(r, fallback.y, 1), number_of(r, fallback.z, 2)};
  }

 private:
  static double number_of(const std::optional<PropRow>& r, double fallback, std::size_t k) {
    if (!r) return fallback;
    const std::size_t at = r->first_value + k;
    if (at >= r->e->values.size() || !r->e->values[at].is_number()) return fallback;
    const double v = r->e->values[at].as_real();
    // The text reader accepts nan and inf, which must not spread into transforms.
    return std::isfinite(v) ? v : fallback;
  }
  std::optional<PropRow> find(std::string_view name) const {
    std::optional<PropRow> found;
    own_.for_each([&](const PropRow& r) {
      if (r.name == name) found = r;
    });
    // The template is asked only when the object has no such row; an own row hides it even when
    // that row's value is missing or unusable.
    if (!found && tmpl_) {
      if (const PropRow* r = tmpl_->find(name)) found = *r;
    }
    return found;
  }
  PropLists own_;
  const PropIndex* tmpl_;
};

int attr_type_of(std::string_view kind) {
  if (kind == "Camera") return kAttrCamera;
  if (kind == "Null") return kAttrNull;
  if (kind == "Marker") return kAttrMarker;
  if (kind == "LimbNode" || kind == "Limb" || kind == "Root" || kind == "Skeleton") return kAttrSkeleton;
  if (kind == "Mesh") return kAttrMesh;
  if (kind == "Nurbs" || kind == "Nurb" || kind == "NurbsSurface") return kAttrNurbs;
  if (kind == "Patch") return kAttrPatch;
  if (kind == "Light") return kAttrLight;
  // Empty means that nothing was said, and read_objects7 may then consult TypeFlags; an unknown
  // word gives kAttrOther, which is not looked up further.
  if (kind.empty()) return kAttrNone;
  return kAttrOther;
}

// Missing properties give the identity: zero offsets and angles, and a scale of 1.
void read_transform(const Props& p, Node& n) {
  n.translation = p.vec("Lcl Translation", {});
  n.rotation_deg = p.vec("Lcl Rotation", {});
  n.scaling = p.vec("Lcl Scaling", {1.0, 1.0, 1.0});
  n.rotation_offset = p.vec("RotationOffset", {});
  n.rotation_pivot = p.vec("RotationPivot", {});
  n.scaling_offset = p.vec("ScalingOffset", {});
  n.scaling_pivot = p.vec("ScalingPivot", {});
  n.pre_rotation_deg = p.vec("PreRotation", {});
  n.post_rotation_deg = p.vec("PostRotation", {});
  const auto order = p.integer("RotationOrder", 0);
  // Outside 0 to 6 there is no such RotationOrder, so XYZ is used.
  n.rotation_order = (order >= 0 && order <= 6) ? static_cast<int>(order) : 0;
  n.rotation_active = p.integer("RotationActive", 0) != 0;
  n.inherit_type = static_cast<int>(p.integer("InheritType", 0));
  n.geometric_translation = p.vec("GeometricTranslation", {});
  n.geometric_rotation_deg = p.vec("GeometricRotation", {});
  n.geometric_scaling = p.vec("GeometricScaling", {1.0, 1.0, 1.0});
}

// Skeleton kinds by the file's word; -1 for a word that is none.
int skeleton_type_of(std::string_view kind) {
  if (kind == "Root") return kSkelRoot;
  if (kind == "Limb") return kSkelLimb;
  if (kind == "LimbNode") return kSkelLimbNode;
  if (kind == "Effector") return kSkelEffector;
  return -1;
}

// The file's axis system; a set of axes that is not three different ones
// is taken as the default (Y up).
AxisSystem read_axes(const Props& p) {
  AxisSystem a;
  auto axis = [&p](const char* name, int fallback) {
    // Only 0, 1 and 2 name an axis; another number is replaced by that axis's own default.
    const auto v = p.integer(name, fallback);
    return v >= 0 && v <= 2 ? static_cast<int>(v) : fallback;
  };
  auto sign = [&p](const char* name) { return p.integer(name, 1) < 0 ? -1 : 1; };
  AxisSystem r{axis("UpAxis", 1), sign("UpAxisSign"), axis("FrontAxis", 2), sign("FrontAxisSign"),
               axis("CoordAxis", 0), sign("CoordAxisSign")};
  // A lone UpAxis of 2 leaves FrontAxis at its default 2, so the two clash and the whole default
  // set a is returned.
  if (r.up_axis == r.front_axis || r.up_axis == r.coord_axis || r.front_axis == r.coord_axis) return a;
  return r;
}

void read_camera(const Props& p, CameraAttr& c) {
  // The values already in c serve as fallbacks, so c must arrive freshly made or with values worth
  // keeping.
  const auto mode = p.integer("ApertureMode", c.aperture_mode);
  c.aperture_mode = (mode >= 0 && mode <= 3) ? static_cast<int>(mode) : kVertical;
  c.film_width_in = p.number("FilmWidth", c.film_width_in);
  c.film_height_in = p.number("FilmHeight", c.film_height_in);
  c.squeeze = p.number("FilmSqueezeRatio", c.squeeze);
  c.focal_length_mm = p.number("FocalLength", c.focal_length_mm);
  c.field_of_view_deg = p.number("FieldOfView", c.field_of_view_deg);
  c.roll_deg = p.number("Roll", c.roll_deg);
  c.position = p.vec("Position", c.position);
  c.up_vector = p.vec("UpVector", c.up_vector);
  c.interest = p.vec("InterestPosition", c.interest);
}

bool channel_of(std::string_view prop, Channel& ch) {
  // Long names come from 7.x connections, T, R and S from the channels of 6.x takes. For an
  // unknown property ch is left untouched.
  if (prop == "Lcl Translation" || prop == "T") ch = Channel::Translation;
  else if (prop == "Lcl Rotation" || prop == "R") ch = Channel::Rotation;
  else if (prop == "Lcl Scaling" || prop == "S") ch = Channel::Scaling;
  else if (prop == "FocalLength") ch = Channel::FocalLength;
  else if (prop == "FieldOfView") ch = Channel::FieldOfView;
  else if (prop == "Roll") ch = Channel::Roll;
  else if (prop == "Color") ch = Channel::Color;
  else if (prop == "ConeAngle") ch = Channel::ConeAngle;
  else if (prop == "DeformPercent") ch = Channel::DeformPercent;
  else return false;
  return true;
}

int component_of(std::string_view c) {
  if (c == "d|Y" || c == "Y") return 1;
  if (c == "d|Z" || c == "Z") return 2;
  // X, single-valued channels and unknown names all share component 0.
  return 0;
}

class Builder {
 public:
  // Holds references only; both must outlive the builder, which serves for a single run().
  Builder(const Document& d, Scene& s) : doc_(d), scene_(s) {}

  ReadResult run() {
    scene_ = Scene{};
    read_settings();
    read_info();
    if (doc_.version >= 7000) {
      // Templates come first because objects are read over them, and objects come before
      // connections, which look them up by id.
      read_templates();
      read_objects7();
      read_connections7();
    } else {
      read_objects6();
      read_connections6();
      // Needs the names registered by read_objects6 to find the animated nodes.
      read_takes6();
    }
    read_takes();
    read_active_stack();
    // link_parent does not look for loops, so the finished tree is checked here, before any caller
    // walks it.
    if (result_.ok() && !scene_.check_tree(kMaxNodeDepth)) fail("node tree nested too deeply or in a loop");
    return result_;
  }

 private:
  bool fail(const std::string& msg) {
    // Keeps the first error; the false result lets bool readers return it directly.
    if (result_.ok()) {
      result_.error = ReadError::BadRecord;
      result_.message = msg;
    }
    return false;
  }

  void read_settings() {
    const Element* g = doc_.root.child("GlobalSettings");
    if (!g) {  // 6.x keeps them among the objects
      if (const Element* o = doc_.root.child("Objects")) g = o->child("GlobalSettings");
    }
    // g may still be null here; each setting then takes its default.
    const Props p(g);
    GlobalSettings& s = scene_.settings;
    const double unit = p.number("UnitScaleFactor", 1.0);
    // Zero would make convert_to_metres turn every translation into 0, so only positive factors
    // pass.
    s.unit_scale_factor = unit > 0.0 ? unit : 1.0;
    s.time_mode = static_cast<int>(p.integer("TimeMode", kModeDefault));
    s.custom_frame_rate = p.number("CustomFrameRate", -1.0);
    s.span_start = p.integer("TimeSpanStart", 0);
    s.span_stop = p.integer("TimeSpanStop", kTicksPerSecond);
    s.time_protocol = static_cast<int>(p.integer("TimeProtocol", 1));
    s.axes = read_axes(p);
    // Only the first three entries are read; the fourth stays 0.
    for (int k = 0; k < 3; ++k) s.ambient[static_cast<std::size_t>(k)] = p.number("AmbientColor", 0.0, static_cast<std::size_t>(k));
    if (!p.has("TimeMode")) {
      // Older 6.x files give only a frame-rate text and timeline ends.
      if (const Element* st = doc_.root.child("Settings")) {
        if (const Element* fr = st->child("FrameRate")) {
          const std::string rate(fr->text(0));
          // The text must match exactly; a rate not listed leaves the mode from above.
          if (rate == "24") s.time_mode = kModeCinema;
          else if (rate == "25") s.time_mode = kModePal;
          else if (rate == "30") s.time_mode = kModeFrames30;
          else if (rate == "29.97") s.time_mode = kModeNtscDrop;
        }
        if (const Element* a = st->child("TimeLineStartTime")) s.span_start = a->integer(0);
        if (const Element* b = st->child("TimeLineStopTime")) s.span_stop = b->integer(0);
      }
    }
  }

  void read_info() {
    const Element* h = doc_.root.child("FBXHeaderExtension");
    const Element* si = h ? h->child("SceneInfo") : nullptr;
    const Element* md = si ? si->child("MetaData") : nullptr;
    // A missing level anywhere in the chain ends up here, and the info stays empty.
    if (!md) return;
    auto get = [md](const char* n) {
      const Element* e = md->child(n);
      return e ? std::string(e->text(0)) : std::string();
    };
    DocumentInfo& i = scene_.info;
    i.title = get("Title");
    i.subject = get("Subject");
    i.author = get("Author");
    i.keywords = get("Keywords");
    i.revision = get("Revision");
    i.comment = get("Comment");
  }

  // The stack the file was left showing: the document's property (7.x) or
  // the takes' current one (6.x).
  void read_active_stack() {
    if (const Element* docs = doc_.root.child("Documents")) {
      for (const Element& d : docs->children) {
        if (d.name != "Document") continue;
        PropLists(&d).for_each([this](const PropRow& r) {
          // With several rows or documents the last one wins.
          if (r.name == "ActiveAnimStackName" && r.first_value < r.e->values.size()) {
            scene_.active_stack = std::string(r.e->text(r.first_value));
          }
        });
      }
    }
    if (const Element* takes = doc_.root.child("Takes")) {
      if (const Element* cur = takes->child("Current"); cur && scene_.active_stack.empty()) {
        scene_.active_stack = std::string(cur->text(0));
      }
    }
  }

  void read_templates() {
    const Element* defs = doc_.root.child("Definitions");
    if (!defs) return;
    for (const Element& t : defs->children) {
      if (t.name != "ObjectType") continue;
      // A type listed twice keeps its later template. The index points into doc_, not into a copy.
      if (const Element* pt = t.child("PropertyTemplate")) templates_.insert_or_assign(std::string(t.text(0)), PropIndex(pt));
    }
  }

  Props props_of(const Element& e, std::string_view type) const {
    const auto it = templates_.find(type);
    // The address stays good because map entries do not move, and templates_ is filled before any
    // object is read.
    return Props(&e, it != templates_.end() ? &it->second : nullptr);
  }

  // --- 7.x --------------------------------------------------------------

  enum class Kind { Model, Attr, Stack, Layer, CurveNode, Curve, Mesh, Shape, Material, Texture, Skin, Cluster,
                    BlendShape, BlendChannel, CacheDeformer, Cache, Surface };
  struct Obj {
    Kind kind;
    // Position in the list that belongs to kind, such as scene_.nodes for Model or attrs_ for
    // Attr.
    int index;
  };
  struct AttrInfo {
    int type = kAttrNone;
    int skeleton_type = -1;
    int light = -1;
    std::string name;
    CameraAttr camera;
    // The node it was last connected to; curve nodes that drive the attribute are bound to this
    // node.
    int node = -1;
  };
  struct CurveNodeInfo {
    int layer_stack = -1, layer = -1;  // owning layer
    // A node index, or -1 - k for entry k of attrs_. The default -1 would mean entry 0, so bound
    // must be tested first.
    int node = -1;
    int blend_channel = -1;  // bound to a blend-shape channel's weight
    bool bound = false;
    Channel channel = Channel::Translation;
    std::vector<std::pair<int, int>> curves;  // (component, curve)
  };
  struct SkinInfo {
    int mesh = -1;
    std::vector<int> clusters;
  };
  struct BlendInfo {
    int mesh = -1;
    std::vector<int> channels;
  };
  struct ChannelInfo {
    int blend = -1;
    std::vector<const Element*> shapes;  // in-between targets; the first is used
    int mesh = -1, shape = -1;           // where its target went
  };
  struct CacheInfo {
    std::string file_name;
    int format = kCacheUnknown;
  };
  struct CacheDeformerInfo {
    int mesh = -1;
    int cache = -1;
    bool active = true;
    std::string channel;
  };
  struct LayerInfo {
    std::string name;
    // Both stay -1 until the layer is connected to a stack; index is then its place among that
    // stack's layers.
    int stack = -1;
    int index = -1;
  };

  void read_objects7() {
    const Element* objs = doc_.root.child("Objects");
    if (!objs) return;
    for (const Element& e : objs->children) {
      // The first value is the id that connections use; an object without a numeric one could
      // never be linked.
      if (e.values.empty() || !e.values[0].is_number()) continue;
      const std::int64_t id = e.values[0].as_int();
      const std::string name = strip_class(e.text(1));
      const std::string_view kind = e.text(2);
      if (e.name == "Model") {
        // Parentless for now; the connections place it.
        const int n = scene_.add_node(name, -1);
        // Valid only until the next add_node, which may move the nodes.
        Node& node = scene_.nodes[static_cast<std::size_t>(n)];
        read_transform(props_of(e, "Model"), node);
        node.attr_type = attr_type_of(kind);
        // A word that names no skeleton kind leaves the node's default in place.
        if (const int sk = skeleton_type_of(kind); sk >= 0) node.skeleton_type = sk;
        // A repeated id makes the connections refer to the later object.
        objs_[id] = {Kind::Model, n};
      } else if (e.name == "NodeAttribute") {
        AttrInfo a;
        a.name = name;
        a.type = attr_type_of(kind);
        if (const Element* tf = e.child("TypeFlags"); tf && a.type == kAttrNone) a.type = attr_type_of(tf->text(0));
        if (a.type == kAttrCamera) {
          read_camera(props_of(e, "NodeAttribute"), a.camera);
          a.camera.name = name;
        }
        a.skeleton_type = skeleton_type_of(kind);
        if (a.type == kAttrLight) {
          LightAttr l;
          const auto lt = props_of(e, "NodeAttribute").integer("LightType", kLightPoint);
          // Types outside 0 to 3 are read as point lights.
          l.light_type = lt >= 0 && lt <= 3 ? static_cast<int>(lt) : kLightPoint;
          scene_.lights.push_back(l);
          a.light = static_cast<int>(scene_.lights.size()) - 1;
        }
        attrs_.push_back(std::move(a));
        objs_[id] = {Kind::Attr, static_cast<int>(attrs_.size()) - 1};
      } else if (e.name == "AnimationStack") {
        AnimStack s;
        s.name = name;
        Props p = props_of(e, "AnimationStack");
        s.local_start = p.integer("LocalStart", 0);
        s.local_stop = p.integer("LocalStop", 0);
        s.reference_start = p.integer("ReferenceStart", 0);
        s.reference_stop = p.integer("ReferenceStop", 0);
        scene_.stacks.push_back(std::move(s));
        objs_[id] = {Kind::Stack, static_cast<int>(scene_.stacks.size()) - 1};
      } else if (e.name == "AnimationLayer") {
        // The layer waits here without a stack; only a connection creates its AnimLayer.
        layers_.push_back({name, -1, -1});
        objs_[id] = {Kind::Layer, static_cast<int>(layers_.size()) - 1};
      } else if (e.name == "AnimationCurveNode") {
        curve_nodes_.emplace_back();
        objs_[id] = {Kind::CurveNode, static_cast<int>(curve_nodes_.size()) - 1};
      } else if (e.name == "Geometry" && kind == "Mesh") {
        scene_.meshes.push_back(read_mesh(e));
        scene_.meshes.back().name = name;
        objs_[id] = {Kind::Mesh, static_cast<int>(scene_.meshes.size()) - 1};
      } else if (e.name == "Geometry" && (attr_type_of(kind) == kAttrNurbs || kind == "Patch")) {
        scene_.surfaces.push_back(read_surface(e, kind != "Patch"));
        scene_.surfaces.back().name = name;
        objs_[id] = {Kind::Surface, static_cast<int>(scene_.surfaces.size()) - 1};
      } else if (e.name == "Geometry" && kind == "Shape") {
        // Only remembered: read_shape needs the points of the mesh, and which mesh that is comes
        // from the connections.
        shape_elems_.push_back(&e);
        objs_[id] = {Kind::Shape, static_cast<int>(shape_elems_.size()) - 1};
      } else if (e.name == "Material") {
        scene_.materials.push_back({name, {}});
        objs_[id] = {Kind::Material, static_cast<int>(scene_.materials.size()) - 1};
      } else if (e.name == "Texture") {
        scene_.textures.push_back(read_texture(e));
        scene_.textures.back().name = name;
        objs_[id] = {Kind::Texture, static_cast<int>(scene_.textures.size()) - 1};
      } else if (e.name == "Deformer" && kind == "Skin") {
        skins_.emplace_back();
        objs_[id] = {Kind::Skin, static_cast<int>(skins_.size()) - 1};
      } else if (e.name == "Deformer" && kind == "Cluster") {
        clusters_.push_back(read_cluster(e));
        objs_[id] = {Kind::Cluster, static_cast<int>(clusters_.size()) - 1};
      } else if (e.name == "Deformer" && kind == "BlendShape") {
        blends_.emplace_back();
        objs_[id] = {Kind::BlendShape, static_cast<int>(blends_.size()) - 1};
      } else if (e.name == "Deformer" && kind == "BlendShapeChannel") {
        channels_.emplace_back();
        objs_[id] = {Kind::BlendChannel, static_cast<int>(channels_.size()) - 1};
      } else if (e.name == "Deformer" && kind == "VertexCacheDeformer") {
        CacheDeformerInfo d;
        const Props p = props_of(e, "Deformer");
        d.active = p.integer("Active", 1) != 0;
        // Two property names are accepted. Channel is searched second, so it overrides
        // CacheChannel when both are present; values[4] is the first data value of a P row.
        for (const char* n : {"CacheChannel", "Channel"}) {
          const Element* owner = e.child("Properties70");
          if (!owner) break;
          for (const Element& row : owner->children) {
            if (row.name == "P" && row.text(0) == n && row.values.size() > 4) d.channel = std::string(row.text(4));
          }
        }
        cache_deformers_.push_back(std::move(d));
        objs_[id] = {Kind::CacheDeformer, static_cast<int>(cache_deformers_.size()) - 1};
      } else if (e.name == "Cache") {
        CacheInfo c;
        const Props p = props_of(e, "Cache");
        const auto f = p.integer("CacheFileType", kCacheUnknown);
        c.format = f == kCachePc2 || f == kCacheMaya ? static_cast<int>(f) : kCacheUnknown;
        if (const Element* owner = e.child("Properties70")) {
          for (const Element& row : owner->children) {
            if (row.name != "P" || row.values.size() <= 4) continue;
            // A non-empty absolute path wins wherever it stands: it overwrites a name from
            // CacheFile, and CacheFile fills the name only while it is empty.
            if (row.text(0) == "CacheFileAbsolutePath" && !row.text(4).empty()) c.file_name = std::string(row.text(4));
            if (row.text(0) == "CacheFile" && c.file_name.empty()) c.file_name = std::string(row.text(4));
          }
        }
        caches_.push_back(std::move(c));
        objs_[id] = {Kind::Cache, static_cast<int>(caches_.size()) - 1};
      } else if (e.name == "AnimationCurve") {
        Curve c;
        // The error is already recorded; read_connections7 sees it and does nothing.
        if (!read_curve7(e, c)) return;
        scene_.curves.push_back(std::move(c));
        objs_[id] = {Kind::Curve, static_cast<int>(scene_.curves.size()) - 1};
      }
    }
  }

  bool read_curve7(const Element& e, Curve& c) {
    auto arr = [&e](const char* n) -> const Value* {
      const Element* x = e.child(n);
      // Null stands for a missing child as well as for one whose first value is no array.
      return (x && !x->values.empty() && x->values[0].is_array()) ? &x->values[0] : nullptr;
    };
    if (const Element* d = e.child("Default")) c.default_value = d->real(0);
    const Value* times = arr("KeyTime");
    const Value* vals = arr("KeyValueFloat");
    // A curve without keys is legal and keeps only its default value.
    if (!times && !vals) return true;
    if (!times || !vals || times->array_size() != vals->array_size()) {
      return fail("animation curve key times and values disagree");
    }
    const std::size_t n = times->array_size();
    const Value* flags = arr("KeyAttrFlags");
    const Value* data = arr("KeyAttrDataFloat");
    const Value* refs = arr("KeyAttrRefCount");
    const std::size_t nattr = flags ? flags->array_size() : 0;
    // Each attribute set needs four floats and a count of the keys it covers; checked here so that
    // the indexing below stays in range.
    if (nattr > 0 && (!data || data->array_size() < 4 * nattr || !refs || refs->array_size() < nattr)) {
      return fail("animation curve key attributes are incomplete");
    }
    std::size_t attr = 0;
    // Attribute sets are run-length coded: with counts 2 and 1, keys 0 and 1 use set 0 and key 2
    // uses set 1. Without sets, one run covers all n keys.
    std::int64_t left_in_attr = nattr > 0 ? refs->int_at(0) : static_cast<std::int64_t>(n);
    c.reserve(n);
    float next_left = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
      // A loop, not an if, so that sets with a count of 0 are stepped over.
      while (nattr > 0 && left_in_attr <= 0) {
        if (++attr >= nattr) return fail("animation curve key attributes cover too few keys");
        left_in_attr = refs->int_at(attr);
      }
      --left_in_attr;
      const std::int64_t t = times->int_at(k);
      // Equal times are allowed; falling ones would break the binary search in Curve::evaluate.
      if (k > 0 && t < c.times.back()) return fail("animation curve keys out of time order");
      const std::uint32_t f = nattr > 0 ? static_cast<std::uint32_t>(flags->int_at(attr)) : 0x08u;
      // Bit 0x02 is tested before 0x04, and with neither set, as in the 0x08 used without
      // attributes, the key is cubic.
      const Interp in = (f & 0x02u) ? Interp::Constant : (f & 0x04u) ? Interp::Linear : Interp::Cubic;
      c.add_key(t, static_cast<float>(vals->real_at(k)), in, (f & 0x100u) != 0);
      // A set stores the slope leaving its key and the one arriving at the next key, so the second
      // float waits a turn: floats 1.5 and -2 on key 0 set right_slope[0] to 1.5 and left_slope[1]
      // to -2.
      if (k > 0) c.left_slope[k] = next_left;
      if (nattr > 0) {
        c.right_slope[k] = static_cast<float>(data->real_at(4 * attr));
        next_left = static_cast<float>(data->real_at(4 * attr + 1));
      }
    }
    return true;
  }

  void read_connections7() {
    // After a failed curve objs_ is incomplete, so nothing is linked.
    if (!result_.ok()) return;
    const Element* conns = doc_.root.child("Connections");
    if (!conns) return;
    for (const Element& c : conns->children) {
      if (c.name != "C" && c.name != "Connect") continue;
      // A usable row holds the link kind, the source id and the target id; the property name after
      // them is optional.
      if (c.values.size() < 3 || !c.values[1].is_number() || !c.values[2].is_number()) continue;
      const std::string_view how = c.text(0);
      const std::int64_t src_id = c.values[1].as_int(), dst_id = c.values[2].as_int();
      const std::string_view prop = c.text(3);
      const auto s = objs_.find(src_id);
      // Ids of object types not read above are skipped without an error.
      if (s == objs_.end()) continue;
      const Obj src = s->second;
      // Id 0 is the scene itself, so the model goes under the root.
      if (dst_id == 0 && src.kind == Kind::Model) {
        scene_.link_parent(src.index, Scene::kRoot);
        continue;
      }
      const auto d = objs_.find(dst_id);
      if (d == objs_.end()) continue;
      const Obj dst = d->second;
      if (src.kind == Kind::Model && dst.kind == Kind::Model) {
        Node& dn = scene_.nodes[static_cast<std::size_t>(dst.index)];
        // These two properties only name a target or up node; linked as a child, that node would
        // move with the one it serves.
        if (how == "OP" && prop == "LookAtProperty") dn.target = src.index;
        else if (how == "OP" && prop == "UpVectorProperty") dn.up = src.index;
        else scene_.link_parent(src.index, dst.index);
      } else if (src.kind == Kind::Attr && dst.kind == Kind::Model) {
        AttrInfo& a = attrs_[static_cast<std::size_t>(src.index)];
        Node& dn = scene_.nodes[static_cast<std::size_t>(dst.index)];
        a.node = dst.index;
        // An attribute without a type keeps the one read from the Model's own word.
        if (a.type != kAttrNone) dn.attr_type = a.type;
        if (a.skeleton_type >= 0) dn.skeleton_type = a.skeleton_type;
        if (a.light >= 0) dn.light = a.light;
        dn.attr_name = a.name;
        if (a.type == kAttrCamera) dn.camera = a.camera;
      } else if (src.kind == Kind::Layer && dst.kind == Kind::Stack) {
        AnimStack& st = scene_.stacks[static_cast<std::size_t>(dst.index)];
        LayerInfo& li = layers_[static_cast<std::size_t>(src.index)];
        // A layer belongs to the first stack it is connected to.
        if (li.stack >= 0) continue;
        li.stack = dst.index;
        // Taken before the push, so it is the place the new layer gets.
        li.index = static_cast<int>(st.layers.size());
        st.layers.push_back({li.name, {}});
      } else if (src.kind == Kind::CurveNode && dst.kind == Kind::Layer) {
        CurveNodeInfo& cn = curve_nodes_[static_cast<std::size_t>(src.index)];
        cn.layer = dst.index;
      } else if (src.kind == Kind::CurveNode && dst.kind == Kind::BlendChannel) {
        CurveNodeInfo& cn = curve_nodes_[static_cast<std::size_t>(src.index)];
        if (prop != "DeformPercent") continue;
        cn.channel = Channel::DeformPercent;
        cn.bound = true;
        cn.blend_channel = dst.index;
      } else if (connect_geometry(src, dst, prop)) {
        continue;
      } else if (src.kind == Kind::CurveNode && (dst.kind == Kind::Model || dst.kind == Kind::Attr)) {
        CurveNodeInfo& cn = curve_nodes_[static_cast<std::size_t>(src.index)];
        Channel ch;
        // An unknown property leaves the curve node unbound, and the pass below drops it.
        if (!channel_of(prop, ch)) continue;
        cn.channel = ch;
        cn.bound = true;
        // The attribute may not have its node yet, so its index is stored as a negative: 0 as -1,
        // 2 as -3.
        cn.node = dst.kind == Kind::Model ? dst.index : -1 - dst.index;  // attribute: resolved below
      } else if (src.kind == Kind::Curve && dst.kind == Kind::CurveNode) {
        curve_nodes_[static_cast<std::size_t>(dst.index)].curves.emplace_back(component_of(prop), src.index);
      }
    }
    // Must run before the loop below, which reads the mesh and shape it gives to each blend
    // channel.
    assemble_deformers();
    // Bindings wait until here because connections may come in any order.
    for (CurveNodeInfo& cn : curve_nodes_) {
      if (!cn.bound || cn.layer < 0) continue;
      if (cn.blend_channel >= 0) {  // a shape's weight: the mesh and its shape
        const ChannelInfo& ch = channels_[static_cast<std::size_t>(cn.blend_channel)];
        const LayerInfo& sl = layers_[static_cast<std::size_t>(cn.layer)];
        // The mesh is still -1 for a channel that got no shape on a mesh.
        if (ch.mesh < 0 || sl.stack < 0 || cn.curves.empty()) continue;
        AnimLayer& layer = scene_.stacks[static_cast<std::size_t>(sl.stack)].layers[static_cast<std::size_t>(sl.index)];
        // A weight has a single value, so only the first curve is bound; the binding's node is a
        // mesh index and its component a shape index.
        layer.bindings.push_back({ch.mesh, Channel::DeformPercent, ch.shape, cn.curves.front().second});
        continue;
      }
      const LayerInfo& li = layers_[static_cast<std::size_t>(cn.layer)];
      if (li.stack < 0) continue;
      int node = cn.node;
      // Undoes the coding: -3 gives attribute 2, and the result is -1 when no node ever got that
      // attribute.
      if (node < 0) node = attrs_[static_cast<std::size_t>(-1 - node)].node;
      if (node < 0) continue;
      AnimLayer& layer = scene_.stacks[static_cast<std::size_t>(li.stack)].layers[static_cast<std::size_t>(li.index)];
      for (const auto& [comp, curve] : cn.curves) layer.bindings.push_back({node, cn.channel, comp, curve});
    }
  }

  // Geometry links: a mesh, material, deformer or cache to its owner.
  // False when the pair is none of them.
  bool connect_geometry(const Obj& src, const Obj& dst, std::string_view prop) {
    const auto at = [](auto& v, int i) -> auto& { return v[static_cast<std::size_t>(i)]; };
    if (src.kind == Kind::Mesh && dst.kind == Kind::Model) {
      at(scene_.nodes, dst.index).mesh = src.index;
    } else if (src.kind == Kind::Surface && dst.kind == Kind::Model) {
      Node& n = at(scene_.nodes, dst.index);
      n.surface = src.index;
      // The geometry decides between NURBS and patch, whatever type the node had so far.
      n.attr_type = at(scene_.surfaces, src.index).nurbs ? kAttrNurbs : kAttrPatch;
    } else if (src.kind == Kind::Material && dst.kind == Kind::Model) {
      at(scene_.nodes, dst.index).materials.push_back(src.index);
    } else if (src.kind == Kind::Texture && dst.kind == Kind::Material) {
      // Other texture links are swallowed: the pair is known, so true is returned and nothing
      // stored.
      if (prop == "DiffuseColor" || prop == "Diffuse") at(scene_.materials, dst.index).diffuse_textures.push_back(src.index);
    } else if (src.kind == Kind::Skin && dst.kind == Kind::Mesh) {
      // The first mesh keeps the skin, and skin_order_ lists it once, so assemble_deformers finds
      // a mesh for every entry.
      if (at(skins_, src.index).mesh < 0) {
        at(skins_, src.index).mesh = dst.index;
        skin_order_.push_back(src.index);
      }
    } else if (src.kind == Kind::Cluster && dst.kind == Kind::Skin) {
      at(skins_, dst.index).clusters.push_back(src.index);
    } else if (src.kind == Kind::Model && dst.kind == Kind::Cluster) {
      SkinCluster& c = at(clusters_, dst.index);
      // The first model linked becomes link, the second associate; further ones are ignored.
      if (c.link < 0) c.link = src.index;
      else if (c.associate < 0) c.associate = src.index;
    } else if (src.kind == Kind::BlendShape && dst.kind == Kind::Mesh) {
      if (at(blends_, src.index).mesh < 0) {
        at(blends_, src.index).mesh = dst.index;
        blend_order_.push_back(src.index);
      }
    } else if (src.kind == Kind::BlendChannel && dst.kind == Kind::BlendShape) {
      if (at(channels_, src.index).blend < 0) {
        at(channels_, src.index).blend = dst.index;
        at(blends_, dst.index).channels.push_back(src.index);
      }
    } else if (src.kind == Kind::Shape && dst.kind == Kind::BlendChannel) {
      at(channels_, dst.index).shapes.push_back(shape_elems_[static_cast<std::size_t>(src.index)]);
    } else if (src.kind == Kind::CacheDeformer && dst.kind == Kind::Mesh) {
      if (at(cache_deformers_, src.index).mesh < 0) {
        at(cache_deformers_, src.index).mesh = dst.index;
        cache_order_.push_back(src.index);
      }
    } else if (src.kind == Kind::Cache && dst.kind == Kind::CacheDeformer) {
      // Unlike the mesh, the cache may be replaced: the last one connected stays.
      at(cache_deformers_, dst.index).cache = src.index;
    } else {
      return false;
    }
    return true;
  }

  // Skins, blend shapes and caches onto their meshes, in connection order.
  void assemble_deformers() {
    for (const int k : skin_order_) {
      const SkinInfo& si = skins_[static_cast<std::size_t>(k)];
      Skin skin;
      // Clusters are copied only now, after the connections have filled in their linked models.
      for (const int c : si.clusters) skin.clusters.push_back(clusters_[static_cast<std::size_t>(c)]);
      scene_.meshes[static_cast<std::size_t>(si.mesh)].skins.push_back(std::move(skin));
    }
    for (const int k : blend_order_) {
      const BlendInfo& bi = blends_[static_cast<std::size_t>(k)];
      Mesh& mesh = scene_.meshes[static_cast<std::size_t>(bi.mesh)];
      for (const int c : bi.channels) {
        ChannelInfo& ch = channels_[static_cast<std::size_t>(c)];
        // Without a target the channel keeps mesh -1, and its weight curves are left out later.
        if (ch.shapes.empty()) continue;
        mesh.shapes.push_back(read_shape(*ch.shapes.front(), mesh.points));
        // Tells read_connections7 where to bind the weight; the shape's index is its place in this
        // mesh.
        ch.mesh = bi.mesh;
        ch.shape = static_cast<int>(mesh.shapes.size()) - 1;
      }
    }
    for (const int k : cache_order_) {
      const CacheDeformerInfo& d = cache_deformers_[static_cast<std::size_t>(k)];
      VertexCache vc;
      // A deformer with no cache connected is never active, whatever its own flag says.
      vc.active = d.active && d.cache >= 0;
      vc.channel = d.channel;
      if (d.cache >= 0) {
        vc.file_name = caches_[static_cast<std::size_t>(d.cache)].file_name;
        vc.format = caches_[static_cast<std::size_t>(d.cache)].format;
      }
      scene_.meshes[static_cast<std::size_t>(d.mesh)].caches.push_back(std::move(vc));
    }
  }

  // --- 6.x --------------------------------------------------------------

  void read_objects6() {
    const Element* objs = doc_.root.child("Objects");
    if (!objs) return;
    for (const Element& e : objs->children) {
      if (e.name != "Model") continue;
      const std::string name = strip_class(e.text(0));
      const int n = scene_.add_node(name, -1);
      Node& node = scene_.nodes[static_cast<std::size_t>(n)];
      // No template is passed here, so a missing property takes the reader's built-in default.
      const Props p(&e);
      read_transform(p, node);
      node.attr_type = attr_type_of(e.text(1));
      node.attr_name = name;
      if (const int sk = skeleton_type_of(e.text(1)); sk >= 0) node.skeleton_type = sk;
      // In this layout the Model element itself carries the mesh data, so no connection is needed.
      if (node.attr_type == kAttrMesh) {
        scene_.meshes.push_back(read_mesh(e));
        scene_.meshes.back().name = name;
        node.mesh = static_cast<int>(scene_.meshes.size()) - 1;
      }
      if (node.attr_type == kAttrNurbs || node.attr_type == kAttrPatch) {
        scene_.surfaces.push_back(read_surface(e, node.attr_type == kAttrNurbs));
        scene_.surfaces.back().name = name;
        node.surface = static_cast<int>(scene_.surfaces.size()) - 1;
      }
      if (node.attr_type == kAttrCamera) {
        read_camera(p, node.camera);
        node.camera.name = name;
      }
      // Keyed by the full name, class prefix included, as connections and takes use it. When a
      // name repeats, the later model gets the links.
      names6_[std::string(e.text(0))] = n;
    }
  }

  int node6(std::string_view full) const {
    const auto it = names6_.find(std::string(full));
    return it == names6_.end() ? -1 : it->second;
  }

  void read_connections6() {
    const Element* conns = doc_.root.child("Connections");
    if (!conns) return;
    for (const Element& c : conns->children) {
      if (c.name != "Connect" || c.values.size() < 3) continue;
      // Links whose source is not a model are ignored.
      const int src = node6(c.text(1));
      if (src < 0) continue;
      const std::string_view dst_name = c.text(2);
      if (dst_name == "Model::Scene") {
        scene_.link_parent(src, Scene::kRoot);
        continue;
      }
      const int dst = node6(dst_name);
      if (dst < 0) continue;
      const std::string_view prop = c.text(3);
      Node& dn = scene_.nodes[static_cast<std::size_t>(dst)];
      if (c.text(0) == "OP" && prop == "LookAtProperty") dn.target = src;
      else if (c.text(0) == "OP" && prop == "UpVectorProperty") dn.up = src;
      else scene_.link_parent(src, dst);
    }
    // Nodes no connection placed hang under the root.
    for (std::size_t n = 1; n < scene_.nodes.size(); ++n) {
      // Nodes caught in a loop have a parent and are left alone, for check_tree to find.
      if (scene_.nodes[n].parent < 0) scene_.link_parent(static_cast<int>(n), Scene::kRoot);
    }
  }

  void read_takes6() {
    const Element* takes = doc_.root.child("Takes");
    if (!takes) return;
    for (const Element& t : takes->children) {
      if (t.name != "Take") continue;
      AnimStack st;
      st.name = std::string(t.text(0));
      if (const Element* lt = t.child("LocalTime")) {
        st.local_start = lt->integer(0);
        st.local_stop = lt->integer(1);
      }
      if (const Element* rt = t.child("ReferenceTime")) {
        st.reference_start = rt->integer(0);
        st.reference_stop = rt->integer(1);
      }
      // Each take gets exactly one layer, with an empty name.
      AnimLayer layer;
      for (const Element& m : t.children) {
        if (m.name != "Model") continue;
        const int node = node6(m.text(0));
        if (node < 0) continue;
        for (const Element& ch : m.children) {
          if (ch.name != "Channel") continue;
          // Transform nests two levels, such as T and then X; other channels hold their keys
          // directly as component 0.
          if (ch.text(0) == "Transform") {
            for (const Element& trs : ch.children) {
              Channel c;
              if (trs.name != "Channel" || !channel_of(trs.text(0), c)) continue;
              for (const Element& comp : trs.children) {
                // On a bad key the reading of takes stops, and this take is not added as a stack.
                if (comp.name == "Channel" && !read_channel6(comp, layer, node, c, component_of(comp.text(0)))) return;
              }
            }
          } else {
            Channel c;
            if (channel_of(ch.text(0), c) && !read_channel6(ch, layer, node, c, 0)) return;
          }
        }
      }
      st.layers.push_back(std::move(layer));
      scene_.stacks.push_back(std::move(st));
    }
  }

  // "Channel: "X" { Default: v; KeyCount: n; Key: t,v,U,a,n, t,v,L, ... }"
  bool read_channel6(const Element& ch, AnimLayer& layer, int node, Channel c, int comp) {
    Curve curve;
    if (const Element* d = ch.child("Default")) curve.default_value = d->real(0);
    if (const Element* k = ch.child("Key")) {
      const auto& v = k->values;
      curve.reserve(v.size() / 3);  // three values or more a key
      std::size_t i = 0;
      auto is_word = [&v](std::size_t at) { return at < v.size() && v[at].kind == Value::Kind::Text; };
      auto is_num = [&v](std::size_t at) { return at < v.size() && v[at].is_number(); };
      while (i < v.size()) {
        // Every key starts with a time, a value and a letter; what follows depends on the letter.
        if (!is_num(i) || !is_num(i + 1) || !is_word(i + 2)) return fail("bad key in channel " + ch.name);
        const std::int64_t t = v[i].as_int();
        const float val = static_cast<float>(v[i + 1].as_real());
        const std::string_view how = v[i + 2].s;
        i += 3;
        if (!curve.times.empty() && t < curve.times.back()) return fail("keys out of time order");
        Interp in = Interp::Cubic;
        bool auto_tan = false;
        float right = 0.0f, left = 0.0f;
        if (how == "C") {
          in = Interp::Constant;
          // A constant key may carry a further word, which has no effect here.
          if (is_word(i)) ++i;
        } else if (how == "L") {
          in = Interp::Linear;
        } else if (how == "U") {
          if (!is_word(i)) return fail("cubic key without tangent mode");
          auto_tan = v[i].s == "a";
          ++i;
          std::size_t nums = 0;
          // The first two numbers are the slopes; the run ends at the next word. In U,s,1.5,-2,n
          // they are 1.5 and -2.
          while (is_num(i)) {
            if (nums == 0) right = static_cast<float>(v[i].as_real());
            if (nums == 1) left = static_cast<float>(v[i].as_real());
            ++nums;
            ++i;
          }
          if (is_word(i)) {
            const bool weighted = v[i].s != "n";
            ++i;
            // Up to two weights are stepped over so that i lands on the next key's time.
            for (int w = 0; weighted && w < 2 && is_num(i); ++w) ++i;
          }
        } else {
          return fail("unknown key interpolation " + std::string(how));
        }
        curve.add_key(t, val, in, auto_tan);
        const std::size_t at = curve.size() - 1;
        curve.right_slope[at] = right;
        // This slope arrives at the next key, so the lists are shifted by one afterwards: -2 read
        // with key 0 ends up in left_slope[1].
        next_left6_.push_back(left);
      }
      for (std::size_t j = 1; j < curve.size(); ++j) curve.left_slope[j] = next_left6_[j - 1];
      next_left6_.clear();
      // Runs last, as it needs both neighbours of each key and must overwrite the slopes read for
      // automatic ones.
      curve.compute_auto_tangents();
    }
    scene_.curves.push_back(std::move(curve));
    // The curve is bound even when it has no keys, so its default value is kept.
    layer.bindings.push_back({node, c, comp, static_cast<int>(scene_.curves.size()) - 1});
    return true;
  }

  // Runs for both layouts: in the older one the same takes also became stacks, and here they give
  // the take information.
  void read_takes() {
    const Element* takes = doc_.root.child("Takes");
    if (!takes) return;
    for (const Element& t : takes->children) {
      if (t.name != "Take") continue;
      TakeInfo ti;
      ti.name = std::string(t.text(0));
      if (const Element* lt = t.child("LocalTime")) {
        ti.local_start = lt->integer(0);
        ti.local_stop = lt->integer(1);
      }
      if (const Element* rt = t.child("ReferenceTime")) {
        ti.reference_start = rt->integer(0);
        ti.reference_stop = rt->integer(1);
      }
      scene_.takes.push_back(std::move(ti));
    }
  }

  const Document& doc_;
  Scene& scene_;
  ReadResult result_;
  std::map<std::string, PropIndex, std::less<>> templates_;
  std::unordered_map<std::int64_t, Obj> objs_;
  std::vector<AttrInfo> attrs_;
  std::vector<LayerInfo> layers_;
  std::vector<CurveNodeInfo> curve_nodes_;
  // Pointers into doc_, followed later by assemble_deformers.
  std::vector<const Element*> shape_elems_;
  std::vector<SkinInfo> skins_;
  std::vector<SkinCluster> clusters_;
  std::vector<BlendInfo> blends_;
  std::vector<ChannelInfo> channels_;
  std::vector<CacheInfo> caches_;
  std::vector<CacheDeformerInfo> cache_deformers_;
  // Each deformer that got a mesh, in the order of those connections, which fixes its place in the
  // mesh's lists.
  std::vector<int> skin_order_, blend_order_, cache_order_;
  std::map<std::string, int> names6_;
  // Scratch list of read_channel6, emptied after each channel.
  std::vector<float> next_left6_;
};

}  // namespace

ReadResult build_scene(const Document& doc, Scene& out) { return Builder(doc, out).run(); }

// On a read error out is left as it was; otherwise build_scene clears it first, so a failed build
// can leave a partly filled scene.
ReadResult load_scene(const std::string& path, Scene& out) {
  Document doc;
  ReadResult r = read_file(path, doc);
  if (!r.ok()) return r;
  return build_scene(doc, out);
}

}  // namespace tavix::fbx
