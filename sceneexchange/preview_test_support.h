#pragma once
// For the model preview tests: the offscreen OpenGL context of
// testing/gl_offscreen.h; FBX 7.4 text scenes with meshes,
// materials, textures, skins, shapes, lights and curves; and TGA files.

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fbx/fbx_time.h"
#include "testing/gl_offscreen.h"

namespace tavix::quobel::testing {

using tavix::testing::GlOffscreen;

// The pixels' box (inclusive) where a test holds, or empty.
struct PixelBox {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
template <class Pred>
PixelBox box_where(const GlOffscreen& gl, const std::vector<std::array<std::uint8_t, 3>>& px, Pred pred) {
  PixelBox b;
  for (int y = 0; y < gl.height(); ++y) {
    for (int x = 0; x < gl.width(); ++x) {
      if (!pred(px[static_cast<std::size_t>(y * gl.width() + x)])) continue;
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x);
      b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

// A TGA of type 2, 24 bits, rows bottom first: bgr holds width x height x 3.
inline void write_tga(const std::string& path, int width, int height, const std::vector<std::uint8_t>& bgr) {
  std::vector<std::uint8_t> h = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 static_cast<std::uint8_t>(width & 0xff), static_cast<std::uint8_t>(width >> 8),
                                 static_cast<std::uint8_t>(height & 0xff), static_cast<std::uint8_t>(height >> 8), 24, 0};
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
  f.write(reinterpret_cast<const char*>(bgr.data()), static_cast<std::streamsize>(bgr.size()));
}

// One sample of a Maya cache data file: its time (Maya ticks; none in a
// file of one frame, whose header gives it), a channel and its points.
struct MayaSample {
  int time = -1;
  std::string channel;
  std::vector<std::array<double, 3>> points;
};

// A Maya cache data file: 32-bit ("FOR4", 4-byte sizes, 4-byte alignment)
// or 64-bit ("FOR8", tags padded to 8 bytes, 8-byte sizes, 8-byte
// alignment); points as big-endian floats, or doubles.
inline std::vector<std::uint8_t> maya_cache_data(bool wide, bool doubles, int start, int end,
                                                 const std::vector<MayaSample>& samples) {
  using Bytes = std::vector<std::uint8_t>;
  const std::size_t align = wide ? 8 : 4;
  const auto be = [](Bytes& b, std::uint64_t v, int n) {
    for (int k = n - 1; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  const auto head = [&](Bytes& b, const char* tag, std::uint64_t size) {
    b.insert(b.end(), tag, tag + 4);
    if (wide) b.insert(b.end(), 4, 0);
    be(b, size, wide ? 8 : 4);
  };
  const auto chunk = [&](const char* tag, const Bytes& data) {
    Bytes b;
    head(b, tag, data.size());
    b.insert(b.end(), data.begin(), data.end());
    b.resize(b.size() + (align - data.size() % align) % align, 0);
    return b;
  };
  const auto int32 = [&](int v) {
    Bytes b;
    be(b, static_cast<std::uint32_t>(v), 4);
    return b;
  };
  const auto group = [&](const char* kind, const Bytes& children) {
    Bytes b;
    head(b, wide ? "FOR8" : "FOR4", children.size() + 4);
    b.insert(b.end(), kind, kind + 4);
    b.insert(b.end(), children.begin(), children.end());
    b.resize(b.size() + (align - b.size() % align) % align, 0);
    return b;
  };
  Bytes header;
  for (const Bytes& c : {chunk("VRSN", {'0', '.', '1', 0}), chunk("STIM", int32(start)), chunk("ETIM", int32(end))}) {
    header.insert(header.end(), c.begin(), c.end());
  }
  Bytes out = group("CACH", header);
  for (const MayaSample& s : samples) {
    Bytes body;
    if (s.time >= 0) body = chunk("TIME", int32(s.time));
    Bytes name(s.channel.begin(), s.channel.end());
    name.push_back(0);
    Bytes points;
    for (const auto& p : s.points) {
      for (const double v : p) {
        if (doubles) {
          std::uint64_t u;
          std::memcpy(&u, &v, 8);
          be(points, u, 8);
        } else {
          const float f = static_cast<float>(v);
          std::uint32_t u;
          std::memcpy(&u, &f, 4);
          be(points, u, 4);
        }
      }
    }
    for (const Bytes& c : {chunk("CHNM", name), chunk("SIZE", int32(static_cast<int>(s.points.size()))),
                           chunk(doubles ? "DVCA" : "FVCA", points)}) {
      body.insert(body.end(), c.begin(), c.end());
    }
    const Bytes g = group("MYCH", body);
    out.insert(out.end(), g.begin(), g.end());
  }
  return out;
}

// A Maya cache description file: its distribution ("OneFile" or
// "OneFilePerFrame"), data format ("mcc" or "mcx"), time range and
// channels (24 frames a second: 250 ticks a frame).
inline std::string maya_cache_description(const std::string& type, const std::string& format, int start, int end,
                                          const std::vector<std::string>& channels) {
  std::string x = "<?xml version=\"1.0\"?>\n<Autodesk_Cache_File>\n  <cacheType Type=\"" + type + "\" Format=\"" + format +
                  "\"/>\n  <time Range=\"" + std::to_string(start) + "-" + std::to_string(end) +
                  "\"/>\n  <cacheTimePerFrame TimePerFrame=\"250\"/>\n  <cacheVersion Version=\"2.0\"/>\n  <Channels>\n";
  for (std::size_t k = 0; k < channels.size(); ++k) {
    x += "    <channel" + std::to_string(k) + " ChannelName=\"" + channels[k] +
         "\" ChannelType=\"FloatVectorArray\" ChannelInterpretation=\"positions\" SamplingType=\"Regular\" SamplingRate=\"250\" "
         "StartTime=\"" + std::to_string(start) + "\" EndTime=\"" + std::to_string(end) + "\"/>\n";
  }
  return x + "  </Channels>\n</Autodesk_Cache_File>\n";
}

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// An FBX 7.4 text scene built object by object; ids are handed out in turn.
class PreviewScene {
 public:
  double unit_scale = 1.0;      // centimetres a unit
  int up_axis = 1, up_sign = 1, front_axis = 2, front_sign = 1, coord_axis = 0, coord_sign = 1;
  int time_mode = 11;           // 24 frames a second
  std::string active_stack;

  // A camera model aims at a target model.
  void look_at(long camera, long target) {
    connections_ += "\tC: \"OP\"," + std::to_string(target) + "," + std::to_string(camera) + ", \"LookAtProperty\"\n";
  }
  // A model of a kind ("Null", "Mesh", "LimbNode", "Light", "Camera",
  // "Marker") under a parent (0: the root); its id.
  long model(const std::string& name, const std::string& kind, long parent, std::array<double, 3> t = {0, 0, 0},
             std::array<double, 3> r = {0, 0, 0}, std::array<double, 3> s = {1, 1, 1}, const std::string& extra = "") {
    const long id = next();
    objects_ += "\tModel: " + std::to_string(id) + ", \"Model::" + name + "\", \"" + kind + "\" {\n\t\tProperties70:  {\n";
    objects_ += prop("Lcl Translation", t) + prop("Lcl Rotation", r) + prop("Lcl Scaling", s) + extra + "\t\t}\n\t}\n";
    connect(id, parent);
    return id;
  }
  // A node attribute of a kind for a model; its id.
  long attribute(long model_id, const std::string& kind, const std::string& props = "") {
    const long id = next();
    objects_ += "\tNodeAttribute: " + std::to_string(id) + ", \"NodeAttribute::\", \"" + kind + "\" {\n";
    if (!props.empty()) objects_ += "\t\tProperties70:  {\n" + props + "\t\t}\n";
    objects_ += "\t\tTypeFlags: \"" + kind + "\"\n\t}\n";
    connect(id, model_id);
    return id;
  }
  // A mesh of points and polygons (last index of each polygon given as is;
  // the writer marks the ends) for a model; UVs by polygon vertex, direct.
  long mesh(long model_id, const std::vector<std::array<double, 3>>& points, const std::vector<std::vector<int>>& polygons,
            const std::vector<std::array<double, 2>>& uvs = {}) {
    const long id = next();
    std::string v, p, u;
    for (const auto& pt : points) v += list({pt[0], pt[1], pt[2]});
    int pv = 0;
    for (const auto& poly : polygons) {
      for (std::size_t k = 0; k < poly.size(); ++k, ++pv) p += (p.empty() ? "" : ",") + std::to_string(k + 1 == poly.size() ? ~poly[k] : poly[k]);
    }
    for (const auto& uv : uvs) u += list({uv[0], uv[1]});
    objects_ += "\tGeometry: " + std::to_string(id) + ", \"Geometry::\", \"Mesh\" {\n";
    objects_ += array("Vertices", v, points.size() * 3) + array("PolygonVertexIndex", p, static_cast<std::size_t>(pv));
    if (!uvs.empty()) {
      objects_ += "\t\tLayerElementUV: 0 {\n\t\t\tMappingInformationType: \"ByPolygonVertex\"\n";
      objects_ += "\t\t\tReferenceInformationType: \"Direct\"\n" + array("UV", u, uvs.size() * 2) + "\t\t}\n";
      objects_ += "\t\tLayer: 0 {\n\t\t}\n";
    }
    objects_ += "\t}\n";
    connect(id, model_id);
    return id;
  }
  // A geometry of another kind ("NurbsSurface", "Patch") for a model, its
  // lines as given; its id.
  long geometry(long model_id, const std::string& kind, const std::string& lines) {
    const long id = next();
    objects_ += "\tGeometry: " + std::to_string(id) + ", \"Geometry::\", \"" + kind + "\" {\n" + lines + "\t}\n";
    connect(id, model_id);
    return id;
  }
  // An array element's lines, for geometry().
  static std::string array_of(const char* name, const std::vector<double>& values) {
    std::string v;
    for (const double x : values) v += "," + num(x);
    return array(name, v, values.size());
  }
  // A material on a model with a texture file on its diffuse colour.
  long textured_material(long model_id, const std::string& file) {
    const long mat = next(), tex = next();
    objects_ += "\tMaterial: " + std::to_string(mat) + ", \"Material::m\", \"\" {\n\t}\n";
    objects_ += "\tTexture: " + std::to_string(tex) + ", \"Texture::t\", \"\" {\n\t\tFileName: \"" + file + "\"\n\t}\n";
    connect(mat, model_id);
    connections_ += "\tC: \"OP\"," + std::to_string(tex) + "," + std::to_string(mat) + ", \"DiffuseColor\"\n";
    return tex;
  }
  // A skin on a mesh; its id.
  long skin(long mesh_id) {
    const long id = next();
    objects_ += "\tDeformer: " + std::to_string(id) + ", \"Deformer::\", \"Skin\" {\n\t}\n";
    connect(id, mesh_id);
    return id;
  }
  // A cluster of a skin linked to a bone, with its bind matrices (column by column).
  long cluster(long skin_id, long bone, const std::vector<int>& idx, const std::vector<double>& w,
               const std::array<double, 16>& transform, const std::array<double, 16>& link, const std::string& mode = "") {
    const long id = next();
    std::string i, ws, t, l;
    for (const int k : idx) i += (i.empty() ? "" : ",") + std::to_string(k);
    for (const double x : w) ws += list({x});
    for (const double x : transform) t += list({x});
    for (const double x : link) l += list({x});
    objects_ += "\tDeformer: " + std::to_string(id) + ", \"SubDeformer::\", \"Cluster\" {\n";
    if (!mode.empty()) objects_ += "\t\tMode: \"" + mode + "\"\n";
    objects_ += array("Indexes", i, idx.size()) + array("Weights", ws, w.size()) + array("Transform", t, 16) +
                array("TransformLink", l, 16) + "\t}\n";
    connect(id, skin_id);
    connect(bone, id);
    return id;
  }
  // A blend shape on a mesh with one channel and its target (offsets at
  // indexes); the channel's id (for its DeformPercent curve).
  long shape(long mesh_id, const std::vector<int>& idx, const std::vector<std::array<double, 3>>& offsets) {
    const long blend = next(), channel = next(), target = next();
    std::string i, v;
    for (const int k : idx) i += (i.empty() ? "" : ",") + std::to_string(k);
    for (const auto& o : offsets) v += list({o[0], o[1], o[2]});
    objects_ += "\tDeformer: " + std::to_string(blend) + ", \"Deformer::\", \"BlendShape\" {\n\t}\n";
    objects_ += "\tDeformer: " + std::to_string(channel) + ", \"SubDeformer::key\", \"BlendShapeChannel\" {\n\t}\n";
    objects_ += "\tGeometry: " + std::to_string(target) + ", \"Geometry::key\", \"Shape\" {\n" + array("Indexes", i, idx.size()) +
                array("Vertices", v, offsets.size() * 3) + "\t}\n";
    connect(blend, mesh_id);
    connect(channel, blend);
    connect(target, channel);
    return channel;
  }
  // A point cache (format 1 PC2, 2 Maya) on a mesh, read from a channel.
  void cache(long mesh_id, const std::string& file, int format, bool active = true, const std::string& channel = "") {
    const long deformer = next(), cache_id = next();
    objects_ += "\tDeformer: " + std::to_string(deformer) + ", \"Deformer::\", \"VertexCacheDeformer\" {\n\t\tProperties70:  {\n";
    if (!channel.empty()) objects_ += "\t\t\tP: \"CacheChannel\", \"KString\", \"\", \"\", \"" + channel + "\"\n";
    objects_ += "\t\t\tP: \"Active\", \"bool\", \"\", \"\"," + std::string(active ? "1" : "0") + "\n\t\t}\n\t}\n";
    objects_ += "\tCache: " + std::to_string(cache_id) + ", \"Cache::\", \"\" {\n\t\tProperties70:  {\n";
    objects_ += "\t\t\tP: \"CacheFileAbsolutePath\", \"KString\", \"\", \"\", \"" + file + "\"\n";
    objects_ += "\t\t\tP: \"CacheFileType\", \"enum\", \"\", \"\"," + std::to_string(format) + "\n\t\t}\n\t}\n";
    connect(deformer, mesh_id);
    connect(cache_id, deformer);
  }
  // A curve of (frame, value) keys, linear, on a property component of an
  // object (a model, an attribute or a blend-shape channel) in a stack.
  void curve(long owner, const std::string& property, const std::string& component,
             const std::vector<std::pair<double, double>>& keys, const std::string& stack_name = "Take 001") {
    const long layer = layer_of(stack_name);
    const long cn = next(), cv = next();
    std::string kt, kv;
    for (const auto& [f, v] : keys) {
      kt += (kt.empty() ? "" : ",") + std::to_string(fbx::frame_to_ticks(f, 24.0));
      kv += list({v});
    }
    objects_ += "\tAnimationCurveNode: " + std::to_string(cn) + ", \"AnimCurveNode::\", \"\" {\n\t}\n";
    objects_ += "\tAnimationCurve: " + std::to_string(cv) + ", \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n" +
                array("KeyTime", kt, keys.size()) + array("KeyValueFloat", kv, keys.size()) +
                "\t\tKeyAttrFlags: *1 {\n\t\t\ta: 260\n\t\t}\n\t\tKeyAttrDataFloat: *4 {\n\t\t\ta: 0,0,0,0\n\t\t}\n" +
                "\t\tKeyAttrRefCount: *1 {\n\t\t\ta: " + std::to_string(keys.size()) + "\n\t\t}\n\t}\n";
    connect(cn, layer);
    connections_ += "\tC: \"OP\"," + std::to_string(cn) + "," + std::to_string(owner) + ", \"" + property + "\"\n";
    connections_ += "\tC: \"OP\"," + std::to_string(cv) + "," + std::to_string(cn) + ", \"" + component + "\"\n";
  }
  // A new empty stack (with one layer) of a name, even one already used.
  void stack(const std::string& name) { (void)layer_of(name, true); }

  std::string text() const {
    std::string o = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\n";
    o += "GlobalSettings:  {\n\tProperties70:  {\n";
    o += "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\"," + std::to_string(up_axis) + "\n";
    o += "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\"," + std::to_string(up_sign) + "\n";
    o += "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\"," + std::to_string(front_axis) + "\n";
    o += "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\"," + std::to_string(front_sign) + "\n";
    o += "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\"," + std::to_string(coord_axis) + "\n";
    o += "\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\"," + std::to_string(coord_sign) + "\n";
    o += "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," + num(unit_scale) + "\n";
    o += "\t\tP: \"TimeMode\", \"enum\", \"\", \"\"," + std::to_string(time_mode) + "\n\t}\n}\n";
    if (!active_stack.empty()) {
      o += "Documents:  {\n\tDocument: 1, \"Scene\", \"Scene\" {\n\t\tProperties70:  {\n";
      o += "\t\t\tP: \"ActiveAnimStackName\", \"KString\", \"\", \"\", \"" + active_stack + "\"\n\t\t}\n\t}\n}\n";
    }
    return o + "Objects:  {\n" + objects_ + "}\nConnections:  {\n" + connections_ + "}\n";
  }
  void save(const std::string& path) const { std::ofstream(path) << text(); }

  static std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
  }

 private:
  long next() { return next_id_++; }
  void connect(long src, long dst) { connections_ += "\tC: \"OO\"," + std::to_string(src) + "," + std::to_string(dst) + "\n"; }
  static std::string prop(const char* name, const std::array<double, 3>& v) {
    return std::string("\t\t\tP: \"") + name + "\", \"" + name + "\", \"\", \"A\"," + num(v[0]) + "," + num(v[1]) + "," +
           num(v[2]) + "\n";
  }
  static std::string list(std::initializer_list<double> v) {
    std::string s;
    for (const double x : v) s += "," + num(x);
    return s;
  }
  static std::string array(const char* name, std::string values, std::size_t n) {
    if (!values.empty() && values[0] == ',') values.erase(0, 1);
    return std::string("\t\t") + name + ": *" + std::to_string(n) + " {\n\t\t\ta: " + values + "\n\t\t}\n";
  }
  long layer_of(const std::string& stack_name, bool fresh = false) {
    for (const auto& [n, l] : layers_) {
      if (n == stack_name && !fresh) return l;
    }
    const long st = next(), layer = next();
    objects_ += "\tAnimationStack: " + std::to_string(st) + ", \"AnimStack::" + stack_name + "\", \"\" {\n\t}\n";
    objects_ += "\tAnimationLayer: " + std::to_string(layer) + ", \"AnimLayer::BaseLayer\", \"\" {\n\t}\n";
    connect(layer, st);
    layers_.emplace_back(stack_name, layer);
    return layer;
  }

  long next_id_ = 100;
  std::string objects_, connections_;
  std::vector<std::pair<std::string, long>> layers_;
};

}  // namespace tavix::quobel::testing
