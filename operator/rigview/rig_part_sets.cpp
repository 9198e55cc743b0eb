/*
 * Compiles the numbered display lists that the rig drawing replays, for whichever rig is active.
 * build_rig_part_sets picks a loader from the rig's model and, for several models, its sub-type;
 * the loader names files, turns and colours, and part() sends each file through
 * build_mesh_display_list into one list per colour variant. Built-in rigs compile coded shapes
 * instead. Arm lengths, neck and head settings are read while compiling and baked into the lists,
 * so a change to them shows only once the lists are compiled again. Ids are shared between rigs,
 * so compiling one rig overwrites lists of another.
 */
#include "operator/rigview/rig_part_sets.h"

#include <GL/gl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>

#include "common/log.h"
#include "common/rigdata.h"
#include "operator/rigview/builtin_part_lists.h"
#include "operator/rigview/draw_primitives.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/draw_sink.h"
#include "operator/rigview/model_3ds.h"
#include "operator/rigview/rig_part_lists.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/rigview/coded_part_lists.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"

namespace tavix::rigview {

namespace {
// The result of the latest attempt at the stand's list, which load_named_robot_parts makes when
// the base height is not zero.
bool g_robot_stand_compiled = false;
}  // namespace
bool robot_stand_compiled() { return g_robot_stand_compiled; }

void call_list_id(int id) {
  // A part with neither the wanted variant nor a normal list arrives here as -1 and draws nothing.
  if (id >= 0) draw_sink().call_list(id);
}
void call_part_list(const PartListIds& ids, int variant) { call_list_id(part_list_for(ids, variant)); }

namespace {

namespace fs = std::filesystem;

// The files found missing in this rebuild: each is logged once.
std::set<std::string>& missing_this_rebuild() {
  // Shared by every part() call of a rebuild; build_rig_part_sets clears it first, so a file that
  // is still missing is reported again on the next rebuild.
  static std::set<std::string> s;
  return s;
}

bool ends_with_nocase(std::string_view text, std::string_view tail) {
  // The length test has to come first: for a text shorter than the tail the subtraction would wrap
  // round and substr would throw.
  return text.size() >= tail.size() && storage::iequals(text.substr(text.size() - tail.size()), tail);
}

// The .stl file beside `path`: the same folder and stem, the extension
// matched without regard to case.
std::string stl_path_for(const std::string& path) {
  fs::path p(path);
  p.replace_extension(".stl");
  if (fs::exists(p)) return p.string();
  // The exact name is tried first because it needs no folder search. A bare file name has an empty
  // parent, so the search then runs in the current folder.
  const fs::path folder = p.parent_path();
  return storage::find_path_nocase(folder.empty() ? fs::path(".") : folder, p.filename().string()).string();
}

// A .3ds file the reader can take whole: its first chunk the main chunk,
// no longer than the file. A truncated or foreign file falls back to the
// .stl beside it.
bool whole_3ds_file(const std::string& path) {
  // Binary mode matters, since the length test below compares byte counts.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char h[6] = {};
  const std::size_t got = std::fread(h, 1, sizeof h, f);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  if (got != sizeof h) return false;
  const unsigned id = h[0] | (h[1] << 8);
  // The length is put together low byte first, whatever the host's byte order, and it counts the
  // six header bytes themselves, hence the lower limit of 6. A 1000 byte file claiming 1200 is
  // refused; one claiming 900 passes, and the bytes after the chunk do not matter.
  const std::uint32_t len = std::uint32_t{h[2]} | (std::uint32_t{h[3]} << 8) | (std::uint32_t{h[4]} << 16) |
                            (std::uint32_t{h[5]} << 24);
  return id == 0x4D4D && len >= 6 && size >= 0 && len <= static_cast<std::uint64_t>(size);
}

// Matrix calls act on a vertex in reverse order, so a point is turned about z, then y, then x, and
// moved last. The offset is therefore measured along the axes of the finished part, not those of
// the model file. Swapping any of these calls would misplace every part with more than one turn.
void place_part(const PartPlacement& p) {
  DrawSink& s = draw_sink();
  if (p.offset[0] != 0 || p.offset[1] != 0 || p.offset[2] != 0) s.translate(p.offset[0], p.offset[1], p.offset[2]);
  if (p.rotate[0] != 0) s.rotate(p.rotate[0], 1, 0, 0);
  if (p.rotate[1] != 0) s.rotate(p.rotate[1], 0, 1, 0);
  if (p.rotate[2] != 0) s.rotate(p.rotate[2], 0, 0, 1);
}

// Lengthens a part by shifting only the points on one side of a threshold, so triangles that span
// it grow while both ends keep their shape. With threshold 10, amount 5 and below false, y = 12
// becomes 17 and y = 8 stays. It runs on the scaled model coordinates before place_part's matrix
// applies, so axis means the model's own axis.
void stretch(float* v, const PartPlacement& p) {
  for (int axis = 0; axis < 3; ++axis) {
    const float amount = p.amount[axis];
    // On x and y a negative amount also counts and shortens the part; on z only a positive amount
    // has an effect.
    if (axis < 2 ? amount == 0 : !(amount > 0)) continue;
    const float t = p.threshold[axis];
    if (p.below ? v[axis] < t : v[axis] > t) v[axis] += amount;
  }
}

// One normal, worked out from the final corners, serves the whole triangle, which gives flat
// shading. Working it out after the stretch keeps it right for triangles that were pulled longer.
void emit_triangle(const float* tri) {
  float n[3];
  triangle_normal(tri, n);
  DrawSink& s = draw_sink();
  s.begin(GL_TRIANGLES);
  s.normal(n[0], n[1], n[2]);
  for (int c = 0; c < 3; ++c) s.vertex(tri[3 * c], tri[3 * c + 1], tri[3 * c + 2]);
  s.end();
}

// Both ways to fail return before the ListScope opens, so list_id is still untouched when the
// caller goes on to try the .stl.
bool build_from_3ds(const std::string& path, int list_id, int colour, const PartPlacement& place) {
  if (!whole_3ds_file(path)) {
    // Logged only when the file is there but unusable; an absent .3ds is normal where a part comes
    // as .stl alone.
    if (fs::exists(path)) log_level(6, "3DS model file %s is not whole: trying its .stl\n", path.c_str());
    return false;
  }
  auto model = std::make_unique<C3DS>();
  if (!model->Load(path)) return false;
  ListScope list(list_id);
  DrawSink& s = draw_sink();
  for (const C3DS::stMesh& mesh : model->meshes) {
    // Each mesh gets its own push and pop because place_part multiplies the current matrix.
    // Without them a second mesh would be turned and moved twice, and the list would leave the
    // matrix changed for whatever is drawn next.
    s.push_matrix();
    place_part(place);
    set_part_material(colour);
    const auto n = static_cast<int>(mesh.vertices.size());
    for (const C3DS::stFace& f : mesh.faces) {
      // Face corners index the mesh's vertices. A face pointing outside them is dropped by itself
      // and the rest of the mesh is kept.
      if (f.a < 0 || f.b < 0 || f.c < 0 || f.a >= n || f.b >= n || f.c >= n) continue;
      float tri[9];
      int c = 0;
      for (const int k : {f.a, f.b, f.c}) {
        const auto& v = mesh.vertices[static_cast<std::size_t>(k)];
        // Coordinates shrink to a tenth and z changes sign, so a file point (10, 20, 30) becomes
        // (1, 2, -3). Stretch thresholds and placement offsets are in these scaled units.
        tri[3 * c] = 0.1f * v[0];
        tri[3 * c + 1] = 0.1f * v[1];
        tri[3 * c + 2] = -0.1f * v[2];
        stretch(&tri[3 * c], place);
        ++c;
      }
      emit_triangle(tri);
    }
    s.pop_matrix();
  }
  model->Release();
  return true;
}

// Joins the bytes by hand so the result does not depend on the host's byte order or on alignment,
// then copies the bits across. The bytes 00 00 80 3F give 0x3F800000, which is 1.0.
float le_float(const unsigned char* b) {
  const std::uint32_t u = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
                          (std::uint32_t{b[3]} << 24);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

bool build_from_stl(const std::string& stl, int list_id, int colour, const PartPlacement& place) {
  std::FILE* f = std::fopen(stl.c_str(), "rb");
  if (f == nullptr) return false;
  // A binary STL starts with 80 bytes of free text and then a four byte triangle count, 84 bytes
  // in all.
  unsigned char head[84];
  if (std::fread(head, 1, sizeof head, f) != sizeof head) {
    const int err = errno;
    log_level(0, "Could not read number of triangles %d from file %s error %d\n", 0, stl.c_str(), err);
    std::fclose(f);
    return false;
  }
  const std::uint32_t count = std::uint32_t{head[80]} | (std::uint32_t{head[81]} << 8) |
                              (std::uint32_t{head[82]} << 16) | (std::uint32_t{head[83]} << 24);
  log_level(6, "Reading in %u triangles from STL file %s\n", count, stl.c_str());
  // Opened only once the header has been read, so a failed return leaves the list alone and part()
  // can deal with it.
  ListScope list(list_id);
  DrawSink& s = draw_sink();
  s.push_matrix();
  place_part(place);
  set_part_material(colour);
  unsigned char rec[50];
  // The count is not relied on alone: a file that ends early stops the loop at the first short
  // record and keeps the triangles read so far.
  for (std::uint32_t i = 0; i < count && std::fread(rec, 1, sizeof rec, f) == sizeof rec; ++i) {
    float tri[9];
    for (int c = 0; c < 3; ++c) {
      // A record is a 12 byte normal, three 12 byte corners and two spare bytes. Corner 1 thus has
      // x at byte 24, y at 28 and z at 32. The stored normal is skipped, as emit_triangle works
      // out its own.
      const float x = 0.1f * le_float(rec + 12 + 12 * c), y = 0.1f * le_float(rec + 16 + 12 * c),
                  z = 0.1f * le_float(rec + 20 + 12 * c);
      // This exchange of axes differs from the one for .3ds files: (10, 20, 30) becomes (-3, 2, 1)
      // here. It is a pure turn, so the corners keep their winding.
      tri[3 * c] = -z;
      tri[3 * c + 1] = y;
      tri[3 * c + 2] = x;
    }
    emit_triangle(tri);
  }
  std::fclose(f);
  s.pop_matrix();
  return true;
}

// The GL state every rig loader starts from: the view's viewport, both
// matrices identity, a white clear colour and depth testing. Only when the
// lists go to GL.
void gl_setup() {
  if (&draw_sink() != &gl_sink()) return;
  CDrawRig& v = rig_view_window();
  // Before the window exists there is no client size to take, so the viewport is left as it is.
  if (v.created()) glViewport(0, 0, v.client_width, v.client_height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glClearColor(1, 1, 1, 0);
  glEnable(GL_DEPTH_TEST);
  glClearDepth(1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// One model file into the lists of `ids` named by `which` ("N", "R", "B",
// "G" in any mix): colour `normal_colour` for N, 4 red, 1 blue, 2 green.
// A file that gives no list leaves each of those ids empty and is logged
// once a rebuild.
bool part(std::string_view folder, std::string_view file, const PartListIds& ids, std::string_view which,
          const PartPlacement& place = {}, int normal_colour = 0) {
  std::string configured(folder);
  configured += file;
  const std::string path = model_part_path(configured);
  bool all = true;
  for (const char w : which) {
    // Any letter other than N, R and B is taken as green, here and for the colour below.
    const int id = w == 'N' ? ids.normal : w == 'R' ? ids.red : w == 'B' ? ids.blue : ids.green;
    const int colour = w == 'N' ? normal_colour : w == 'R' ? 4 : w == 'B' ? 1 : 2;
    // An id of -1 is not a failure: the part has no such variant, and part_list_for falls back to
    // the normal list when drawing.
    if (id < 0) continue;
    if (build_mesh_display_list(path, id, colour, place)) continue;
    // The id may still hold a shape from another rig: 14, for example, is outer_arm's normal list
    // and also column1's blue one. Compiling it empty removes that shape. The variant then draws
    // nothing, since part_list_for falls back only for an id of -1.
    all = false;
    { ListScope empty(id); }
    // All variants of a part share one path, so four failed lists give one message, which names
    // the first id that failed.
    if (missing_this_rebuild().insert(path).second) {
      log_info("Rig part %s could not be read: its list %d is left empty\n", path.c_str(), id);
    }
  }
  return all;
}

PartPlacement rot(float x, float y, float z) {
  PartPlacement p;
  p.rotate[0] = x, p.rotate[1] = y, p.rotate[2] = z;
  return p;
}
PartPlacement rot_off(float x, float y, float z, float ox, float oy, float oz) {
  PartPlacement p = rot(x, y, z);
  p.offset[0] = ox, p.offset[1] = oy, p.offset[2] = oz;
  return p;
}
// Changes the placement in place and returns it, so it can be passed straight to part(). The
// argument must be a named variable, not a temporary.
PartPlacement& stretch_on(PartPlacement& p, int axis, float threshold, float amount) {
  p.threshold[axis] = threshold;
  p.amount[axis] = amount;
  return p;
}

constexpr std::string_view kRails = "Tracks\\Standard\\";
constexpr std::string_view kSarvik = "Rigs\\Sarvik\\";
constexpr std::string_view kTjwq = "Heads\\TJWQ 30\\";

const Rigdata& rig() { return setup::rig_active(); }
int kmodel_type() { return rig().i32(rig::kSubType); }
// The model is tested first, so the axis field is read only when a rig is set. A negative axis
// number means the rig has no track.
bool has_track_axis() { return rig().model() >= 0 && rig().i32(rig::kAxisTrack) >= 0; }

void standard_rails(int normal_colour) {
  part(kRails, "standard rail.3ds", part_lists::rail, "NRBG", rot_off(90, 0, 90, 0, 7.5f, 0), normal_colour);
}
// A robot without a track axis stands on no rails, so nothing is compiled for them. Colour 7
// affects the normal list alone; the other three keep their highlight colours.
void robot_rails() {
  if (has_track_axis()) part(kRails, "StandardRail.3ds", part_lists::rail, "NRBG", {}, 7);
}
// The head of the Orbek, the Sarvik arm rig and the head-only rigs.
void rig_head() {
  if (head_style() == 5) load_vesk_head_parts();
  else load_two_part_head_parts();
}
void sarvik_columns() {
  part(kSarvik, "sarvik column 1.3ds", part_lists::column1, "NRBG", rot(0, 45, 0));
  part(kSarvik, "sarvik column 2.3ds", part_lists::column2, "NRBG", rot(180, 0, 0));
  part(kSarvik, "sarvik column 3.3ds", part_lists::column3, "NRBG", rot(0, 0, 0));
}
void lustrel_body() {
  standard_rails(0);
  constexpr std::string_view f = "Rigs\\Lustrel\\";
  part(f, "lustrel base.3ds", part_lists::base, "N", rot(0, -90, 180));
  part(f, "lustrel col 1.3ds", part_lists::column1, "NRBG", rot(90, 0, 180));
  part(f, "lustrel col 2.3ds", part_lists::column2, "NRBG", rot(90, 0, 180));
  part(f, "lustrel col 3.3ds", part_lists::column3, "NRBG", rot(90, 0, 180));
  part(f, "lustrel front neck.3ds", part_lists::lustrel_front_neck, "N", rot(180, -90, 0));
  part(f, "lustrel rotate.3ds", part_lists::column_rotate, "NRBG", rot(90, 0, 0));
}

}  // namespace

bool build_mesh_display_list(const std::string& path, int list_id, int colour, const PartPlacement& place) {
  // The .3ds is preferred, and every failure falls through to the .stl of the same stem. A path
  // that already ends in .stl, or in anything else, goes straight to that reader.
  if (ends_with_nocase(path, ".3ds") && build_from_3ds(path, list_id, colour, place)) return true;
  return build_from_stl(stl_path_for(path), list_id, colour, place);
}

bool build_mesh_display_list(const std::string& path, int list_id, int colour, float rx, float ry, float rz,
                             float ox, float oy, float oz, float tx, float ty, float tz, float ax, float ay,
                             float az, bool below) {
  PartPlacement p;
  p.rotate[0] = rx, p.rotate[1] = ry, p.rotate[2] = rz;
  p.offset[0] = ox, p.offset[1] = oy, p.offset[2] = oz;
  p.threshold[0] = tx, p.threshold[1] = ty, p.threshold[2] = tz;
  p.amount[0] = ax, p.amount[1] = ay, p.amount[2] = az;
  p.below = below;
  return build_mesh_display_list(path, list_id, colour, p);
}

// Codes 0 and 7 are complete greys with their own shine. The others differ only in ambient colour
// and share a matt finish: code 1 gives ambient (0, 0, 0.5), diffuse 0.5 and no specular. Code 2
// has no case of its own and gets its green from the default, as does any unknown code.
void set_part_material(int code) {
  DrawSink& s = draw_sink();
  const auto set = [&](GLenum pname, float r, float g, float b) {
    const float v[4] = {r, g, b, 0};
    s.material(GL_FRONT_AND_BACK, pname, v);
  };
  const auto shine = [&](float v) { s.material(GL_FRONT_AND_BACK, GL_SHININESS, &v); };
  switch (code) {
    case 0:
      set(GL_AMBIENT, 0, 0, 0), set(GL_DIFFUSE, 0.2f, 0.2f, 0.2f), set(GL_SPECULAR, 0.5f, 0.5f, 0.5f), shine(40);
      return;
    case 7:
      set(GL_AMBIENT, 0.3f, 0.3f, 0.3f), set(GL_DIFFUSE, 0.3f, 0.3f, 0.3f), set(GL_SPECULAR, 0.5f, 0.5f, 0.5f),
          shine(40);
      return;
    default: break;
  }
  switch (code) {
    case 1: set(GL_AMBIENT, 0, 0, 0.5f); break;
    case 4: set(GL_AMBIENT, 0.5f, 0, 0); break;
    case 5: set(GL_AMBIENT, 1, 0, 0); break;
    case 14: set(GL_AMBIENT, 180.0f / 255, 184.0f / 255, 14.0f / 255); break;
    default: set(GL_AMBIENT, 0, 0.5f, 0); break;
  }
  set(GL_DIFFUSE, 0.5f, 0.5f, 0.5f), set(GL_SPECULAR, 0, 0, 0), shine(0);
}

std::string models_folder() {
  std::string f = storage::native_path(storage::main_settings().ModelsDir);
  // The fallback is filled in before back() is called, which must not happen on an empty string.
  if (f.empty()) f = "models/";
  if (f.back() != '/') f += '/';
  // A relative folder hangs below the home folder, so an empty setting ends as home_folder()
  // followed by models/. No separator is added at the join, so home_folder() has to end with one.
  if (!f.empty() && f.front() != '/') f = storage::home_folder() + f;
  return f;
}

// Parts are named with backslashes and in whatever case the loaders use, so the name goes through
// native_path and then a lookup that ignores case.
std::string model_part_path(std::string_view configured) {
  return storage::find_path_nocase(models_folder(), storage::native_path(configured)).string();
}

void load_camera_body_models() {
  std::string_view folder = "Cameras\\", file = "RedOne.3ds";
  switch (storage::draw_rig_settings().camera_type) {
    case 1: file = "Arrri 435.3ds"; break;
    case 2: file = "mitchell for ostrevin.3ds"; break;
    case 4: folder = "Cameras\\Canon 5D Mk II\\", file = "Canon 5D Mk II.3ds"; break;
    default: break;
  }
  // Red is left out because the camera body has no red list. Camera types without a case keep the
  // file set at the top.
  part(folder, file, part_lists::camera_body, "NBG");
}

void load_turret_arm_rig_parts() {
  gl_setup();
  const RigViewModel& m = rig_view_model();
  standard_rails(7);
  constexpr std::string_view f = "Rigs\\Orbek\\";
  part(f, "orbek base.3ds", part_lists::base, "N", rot(90, 0, 90));
  part(f, "orbek turret.3ds", part_lists::turret, "NBG", rot(90, 0, 180));
  // The offset and the stretch amount must stay equal. With a jib length of 200 both are 50: the
  // stretched points move 50 along model y, which the turns map to minus x, and the offset carries
  // them back. That end stays in place and the other reaches 50 further.
  PartPlacement arm = rot_off(90, 0, 90, m.jib_length - 150, 0, 0);
  part(f, "orbek arm.3ds", part_lists::arm, "NRBG", stretch_on(arm, 1, -65, m.jib_length - 150));
  part(f, "orbek strut.3ds", part_lists::strut, "NRBG", rot(90, 0, 0));
  part(f, "orbek parallelogram.3ds", part_lists::orbek_parallelogram, "N", rot_off(0, 180, 0, 3.5f, 0, 0));
  if (rig_view_settings().neck_down == 0) {
    part(f, "orbek swan neck.3ds", part_lists::orbek_swan_neck, "N", rot(90, 0, 180));
  } else {
    part(f, "orbek swan neck.3ds", part_lists::orbek_swan_neck, "N", rot_off(-90, 0, 180, 0, 39.5f, 0));
  }
  rig_head();
  load_camera_body_models();
}

void load_column_arm_rig_parts() {
  gl_setup();
  const RigViewModel& m = rig_view_model();
  standard_rails(7);
  part(kSarvik, "sarvik base.3ds", part_lists::base, "N", rot(90, 0, 180));
  part(kSarvik, "sarvik rotate ring.3ds", part_lists::turret, "NBG", rot(0, 180, 0));
  part(kSarvik, "sarvik xa frame.3ds", part_lists::strut, "N", rot(90, 90, 0));
  sarvik_columns();
  part(kSarvik, "sarvik arm ears.3ds", part_lists::sarvik_arm_ears, "N", rot(90, 0, 180));
  // At a length of 82.585 the arm and bars are drawn as modelled. Both use grow as stretch and as
  // offset, so the end that is stretched stays where it was and the arm and bars lengthen
  // together.
  const float grow = m.jib_length - 82.585f;
  PartPlacement arm = rot_off(90, 0, 180, grow, 0, 0);
  // Normal only: the arm's blue and green ids, 12 and 13, are the normal and red ids of column1,
  // compiled just above, and would overwrite them here.
  part(kSarvik, "sarvik arm.3ds", part_lists::arm, "N", stretch_on(arm, 0, -50, grow));
  PartPlacement bars = rot_off(-90, 180, 0, grow, 0, 0);
  part(kSarvik, "sarvik parallel bars.3ds", part_lists::sarvik_parallel_bars, "N", stretch_on(bars, 0, -50, grow));
  part(kSarvik, "sarvik parallel front.3ds", part_lists::sarvik_parallel_front, "N", rot(90, 0, -90));
  part(kSarvik, "sarvik swan neck.3ds", part_lists::sarvik_swan_neck, "N",
       rig_view_settings().neck_down == 0 ? rot(0, 90, 90) : rot(180, 90, 90));
  rig_head();
  load_camera_body_models();
}

void load_dolly_column_parts() {
  gl_setup();
  standard_rails(7);
  part(kSarvik, "sarvik base.3ds", part_lists::dolly_base, "N", rot(90, 0, 180));
  sarvik_columns();
  if (head_style() == 5) {
    load_vesk_head_parts();
  } else {
    part(kTjwq, "tjwq 30 pt.3ds", part_lists::head_pt, "N", rot(0, 0, 90));
    part(kTjwq, "tjwq 30 platform.3ds", part_lists::head_platform, "N", rot(0, 0, 90));
  }
  load_camera_body_models();
}

void load_column_rig_parts() {
  gl_setup();
  lustrel_body();
  rig_head();
  load_camera_body_models();
}

void load_column_rig_with_head_parts() {
  gl_setup();
  lustrel_body();
  part(kTjwq, "tjwq 30 pt.3ds", part_lists::head_pt, "N", rot(0, 0, -90));
  part(kTjwq, "tjwq 30 platform.3ds", part_lists::head_platform, "N", rot(0, 0, 90));
  load_camera_body_models();
}

// The constants taken from the rig's dimensions are the sizes at which each stretch is zero. An
// outer arm top of 270 raises the upper part of the turret by 270 - 257.55 = 12.45. The arm is
// stretched along z, where only growth counts, so it lengthens beyond 323.59 and otherwise stays
// as modelled.
void load_large_arm_rig_parts() {
  gl_setup();
  const RigViewModel& m = rig_view_model();
  part(kRails, "heldane rails tavix.3ds", part_lists::rail, "NRBG", rot_off(0, -90, 0, -600, 0, 0));
  constexpr std::string_view f = "Rigs\\Heldane\\";
  part(f, "heldane carriage tavix.3ds", part_lists::base, "N", rot_off(0, -90, 0, 0, 39.843f, 0));
  part(f, "heldane hydraulic base tavix.3ds", part_lists::heldane_hydraulic_base, "N",
       rot_off(0, -90, 0, 0, 58.15f, 0));
  PartPlacement turret = rot_off(0, -90, 0, 0, 73.05f, 0);
  part(f, "heldane turret tavix.3ds", part_lists::turret, "NBG", stretch_on(turret, 1, 0, m.outer_arm_top - 257.55f));
  PartPlacement subarm = rot(0, 90, 0);
  part(f, "heldane subarm tavix.3ds", part_lists::subarm, "N",
       stretch_on(subarm, 1, 10, m.outer_arm_pivot_offset - 16.95f));
  PartPlacement arm = rot(0, -90, 0);
  part(f, "heldane arm tavix.3ds", part_lists::arm, "NRBG", stretch_on(arm, 2, 100, m.jib_length - 323.59f));
  part(f, "heldane outerarm tavix.3ds", part_lists::outer_arm, "N", rot(-90, 0, -90));
  part(f, "heldane outerarm tavix.3ds", part_lists::outer_arm, "RBG", rot(0, 90, 0));
  // Both lift mechanisms fill the same strut lists, so the drawing calls the same ids whichever
  // one is fitted.
  if (m.column_lift_flag == 3) {
    part(f, "heldane sector gear tavix.3ds", part_lists::strut, "NRBG", rot_off(0, 180, 0, 0, 25, 0));
  } else {
    part(f, "heldane lift ballscrew tavix.3ds", part_lists::strut, "NRBG");
  }
  // Shared by the three head styles, each of which adds its own allowance. For an outer arm of 100
  // the reach is 16.5, which gives stretches of 26.5, 16.5 and 21.5 in the order below.
  const float reach = m.outer_arm_length - 83.5f;
  if (head_style() == 1) {
    constexpr std::string_view h = "Heads\\Ostrevin\\";
    PartPlacement pt = rot(0, -90, 180);
    part(h, "253 PANTILT TAVIX EXPORT.3ds", part_lists::arm_head_pantilt, "NBG", stretch_on(pt, 1, -11, reach + 10));
    part(h, "253 ROLL TAVIX EXPORT.3ds", part_lists::arm_head_roll, "NRBG", rot(0, 90, 0));
  } else if (head_style() == 4) {
    constexpr std::string_view h = "Heads\\Garrimel\\";
    PartPlacement pt = rot(0, 90, 0);
    part(h, "gh pantilt.3ds", part_lists::arm_head_pantilt, "NBG", stretch_on(pt, 1, 0, reach));
    part(h, "gh roll.3ds", part_lists::arm_head_roll, "NRBG", rot(0, 180, 0));
    part(h, "gh platform.3ds", part_lists::arm_head_platform, "N", rot_off(90, 90, 90, 0, -15, -11));
  } else {
    constexpr std::string_view h = "Heads\\Brennix\\";
    PartPlacement pt = rot(90, 0, 90);
    part(h, "830 PT ARM TAVIX EXPORT.3ds", part_lists::arm_head_pantilt, "NBG", stretch_on(pt, 2, -11, reach + 5));
    part(h, "830 ROLLARM EXPORT.3ds", part_lists::arm_head_roll, "NRBG", rot(0, -90, 180));
    part(h, "830 PLATFORM TAVIX EXPORT.3ds", part_lists::arm_head_platform, "N", rot(0, 90, 0));
  }
  load_camera_body_models();
}

void load_two_part_head_parts() {
  const bool up = swan_orientation() == 2;
  part(kTjwq, "tjwq 30 pt.3ds", part_lists::head_pt, "NBG", up ? rot(0, 0, 90) : rot(0, 0, -90));
  part(kTjwq, "tjwq 30 platform.3ds", part_lists::head_platform, "NRBG", rot(0, 0, 90));
}

// Orientation 2 needs turns alone. For any other orientation the turns change and each tilt part
// also gets its own z offset, from 60 for the first down to 2 for the fifth, so a part's turns and
// offset must be changed together.
void load_vesk_head_parts() {
  const bool up = swan_orientation() == 2;
  constexpr std::string_view f = "Heads\\Vesk\\";
  part(f, "veskhead pan.3ds", part_lists::vesk_pan, "NBG", up ? rot(-90, 90, -180) : rot(-90, -90, -180));
  part(f, "veskhead tilt 1.3ds", part_lists::vesk_tilt1, "NBG",
       up ? rot(-90, 0, -90) : rot_off(-90, 180, -90, 0, 0, 60));
  part(f, "veskhead tilt 2.3ds", part_lists::vesk_tilt2, "NBG", up ? rot(90, 0, 0) : rot_off(90, 180, 0, 0, 0, 45.5f));
  part(f, "veskhead tilt 3.3ds", part_lists::vesk_tilt3, "NRBG",
       up ? rot(-90, 0, 90) : rot_off(-90, 180, 90, 0, 0, 45.5f));
  part(f, "veskhead tilt 4.3ds", part_lists::vesk_tilt4, "NRBG",
       up ? rot(-90, 180, -90) : rot_off(-90, 180, -90, 0, 0, 29));
  part(f, "veskhead tilt 5.3ds", part_lists::vesk_tilt5, "NRBG", up ? rot(-90, 180, 0) : rot_off(90, 0, 0, 0, 0, 2));
}

void load_head_only_rig_parts() {
  gl_setup();
  rig_head();
  load_camera_body_models();
}

void load_rx60_robot_parts() {
  gl_setup();
  robot_rails();
  constexpr std::string_view f = "Rigs\\StaubliRX60\\";
  part(f, "StaubliRx60Base.3ds", part_lists::robot_base, "N");
  part(f, "StaubliRx60Rotate.3ds", part_lists::robot_rotate, "NBG");
  part(f, "StaubliRx60Arm1.3ds", part_lists::robot_arm1, "NRBG");
  part(f, "StaubliRx60Arm2.3ds", part_lists::robot_arm2, "NRBG", rot(0, 0, -180));
  part(f, "StaubliRx60Pan.3ds", part_lists::robot_pan, "NRBG");
  part(f, "StaubliRx60Tilt.3ds", part_lists::robot_tilt, "NRBG");
  part(f, "StaubliRx60Roll.3ds", part_lists::robot_roll, "NBG", {}, 7);
  load_camera_body_models();
}

void load_named_robot_parts(const std::string& folder_model, const std::string& file_model,
                            const std::string& pan_suffix) {
  gl_setup();
  robot_rails();
  const std::string f = "Rigs\\" + folder_model + "\\";
  const float mount = rig_view_model().base_height;  // cm
  if (mount != 0) {
    PartPlacement stand;
    // The stand is drawn as modelled at a height of 60. A mount of 75 shifts the points on one
    // side of y = 60 by 15, and a mount of 40 shifts them by -20.
    g_robot_stand_compiled = part(f, "Stand.3ds", part_lists::robot_stand, "N", stretch_on(stand, 1, 60, mount - 60));
  }
  part(f, file_model + "_Base.3ds", part_lists::robot_base, "N");
  part(f, file_model + "_Rotate.3ds", part_lists::robot_rotate, "NBG");
  part(f, file_model + "_Arm1.3ds", part_lists::robot_arm1, "NRBG");
  part(f, file_model + "_Arm2.3ds", part_lists::robot_arm2, "NRBG");
  std::string pan = file_model + "_Pan.3ds";
  // The special pan file is used only if it opens as .3ds or .stl; otherwise the plain one stands
  // in. Only the .3ds name is passed on, because build_mesh_display_list finds the .stl by itself.
  if (!pan_suffix.empty()) {
    const std::string with = file_model + pan_suffix + "_Pan";
    const auto opens = [](const std::string& p) {
      std::FILE* h = std::fopen(p.c_str(), "rb");
      if (h != nullptr) std::fclose(h);
      return h != nullptr;
    };
    if (opens(model_part_path(f + with + ".3ds")) || opens(model_part_path(f + with + ".stl"))) pan = with + ".3ds";
  }
  part(f, pan, part_lists::robot_pan, "NRBG");
  part(f, file_model + "_Tilt.3ds", part_lists::robot_tilt, "NRBG");
  part(f, file_model + "_Roll.3ds", part_lists::robot_roll, "NBG", {}, 7);
  load_camera_body_models();
}

void load_turntable_rig_parts(const std::string& folder_model, const std::string& file_model) {
  gl_setup();
  const std::string f = "Rigs\\" + folder_model + "\\";
  part(f, file_model + "_Track.3ds", part_lists::tt_track, "N");
  part(f, file_model + "_Base.3ds", part_lists::tt_base, "N");
  part(f, file_model + "_Lift.3ds", part_lists::tt_lift, "NRBG");
  part(f, file_model + "_Tilt.3ds", part_lists::tt_tilt, "NRBG");
  part(f, file_model + "_TurnTableBase.3ds", part_lists::tt_turntable_base, "N", {}, 7);
  part(f, file_model + "_TurnTableTop.3ds", part_lists::tt_turntable_top, "N", {}, 7);
  load_camera_body_models();
}

void build_builtin_arm_rig_lists() {
  gl_setup();
  constexpr int four[] = {kVariantNormal, kVariantRed, kVariantBlue, kVariantGreen};
  // The turret, pan unit and camera body have no red list, so their loops leave that variant out.
  constexpr int three[] = {kVariantNormal, kVariantBlue, kVariantGreen};
  for (const int v : four) build_track_section_list(1, v, 1);
  build_carriage_list(1);
  for (const int v : three) build_turret_list(1, v);
  build_lift_arm_list(1);
  for (const int v : four) build_extension_list(1, v);
  for (const int v : four) build_lift_ballscrew_list(1, v);
  for (const int v : four) build_outer_arm_list(1, v);
  for (const int v : three) build_pan_unit_list(1, v);
  for (const int v : four) build_tilt_unit_list(1, v);
  for (const int v : three) build_camera_body_list(1, v);
}

void build_builtin_orthogonal_lists() {
  gl_setup();
  constexpr int four[] = {kVariantNormal, kVariantRed, kVariantBlue, kVariantGreen};
  constexpr int three[] = {kVariantNormal, kVariantBlue, kVariantGreen};
  for (const int v : four) build_track_section_list(1, v, 1);
  build_orthogonal_carriage_list(1);
  for (const int v : four) build_lift_column_list(1, v);
  for (const int v : four) build_pan_yoke_list(1, v);
  for (const int v : four) build_tilt_cradle_list(1, v);
  // The coloured roll part is compiled only for a rig that has a roll axis.
  if (rig().model() >= 0 && rig().i32(rig::kAxisRoll) >= 0) {
    for (const int v : four) build_roll_colour_list(1, v);
  }
  for (const int v : three) build_camera_body_list(1, v);
}

void build_builtin_hexapod_lists() {
  gl_setup();
  constexpr int four[] = {kVariantNormal, kVariantRed, kVariantBlue, kVariantGreen};
  build_hexapod_base_list();
  build_hexapod_top_list();
  for (const int v : four) build_strut_tube_list(1, v);
  for (const int v : four) build_strut_rod_list(1, v);
}

// Sub-types are numbered separately for each model: 1 is the column arm here, the large arm in
// load_arm_rig_parts_by_model and the plain column rig in load_named_rig_parts_by_model. Other
// values compile nothing here.
void load_dolly_arm_parts_by_model() {
  const int k = kmodel_type();
  if (k == 1) load_column_arm_rig_parts();
  else if (k == 2) load_turret_arm_rig_parts();
}

void load_arm_rig_parts_by_model() {
  switch (const int k = kmodel_type()) {
    case 0: build_builtin_arm_rig_lists(); return;
    case 1: load_large_arm_rig_parts(); return;
    case 2:
    case 7: load_turret_arm_rig_parts(); return;
    case 3: load_column_rig_with_head_parts(); return;
    case 4: load_column_rig_parts(); return;
    case 6: load_column_arm_rig_parts(); return;
    default:
      log_level(0, "Error: Unsupported kmodel_type %d? \n", k);
      // An unknown sub-type is logged and still gets a part set, that of the large arm.
      load_large_arm_rig_parts();
      return;
  }
}

void load_named_rig_parts_by_model() {
  switch (kmodel_type()) {
    case 0: load_turret_arm_rig_parts(); return;
    case 1: load_column_rig_parts(); return;
    case 2: load_column_rig_with_head_parts(); return;
    default: return;
  }
}

void load_multi_head_parts() {
  // The state must be set before the field list is compiled. The head loader below sets it again,
  // which only repeats the same values.
  gl_setup();
  // A field type without a field leaves list 300 empty, not the last field.
  if (!build_playing_field_list(setup::mvirudava_data().field_type)) ListScope empty(part_lists::playing_field.normal);
  load_head_only_rig_parts();
}

void load_robot_parts_by_model() {
  struct Robot {
    const char* model;
    const char* suffix;
  };
  // The position in this table is the rig's sub-type, so entries must not be moved or removed.
  // Sub-type 2 is the model of sub-type 1 with the L pan unit. The empty slot at 10 keeps 11 in
  // place.
  static constexpr Robot kRobots[] = {
      {"StaubliRX60", ""},  {"StaubliRX160", ""}, {"StaubliRX160", "L"}, {"StaubliRX130", ""},
      {"StaubliRX130", "L"}, {"StaubliTX90", ""}, {"StaubliTX90", "L"},  {"StaubliTX90", "XL"},
      {"KukaKR16_2", ""},   {"KukaKR30_3", ""},  {nullptr, nullptr},    {"KukaKR360_3", ""},
  };
  const int k = kmodel_type();
  // The range is tested before the table is indexed. Negative numbers, numbers past the end and
  // the empty slot all get the default robot.
  if (k < 0 || k >= static_cast<int>(std::size(kRobots)) || kRobots[k].model == nullptr) {
    load_rx60_robot_parts();
    return;
  }
  load_named_robot_parts(kRobots[k].model, kRobots[k].model, kRobots[k].suffix);
}

void load_survey_rig_parts() { load_turntable_rig_parts("Museum1", "Museum1"); }

void build_rig_part_sets() {
  // Cleared before any loader runs, so each rebuild reports its missing files afresh.
  missing_this_rebuild().clear();
  switch (rig().model()) {
    case 0: load_dolly_arm_parts_by_model(); break;
    case 1: load_arm_rig_parts_by_model(); break;
    case 2: load_dolly_column_parts(); break;
    case 3: build_builtin_orthogonal_lists(); break;
    case 4: load_head_only_rig_parts(); break;
    case 8: load_named_rig_parts_by_model(); break;
    case 9: load_multi_head_parts(); break;
    case 10: build_builtin_hexapod_lists(); break;
    case 11: load_robot_parts_by_model(); break;
    case 12: load_survey_rig_parts(); break;
    default: break;  // 5, 6, 7 and unknown types have no part set
  }
}

}  // namespace tavix::rigview
