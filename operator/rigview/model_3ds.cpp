#include "operator/rigview/model_3ds.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/log.h"

namespace tavix::rigview {

namespace {

constexpr std::size_t kHeader = 6;
constexpr std::size_t kNameLimit = 255;
constexpr int kDepthLimit = 16;  // the format nests four or five deep

// A bounded reader over [at, end) of the file's bytes.
struct Cursor {
  const std::uint8_t* data;
  std::size_t at;
  std::size_t end;

  std::size_t left() const { return end > at ? end - at : 0; }
  bool u16(std::uint16_t& v) {
    if (left() < 2) return false;
    v = static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
    at += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (left() < 4) return false;
    v = static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
        (static_cast<std::uint32_t>(data[at + 2]) << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
    at += 4;
    return true;
  }
  bool f32(float& v) {
    std::uint32_t u = 0;
    if (!u32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
  }
  // Bytes up to and including a zero byte (or the end), kept up to the limit.
  std::string name() {
    std::string s;
    while (at < end) {
      const std::uint8_t c = data[at++];
      if (c == 0) break;
      if (s.size() < kNameLimit) s.push_back(static_cast<char>(c));
    }
    return s;
  }
};

class Walker {
 public:
  Walker(C3DS& r, std::span<const std::uint8_t> bytes) : r_(r), bytes_(bytes) {}

  void run() {
    Cursor c{bytes_.data(), 0, bytes_.size()};
    std::uint16_t id = 0;
    std::uint32_t length = 0;
    if (!c.u16(id) || !c.u32(length) || length < kHeader) return;
    walk(kHeader, std::min<std::size_t>(length, bytes_.size()), 0);
  }

 private:
  // Walks the chunks in [from, to).
  void walk(std::size_t from, std::size_t to, int depth) {
    if (depth > kDepthLimit) return;
    std::size_t at = from;
    while (at + kHeader <= to) {
      Cursor c{bytes_.data(), at, to};
      std::uint16_t id = 0;
      std::uint32_t length = 0;
      (void)c.u16(id);
      (void)c.u32(length);
      if (length < kHeader || length > to - at) return;  // ends this walk
      handle(id, at + kHeader, at + length, depth);
      at += length;
    }
  }

  C3DS::stMesh* last_mesh() { return r_.meshes.empty() ? nullptr : &r_.meshes.back(); }
  C3DS::stMaterial* last_material() { return r_.materials.empty() ? nullptr : &r_.materials.back(); }

  void handle(std::uint16_t id, std::size_t from, std::size_t to, int depth) {
    Cursor c{bytes_.data(), from, to};
    switch (id) {
      case 0x3D3D:
      case 0x4100:
      case 0xA200:
        walk(from, to, depth + 1);
        return;
      case 0x4000: {
        r_.meshes.emplace_back();
        ++r_.mesh_count;
        r_.meshes.back().name = c.name();
        walk(c.at, to, depth + 1);
        return;
      }
      case 0x4110: vertices(c); return;
      case 0x4120: faces(c, to, depth); return;
      case 0x4130: face_materials(c); return;
      case 0x4140: texture_coordinates(c); return;
      case 0xAFFF:
        r_.materials.emplace_back();
        ++r_.material_count;
        walk(from, to, depth + 1);
        return;
      case 0xA000:
        if (C3DS::stMaterial* m = last_material()) m->name = c.name();
        return;
      case 0xA020: {
        // The colour's own chunk header is not examined: the 24-bit form.
        C3DS::stMaterial* m = last_material();
        if (m == nullptr || c.left() < kHeader + 3) return;
        c.at += kHeader;
        m->red = c.data[c.at];
        m->green = c.data[c.at + 1];
        m->blue = c.data[c.at + 2];
        return;
      }
      case 0xA300:
        if (C3DS::stMaterial* m = last_material()) {
          m->texture_file = c.name();
          m->has_texture = true;
        }
        return;
      default:
        return;  // passed over
    }
  }

  void vertices(Cursor& c) {
    C3DS::stMesh* m = last_mesh();
    std::uint16_t n = 0;
    if (m == nullptr || !c.u16(n)) return;
    const std::size_t count = std::min<std::size_t>(n, c.left() / 12);
    m->vertices.assign(count, {});
    for (auto& v : m->vertices) {
      float x = 0, y = 0, z = 0;
      (void)c.f32(x);
      (void)c.f32(y);
      (void)c.f32(z);
      v = {x, z, y};
    }
    m->vertex_count = static_cast<int>(count);
  }

  void faces(Cursor& c, std::size_t to, int depth) {
    C3DS::stMesh* m = last_mesh();
    std::uint16_t n = 0;
    if (m == nullptr || !c.u16(n)) return;
    const std::size_t count = std::min<std::size_t>(n, c.left() / 8);
    m->faces.assign(count, {});
    for (auto& f : m->faces) {
      std::uint16_t a = 0, b = 0, k = 0, flags = 0;
      (void)c.u16(a);
      (void)c.u16(b);
      (void)c.u16(k);
      (void)c.u16(flags);
      f = {a, b, k, 0};
    }
    m->face_count = static_cast<int>(count);
    // The face-material lists, which number the faces as read; a face with
    // a corner past the vertices is dropped once the whole file is read.
    walk(c.at, to, depth + 1);
  }

  void face_materials(Cursor& c) {
    C3DS::stMesh* m = last_mesh();
    if (m == nullptr) return;
    const std::string name = c.name();
    std::uint16_t n = 0;
    if (!c.u16(n)) return;
    int material = 0;
    for (std::size_t i = 0; i < r_.materials.size(); ++i) {
      if (r_.materials[i].name == name) material = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::uint16_t face = 0;
      if (!c.u16(face)) return;
      if (face < m->faces.size()) m->faces[face].material = material;
    }
  }

  void texture_coordinates(Cursor& c) {
    C3DS::stMesh* m = last_mesh();
    std::uint16_t n = 0;
    if (m == nullptr || !c.u16(n)) return;
    const std::size_t count = std::min<std::size_t>(n, c.left() / 8);
    m->texture_coordinates.assign(count, {});
    for (auto& uv : m->texture_coordinates) {
      float u = 0, v = 0;
      (void)c.f32(u);
      (void)c.f32(v);
      uv = {u, 1.0f - v};
    }
    m->has_texture_coordinates = true;
  }

  C3DS& r_;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

bool C3DS::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    log_level(6, "Failed to open 3DS model file: %s\n", path.c_str());
    return false;
  }
  // Read whole in one call: a byte at a time costs more than the parse.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  LoadBytes(bytes);
  return true;
}

void C3DS::LoadBytes(std::span<const std::uint8_t> bytes) {
  Walker(*this, bytes).run();
  // A corner past the vertices would be read outside them when drawn: such
  // a face is dropped, against the vertex list the mesh ends with (one may
  // come after the faces, or a second one replace the first).
  for (stMesh& m : meshes) {
    const int nv = m.vertex_count;
    std::erase_if(m.faces, [nv](const stFace& f) { return f.a >= nv || f.b >= nv || f.c >= nv; });
    m.face_count = static_cast<int>(m.faces.size());
  }
}

void C3DS::Release() {
  for (stMesh& m : meshes) {
    m.vertices = {};
    m.faces = {};
    m.texture_coordinates = {};
  }
}

}  // namespace tavix::rigview
