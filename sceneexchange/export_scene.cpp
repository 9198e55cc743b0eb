// Building a new scene from a camera move and saving it as FBX 6.0 text.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "platform/fbx/fbx_time.h"
#include "platform/fbx/fbx_write_text6.h"
#include "sceneexchange/quobel.h"
#include "sceneexchange/quobel_log.h"
#include "sceneexchange/quobel_state.h"

using namespace tavix;
using namespace tavix::quobel;

namespace {

// Names the animation stack, and through it the take that SetFBXMoveData lists under the same
// name.
constexpr const char* kStackName = "Tavix Camera Motion 1.2";
constexpr const char* kLayerName = "Base Layer";
// Rows are counted in 16 bits when written.
constexpr int kMaxRows = 32767;

// The functions below keep their progress in this one shared record, so a call depends on what
// earlier calls left there.
FBXExportState& ex() { return quobel_state().exporter; }

// Drops the scene together with the node indices and tables that refer to it, since an index has
// no meaning without its scene. The key lists, their cursors and the camera and aperture modes
// stay as they are.
void forget_export_scene() {
  FBXExportState& e = ex();
  e.fbx_scene.reset();
  e.anim_stack = -1;
  e.base_node = e.camera_node = e.aim_node = e.up_node = -1;
  e.marker_nodes.clear();
  e.marker_table = false;
  e.animated_nodes.clear();
  e.animated_table = false;
}

// Gives the first layer of the stack CreateFBXCamera made, or null while there is no scene or
// stack. The pointer leads into the scene and ends with it.
fbx::AnimLayer* export_layer() {
  FBXExportState& e = ex();
  if (!e.fbx_scene || e.anim_stack < 0) return nullptr;
  auto& st = e.fbx_scene->stacks[static_cast<std::size_t>(e.anim_stack)];
  return st.layers.empty() ? nullptr : &st.layers[0];
}

// Returns an index, which stays usable while later nodes are added, where a pointer might not. The
// scene must exist; both callers check for it first.
int marker_node(const std::string& name, int parent) {
  fbx::Scene& s = *ex().fbx_scene;
  const int n = s.add_node(name, parent);
  s.nodes[static_cast<std::size_t>(n)].attr_type = fbx::kAttrMarker;
  s.nodes[static_cast<std::size_t>(n)].attr_name = name;
  return n;
}

// Sets the whole local transform, so rotation and scale go back to neutral. PositionFBXNode, by
// contrast, changes the translation alone.
void place(int node, fbx::Vec3 t) {
  fbx::Node& n = ex().fbx_scene->nodes[static_cast<std::size_t>(node)];
  n.translation = t;
  n.rotation_deg = {};
  n.scaling = {1.0, 1.0, 1.0};
}

// The curve a camera channel is written to, or null when the channel is
// not written for this camera and aperture mode.
fbx::Curve* camera_curve(int channel) {
  FBXExportState& e = ex();
  fbx::AnimLayer* layer = export_layer();
  if (!layer || e.camera_node < 0) return nullptr;
  fbx::Scene& s = *e.fbx_scene;
  // Mode 0 steers the camera by its rotation curves, mode 1 by an aim marker and roll, mode 2 by
  // an aim and an up marker.
  const int mode = e.camera_mode;
  if (channel <= kCamZ) return &s.curve_for(*layer, e.camera_node, fbx::Channel::Translation, channel);
  if (channel <= kAimZ) {
    if (mode == 0 || e.aim_node < 0) return nullptr;
    // Subtracting the group's first channel gives the axis, so kAimX becomes 0 for X.
    return &s.curve_for(*layer, e.aim_node, fbx::Channel::Translation, channel - kAimX);
  }
  // Rotation channels come in the order Y, Z, X, while the curve's axis number counts X, Y, Z from
  // 0, so they are matched one by one. In mode 1 the X channel carries the roll instead.
  if (channel == kRotY && mode == 0) return &s.curve_for(*layer, e.camera_node, fbx::Channel::Rotation, 1);
  if (channel == kRotZ && mode == 0) return &s.curve_for(*layer, e.camera_node, fbx::Channel::Rotation, 2);
  if (channel == kRotX && mode == 0) return &s.curve_for(*layer, e.camera_node, fbx::Channel::Rotation, 0);
  if (channel == kRotX && mode == 1) return &s.curve_for(*layer, e.camera_node, fbx::Channel::Roll, 0);
  if (channel >= kUpX && channel <= kUpZ) {
    if (mode != 2 || e.up_node < 0) return nullptr;
    return &s.curve_for(*layer, e.up_node, fbx::Channel::Translation, channel - kUpX);
  }
  if (channel == kLens && e.aperture_mode != 0) return &s.curve_for(*layer, e.camera_node, fbx::Channel::FocalLength, 0);
  return nullptr;
}

void write_camera_keys(int rows) {
  FBXExportState& e = ex();
  // Changes the shared protocol even when there is no camera to key. The scene's own settings keep
  // what SetFBXMoveData stored.
  quobel_state().global_time_protocol = 1;
  if (e.camera_node < 0) return;
  // Every curve is made before any is held: making one may move the others.
  for (int ch = 0; ch < kChannels; ++ch) camera_curve(ch);
  // The second round finds the curves the first one made, and the key loop adds no further curves,
  // so these pointers hold until the end. A null entry marks a channel this mode leaves out.
  std::array<fbx::Curve*, kChannels> curves{};
  for (int ch = 0; ch < kChannels; ++ch) curves[static_cast<std::size_t>(ch)] = camera_curve(ch);
  const auto& lists = e.cartwayp_ptrs;
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
    // AddFBXCameraKey stores the same time in every channel of a row, so the first list can speak
    // for all of them.
    const float secs = lists[0][r].time;
    const std::int64_t t = fbx::seconds_to_ticks(secs);
    fbx_log("Setting a key at time %5.3f  x %4.3f,y %4.3f,z %4.3f\n", static_cast<double>(secs),
            static_cast<double>(lists[0][r].value), static_cast<double>(lists[1][r].value),
            static_cast<double>(lists[2][r].value));
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
      const float v = lists[ch][r].value;
      // A blank drops this channel's key for this row alone; the other channels are still keyed at
      // the same time.
      if (!curves[ch] || is_blank_input(v)) continue;
      curves[ch]->insert_key(t, v, fbx::Interp::Cubic, true);
      if (ch == kRotX) fbx_log("Key Roll at time %5.3f  val: %4.3f\n", static_cast<double>(secs), static_cast<double>(v));
    }
  }
  // Tangents wait until the last key is in, because an automatic tangent depends on the
  // neighbouring keys.
  for (fbx::Curve* c : curves) {
    if (c) c->compute_auto_tangents();
  }
}

// Keys each animated node with its value list, writing the same number to X translation and to Y
// rotation. Times and values come from the rows AddFBXNodeKey gathered.
void write_node_keys(int rows) {
  FBXExportState& e = ex();
  QuobelState& q = quobel_state();
  q.global_time_mode = fbx::kModeCinema;
  q.global_time_protocol = 1;
  fbx::AnimLayer* layer = export_layer();
  if (!layer || e.animated_nodes.empty()) return;
  fbx::Scene& s = *e.fbx_scene;
  // There are kNodeKeyRows value lists, so nodes beyond that number get no keys.
  const std::size_t nodes = std::min<std::size_t>(e.animated_nodes.size(), kNodeKeyRows);
  for (std::size_t i = 0; i < nodes; ++i) {
    const int node = e.animated_nodes[i];
    if (node < 0) continue;
    // Making both curves up front gives a node whose values are all blank two empty curves rather
    // than none.
    s.curve_for(*layer, node, fbx::Channel::Translation, 0);
    s.curve_for(*layer, node, fbx::Channel::Rotation, 1);
  }
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
    // The first list supplies the time for the whole row, so the times passed with the other
    // nodes' values do not reach the file.
    const std::int64_t t = fbx::seconds_to_ticks(e.node_key_lists[0][r].time);
    for (std::size_t i = 0; i < nodes; ++i) {
      const int node = e.animated_nodes[i];
      const float v = e.node_key_lists[i][r].value;
      if (node < 0 || is_blank_input(v)) continue;
      // The curve is looked up again for each key instead of being held, since making a curve may
      // move the others.
      s.curve_for(*layer, node, fbx::Channel::Translation, 0).insert_key(t, v, fbx::Interp::Cubic, true);
      s.curve_for(*layer, node, fbx::Channel::Rotation, 1).insert_key(t, v, fbx::Interp::Cubic, true);
    }
  }
  for (std::size_t i = 0; i < nodes; ++i) {
    const int node = e.animated_nodes[i];
    if (node < 0) continue;
    s.curve_for(*layer, node, fbx::Channel::Translation, 0).compute_auto_tangents();
    s.curve_for(*layer, node, fbx::Channel::Rotation, 1).compute_auto_tangents();
  }
}

// Gives every list the same number of fresh rows and returns false if that fails. The count must
// be at least 1, because the first record is written to; both callers test for that.
template <std::size_t N>
bool allocate_lists(std::array<KeyList, N>& lists, int count, bool log) {
  if (count > kMaxRows) return false;
  try {
    for (std::size_t ch = 0; ch < N; ++ch) {
      KeyList& l = lists[ch];
      if (log && !l.empty()) {
        fbx_log("Deleting array %d of cartwayp_ptrs at %d count %d\n", static_cast<int>(ch),
                static_cast<int>(reinterpret_cast<std::uintptr_t>(l.data())), count);
      }
      l.assign(static_cast<std::size_t>(count), cartwayp{});
      // The first record of each list carries the row count, and the callers read it back from
      // list 0 as the allocated size.
      l[0].count = count;
      if (log) {
        fbx_log("Allocated array %d of cartwayp_ptrs at %d count %d\n", static_cast<int>(ch),
                static_cast<int>(reinterpret_cast<std::uintptr_t>(l.data())), count);
      }
    }
  } catch (const std::bad_alloc&) {
    // A failure part way would leave lists of unequal length, so all are emptied. An empty list 0
    // then reads as nothing allocated.
    for (KeyList& l : lists) l.clear();
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Begins an export: the import scene is closed and any unfinished export dropped before the new
// scene is made. The camera, node and move calls return an error until this has succeeded.
int CreateFBXScene(const char* title) {
  close_import_scene();
  forget_export_scene();
  FBXExportState& e = ex();
  try {
    e.fbx_scene = std::make_unique<fbx::Scene>();
  } catch (const std::bad_alloc&) {
    fbx_print("\n\nAn error occured while creating the scene...\n");
    forget_export_scene();
    return kExportFailed;
  }
  fbx::Scene& s = *e.fbx_scene;
  s.info.title = title ? title : "";
  s.info.subject = "Exported Tavix Camera Motion";
  s.info.author = "Tavix";
  s.info.revision = "rev. 2.0";
  s.info.keywords = "Camera Move";
  s.info.comment = "Tavix Motion Control";
  // Y up, the system unit left at centimetres.
  s.settings.unit_scale_factor = 1.0;
  s.settings.ambient = {1.0, 0.5, 0.2, 1.0};
  // The scene and the shared state both start at the cinema rate and keep it unless SetFBXMoveData
  // chooses another.
  s.settings.time_mode = fbx::kModeCinema;
  quobel_state().global_time_mode = fbx::kModeCinema;
  return kDone;
}

// Builds the rig for the chosen mode, the stack that will hold its curves, and a base node above
// it all. Call it before SetFBXMoveData, which writes time spans for the stacks that exist at that
// moment.
int CreateFBXCamera(short camera_mode, short aperture_mode, float aperture_width, float aperture_height) {
  FBXExportState& e = ex();
  if (!e.fbx_scene) return kExportFailed;
  fbx::Scene& s = *e.fbx_scene;
  const int cam = s.add_node("TavixCamera", -1);
  {
    fbx::Node& n = s.nodes[static_cast<std::size_t>(cam)];
    n.attr_type = fbx::kAttrCamera;
    n.attr_name = "TavixCamera";
    n.camera.name = "TavixCamera";
    // Film size is taken only when both sides are given; a zero in either leaves both at their
    // defaults.
    if (aperture_width != 0.0f && aperture_height != 0.0f) {
      n.camera.film_width_in = aperture_width;
      n.camera.film_height_in = aperture_height;
    }
    n.camera.squeeze = 1.0;
  }
  int aim = -1, up = -1;
  if (camera_mode != 0) {
    aim = marker_node("camera_aim", -1);
    // The node is reached by index again after marker_node, which adds to the same list and could
    // move its elements.
    s.nodes[static_cast<std::size_t>(cam)].target = aim;
  } else {
    // Without an aim marker the rotation keys alone give the direction, so the order in which they
    // apply has to be stated.
    s.nodes[static_cast<std::size_t>(cam)].rotation_order = fbx::kZXY;
    s.nodes[static_cast<std::size_t>(cam)].rotation_active = true;
  }
  if (camera_mode == 2) {
    up = marker_node("camera_up", -1);
    s.nodes[static_cast<std::size_t>(cam)].up = up;
  }
  fbx::CameraAttr& c = s.nodes[static_cast<std::size_t>(cam)].camera;
  if (aperture_mode == 2) {
    fbx_log("Setting the Camera aperture mode to %d focal length\n", aperture_mode);
    c.aperture_mode = fbx::kFocalLength;
  } else {
    fbx_log("Setting the Camera aperture mode to %d horizontal aperture\n", aperture_mode);
    c.aperture_mode = fbx::kHorizontal;
  }
  // Starting placement: the camera at (100, 100, -300) looking along +X at
  // its aim point, which needs no rotation.
  place(cam, {100.0, 100.0, -300.0});
  if (aim >= 0) place(aim, {200.0, 100.0, -300.0});
  if (up >= 0) place(up, {100.0, 200.0, -300.0});
  // Published once the nodes exist: camera_curve picks its targets from these indices and modes,
  // with -1 for a marker this mode lacks.
  e.camera_node = cam;
  e.aim_node = aim;
  e.up_node = up;
  e.camera_mode = camera_mode;
  e.aperture_mode = aperture_mode;

  fbx::AnimStack stack;
  stack.name = kStackName;
  stack.layers.push_back({kLayerName, {}});
  s.stacks.push_back(std::move(stack));
  e.anim_stack = static_cast<int>(s.stacks.size()) - 1;

  const int base = s.add_node("Base Node", fbx::Scene::kRoot);
  e.base_node = base;
  // Hanging camera and markers under one node lets SetFBXBaseNode move and turn the whole rig
  // without touching a key.
  s.set_parent(cam, base);
  if (aim >= 0) s.set_parent(aim, base);
  if (up >= 0) s.set_parent(up, base);
  return kDone;
}

// Works in two steps. A null name makes the table with the given number of slots; a name then
// creates a node and records it at that index. Marker and animated nodes have separate tables.
int CreateFBXNode(const char* name, unsigned index_or_count, bool marker) {
  FBXExportState& e = ex();
  if (!e.fbx_scene) return kExportFailed;
  std::vector<int>& table = marker ? e.marker_nodes : e.animated_nodes;
  bool& made = marker ? e.marker_table : e.animated_table;
  if (!name) {
    if (index_or_count == 0 || index_or_count > static_cast<unsigned>(kMaxRows)) return kExportFailed;
    // Slots start at -1, which PositionFBXNode refuses and the key writer passes over, so a slot
    // may stay unfilled.
    table.assign(index_or_count, -1);
    made = true;
    return kDone;
  }
  if (!made || index_or_count >= table.size()) return kExportFailed;
  const int n = marker_node(name, fbx::Scene::kRoot);
  place(n, {});
  table[index_or_count] = n;
  return kDone;
}

// Reaches marker nodes only; animated nodes have their own table. A missing scene, an index out of
// range and an unfilled slot all give the same code.
int PositionFBXNode(int index, float x, float y, float z) {
  FBXExportState& e = ex();
  if (!e.fbx_scene || index < 0 || static_cast<std::size_t>(index) >= e.marker_nodes.size()) return kBadMarker;
  const int n = e.marker_nodes[static_cast<std::size_t>(index)];
  if (n < 0) return kBadMarker;
  e.fbx_scene->nodes[static_cast<std::size_t>(n)].translation = {x, y, z};
  return kDone;
}

// Sets the time mode, protocol and spans in the scene and mirrors mode and protocol in the shared
// state. Frames are turned into seconds by the rate and then into ticks.
int SetFBXMoveData(int timecode, float start_frame, float end_frame, float frame_rate, float frame_offset) {
  FBXExportState& e = ex();
  if (!e.fbx_scene) return kNotImported;
  fbx::Scene& s = *e.fbx_scene;
  int mode;
  if (frame_rate == 24.0f) {
    mode = fbx::kModeCinema;
    fbx_log("System Speed is eCinema- %4.3f\n", static_cast<double>(frame_rate));
  } else if (frame_rate == 25.0f) {
    mode = fbx::kModePal;
    fbx_log("System Speed is ePal- %4.3f\n", static_cast<double>(frame_rate));
  } else if (frame_rate == 29.97f) {
    mode = fbx::kModeNtscDrop;
    fbx_log("System Speed is eNTSC DROP FRAME %4.3f\n", static_cast<double>(frame_rate));
  } else if (frame_rate == 30.0f) {
    mode = fbx::kModeFrames30;
    fbx_log("System Speed is eFRAMES30- %4.3f\n", static_cast<double>(frame_rate));
  } else if (frame_rate >= 23.97f && frame_rate <= 23.98f) {
    mode = fbx::kModeCinemaNd;
    fbx_log("System Speed is eCinema_ND- %4.3f\n", static_cast<double>(frame_rate));
  } else {
    mode = fbx::kModeCustom;
    fbx_log("System Speed is eCustom not otherwise identified- %4.3f\n", static_cast<double>(frame_rate));
  }
  QuobelState& q = quobel_state();
  q.global_time_mode = mode;
  // Outside custom mode the rate is set to a filler, 0 in the shared state and -1 in the scene, so
  // an earlier custom rate does not linger.
  q.global_custom_rate = mode == fbx::kModeCustom ? frame_rate : 0.0;
  s.settings.time_mode = mode;
  s.settings.custom_frame_rate = mode == fbx::kModeCustom ? frame_rate : -1.0;
  if (timecode != 0) {
    q.global_time_protocol = 0;
    fbx_log("System using SMPTE timeline\n");
  } else {
    q.global_time_protocol = 1;
  }
  s.settings.time_protocol = q.global_time_protocol;
  // A rate of 0 or no number gives no time span rather than infinities.
  const double rate = (frame_rate > 0.0f && std::isfinite(frame_rate)) ? frame_rate : 0.0;
  auto secs = [rate](double frames) { return rate > 0.0 ? frames / rate : 0.0; };
  const std::int64_t local_start = fbx::seconds_to_ticks(secs(start_frame));
  const std::int64_t local_stop = fbx::seconds_to_ticks(secs(end_frame));
  // The offset shifts the reference span alone. Frames 0 to 249 at rate 25 with offset 100 run
  // locally from 0 to 9.96 s and by reference from 4 to 13.96 s.
  const std::int64_t ref_start = fbx::seconds_to_ticks(secs(static_cast<double>(start_frame) + frame_offset));
  const std::int64_t ref_stop = fbx::seconds_to_ticks(secs(static_cast<double>(end_frame) + frame_offset));
  s.settings.span_start = local_start;
  s.settings.span_stop = local_stop;
  for (fbx::AnimStack& st : s.stacks) {
    st.local_start = local_start;
    st.local_stop = local_stop;
    st.reference_start = ref_start;
    st.reference_stop = ref_stop;
    fbx::TakeInfo ti{st.name, local_start, local_stop, ref_start, ref_stop};
    bool replaced = false;
    // A take of the same name is overwritten, so calling this again updates the spans instead of
    // listing the stack twice.
    for (fbx::TakeInfo& t : s.takes) {
      if (t.name == st.name) {
        t = ti;
        replaced = true;
      }
    }
    if (!replaced) s.takes.push_back(ti);
  }
  return kDone;
}

// One entry point for three steps, in this order: null values with a positive count allocate the
// rows, non-null values fill the next row, and null values with count 0 write the curves. Writing
// covers all allocated rows, so fill them all first.
int AddFBXCameraKey(int frame_or_count, float secs, const float* values) {
  FBXExportState& e = ex();
  auto& lists = e.cartwayp_ptrs;
  const int allocated = lists[0].empty() ? 0 : lists[0][0].count;
  if (!values) {
    if (frame_or_count > 0) {
      e.camera_key_cursor = 0;
      if (!allocate_lists(lists, frame_or_count, true)) return kExportFailed;
      fbx_log("\n");
      return kDone;
    }
    if (frame_or_count < 0 || allocated == 0) return kExportFailed;
    write_camera_keys(allocated);
    return kDone;
  }
  // Refuses a row before allocation or beyond the allocated number.
  if (allocated == 0 || e.camera_key_cursor >= allocated) return kExportFailed;
  const auto r = static_cast<std::size_t>(e.camera_key_cursor);
  // Reads kChannels floats from the caller's array. The count in the first record is left alone,
  // as later calls still need it.
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    lists[ch][r].frame = frame_or_count;
    lists[ch][r].time = secs;
    lists[ch][r].value = values[ch];
  }
  ++e.camera_key_cursor;
  return kDone;
}

// Follows the same three steps as AddFBXCameraKey, but takes one value per call, with row naming
// the animated node it belongs to.
int AddFBXNodeKey(int row, int frame_or_count, float secs, const float* value) {
  FBXExportState& e = ex();
  auto& lists = e.node_key_lists;
  const int allocated = lists[0].empty() ? 0 : lists[0][0].count;
  if (!value) {
    if (frame_or_count > 0) {
      e.node_key_cursor = 0;
      return allocate_lists(lists, frame_or_count, false) ? kDone : kExportFailed;
    }
    if (frame_or_count < 0 || allocated == 0) return kExportFailed;
    write_node_keys(allocated);
    return kDone;
  }
  if (allocated == 0 || row < 0 || row >= kNodeKeyRows || e.node_key_cursor >= allocated) return kExportFailed;
  cartwayp& k = lists[static_cast<std::size_t>(row)][static_cast<std::size_t>(e.node_key_cursor)];
  k.frame = frame_or_count;
  k.time = secs;
  k.value = *value;
  // The value for the last animated node closes the key time. With two nodes, rows 0 and 1 fill
  // the same position and the cursor moves on after row 1, so that row must come last.
  if (row + 1 == static_cast<int>(e.animated_nodes.size())) ++e.node_key_cursor;
  return kDone;
}

// Places the whole rig, turning it about the vertical axis only. It needs the base node, so
// CreateFBXCamera must have run on this scene.
int SetFBXBaseNode(float x, float y, float z, float rotation_y_deg) {
  FBXExportState& e = ex();
  if (!e.fbx_scene || e.base_node < 0) return kNotImported;
  fbx::Node& n = e.fbx_scene->nodes[static_cast<std::size_t>(e.base_node)];
  n.translation = {x, y, z};
  n.rotation_deg = {0.0, rotation_y_deg, 0.0};
  n.scaling = {1.0, 1.0, 1.0};
  return kDone;
}

int SaveFBXScene(const char* path) {
  FBXExportState& e = ex();
  if (!e.fbx_scene) return kExportFailed;
  // This text is logged when the path is null or empty; otherwise the writer supplies the reason
  // for a failure.
  std::string error = "no file name";
  bool ok = false;
  if (path && *path) {
    fbx_log("FBX version number for this version of the FBX SDK is %d.%d.%d\n\n", 6, 1, 0);
    ok = fbx::write_fbx6_file(*e.fbx_scene, path, error);
  }
  if (!ok) {
    fbx_log("Call to KFbxExporter::Initialize() failed.\n");
    fbx_log("Error returned: %s\n\n", error.c_str());
    fbx_print("\n\nAn error occured while saving the scene...\n");
  }
  // A save ends the export whatever its outcome: a retry builds the scene
  // again from the move.
  forget_export_scene();
  return ok ? kDone : kExportFailed;
}

}  // extern "C"
