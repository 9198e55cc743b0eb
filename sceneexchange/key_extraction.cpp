// Handing out a camera move as its animation keys: one row per key frame,
// each channel's value and gradient there (blank where it has no key) and
// the cubic segment on to its next key.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/fbx/fbx_time.h"
#include "sceneexchange/cubic_fit.h"
#include "sceneexchange/quobel.h"
#include "sceneexchange/quobel_log.h"
#include "sceneexchange/quobel_state.h"
#include "sceneexchange/scene_queries.h"

using namespace tavix;
using namespace tavix::quobel;

namespace {

FBXImportState& im() { return quobel_state().import; }

// A node of -1 means that the channel has no curve to read; read_channel_lists skips it.
struct Source {
  int node = -1;
  fbx::Channel channel = fbx::Channel::Translation;
  int component = 0;
};

// Which curve feeds each channel for a camera kind; channels outside the
// kind have no source. Rotations 6, 7, 8 are about Y, Z and X, as the
// export writes them.
std::array<Source, kChannels> channel_sources(const fbx::Scene& s, int cam, int kind) {
  std::array<Source, kChannels> src;
  const fbx::Node& n = s.nodes[static_cast<std::size_t>(cam)];
  for (int k = 0; k < 3; ++k) src[static_cast<std::size_t>(kCamX + k)] = {cam, fbx::Channel::Translation, k};
  if (kind == 0) {
    src[kRotY] = {cam, fbx::Channel::Rotation, 1};
    src[kRotZ] = {cam, fbx::Channel::Rotation, 2};
    src[kRotX] = {cam, fbx::Channel::Rotation, 0};
  }
  if (kind == 1 || kind == 2) {
    // The target may be missing on a camera of kind 2. Its negative index is passed on and the aim
    // channels then stay without keys.
    for (int k = 0; k < 3; ++k) src[static_cast<std::size_t>(kAimX + k)] = {n.target, fbx::Channel::Translation, k};
  }
  if (kind == 1) src[kRotX] = {cam, fbx::Channel::Roll, 0};
  if (kind == 2) {
    for (int k = 0; k < 3; ++k) src[static_cast<std::size_t>(kUpX + k)] = {n.up, fbx::Channel::Translation, k};
  }
  return src;
}

// The range tests depend on the order of the channel constants: camera, aim, rotation, up. X has
// to be tested before the ranges after it, because its number, 8, lies above kRotZ and would
// otherwise be taken for an up channel.
bool in_kind(int channel, int kind) {
  if (channel <= kCamZ) return true;
  if (channel <= kAimZ) return kind == 1 || kind == 2;
  if (channel == kRotX) return kind == 0 || kind == 1;
  if (channel <= kRotZ) return kind == 0;
  if (channel <= kUpZ) return kind == 2;
  return false;
}

KeyList read_keys(const fbx::Curve& c, double rate) {
  KeyList out(c.size());
  const auto n = static_cast<std::int32_t>(c.size());
  for (std::size_t k = 0; k < c.size(); ++k) {
    cartwayp& r = out[k];
    r.count = n;
    const std::int64_t f = fbx::ticks_to_frame(c.times[k], rate);
    // Frames are 64-bit numbers here and 32-bit in the row, so extreme key times are held at the
    // limits instead of wrapping.
    r.frame = static_cast<std::int32_t>(std::clamp<std::int64_t>(f, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    r.time = static_cast<float>(fbx::ticks_to_seconds(c.times[k]));
    r.value = c.values[k];
    // The gradient is the one leaving the key, since the segment starts there. The last key has no
    // segment after it and uses the slope arriving.
    r.grad = static_cast<float>(k + 1 < c.size() ? c.right_derivative(k) : c.left_derivative(k));
    r.seg_start = blank();
    r.seg_end = blank();
  }
  return out;
}

// Reads every channel's keys; false when the camera node is not found.
bool read_channel_lists(const fbx::Scene& s, const fbx::AnimLayer* layer, std::array<KeyList, kChannels>& lists) {
  FBXImportState& st = im();
  for (KeyList& l : lists) l.clear();
  const auto sel = static_cast<std::size_t>(st.selected_camera);
  const int cam = s.find_node_nocase(st.camera_names[sel]);
  if (cam < 0) return false;
  int parents = 0;
  // Stops before node 0, so the root is neither logged nor counted as a parent.
  for (int p = s.nodes[static_cast<std::size_t>(cam)].parent; p > 0; p = s.nodes[static_cast<std::size_t>(p)].parent) {
    fbx_log("Parent %d is called %s\n", parents, s.nodes[static_cast<std::size_t>(p)].name.c_str());
    ++parents;
  }
  fbx_log("There are %d parents on the Camera\n", parents);
  const int kind = st.camera_kinds[sel];
  const auto sources = channel_sources(s, cam, kind);
  const double rate = global_frame_rate();
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!in_kind(ch, kind)) continue;
    const Source& src = sources[static_cast<std::size_t>(ch)];
    if (src.node < 0) continue;
    if (const fbx::Curve* c = s.find_curve(layer, src.node, src.channel, src.component)) {
      lists[static_cast<std::size_t>(ch)] = read_keys(*c, rate);
    }
  }
  const fbx::Node& n = s.nodes[static_cast<std::size_t>(cam)];
  // A position channel without a curve gets a single key with the camera's fixed position. A
  // camera that does not move therefore still yields a row, with 0 as the value if the node found
  // by name holds no camera.
  for (int k = 0; k < 3; ++k) {
    KeyList& l = lists[static_cast<std::size_t>(kCamX + k)];
    if (!l.empty()) continue;
    cartwayp r;
    r.count = 1;
    r.value = n.attr_type == fbx::kAttrCamera ? static_cast<float>(n.camera.position[k]) : 0.0f;
    r.seg_start = blank();
    r.seg_end = blank();
    l.push_back(r);
  }
  return true;
}

// Merges the keys of all channels into one table with a row for each distinct frame, so one row
// number means the same frame in every filled channel. Returns the number of rows, or 0 on
// failure.
int build_key_table(int take) {
  FBXImportState& st = im();
  // Cleared before anything can fail, so after a failed extraction the row queries refuse every
  // row.
  st.key_count = 0;
  for (KeyList& l : st.key_lists) l.clear();
  const fbx::Scene& s = *st.fbx_scene;
  if (take < 0 || static_cast<std::size_t>(take) >= s.stacks.size()) return 0;
  const fbx::AnimStack& stack = s.stacks[static_cast<std::size_t>(take)];
  fbx_log("Animation Stack Name: %s\n\n", stack.name.c_str());
  const fbx::AnimLayer* layer = stack.layers.empty() ? nullptr : &stack.layers[0];
  std::array<KeyList, kChannels> lists;
  if (!read_channel_lists(s, layer, lists)) return 0;

  // The frame printed is that of the camera X key. The other columns show each channel's own key
  // at the same position in its list, which may belong to another frame.
  for (std::size_t k = 0; k < lists[kCamX].size(); ++k) {
    fbx_log("%6.2f ", static_cast<double>(lists[kCamX][k].frame));
    for (const KeyList& l : lists) {
      if (k < l.size()) fbx_log(" %6.3f ", static_cast<double>(l[k].value));
    }
    fbx_log("\n");
  }

  std::vector<std::int32_t> frames;
  for (const KeyList& l : lists) {
    for (const cartwayp& r : l) {
      // Each frame is taken once: keys at 0 and 10 in one channel and at 0 and 5 in another end up
      // as 0, 5, 10.
      if (std::find(frames.begin(), frames.end(), r.frame) == frames.end()) {
        fbx_log("Frames unsorted %d is %d\n", static_cast<int>(frames.size()), r.frame);
        frames.push_back(r.frame);
      }
    }
  }
  std::sort(frames.begin(), frames.end());
  for (std::size_t k = 0; k < frames.size(); ++k) fbx_log("Frames sorted %d is %d \n", static_cast<int>(k), frames[k]);

  for (KeyList& l : lists) {
    // Segments are fitted while neighbours in a list are still neighbouring keys. In the merged
    // table blank rows can lie between them.
    for (std::size_t k = 0; k + 1 < l.size(); ++k) fit_cubic_segment(l[k], l[k + 1]);
  }

  const auto rows = static_cast<std::int32_t>(frames.size());
  for (int ch = 0; ch < kChannels; ++ch) {
    const KeyList& src = lists[static_cast<std::size_t>(ch)];
    // Channels outside the camera's kind keep an empty list, which the queries report as blank.
    if (!in_kind(ch, st.camera_kinds[static_cast<std::size_t>(st.selected_camera)])) continue;
    KeyList& out = st.key_lists[static_cast<std::size_t>(ch)];
    out.resize(frames.size());
    // Index of the channel's next unused key. It moves forward only, so keys must be in frame
    // order: with keys at 0 and 10 and rows 0, 5, 10, row 5 is blank and the index waits for row
    // 10.
    std::size_t next = 0;
    for (std::size_t row = 0; row < frames.size(); ++row) {
      cartwayp& r = out[row];
      if (next < src.size() && src[next].frame == frames[row]) {
        r = src[next++];
        // Further keys of one channel in the same frame are passed over.
        while (next < src.size() && src[next].frame == frames[row]) ++next;
      } else {
        r = cartwayp{};
        r.frame = frames[row];
        r.value = blank();
        r.grad = blank();
        r.seg_start = blank();
      }
      // Replaces the channel's own key count with the number of rows in the table.
      r.count = rows;
    }
  }
  st.key_count = rows;
  return rows;
}

bool row_ok(int row) { return row >= 0 && row < im().key_count; }

}  // namespace

extern "C" {

// Success returns the number of rows, not kDone. The selection comes first because the table is
// built for the selected camera.
int ExtractFBXCameraMove(int take, int camera) {
  FBXImportState& st = im();
  if (!st.fbx_scene) return kNotImported;
  if (!select_take_and_camera(take, camera)) return take < 0 || take >= st.take_count ? kBadTake : kBadCamera;
  const int rows = build_key_table(take);
  return rows > 0 ? rows : kNoKeyRows;
}

// The row counts from zero in the table of the last extraction. The values array needs room for
// kChannels floats, and either pointer may be null.
int GetFBXKeyData(int row, float* frame, float* values) {
  const FBXImportState& st = im();
  if (!row_ok(row)) return kBadKeyRow;
  bool framed = false;
  for (int ch = 0; ch < kChannels; ++ch) {
    const KeyList& l = st.key_lists[static_cast<std::size_t>(ch)];
    const bool has = static_cast<std::size_t>(row) < l.size();
    if (values) values[ch] = has ? l[static_cast<std::size_t>(row)].value : blank();
    // All filled channels hold the same frame in a given row, so the first one found supplies it.
    if (has && !framed && frame) {
      *frame = static_cast<float>(l[static_cast<std::size_t>(row)].frame);
      framed = true;
    }
  }
  return kDone;
}

int GetFBXKeyGrads(int row, float* gradients) {
  const FBXImportState& st = im();
  if (!row_ok(row)) return kBadKeyRow;
  for (int ch = 0; ch < kChannels; ++ch) {
    const KeyList& l = st.key_lists[static_cast<std::size_t>(ch)];
    // Blank both for a channel the camera kind does not use and for a row where the channel has no
    // key.
    if (gradients) gradients[ch] = static_cast<std::size_t>(row) < l.size() ? l[static_cast<std::size_t>(row)].grad : blank();
  }
  return kDone;
}

}  // extern "C"
