// The model preview's four entries: a model file loaded into a preview
// scene of its own (converted to Y up, right-handed, centimetres), its
// point caches opened, its TGA textures read and its animation stack
// chosen; then drawn at a time into the caller's OpenGL context.

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "platform/fbx/fbx_scene_build.h"
#include "platform/fbx/fbx_time.h"
#include "platform/fbx/tga_image.h"
#include "sceneexchange/preview_draw.h"
#include "sceneexchange/preview_state.h"
#include "sceneexchange/quobel.h"
#include "sceneexchange/quobel_log.h"

using namespace tavix;
using namespace tavix::quobel;

namespace tavix::quobel {

const fbx::AnimLayer* FBXPreviewState::layer() const {
  if (!scene || anim_stack < 0 || anim_layer < 0) return nullptr;
  return &scene->stacks[static_cast<std::size_t>(anim_stack)].layers[static_cast<std::size_t>(anim_layer)];
}

FBXPreviewState& preview_state() {
  static FBXPreviewState s;
  return s;
}

void free_preview() {
  FBXPreviewState& p = preview_state();
  const int mode = p.draw_mode;
  p = FBXPreviewState{};
  p.draw_mode = mode;
}

void reset_preview_state() { preview_state() = FBXPreviewState{}; }

void open_preview_point_caches(FBXPreviewState& p) {
  fbx::Scene& s = *p.scene;
  p.caches.clear();
  p.caches.resize(s.meshes.size());
  p.maya_caches.clear();
  p.maya_caches.resize(s.meshes.size());
  const std::filesystem::path folder = std::filesystem::path(p.file_name).parent_path();
  for (std::size_t m = 0; m < s.meshes.size(); ++m) {
    if (s.meshes[m].caches.empty()) continue;
    fbx::VertexCache& c = s.meshes[m].caches.front();
    if (!c.active) continue;
    // A relative cache name is the model file's neighbour.
    std::filesystem::path path(c.file_name);
    if (path.is_relative() && !folder.empty()) path = folder / path;
    std::string why;
    if (c.format == fbx::kCacheMaya) {
      auto cache = std::make_unique<fbx::MayaCache>();
      why = cache->open(path.string());
      if (why.empty()) p.maya_caches[m] = std::move(cache);
    } else {
      auto cache = std::make_unique<fbx::Pc2Cache>();
      if (cache->open(path.string())) p.caches[m] = std::move(cache);
      else why = "not a readable PC2 file";
    }
    if (!why.empty()) {
      // The deformer goes off and the mesh is drawn without it.
      fbx_log("FBX preview: point cache %s not opened (%s); %s drawn without it\n", c.file_name.c_str(), why.c_str(),
              s.meshes[m].name.c_str());
      c.active = false;
    }
  }
}

namespace {

bool ends_in_tga(const std::string& name) {
  if (name.size() < 3) return false;
  std::string tail = name.substr(name.size() - 3);
  for (char& ch : tail) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return tail == "TGA";
}

void load_tga_texture(FBXPreviewState& p, int texture, const std::string& model_folder) {
  for (const FBXPreviewTexture& t : p.textures) {
    if (t.texture == texture) return;
  }
  const fbx::Texture& tex = p.scene->textures[static_cast<std::size_t>(texture)];
  if (!ends_in_tga(tex.file_name)) return;
  // A relative name is the model file's neighbour, never the process's
  // current folder's.
  std::filesystem::path path(tex.file_name);
  if (path.is_relative() && !model_folder.empty()) path = std::filesystem::path(model_folder) / path;
  fbx::TgaImage image;
  if (const std::string why = fbx::read_tga_file(path.string(), image); !why.empty()) {
    fbx_log("FBX preview: texture %s not read: %s\n", tex.file_name.c_str(), why.c_str());
    return;
  }
  p.textures.push_back({image.width, image.height, std::move(image.bgr), texture});
}

void triangulate_preview_surfaces(FBXPreviewState& p) {
  // Each NURBS surface and patch becomes a triangle mesh, drawn as meshes
  // are; a net that cannot be triangulated stays a surface the draw
  // passes over, and the rest of the scene is drawn.
  fbx::Scene& s = *p.scene;
  // The work all surfaces of a scene may cost at the load (a few seconds
  // at most): a file of many finely divided nets does not hold the load up.
  std::int64_t budget = std::int64_t{1} << 27;
  std::vector<int> stack{fbx::Scene::kRoot};
  while (!stack.empty()) {  // each node before its children, children in order
    const int at = stack.back();
    stack.pop_back();
    fbx::Node& n = s.nodes[static_cast<std::size_t>(at)];
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
    if (n.attr_type != fbx::kAttrNurbs && n.attr_type != fbx::kAttrPatch) continue;
    std::string why = "the file gives no control net";
    fbx::Mesh mesh;
    if (n.surface >= 0) mesh = fbx::triangulate_surface(s.surfaces[static_cast<std::size_t>(n.surface)], why, &budget);
    if (mesh.points.empty()) {
      fbx_log("FBX preview: surface %s not triangulated (%s); not drawn\n", n.name.c_str(), why.c_str());
      continue;
    }
    mesh.name = n.name;
    s.meshes.push_back(std::move(mesh));
    n.mesh = static_cast<int>(s.meshes.size()) - 1;
    n.attr_type = fbx::kAttrMesh;
  }
}

// The scene's axis system turned into Y up, Z front, X across (right
// handed), and its unit into centimetres.
fbx::Mat4 preview_conversion(const fbx::Scene& s) {
  const fbx::AxisSystem& a = s.settings.axes;
  fbx::Mat4 c = fbx::Mat4::identity();
  if (!(a == fbx::AxisSystem{})) {
    c = fbx::Mat4{};
    c.m[3][3] = 1.0;
    c.m[0][static_cast<std::size_t>(a.coord_axis)] = a.coord_sign;
    c.m[1][static_cast<std::size_t>(a.up_axis)] = a.up_sign;
    c.m[2][static_cast<std::size_t>(a.front_axis)] = a.front_sign;
  }
  const double unit = s.settings.unit_scale_factor;
  if (unit != 1.0) c = fbx::scaling_matrix({unit, unit, unit}) * c;
  return c;
}

}  // namespace

void load_preview_textures(FBXPreviewState& p, const std::string& model_folder) {
  p.textures.clear();
  const fbx::Scene& s = *p.scene;
  std::vector<int> stack{fbx::Scene::kRoot};
  while (!stack.empty()) {  // each node before its children, children in order
    const int at = stack.back();
    stack.pop_back();
    const fbx::Node& n = s.nodes[static_cast<std::size_t>(at)];
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
    const bool surface = n.attr_type == fbx::kAttrMesh || n.attr_type == fbx::kAttrNurbs || n.attr_type == fbx::kAttrPatch;
    if (!surface || n.mesh < 0) continue;
    for (const int m : n.materials) {
      for (const int t : s.materials[static_cast<std::size_t>(m)].diffuse_textures) load_tga_texture(p, t, model_folder);
    }
  }
}

void select_preview_anim_stack(FBXPreviewState& p, int index) {
  if (p.stack_names.empty() || index < 0 || static_cast<std::size_t>(index) >= p.stack_names.size()) return;
  const auto& stacks = p.scene->stacks;
  const std::string& name = p.stack_names[static_cast<std::size_t>(index)];
  // The names list the stacks in order: of stacks that share a name, the
  // one at the index is the one meant.
  if (stacks[static_cast<std::size_t>(index)].name == name) {
    p.anim_stack = index;
    p.anim_layer = stacks[static_cast<std::size_t>(index)].layers.empty() ? -1 : 0;
    return;
  }
  for (std::size_t k = 0; k < stacks.size(); ++k) {
    if (stacks[k].name != name) continue;
    p.anim_stack = static_cast<int>(k);
    p.anim_layer = stacks[k].layers.empty() ? -1 : 0;
    return;
  }
}

}  // namespace tavix::quobel

extern "C" {

int LoadFBXScene(const char* path) {
  FBXPreviewState& p = preview_state();
  // The previous preview is freed first: it is never drawn again.
  free_preview();
  if (path == nullptr || std::strlen(path) > kMaxPreviewPath) {
    fbx_error_log("FBX preview: model path missing or longer than %d characters\n", static_cast<int>(kMaxPreviewPath));
    return 0;
  }
  p.file_name = path;
  auto scene = std::make_unique<fbx::Scene>();
  const fbx::ReadResult r = fbx::load_scene(p.file_name, *scene);
  if (!r.ok()) {
    fbx_error_log("FBX preview: %s not loaded: %s (at %zu)\n", path, r.message.c_str(), r.offset);
    return 0;
  }
  p.scene = std::move(scene);
  p.status = kPreviewLoaded;
  p.conversion = preview_conversion(*p.scene);
  triangulate_preview_surfaces(p);
  open_preview_point_caches(p);
  for (const fbx::AnimStack& st : p.scene->stacks) p.stack_names.push_back(st.name);
  load_preview_textures(p, std::filesystem::path(p.file_name).parent_path().string());
  int chosen = 0;
  for (std::size_t k = 0; k < p.stack_names.size(); ++k) {
    if (p.stack_names[k] == p.scene->active_stack) chosen = static_cast<int>(k);
  }
  select_preview_anim_stack(p, chosen);
  return 0;
}

int DrawFBXModels(float secs) {
  FBXPreviewState& p = preview_state();
  p.time = fbx::seconds_to_ticks(static_cast<double>(secs));
  if (p.status != kPreviewLoaded || !p.scene) return 0;
  glEnable(GL_DEPTH_TEST);
  draw_preview_scene(p);
  glDisable(GL_DEPTH_TEST);
  return 0;
}

int SetFBXDrawMode(int mode) {
  preview_state().draw_mode = mode;
  return 0;
}

int ExitFBXModels(void) {
  free_preview();
  return 0;
}

}  // extern "C"
