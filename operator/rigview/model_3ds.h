#pragma once
// Reads a 3D Studio (.3ds) model file into plain meshes and materials: the
// geometry, material and texture chunks, everything else passed over. The
// file's z (up) becomes the view's y: vertices read as (x, z, y); texture v
// as 1 - v. Trusts nothing: a chunk shorter than its header or longer than
// its parent ends that walk, counts are taken only as far as the chunk's
// bytes go, a face with a corner past the vertex count is dropped, names are
// cut at 255 characters and nesting is limited.
//
// Window thread (any thread: no shared state).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavix::rigview {

class C3DS {
 public:
  struct stFace {
    int a = 0, b = 0, c = 0;
    int material = 0;
  };
  struct stMesh {
    std::string name;
    int vertex_count = 0;
    std::vector<std::array<float, 3>> vertices;
    int face_count = 0;
    std::vector<stFace> faces;
    bool has_texture_coordinates = false;
    std::vector<std::array<float, 2>> texture_coordinates;
  };
  struct stMaterial {
    std::string name;
    std::uint8_t red = 0, green = 0, blue = 0;
    bool has_texture = false;
    std::string texture_file;
  };

  // Reads the file; false (logged at level 6) when it cannot be opened.
  bool Load(const std::string& path);
  // The same from bytes in memory.
  void LoadBytes(std::span<const std::uint8_t> bytes);
  // Frees the meshes' arrays.
  void Release();

  int mesh_count = 0;
  std::vector<stMesh> meshes;
  int material_count = 0;
  std::vector<stMaterial> materials;
};

}  // namespace tavix::rigview
