#include "operator/rigview/model_3ds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/corruption_sweep.h"
#include "testing/temp_dir.h"

namespace tavix::rigview {
namespace {

using Bytes = std::vector<std::uint8_t>;

void u16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void u32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void f32(Bytes& b, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  u32(b, u);
}
void name(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}
Bytes chunk(unsigned id, const Bytes& body) {
  Bytes b;
  u16(b, id);
  u32(b, static_cast<std::uint32_t>(body.size() + 6));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes material(const std::string& n, std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
  Bytes nm;
  name(nm, n);
  Bytes colour = chunk(0x0011, Bytes{r, g, bl});
  return chunk(0xAFFF, cat({chunk(0xA000, nm), chunk(0xA020, colour)}));
}

// An object of one triangle mesh: vertices, faces with a material list, uv.
Bytes object(const std::string& n, const std::vector<std::array<float, 3>>& v,
             const std::vector<std::array<unsigned, 3>>& f, const std::string& mat, const std::vector<unsigned>& listed,
             const std::vector<std::array<float, 2>>& uv) {
  Bytes vb;
  u16(vb, static_cast<unsigned>(v.size()));
  for (const auto& p : v) {
    for (float x : p) f32(vb, x);
  }
  Bytes ml;
  name(ml, mat);
  u16(ml, static_cast<unsigned>(listed.size()));
  for (unsigned k : listed) u16(ml, k);
  Bytes fb;
  u16(fb, static_cast<unsigned>(f.size()));
  for (const auto& t : f) {
    for (unsigned k : t) u16(fb, k);
    u16(fb, 7);
  }
  fb = cat({fb, chunk(0x4130, ml)});
  Bytes ub;
  u16(ub, static_cast<unsigned>(uv.size()));
  for (const auto& p : uv) {
    f32(ub, p[0]);
    f32(ub, p[1]);
  }
  Bytes mesh = chunk(0x4100, cat({chunk(0x4110, vb), chunk(0x4120, fb), chunk(0x4140, ub)}));
  Bytes body;
  name(body, n);
  return chunk(0x4000, cat({body, mesh}));
}

Bytes sample(unsigned main_id = 0x4D4D) {
  Bytes version = chunk(0x0002, Bytes{3, 0, 0, 0});
  Bytes light;
  name(light, "Lamp");
  light = chunk(0x4000, cat({light, chunk(0x4600, Bytes(12, 0))}));
  Bytes editor = chunk(0x3D3D, cat({material("Steel", 1, 2, 3), material("Paint", 255, 128, 0), material("Steel", 9, 9, 9),
                                   object("Arm", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 1}}, {{0, 1, 2}, {1, 2, 3}},
                                          "Steel", {1}, {{0.25f, 0.25f}, {0, 1}}),
                                   light}));
  Bytes keyframer = chunk(0xB000, Bytes(20, 1));
  return chunk(main_id, cat({version, editor, keyframer}));
}

TEST(Model3ds, ReadsMeshesAndMaterialsInTheViewsAxes) {
  for (const unsigned main_id : {0x4D4Du, 0x1234u}) {
    SCOPED_TRACE(main_id);
    C3DS r;
    r.LoadBytes(sample(main_id));
    ASSERT_EQ(r.mesh_count, 2);
    ASSERT_EQ(r.material_count, 3);
    const C3DS::stMesh& arm = r.meshes[0];
    EXPECT_EQ(arm.name, "Arm");
    ASSERT_EQ(arm.vertex_count, 4);
    EXPECT_EQ(arm.vertices[0], (std::array<float, 3>{1, 3, 2}));
    ASSERT_EQ(arm.face_count, 2);
    EXPECT_EQ(arm.faces[1].a, 1);
    EXPECT_EQ(arm.faces[1].c, 3);
    EXPECT_EQ(arm.faces[0].material, 0);
    EXPECT_EQ(arm.faces[1].material, 2);  // the later "Steel"
    ASSERT_TRUE(arm.has_texture_coordinates);
    EXPECT_EQ(arm.texture_coordinates[0], (std::array<float, 2>{0.25f, 0.75f}));
    EXPECT_EQ(r.materials[1].name, "Paint");
    EXPECT_EQ(r.materials[1].red, 255);
    EXPECT_EQ(r.materials[1].green, 128);
    EXPECT_EQ(r.materials[1].blue, 0);
    // A light is an object without a mesh.
    EXPECT_EQ(r.meshes[1].name, "Lamp");
    EXPECT_EQ(r.meshes[1].vertex_count, 0);
    EXPECT_EQ(r.meshes[1].face_count, 0);
    r.Release();
    EXPECT_TRUE(r.meshes[0].vertices.empty());
  }
}

TEST(Model3ds, BadInputIsCutShortNeverReadPast) {
  // A face corner past the vertices drops that face; counts beyond the
  // chunk's bytes read only what is there; a long name is cut.
  Bytes long_name(300, 'x');
  const std::string n(long_name.begin(), long_name.end());
  Bytes vb;
  u16(vb, 60000);  // declares far more than follows
  for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f}) f32(vb, x);
  Bytes fb;
  u16(fb, 2);
  for (unsigned k : {0u, 1u, 2u, 0u, 0u, 1u, 9u, 0u}) u16(fb, k);
  Bytes ml;
  name(ml, "none");
  u16(ml, 3);
  for (unsigned k : {0u, 1u, 500u}) u16(ml, k);
  fb = cat({fb, chunk(0x4130, ml)});
  Bytes body;
  name(body, n);
  Bytes obj = chunk(0x4000, cat({body, chunk(0x4100, cat({chunk(0x4110, vb), chunk(0x4120, fb)}))}));
  C3DS r;
  r.LoadBytes(chunk(0x4D4D, chunk(0x3D3D, obj)));
  ASSERT_EQ(r.mesh_count, 1);
  EXPECT_EQ(r.meshes[0].name.size(), 255u);
  EXPECT_EQ(r.meshes[0].vertex_count, 3);
  ASSERT_EQ(r.meshes[0].face_count, 1);
  EXPECT_EQ(r.meshes[0].faces[0].c, 2);

  // Chunks before their object or material, a zero length, a length past
  // the parent: nothing read, no loop.
  Bytes stray = cat({chunk(0x4110, Bytes{1, 0, 0, 0, 0, 0}), chunk(0xA020, Bytes(9, 1)), chunk(0x4130, Bytes{0})});
  Bytes zero{0x00, 0x40, 0, 0, 0, 0};
  Bytes past{0x00, 0x40, 0xFF, 0xFF, 0, 0};
  for (const Bytes& b : {chunk(0x4D4D, stray), chunk(0x4D4D, zero), chunk(0x4D4D, past), Bytes{}, Bytes{0x4D}}) {
    C3DS e;
    e.LoadBytes(b);
    EXPECT_EQ(e.mesh_count, 0);
  }
  C3DS missing;
  EXPECT_FALSE(missing.Load("/nonexistent/part.3ds"));
}

// Every prefix and every patched byte of the sample: nothing read outside
// the bytes (ASan), every face's corners inside its vertices.
TEST(Model3ds, CorruptionSweepStaysInside) {
  const Bytes file = sample();
  const auto check = [](std::span<const std::uint8_t> bytes, const std::string& what) {
    C3DS r;
    r.LoadBytes(bytes);
    for (const auto& m : r.meshes) {
      for (const auto& f : m.faces) {
        ASSERT_TRUE(f.a < m.vertex_count && f.b < m.vertex_count && f.c < m.vertex_count) << what;
      }
      ASSERT_LE(static_cast<std::size_t>(m.face_count), m.faces.size()) << what;
    }
  };
  tavix::testing::for_each_cut(file, check);
  tavix::testing::for_each_patch(file, 0, file.size(), check);
}

TEST(Model3ds, LoadsAFile) {
  tavix::testing::TempDir dir;
  const Bytes file = sample();
  std::ofstream(dir.file("part.3ds"), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  C3DS r;
  ASSERT_TRUE(r.Load(dir.file("part.3ds").string()));
  EXPECT_EQ(r.mesh_count, 2);
}

// Faces read before their vertices, or a second, shorter vertex list after
// them (the fuzzer's find): the faces are checked against the vertices the
// mesh ends with.
TEST(Model3ds, FacesAreCheckedAgainstTheLastVertexList) {
  auto verts = [](unsigned n) {
    Bytes b;
    u16(b, n);
    for (unsigned k = 0; k < 3 * n; ++k) f32(b, static_cast<float>(k));
    return chunk(0x4110, b);
  };
  Bytes fb;
  u16(fb, 2);
  for (unsigned k : {0u, 1u, 2u, 0u, 0u, 1u, 1u, 0u}) u16(fb, k);
  const Bytes faces = chunk(0x4120, fb);
  struct Case {
    Bytes mesh;
    int faces_kept;
  };
  const Case cases[] = {
      {cat({faces, verts(2)}), 1},            // only (0, 1, 1) fits in two
      {cat({faces}), 0},                      // no vertices at all
      {cat({verts(3), faces, verts(1)}), 0},  // a later, shorter list
      {cat({verts(1), faces, verts(3)}), 2},  // a later, longer list
  };
  for (const Case& c : cases) {
    Bytes body;
    name(body, "m");
    C3DS r;
    r.LoadBytes(chunk(0x4D4D, chunk(0x3D3D, chunk(0x4000, cat({body, chunk(0x4100, c.mesh)})))));
    ASSERT_EQ(r.mesh_count, 1);
    EXPECT_EQ(r.meshes[0].face_count, c.faces_kept);
    for (const auto& f : r.meshes[0].faces) EXPECT_LT(std::max({f.a, f.b, f.c}), r.meshes[0].vertex_count);
  }
}

// A part the test writes as OBJ text: two materials, so the exporter makes
// two meshes of it.
constexpr const char* kPartObj =
    "mtllib part.mtl\n"
    "o box\n"
    "v 1 2 3\nv 4 2 3\nv 4 5 3\nv 1 5 3\nv 1 2 6\nv 4 2 6\nv -7.5 0.25 9\n"
    "usemtl red\n"
    "f 1 2 3\nf 1 3 4\nf 4 3 7\n"
    "usemtl blue\n"
    "f 1 5 6\nf 1 6 2\n";
constexpr const char* kPartMtl = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";

std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// "Meshes:  2" and the like from `assimp info` (identical vertices joined,
// as the file holds them), first of each.
std::map<std::string, int> info_counts(const std::string& info) {
  std::map<std::string, int> out;
  std::istringstream in(info);
  std::string line;
  while (std::getline(in, line)) {
    for (const char* key : {"Meshes:", "Vertices:", "Faces:"}) {
      if (line.rfind(key, 0) == 0 && out.count(key) == 0) out[key] = std::atoi(line.c_str() + std::strlen(key));
    }
  }
  return out;
}

// A real peer: assimp turns the OBJ into .3ds; our meshes, vertices and
// faces are as many as assimp reads back, and every face's corners are one
// of the OBJ's triangles with y and z exchanged, under its material (assimp
// keeps the coordinates, splits the object per material, adds a default
// material, its keyframer and float colours, which the reader passes over).
TEST(Model3ds, ReadsWhatAssimpWrites) {
  ASSERT_FALSE(run("command -v assimp").empty()) << "assimp-utils is missing: run scripts/install-deps";
  tavix::testing::TempDir dir;
  std::ofstream(dir.file("part.obj")) << kPartObj;
  std::ofstream(dir.file("part.mtl")) << kPartMtl;
  const std::string folder = dir.path().string();
  const std::string exported = run("cd '" + folder + "' && assimp export part.obj part.3ds");
  ASSERT_TRUE(std::filesystem::exists(dir.file("part.3ds"))) << exported;
  const std::map<std::string, int> peer = info_counts(run("cd '" + folder + "' && assimp info part.3ds"));
  ASSERT_EQ(peer.size(), 3u);

  C3DS r;
  ASSERT_TRUE(r.Load(dir.file("part.3ds").string()));
  int vertices = 0, faces = 0;
  for (const auto& m : r.meshes) {
    vertices += m.vertex_count;
    faces += m.face_count;
  }
  EXPECT_EQ(r.mesh_count, peer.at("Meshes:"));
  EXPECT_EQ(vertices, peer.at("Vertices:"));
  EXPECT_EQ(faces, peer.at("Faces:"));
  EXPECT_EQ(faces, 5);

  using P = std::array<float, 3>;
  const std::vector<P> obj{{1, 2, 3}, {4, 2, 3}, {4, 5, 3}, {1, 5, 3}, {1, 2, 6}, {4, 2, 6}, {-7.5f, 0.25f, 9}};
  std::map<std::set<P>, std::string> triangles;  // corners -> material
  const std::array<std::array<int, 3>, 5> obj_faces{{{1, 2, 3}, {1, 3, 4}, {4, 3, 7}, {1, 5, 6}, {1, 6, 2}}};
  for (std::size_t k = 0; k < obj_faces.size(); ++k) {
    const auto& f = obj_faces[k];
    triangles[{obj[static_cast<std::size_t>(f[0] - 1)], obj[static_cast<std::size_t>(f[1] - 1)],
               obj[static_cast<std::size_t>(f[2] - 1)]}] = k < 3 ? "red" : "blue";
  }
  std::map<std::set<P>, std::string> read;
  for (const auto& m : r.meshes) {
    for (const auto& f : m.faces) {
      std::set<P> corners;
      for (const int k : {f.a, f.b, f.c}) {
        const auto& v = m.vertices[static_cast<std::size_t>(k)];
        corners.insert(P{v[0], v[2], v[1]});  // back to the file's axes
      }
      ASSERT_LT(static_cast<std::size_t>(f.material), r.materials.size());
      const std::string& name = r.materials[static_cast<std::size_t>(f.material)].name;
      read[corners] = name.substr(0, name.find('_'));  // assimp numbers its names: "red_1"
    }
  }
  EXPECT_EQ(read, triangles);
}

// The sweep over a file assimp wrote: every cut and every patched byte is
// read without reading outside the file or the vertex arrays.
TEST(Model3ds, CorruptionSweepOverAnAssimpFile) {
  std::ifstream in(std::string(RIGVIEW_TESTDATA) + "/assimp_part.3ds", std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 500u);
  C3DS whole;
  whole.LoadBytes(file);
  ASSERT_EQ(whole.mesh_count, 2);
  const auto check = [](std::span<const std::uint8_t> bytes, const std::string& what) {
    C3DS r;
    r.LoadBytes(bytes);
    for (const auto& m : r.meshes) {
      ASSERT_LE(static_cast<std::size_t>(m.vertex_count), m.vertices.size()) << what;
      for (const auto& f : m.faces) {
        ASSERT_TRUE(f.a >= 0 && f.b >= 0 && f.c >= 0) << what;
        ASSERT_TRUE(f.a < m.vertex_count && f.b < m.vertex_count && f.c < m.vertex_count) << what;
      }
    }
  };
  tavix::testing::for_each_cut(file, check);
  tavix::testing::for_each_patch(file, 0, file.size(), check);
}

}  // namespace
}  // namespace tavix::rigview
