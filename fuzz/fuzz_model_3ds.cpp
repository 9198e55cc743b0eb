// .3ds model files, as the rig view reads its parts and imported models:
// whatever the bytes, every face's corners lie inside its mesh's vertices
// and no count runs past what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "operator/rigview/model_3ds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavix::rigview::C3DS model;
  model.LoadBytes(std::span<const std::uint8_t>(data, size));
  if (static_cast<std::size_t>(model.mesh_count) != model.meshes.size()) std::abort();
  for (const auto& m : model.meshes) {
    if (m.vertex_count < 0 || static_cast<std::size_t>(m.vertex_count) > m.vertices.size()) std::abort();
    for (const auto& f : m.faces) {
      if (f.a < 0 || f.b < 0 || f.c < 0 || f.a >= m.vertex_count || f.b >= m.vertex_count || f.c >= m.vertex_count) {
        std::abort();
      }
    }
  }
  return 0;
}
