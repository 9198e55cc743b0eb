// Walking the import scene's node tree through opaque handles, and the
// version query.

#include <cstring>

#include "sceneexchange/quobel.h"
#include "sceneexchange/quobel_state.h"

using namespace tavix;
using namespace tavix::quobel;

namespace {

// The node a handle names, or null when the handle is none or does not
// point at a node of the open import scene.
const fbx::Node* node_of(FBXNodeHandle h) {
  const auto& scene = quobel_state().import.fbx_scene;
  if (!h || !scene || scene->nodes.empty()) return nullptr;
  const auto* first = scene->nodes.data();
  const auto addr = reinterpret_cast<std::uintptr_t>(h);
  const auto lo = reinterpret_cast<std::uintptr_t>(first);
  const auto hi = reinterpret_cast<std::uintptr_t>(first + scene->nodes.size());
  if (addr < lo || addr >= hi || (addr - lo) % sizeof(fbx::Node) != 0) return nullptr;
  return static_cast<const fbx::Node*>(h);
}

FBXNodeHandle handle_of(int index) {
  auto& scene = quobel_state().import.fbx_scene;
  return &scene->nodes[static_cast<std::size_t>(index)];
}

}  // namespace

extern "C" {

FBXNodeHandle GetFBXRootNode(void) {
  const auto& scene = quobel_state().import.fbx_scene;
  if (!scene || scene->nodes.empty()) return nullptr;
  return handle_of(fbx::Scene::kRoot);
}

int GetFBXChildCount(FBXNodeHandle node) {
  const fbx::Node* n = node_of(node);
  return n ? static_cast<int>(n->children.size()) : 0;
}

FBXNodeHandle GetFBXNodeChild(FBXNodeHandle node, short index) {
  const fbx::Node* n = node_of(node);
  if (!n || index < 0 || static_cast<std::size_t>(index) >= n->children.size()) return nullptr;
  return handle_of(n->children[static_cast<std::size_t>(index)]);
}

FBXNodeName GetFBXNodeName(FBXNodeHandle node) {
  FBXNodeName out{};
  if (const fbx::Node* n = node_of(node)) {
    const std::size_t len = std::min<std::size_t>(n->name.size(), kFBXNameBytes - 1);
    std::memcpy(out.text, n->name.data(), len);
  }
  return out;
}

int VersionFBXInterface(float* interface_version, float* sdk_version) {
  if (interface_version) *interface_version = 1.21f;
  if (sdk_version) *sdk_version = 2011.3f;
  return 0;
}

}  // extern "C"
