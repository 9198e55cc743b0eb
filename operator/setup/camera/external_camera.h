#pragma once
// The external camera record's settings that need no window: the words of
// `Cameradata` the camera pages edit, the phase and shutter-angle rule, the
// trigger-duration check, the sync-pulse watch of the Sync Test and the
// download of the record.
//
// Window thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/cameradata.h"

namespace tavix::setup {

// Int and float words of a `Cameradata` by byte offset (the words the named
// members do not cover; the record's layout is fixed by files and the wire).
std::int32_t camera_i32(const Cameradata& c, std::size_t offset);
void set_camera_i32(Cameradata& c, std::size_t offset, std::int32_t v);
float camera_f32(const Cameradata& c, std::size_t offset);
void set_camera_f32(Cameradata& c, std::size_t offset, float v);

namespace camword {
inline constexpr std::size_t kKind = 28;             // 0 none, 1 any, 2 stereo unit, 3 COM port, 4 Zezira
inline constexpr std::size_t kExternalControl = 36;  // 0 none, 1 continuous high, 2 pulsed, 3 one pulse
inline constexpr std::size_t kSyncSeen = 52;
inline constexpr std::size_t kFrequency = 56;
inline constexpr std::size_t kMaxHz = 60;
inline constexpr std::size_t kMinHz = 64;
inline constexpr std::size_t kMaxIncHz = 68;
inline constexpr std::size_t kMaxDecHz = 72;
inline constexpr std::size_t kMaxIncPercent = 76;
inline constexpr std::size_t kMaxDecPercent = 80;
inline constexpr std::size_t kJitter = 88;
inline constexpr std::size_t kPhase = 92;
inline constexpr std::size_t kMedium = 112;
inline constexpr std::size_t kCameraType = 116;
inline constexpr std::size_t kFormat = 120;
inline constexpr std::size_t kCustomDims = 144;      // six floats, millimetres
inline constexpr std::size_t kApertureWidthM = 144;  // what Apply and Save leave there, metres
inline constexpr std::size_t kApertureHeightM = 148;
inline constexpr std::size_t kUnit = 168;            // 0 mm, 1 inches
inline constexpr std::size_t kCustomRow = 172;
inline constexpr std::size_t kTriggerPort = 176;     // 0-based, -1 none
inline constexpr std::size_t kTriggerHandle = 180;   // never holds a descriptor: see trigger_port.h
inline constexpr std::size_t kTriggerSense = 184;    // 0 "Hi", 1 "Lo"
inline constexpr std::size_t kLinkedTriggers = 192;
// The custom format's full-sensor width and height (millimetres) in two
// words nothing else uses, so the aperture in metres that Apply and Save
// write over +144 and +148 never replaces them.
inline constexpr std::size_t kCustomFullWidth = 196;
inline constexpr std::size_t kCustomFullHeight = 200;
}  // namespace camword

inline constexpr int kControlPulsed = 2;
inline constexpr int kControlOnePulse = 3;
inline constexpr int kTriggerPerFrame = 1;

// What the page does to a stored record before showing it: phases clamped
// to 0..1 (both 0 or both 1 become 0.25 and 0.75), the pulse length to 1..100.
void prepare_external_camera(Cameradata& c);

// After On Phase or Shutter Angle changed: the angle clamped to 0.1 .. 360,
// Off Phase = angle / 360 + On Phase; past the frame's end the angle is cut
// to what is left of it (logged). True when it was cut.
bool check_shutter_angle(Cameradata& c);

// The warnings the per-frame trigger pulse earns against the exposure at
// `camera_fps`, with controller ticks of `tick_secs`.
std::vector<std::string> trigger_duration_warnings(const Cameradata& c, float camera_fps, float tick_secs);
// Shows them for the program's record at the job's camera speed; always true.
bool check_trigger_durations();

// The Sync Test's watch of the sync pulse.
struct SyncWatch {
  int polls_without_pulse = 0;
  // One poll's flag (its low 16 bits); the status text afterwards.
  const char* poll(std::int32_t seen_flag, float camera_fps);
};

// The Sync Test's statistics cleared: Min Hz at 1000000, the others 0.
void clear_sync_statistics(Cameradata& c);

// Sends the program's record. With `copy` the page's working copy first
// replaces it (a handle the record held that the copy does not is closed)
// and the trigger durations are checked. A refused send is shown. Returns
// the send's status.
std::int16_t download_external_camera(bool copy);

// The run bar's camera speed (0 when that is not part of this build).
float camera_fps();

// The working copy shared by the external camera and camera format pages.
Cameradata& cameradata_work();

}  // namespace tavix::setup
