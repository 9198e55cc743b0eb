// FBX files, binary (FUZZ_FBX_BINARY) or text: read into an element tree,
// built into a scene, and every node's transform evaluated at the start, in
// the middle and at the end of each take; its surface nets triangulated.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/fbx/fbx_document.h"
#include "platform/fbx/fbx_read.h"
#include "platform/fbx/fbx_scene.h"
#include "platform/fbx/fbx_scene_build.h"
#include "platform/fbx/fbx_surface.h"
#include "platform/fbx/fbx_transform.h"

using namespace tavix::fbx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Document doc;
#ifdef FUZZ_FBX_BINARY
  const ReadResult r = read_binary(std::span<const std::uint8_t>(data, size), doc);
#else
  const ReadResult r = read_text(std::string_view(reinterpret_cast<const char*>(data), size), doc);
#endif
  if (!r.ok()) return 0;
  Scene scene;
  if (!build_scene(doc, scene).ok()) return 0;
  const int nodes = static_cast<int>(scene.nodes.size());
  for (const AnimStack& stack : scene.stacks) {
    const AnimLayer* layer = stack.layers.empty() ? nullptr : &stack.layers.front();
    for (const std::int64_t t : {stack.local_start, (stack.local_start / 2 + stack.local_stop / 2), stack.local_stop}) {
      for (int n = 0; n < nodes && n < 64; ++n) {
        (void)global_transform(scene, layer, n, t, true);
      }
    }
  }
  for (int n = 0; n < nodes && n < 64; ++n) (void)global_transform(scene, nullptr, n, 0, false);
  for (std::size_t k = 0; k < scene.surfaces.size() && k < 16; ++k) {
    std::string why;
    const Mesh m = triangulate_surface(scene.surfaces[k], why);
    for (const int v : m.polygon_vertices) {
      if (v < 0 || static_cast<std::size_t>(v) >= m.points.size()) __builtin_trap();
    }
  }
  return 0;
}
