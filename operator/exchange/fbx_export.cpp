/*
 * Turns a motion-control move into an FBX scene through a library reached by function pointers,
 * any of which may be null. FbxExport::run first fixes the camera type, the key count and the
 * timing. It then creates the scene, camera, extra axis nodes and markers, sets the time span,
 * announces the keys, adds them, closes the animation and saves. The library holds the scene
 * between calls, so that order matters. Each key starts as a fraction of the move, which the move
 * source turns into Cartesian values that are converted before they reach the library.
 */
#include "operator/exchange/fbx_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/blank.h"
#include "common/log.h"
#include "operator/exchange/scene_library.h"
#include "sceneexchange/quobel_records.h"

namespace tavix::exchange {

namespace {

constexpr int kFlagTracking = 0;
constexpr int kFlagRollMode = 10;
constexpr int kFlagFStopNode = 24;
constexpr int kRollUp = 3;
constexpr int kTimeSmpte = 2;
// Aperture mode 2: the film size is given in inches.
constexpr short kApertureInches = 2;
constexpr float kInchesPerMetre = 39.37f;
// Export mode 12 of the coordinate conversions: Motion Builder axes.
constexpr int kMotionBuilderMode = 12;
// Layout of the reference points inside CGIdata. Each point takes 33 floats, or 132 bytes, so the
// point with index 2 starts 264 bytes into kRefValues.
constexpr int kRefPoints = 8, kRefStride = 33, kRefNameBytes = 60;
// An entry that is not bound answers as the library does for "no scene".
constexpr int kUnbound = quobel::kExportFailed;

// Text beyond 599 characters is cut, so a message holding a very long path loses its end but
// cannot overrun the buffer.
std::string fmt(const char* f, auto... args) {
  char buf[600];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

// The additional-data settings that name an axis of the move (axis
// numbers from 1), in setting order.
std::vector<int> extra_axes(const CGIdata& cgi, std::size_t axis_count) {
  std::vector<int> out;
  for (std::size_t i = 0; i < 6; ++i) {
    const int k = cgi.i32(CGIdata::kAdditionalData + 4 * i);
    if (k > 0 && static_cast<std::size_t>(k) <= axis_count) out.push_back(k - 1);
  }
  return out;
}

// The library keys a one-node camera's rotation about Y, Z and X in the
// Euler order Z-X-Y (Z turned first), as every package reads that scene;
// the rig's pan, tilt and roll turn roll first, then tilt, then pan. The
// angles (degrees, Motion Builder axes) are changed into the scene's order
// for the same camera orientation, each kept within half a turn of `prev`.
void rig_angles_to_scene_order(float& rot_y, float& rot_z, float& rot_x, const std::array<float, 3>& prev) {
  // The angles are combined into one rotation matrix, and the new angles are read back from its
  // entries. When tilt or roll is zero and the roll is within a quarter turn, the angles come out
  // unchanged, apart from whole turns.
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  const double p = rot_y * kRad, t = rot_z * kRad, r = rot_x * kRad;
  const double cp = std::cos(p), sp = std::sin(p), ct = std::cos(t), st = std::sin(t), cr = std::cos(r), sr = std::sin(r);
  // R = Ry(pan) Rz(tilt) Rx(roll): the entries the Z-X-Y angles come from.
  const double m02 = cp * st * sr + sp * cr;
  const double m10 = st, m11 = ct * cr, m12 = -ct * sr;
  const double m22 = -sp * st * sr + cp * cr;
  // Rounding can push the sine slightly past 1, where asin would return NaN, hence the clamp.
  const double x = std::asin(std::clamp(-m12, -1.0, 1.0));
  const double y = std::atan2(m02, m22);
  const double z = std::atan2(m10, m11);
  // Adds the whole turns that bring an angle closest to the previous key, so the curve does not
  // jump at 180 degrees. With -179 after 178, the quotient 357 / 360 rounds to 1 and the result is
  // 181.
  const auto near = [](double deg, float before) {
    return static_cast<float>(deg + 360.0 * std::round((static_cast<double>(before) - deg) / 360.0));
  };
  rot_y = near(y / kRad, prev[0]);
  rot_z = near(z / kRad, prev[1]);
  rot_x = near(x / kRad, prev[2]);
}

// The length is bounded because a name that fills all 60 bytes has no terminating zero.
std::string ref_name(const CGIdata& cgi, int n) {
  const auto* p = reinterpret_cast<const char*>(cgi.bytes.data() + CGIdata::kRefNames + kRefNameBytes * n);
  return std::string(p, strnlen(p, kRefNameBytes));
}

// Serves a single export. It keeps references to the settings, the move and the library, so these
// must outlive it, and run fills the timing, axes and key count before the helpers read them.
class FbxExport {
 public:
  FbxExport(CGIdata& cgi, CgiMoveSource& move, const SceneLibrary& lib) : cgi_(cgi), move_(move), lib_(lib) {}

  int run(const std::string& path) {
    const int type = cgi_.i32(CGIdata::kExportType);
    int camera_mode = type == kFbx1 ? 0 : type == kFbx3 ? 2 : 1;
    // Three nodes need the Roll Up mode. In other modes the export carries on with two nodes, and
    // type_ below follows the changed mode so that the key conversion matches the camera created.
    if (camera_mode == 2 && move_.job_flag(kFlagRollMode) != kRollUp) {
      camera_mode = 1;
      move_.inform_box("Output type switched into 2 node as you are not\nin Roll Up which is required to 3 Node export");
    }
    type_ = camera_mode == 0 ? kFbx1 : camera_mode == 2 ? kFbx3 : kFbx2;
    const bool smpte = cgi_.i32(CGIdata::kTimeKind) == kTimeSmpte;
    axes_ = move_.axes();
    extras_ = extra_axes(cgi_, axes_.size());
    timing_ = move_.timing();
    const bool waypoints = cgi_.i32(CGIdata::kWaypointsOnly) != 0;
    const bool at_frames = cgi_.i32(CGIdata::kOutputAtFrames) != 0;
    // Whole-frame keys include both ends of the move, while at_frames puts one key in the middle
    // of each frame. A move of 100 frames therefore has 101 keys, or 100 with at_frames.
    double n = waypoints ? move_.waypoint_count() : std::trunc(static_cast<double>(timing_.length_frames)) + (at_frames ? 0 : 1);
    // Written as a negated range so that NaN, which fails both comparisons, also ends up as zero
    // keys before the cast to int.
    if (!(n >= 0 && n < 1e8)) n = 0;
    keys_ = static_cast<int>(n);
    const float transfer = move_.transfer_speed();
    rate_ = transfer > 0.0f ? transfer : timing_.fps;
    const std::array<float, 2> ap = move_.aperture_m();

    if (lib_.pCreateFBXScene == nullptr || lib_.pCreateFBXCamera == nullptr) return not_exported(kUnbound);
    if (int rc = lib_.pCreateFBXScene("Tavix Data Export"); rc != 0) return not_exported(rc);
    int rc = lib_.pCreateFBXCamera(static_cast<short>(camera_mode), kApertureInches, ap[0] * kInchesPerMetre,
                                   ap[1] * kInchesPerMetre);
    // Without a camera the nodes are left out; the move data still goes in.
    if (rc == 0) rc = extra_nodes();
    if (rc == 0 && cgi_.i32(CGIdata::kExportRefs) != 0) rc = marker_nodes();
    // The result replaces any code left by the camera, node and marker steps, so a failure there
    // does not end the export.
    rc = call(lib_.pSetFBXMoveData, smpte ? 1 : 0, timing_.start_frame, timing_.end_frame, rate_,
              smpte ? move_.timecode_start() : 0.0f);
    if (rc != 0) {
      move_.error_box(fmt("FBX Export failed setting the move's time span code %d\n", rc));
      return not_exported(rc);
    }
    // A null value pointer marks a control call rather than a key: here it passes the number of
    // keys to come, and after add_keys the same call with zero finishes the animation. The node
    // keys follow the same pattern.
    if (rc = call(lib_.pAddFBXCameraKey, keys_, 0.0f, nullptr); rc != 0) {
      move_.error_box(fmt("FBX Export failed setting %d camera keys code %d\n", keys_, rc));
      return not_exported(rc);
    }
    if (rc = call(lib_.pAddFBXNodeKey, 0, keys_, 0.0f, nullptr); rc != 0) {
      move_.error_box(fmt("FBX Export failed setting %d node keys code %d\n", keys_, rc));
      return not_exported(rc);
    }
    // add_keys calls this pointer directly instead of through call, so it must be bound by this
    // point.
    if (lib_.pAddFBXCameraKey == nullptr) return not_exported(kUnbound);
    if (const int engine = add_keys(waypoints, at_frames); engine != 0) {
      // The move engine refused a sample: no file from a partial move.
      log_error("FBX export: the move engine answered %d\n", engine);
      move_.error_box(" Invalid Job ");
      return not_exported(engine);
    }
    if (rc = call(lib_.pAddFBXCameraKey, 0, 0.0f, nullptr); rc != 0) {
      move_.error_box(fmt("Error setting animation of FBX Camera %d\n", rc));
      return not_exported(rc);
    }
    if (rc = call(lib_.pAddFBXNodeKey, 0, 0, 0.0f, nullptr); rc != 0) {
      move_.error_box(fmt("Error setting animation of FBX Nodes %d\n", rc));
      return not_exported(rc);
    }
    if (rc = call(lib_.pSetFBXBaseNode, 0.0f, 0.0f, 0.0f, 0.0f); rc != 0) {
      move_.error_box(fmt("Error setting FBX base node %d\n", rc));
      return not_exported(rc);
    }
    // A failed save has its own message and returns the library's code directly, without the
    // general message of not_exported.
    if (rc = call(lib_.pSaveFBXScene, path.c_str()); rc != 0) {
      move_.error_box(fmt("Failed to Save the FBX scene %s code %d\n", path.c_str(), rc));
      return rc;
    }
    log_info("Exported Move to FBX file %s\n", path.c_str());
    move_.inform_box(fmt("Exported Move to FBX file %s", path.c_str()));
    return 0;
  }

 private:
  template <class F, class... A>
  static int call(F f, A... args) {
    return f != nullptr ? f(args...) : kUnbound;
  }

  // Shows the code it was given but replaces a returned zero with kUnbound, so that an abandoned
  // export does not report zero as its result.
  int not_exported(int rc) {
    move_.error_box(fmt("FBX Sene was not exported code %d", rc));
    return rc != 0 ? rc : kUnbound;
  }

  int extra_nodes() {
    if (extras_.empty()) return 0;
    // A null name announces how many nodes follow; the named calls below then fill them by index.
    // Index j here must match the j used for the node keys in add_keys.
    int rc = call(lib_.pCreateFBXNode, static_cast<const char*>(nullptr), static_cast<unsigned>(extras_.size()), false);
    const int iris = move_.iris_axis();
    const bool fstop = move_.job_flag(kFlagFStopNode) == 1;
    for (std::size_t j = 0; j < extras_.size() && rc == 0; ++j) {
      const int a = extras_[j];
      const std::string name = a == iris && fstop ? std::string("FStop") : axes_[static_cast<std::size_t>(a)].name;
      rc = call(lib_.pCreateFBXNode, name.c_str(), static_cast<unsigned>(j), false);
    }
    return rc;
  }

  // The reference points in use as marker pairs: camera and target, in the
  // scene's axes and unit.
  int marker_nodes() {
    int rc = call(lib_.pCreateFBXNode, static_cast<const char*>(nullptr),
                  static_cast<unsigned>(2 * std::max(0, cgi_.i32(CGIdata::kRefCount))), true);
    const float factor = cgi_.f32(CGIdata::kUnitsFactor);
    const std::size_t count = std::min<std::size_t>(axes_.size(), kRefStride - 1);
    // Counts the points placed, not the points examined, so that skipped ones leave no gap in the
    // node indexes. If only points 1 and 3 are in use, they take nodes 0 and 1, then 2 and 3.
    int k = 0;
    for (int n = 0; n < kRefPoints && rc == 0; ++n) {
      if (cgi_.i32(CGIdata::kRefInUse + 4 * static_cast<std::size_t>(n)) == 0) continue;
      const std::size_t base = CGIdata::kRefValues + 4 * static_cast<std::size_t>(kRefStride * n);
      std::vector<float> values(count);
      for (std::size_t a = 0; a < count; ++a) values[a] = cgi_.f32(base + 4 * a);
      CartSlot s;
      s.fill(blank_float());
      // The float just after the axis values goes in as a separate argument. The axis count is
      // capped at 32 so that this extra float still lies within the point's 33.
      if (int st = move_.forward_kinematics(values, cgi_.f32(base + 4 * count), s); st != 0) {
        log_error("FBX export: reference point %d has no position, engine status %d\n", n + 1, st);
        continue;
      }
      convert_coordinates(kMotionBuilderMode, s);
      for (std::size_t i = 0; i < 6; ++i) scale_present(s[i], factor);
      const std::string name = ref_name(cgi_, n).substr(0, 64);
      const auto at = static_cast<unsigned>(2 * k);
      rc = call(lib_.pCreateFBXNode, (name + "_cam").c_str(), at, true);
      if (rc == 0) rc = call(lib_.pPositionFBXNode, static_cast<int>(at), s[0], s[1], s[2]);
      if (rc == 0) rc = call(lib_.pCreateFBXNode, (name + "_targ").c_str(), at + 1, true);
      if (rc == 0) rc = call(lib_.pPositionFBXNode, static_cast<int>(at + 1), s[3], s[4], s[5]);
      ++k;
    }
    return rc;
  }

  // The keys, one per frame (or waypoint); a refused library call ends the
  // keys and the export goes on with what was collected. Returns the move
  // engine's status.
  int add_keys(bool waypoints, bool at_frames) {
    const float start = timing_.start_frame, length = timing_.length_frames;
    const float divisor = move_.transfer_speed() > 0.0f ? move_.transfer_speed() : timing_.fps;
    const int tracking = move_.job_flag(kFlagTracking);
    // With at_frames the samples sit mid-frame: a move of 4 frames from 0 is sampled at 0.5, 1.5,
    // 2.5 and 3.5, giving fractions 0.125 to 0.875. For waypoints this value is replaced inside
    // the loop.
    float f = start + (at_frames ? 0.5f : 0.0f);
    int rc = 0;
    std::vector<float> extra;
    std::array<float, 3> prev_angles{};
    for (int k = 0; k < keys_ && rc == 0; ++k) {
      // Waypoints only: each key sits on its waypoint.
      if (waypoints) {
        if (int st = move_.waypoint_frame(k, f); st != 0) return st;
      }
      // The clamp keeps a waypoint or rounded frame outside the move from asking for a position
      // beyond its ends. A move of no length is sampled at its start.
      const float fraction = length > 0.0f ? std::clamp((f - start) / length, 0.0f, 1.0f) : 0.0f;
      CartSlot s;
      s.fill(blank_float());
      if (int st = move_.sample_carts(fraction, s); st != 0) return st;
      // A focal length the move does not know is left out of the scene.
      const float lens = move_.lens_value(fraction, true);
      s[kLens] = present(lens) && lens > 0.0f ? lens : blank_float();
      convert_carts_for_export(cgi_, type_, tracking, s);
      std::array<float, quobel::kChannels> values;
      values.fill(blank_float());
      for (std::size_t i = 0; i <= kLens; ++i) values[i] = s[i];
      // Only the one-node camera needs the reordering, and it needs all three angles. prev_angles
      // starts at zero and changes only on converted keys, so the first key lands within half a
      // turn of zero and a key with a blank angle does not disturb the sequence.
      if (type_ == kFbx1 && present(s[kPan]) && present(s[kTilt]) && present(s[kRoll])) {
        rig_angles_to_scene_order(values[kPan], values[kTilt], values[kRoll], prev_angles);
        prev_angles = {values[kPan], values[kTilt], values[kRoll]};
      }
      // Casting a float outside the range of int is undefined, so huge values and NaN become frame
      // 0. The fraction of a frame is dropped here but kept in secs: frame 0.5 at 25 fps is frame
      // 0 at 0.02 seconds.
      const int frame = std::fabs(f) < 2.0e9f ? static_cast<int>(f) : 0;
      const float secs = divisor > 0.0f ? f / divisor : 0.0f;
      rc = lib_.pAddFBXCameraKey(frame, secs, values.data());
      if (rc == 0 && !extras_.empty()) {
        // The samples come back in the same order as extras_, because both are built by
        // extra_axes. A refused axis is reported as engine status 2, which makes run give up
        // without saving.
        if (!sample_additional_data(cgi_, move_, fraction, extra)) return 2;
        for (std::size_t j = 0; j < extra.size() && rc == 0; ++j) {
          rc = call(lib_.pAddFBXNodeKey, static_cast<int>(j), frame, secs, &extra[j]);
        }
      }
      f += 1.0f;
    }
    if (rc != 0) log_error("FBX export: the library refused a key, code %d\n", rc);
    return 0;
  }

  CGIdata& cgi_;
  CgiMoveSource& move_;
  const SceneLibrary& lib_;
  // The camera type after any fallback from three nodes to two, which may differ from the type in
  // the settings.
  int type_ = kFbx2;
  int keys_ = 0;
  float rate_ = 25.0f;
  MoveTiming timing_;
  std::vector<ExportAxis> axes_;
  // Axis indexes from 0; the position in this list is the node index in the scene.
  std::vector<int> extras_;
};

}  // namespace

int fbx_interface_version(const SceneLibrary& lib, float& version, float& sdk) {
  if (lib.pVersionFBXInterface != nullptr) {
    (void)lib.pVersionFBXInterface(&version, &sdk);
  } else {
    version = 1.0f;
    sdk = 200.0f;
  }
  return 0;
}

// On a refusal, values keeps the axes read before it, so callers must not use the list when the
// result is false.
bool sample_additional_data(const CGIdata& cgi, CgiMoveSource& move, float fraction, std::vector<float>& values) {
  values.clear();
  for (int a : extra_axes(cgi, move.axes().size())) {
    float v = blank_float();
    if (move.axis_position(fraction, a, v) != 0) return false;
    values.push_back(v);
  }
  return true;
}

int export_fbx_move(CGIdata& cgi, CgiMoveSource& move, const SceneLibrary& lib, const std::string& path) {
  return FbxExport(cgi, move, lib).run(path);
}

}  // namespace tavix::exchange
