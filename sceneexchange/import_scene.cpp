// Reading an FBX file into the import scene, listing its takes and cameras,
// selecting one of each and evaluating the camera frame by frame.

#include <cmath>
#include <cstring>
#include <new>

#include "platform/fbx/fbx_scene_build.h"
#include "platform/fbx/fbx_time.h"
#include "platform/fbx/fbx_transform.h"
#include "sceneexchange/quobel.h"
#include "sceneexchange/quobel_log.h"
#include "sceneexchange/quobel_state.h"
#include "sceneexchange/scene_queries.h"

using namespace tavix;
using namespace tavix::quobel;

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
// A bank step of up to 270 degrees between frames passes as real movement; anything larger is
// taken for a wrap and undone by whole turns.
constexpr float kUnwrapLimit = 4.712389f;  // 3/2 pi
constexpr float kDegToRad = 0.017453292f;

FBXImportState& im() { return quobel_state().import; }

bool have_scene() { return im().fbx_scene != nullptr; }

// Prints the message and hands back the code, so a query can refuse in one return statement.
// GetFBXMoveData and GetFBXFrameData make the same check but return without printing.
int bad_scene() {
  fbx_print("Bad scene - not yet opened\n");
  return kNoScene;
}

void log_time_settings(const fbx::Scene& s) {
  const double rate = fbx::frame_rate(s.settings.time_mode, s.settings.custom_frame_rate);
  fbx_log("Time Mode : %s", fbx::time_mode_name(s.settings.time_mode));
  fbx_log("Timeline default timespan: ");
  fbx_log("     Start: %s", fbx::time_string(s.settings.span_start, rate).c_str());
  fbx_log("     Stop : %s", fbx::time_string(s.settings.span_stop, rate).c_str());
  fbx_log("\n");
}

// Depth-first walk of one subtree, each node before its children, children
// in order. Iterative: a file can nest nodes as deeply as it likes.
void collect_cameras(const fbx::Scene& s, int top) {
  FBXImportState& st = im();
  // Explicit stack of node indexes still to visit; the last one pushed is visited next.
  std::vector<int> pending{top};
  while (!pending.empty()) {
    const int node = pending.back();
    pending.pop_back();
    const fbx::Node& n = s.nodes[static_cast<std::size_t>(node)];
    if (n.attr_type == fbx::kAttrCamera) {
      // The walk goes on after the table is full, so the message is printed once for each camera
      // left out: 25 cameras fill 20 slots and give five messages.
      if (st.camera_count >= kMaxCameras) {
        fbx_print("Scene has more than %d cameras - Ignoring others\n", kMaxCameras);
      } else {
        const auto k = static_cast<std::size_t>(st.camera_count);
        st.camera_names[k] = n.name;
        // Kind 0 is a free camera, 1 has a target node and 2 has an up node. The up test comes
        // last, so a camera with both ends as kind 2 and still keeps its target name.
        st.camera_kinds[k] = 0;
        if (n.target >= 0) {
          st.target_names[k] = s.nodes[static_cast<std::size_t>(n.target)].name;
          st.camera_kinds[k] = 1;
        }
        if (n.up >= 0) {
          st.up_names[k] = s.nodes[static_cast<std::size_t>(n.up)].name;
          st.camera_kinds[k] = 2;
        }
        ++st.camera_count;
      }
    }
    // Pushed in reverse so that the first child is on top of the stack and is visited first, which
    // keeps camera indexes in tree order.
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) pending.push_back(*it);
  }
}

// The buffer must hold kFBXNameBytes characters. Longer names are cut to leave room for the
// terminator, which is written in every case, and a null buffer is skipped.
void copy_name(const std::string& from, char* to) {
  if (!to) return;
  const std::size_t n = std::min<std::size_t>(from.size(), kFBXNameBytes - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Rotation of a world transform as angles about Y, Z and X (radians).
std::array<float, 3> heading_attitude_bank(const fbx::Quat& q) {
  const float x = static_cast<float>(q.x), y = static_cast<float>(q.y), z = static_cast<float>(q.z),
              w = static_cast<float>(q.w);
  // For a unit quaternion t is half the sine of the Z angle, so it lies between -0.5 and 0.5. A 30
  // degree turn about Z has z 0.2588 and w 0.9659, giving t 0.25, and asin(0.5) returns the 30
  // degrees.
  const float t = x * y + z * w;
  // Within about 3.6 degrees of straight up or down, the Y and X angles turn about nearly the same
  // axis and cannot be told apart. The whole turn is given to Y, X is set to zero and Z is set to
  // exactly a quarter turn.
  if (t > 0.499f) return {2.0f * std::atan2(x, w), kHalfPi, 0.0f};
  if (t < -0.499f) return {-2.0f * std::atan2(x, w), -kHalfPi, 0.0f};
  return {std::atan2(2 * y * w - 2 * x * z, 1 - 2 * y * y - 2 * z * z), std::asin(2 * t),
          std::atan2(2 * x * w - 2 * y * z, 1 - 2 * x * x - 2 * z * z)};
}

// Keeps a frame's angles continuous with the frame before.
void unwrap(std::array<float, 3>& ang, std::array<float, 3>& prev) {
  float& h = ang[0];
  float& a = ang[1];
  float& b = ang[2];
  const float ph = prev[0], pa = prev[1], pb = prev[2];
  const float dh = std::fabs(ph - h);
  if (dh > kHalfPi && std::fabs(pa - a) > dh) {
    h = h < ph ? h + kPi : h - kPi;
    a = -kPi - a;
  }
  int steps = 0;
  // Adds whole turns until the bank is near the previous one. With 3.0 before and -3.0 now the gap
  // is 6.0, above 4.712, so one turn makes it 3.283 and the gap 0.283.
  while (std::fabs(pb - b) > kUnwrapLimit) {
    // After 50 added turns the loop gives up and keeps the value reached, so a huge or infinite
    // angle cannot hold it here.
    if (++steps > 50) {
      fbx_log("Large angle loop error\n");
      break;
    }
    b += pb > b ? kTwoPi : -kTwoPi;
  }
  // The unwrapped angles are kept, not the raw ones, so each frame builds on the result of the
  // call before it.
  prev = {h, a, b};
}

float focal_from_fov(const fbx::CameraAttr& c, double fov_deg) {
  const double half = std::tan(fov_deg * 0.5 * 3.14159265358979323846 / 180.0);
  // Written as a negated test so that a NaN angle is caught along with zero and negative tangents;
  // all of them give a blank lens.
  if (!(half > 0.0)) return blank();
  // Film sizes are in inches, hence 25.4, and the squeeze applies to the width. A 1 inch gate with
  // squeeze 1 and a 90 degree angle has a half tangent of 1, so the focal length is 12.7 mm.
  const double aperture_mm = c.aperture_mode == fbx::kVertical ? c.film_height_in * 25.4
                                                               : c.film_width_in * 25.4 * c.squeeze;
  return static_cast<float>(aperture_mm * 0.5 / half);
}

}  // namespace

extern "C" {

// Replaces any scene already open. Once the new scene object exists it stays open even when
// kNotImported is returned, so later queries count zero items in an empty scene instead of
// reporting that none is open.
int OpenFBXScene(const char* path) {
  FBXImportState& st = im();
  if (st.fbx_scene) close_import_scene();
  try {
    st.fbx_scene = std::make_unique<fbx::Scene>();
  } catch (const std::bad_alloc&) {
    fbx_print("Unable to create the FBX SDK manager\n");
    return kNotImported;
  }
  fbx::Scene& scene = *st.fbx_scene;
  fbx::Document doc;
  // A null path is turned into an ordinary open error, so it is logged and returned like a missing
  // file.
  const fbx::ReadResult read = path ? fbx::read_file(path, doc) : fbx::ReadResult{fbx::ReadError::Open, 0, "no path"};
  // These two errors end the call here. Other read errors go on to the shared failure branch
  // below, which logs them and empties the scene.
  if (read.error == fbx::ReadError::Open || read.error == fbx::ReadError::TooLarge) {
    fbx_log("Call to KFbxImporter::Initialize() failed.\n");
    fbx_log("Error returned: %s\n\n", read.message.c_str());
    return kNotImported;
  }
  fbx_log("FBX version number for this FBX SDK is %d.%d.%d\n", 7, 4, 0);
  fbx::ReadResult built = read;
  if (read.ok()) {
    // A file that reads well can still need more memory than there is once it is built. That
    // becomes a normal error result, so no exception leaves this C function.
    try {
      built = fbx::build_scene(doc, scene);
    } catch (const std::bad_alloc&) {
      built = {fbx::ReadError::TooLarge, 0, "out of memory"};
    }
  }
  if (!built.ok()) {
    fbx_log("Error returned: %s\n\n", built.message.c_str());
    scene = fbx::Scene{};  // a damaged file leaves an empty scene open
  }
  // The factor is the number of centimetres in one scene unit, so 100 already means metres. A
  // factor of 1 turns a position of 250 into 2.5. This has to happen before anything is evaluated
  // or listed as keys.
  if (scene.settings.unit_scale_factor != 100.0) {
    fbx_log("Converting Scene to metres from %f\n", scene.settings.unit_scale_factor);
    scene.convert_to_metres();
  }
  log_time_settings(scene);
  // The names are filled here but take_count is not, so GetFBXTake depends on CountFBXTakes having
  // been called for this scene.
  st.take_names.clear();
  for (const fbx::AnimStack& s : scene.stacks) st.take_names.push_back(s.name);
  return built.ok() ? kDone : kNotImported;
}

int CloseFBXScene(void) {
  close_import_scene();
  return kDone;
}

// Rebuilds the name list from the scene on each call, so counting twice gives the same result.
// GetFBXTake checks its index against the count stored here.
int CountFBXTakes(int* count) {
  FBXImportState& st = im();
  if (!have_scene()) return bad_scene();
  st.take_names.clear();
  for (const fbx::AnimStack& s : st.fbx_scene->stacks) st.take_names.push_back(s.name);
  st.take_count = static_cast<int>(st.take_names.size());
  if (count) *count = st.take_count;
  return kDone;
}

int GetFBXTake(int index, char* name) {
  FBXImportState& st = im();
  if (!have_scene()) return bad_scene();
  if (index < 0 || index >= st.take_count || static_cast<std::size_t>(index) >= st.take_names.size()) return kBadTake;
  copy_name(st.take_names[static_cast<std::size_t>(index)], name);
  return kDone;
}

int CountFBXCameras(int* count) {
  FBXImportState& st = im();
  if (!have_scene()) return bad_scene();
  // Starting again from zero keeps a second count from adding to the first. Old kinds need no
  // clearing, as collect_cameras writes the kind of each slot it fills.
  st.camera_count = 0;
  for (int k = 0; k < kMaxCameras; ++k) {
    st.camera_names[static_cast<std::size_t>(k)].clear();
    st.target_names[static_cast<std::size_t>(k)].clear();
    st.up_names[static_cast<std::size_t>(k)].clear();
  }
  const fbx::Scene& s = *st.fbx_scene;
  if (s.nodes.empty()) return kNotImported;
  // The walk starts at the root's children, so the root itself is not considered as a camera.
  for (int c : s.nodes[fbx::Scene::kRoot].children) collect_cameras(s, c);
  if (count) *count = st.camera_count;
  return kDone;
}

int GetFBXCamera(int index, char* name, int* kind) {
  FBXImportState& st = im();
  if (!have_scene()) return bad_scene();
  if (index < 0 || index >= st.camera_count) return kBadCamera;
  copy_name(st.camera_names[static_cast<std::size_t>(index)], name);
  if (kind) *kind = st.camera_kinds[static_cast<std::size_t>(index)];
  return kDone;
}

// Needs the takes and cameras to have been counted, then stores the layer and camera node that
// GetFBXFrameData evaluates. Each output pointer may be null.
int GetFBXMoveData(int take, int camera, float* start_frame, float* end_frame, float* frame_rate) {
  FBXImportState& st = im();
  if (!have_scene()) return kNoScene;
  // The selection gives one yes or no, so the take is tested again to pick the code: a take out of
  // range gives kBadTake, otherwise the camera was at fault.
  if (!select_take_and_camera(take, camera)) return take < 0 || take >= st.take_count ? kBadTake : kBadCamera;
  const fbx::Scene& s = *st.fbx_scene;
  const std::string& take_name = st.take_names[static_cast<std::size_t>(take)];
  int stack = -1;
  for (std::size_t k = 0; k < s.stacks.size(); ++k) {
    if (s.stacks[k].name == take_name) {
      stack = static_cast<int>(k);
      break;
    }
  }
  if (stack < 0) return kDone;
  st.anim_stack = stack;
  const fbx::AnimStack& as = s.stacks[static_cast<std::size_t>(stack)];
  // Evaluation uses the first layer alone. The pointer refers into the open scene, so it is valid
  // no longer than that scene.
  st.anim_layer = as.layers.empty() ? nullptr : &as.layers[0];
  st.camera_node = s.find_node_nocase(st.camera_names[static_cast<std::size_t>(camera)]);

  QuobelState& q = quobel_state();
  // The scene's time settings go into the shared state before global_frame_rate() is asked for the
  // rate used below.
  q.global_time_mode = s.settings.time_mode;
  q.global_custom_rate = s.settings.custom_frame_rate;
  const double rate = global_frame_rate();
  fbx_log("Using Global Time settings gives a speed of %f\n", rate);
  if (frame_rate) *frame_rate = static_cast<float>(rate);
  q.global_time_protocol = 1;

  std::int64_t start = s.settings.span_start, stop = s.settings.span_stop;
  // Captures start and stop by reference, so the second call writes whatever they have become. The
  // format passed in must take two frames, the rate and two time strings, in that order.
  auto store = [&](const char* what) {
    const auto fs = static_cast<float>(fbx::ticks_to_frame(start, rate));
    const auto fe = static_cast<float>(fbx::ticks_to_frame(stop, rate));
    if (start_frame) *start_frame = fs;
    if (end_frame) *end_frame = fe;
    fbx_log(what, fs, fe, rate, fbx::time_string(start, rate).c_str(), fbx::time_string(stop, rate).c_str());
  };
  store("Timeline runs from %f to %f at %f ends from %s to %s\n");
  // A take with its own span overrides the timeline: 5 to 60 is stored first and 10 to 250 then
  // replaces it. Without take info the timeline values are written again.
  if (const fbx::TakeInfo* ti = s.take_info(take_name)) {
    start = ti->local_start;
    stop = ti->local_stop;
  }
  store("Animation runs from %f to %f at %f from %s to %s\n");
  return kDone;
}

int GetFBXFrameData(float frame, float* record) {
  FBXImportState& st = im();
  // Frame 0 restarts the angle history. Angles of later frames depend on the call before, so a
  // move is read from frame 0 upwards.
  if (frame == 0.0f) st.previous_angles = {0.0f, 0.0f, 0.0f};
  if (!have_scene() || st.camera_node < 0 || !record) return kNotImported;
  const fbx::Scene& s = *st.fbx_scene;
  const double rate = global_frame_rate();
  // The fraction is dropped towards zero before the conversion, so 12.7 evaluates frame 12 and
  // -0.5 evaluates frame 0.
  st.eval_time = fbx::frame_to_ticks(std::trunc(static_cast<double>(frame)), rate);
  const fbx::AnimLayer* layer = st.anim_layer;
  const int cam = st.camera_node;
  const fbx::Mat4 g = fbx::global_transform(s, layer, cam, st.eval_time, true);
  const fbx::Vec3 p = g.translation();
  record[kFramePos] = static_cast<float>(p.x);
  record[kFramePos + 1] = static_cast<float>(p.y);
  record[kFramePos + 2] = static_cast<float>(p.z);

  std::array<float, 3> ang = heading_attitude_bank(fbx::rotation_quat(g));
  unwrap(ang, st.previous_angles);
  record[kFrameRotY] = ang[0] / kDegToRad;
  record[kFrameRotZ] = ang[1] / kDegToRad;
  record[kFrameRotX] = ang[2] / kDegToRad;

  const fbx::Node& n = s.nodes[static_cast<std::size_t>(cam)];
  // Without a target the aim slots keep whatever the caller had in them, and the same goes for the
  // up slots further down.
  if (n.target >= 0) {
    const fbx::Vec3 t = fbx::global_transform(s, layer, n.target, st.eval_time, false).translation();
    record[kFrameAim] = static_cast<float>(t.x);
    record[kFrameAim + 1] = static_cast<float>(t.y);
    record[kFrameAim + 2] = static_cast<float>(t.z);
    // A roll curve replaces the X angle taken from the matrix. Its value is written as it stands,
    // without unwrapping or conversion; with no curve the matrix angle remains.
    if (const fbx::Curve* roll = s.find_curve(layer, cam, fbx::Channel::Roll, 0)) {
      record[kFrameRotX] = static_cast<float>(roll->evaluate(st.eval_time));
    } else {
      const std::string& take = st.take_names.empty() ? std::string() : st.take_names[static_cast<std::size_t>(st.selected_take)];
      fbx_log("No Roll curve for take %s\n", take.c_str());
    }
  }
  if (n.up >= 0) {
    const fbx::Vec3 u = fbx::global_transform(s, layer, n.up, st.eval_time, false).translation();
    record[kFrameUp] = static_cast<float>(u.x);
    record[kFrameUp + 1] = static_cast<float>(u.y);
    record[kFrameUp + 2] = static_cast<float>(u.z);
  }
  // The lens starts blank and is filled when the curve that fits the aperture mode exists. A focal
  // length curve under a horizontal or vertical aperture is therefore ignored, and other modes
  // leave the lens blank.
  record[kFrameLens] = blank();
  const fbx::CameraAttr& c = n.camera;
  if (c.aperture_mode == fbx::kHorizontal || c.aperture_mode == fbx::kVertical) {
    if (const fbx::Curve* fov = s.find_curve(layer, cam, fbx::Channel::FieldOfView, 0)) {
      record[kFrameLens] = focal_from_fov(c, fov->evaluate(st.eval_time));
    }
  } else if (c.aperture_mode == fbx::kFocalLength) {
    if (const fbx::Curve* fl = s.find_curve(layer, cam, fbx::Channel::FocalLength, 0)) {
      record[kFrameLens] = static_cast<float>(fl->evaluate(st.eval_time));
    }
  }
  return kDone;
}

}  // extern "C"
