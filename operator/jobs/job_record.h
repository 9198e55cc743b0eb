#pragma once
// The program's `job` state record: 412 bytes stored in the job file and
// read back byte for byte, and the byte places of its fields. This is the
// one list of those places: the job reader and writer, the run operations,
// the run monitor, run control and the bar all name fields from here.
// Floats are 32-bit; frames are move frames.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavix::jobs {

struct JobRecord {
  static constexpr std::size_t kSize = 412;
  std::array<std::uint8_t, kSize> bytes{};

  float f32(std::size_t off) const;
  std::int32_t i32(std::size_t off) const;
  std::int16_t i16(std::size_t off) const;
  void set_f32(std::size_t off, float v);
  void set_i32(std::size_t off, std::int32_t v);
  void set_i16(std::size_t off, std::int16_t v);
};

namespace jobf {
inline constexpr std::size_t kMoveSpeed = 0;       // float, frames per second of the move (the job's frame rate)
inline constexpr std::size_t kMoveStart = 4;       // float, time of the first waypoint
inline constexpr std::size_t kMoveEnd = 8;         // float, time of the last waypoint
inline constexpr std::size_t kRunStart = 12;       // float, part-run start frame
inline constexpr std::size_t kRunEnd = 16;         // float, part-run end frame
inline constexpr std::size_t kStepStart = 20;
inline constexpr std::size_t kStepStop = 24;
inline constexpr std::size_t kRunFrom = 28;
inline constexpr std::size_t kRunTo = 32;
inline constexpr std::size_t kTargetFrame = 36;
inline constexpr std::size_t kMoveLength = 40;
inline constexpr std::size_t kRunLength = 44;
inline constexpr std::size_t kCurrentFrame = 48;   // float
inline constexpr std::size_t kPreHold = 52;
inline constexpr std::size_t kPostHold = 56;
inline constexpr std::size_t kExposure = 60;       // float, scales single steps
inline constexpr std::size_t kTimelapseSecs = 64;  // float, seconds between time-lapse frames
inline constexpr std::size_t kPauseBeforeTake = 68;  // float, seconds
inline constexpr std::size_t kStopFrame = 80;      // float
inline constexpr std::size_t kFramesPerTake = 84;  // int32
inline constexpr std::size_t kWord92 = 92;         // int16, cleared by a run command, kept over a job load
inline constexpr std::size_t kApertureUnit = 94;   // int16
inline constexpr std::size_t kStepSize = 104;      // int32, frames per step
inline constexpr std::size_t kFrameTime = 108;     // float, seconds per frame
inline constexpr std::size_t kRunKind = 112;       // int32, kind of the armed run
inline constexpr std::size_t kRepeatWord = 116;    // int32, repeats - 1 (-1 endless); cleared before a build
inline constexpr std::size_t kRepeatWord2 = 120;   // int32, cleared before a build
inline constexpr std::size_t kRecording = 124;     // int32, 1: the film camera records (0: dummy)
inline constexpr std::size_t kCameraReverse = 128; // int32, 1: the camera runs in reverse
inline constexpr std::size_t kDirection = 132;     // int32, 0 forward, 1 backward
inline constexpr std::size_t kTakeUpsTensioned = 136;  // int32, 0: slack
inline constexpr std::size_t kCapClosed = 140;     // int32, 1: the capping shutter is closed
inline constexpr std::size_t kCameraInView = 144;  // int32, 1: the rack is in the view position
inline constexpr std::size_t kStepMode = 148;      // int32, 0 single, 1 moving
inline constexpr std::size_t kStepDirection = 152; // int32, 0 to higher frames, 1 to lower
inline constexpr std::size_t kStatus = 156;        // int32, 1 while a run, go-to or step is armed; 0 when none
inline constexpr std::size_t kRunStatus = 160;     // int32, the run-sequence state (run phase for the run monitor)
inline constexpr std::size_t kDisplayType = 164;   // int32
inline constexpr std::size_t kStepWord168 = 168;   // int32, kept unchanged across a step's stop
inline constexpr std::size_t kStopAtFrame = 172;   // int32
inline constexpr std::size_t kContinuousStep = 180;
inline constexpr std::size_t kStepOnly = 184;      // int32, the move may only be stepped
inline constexpr std::size_t kPercent = 192;       // float
inline constexpr std::size_t kPercenting = 196;
inline constexpr std::size_t kMeasure = 200;       // int32, 1000 + the measure type
inline constexpr std::size_t kCameraSpeed = 216;   // float, camera frames per second
inline constexpr std::size_t kLastPartStart = 220; // float
inline constexpr std::size_t kLastPartEnd = 224;   // float
inline constexpr std::size_t kApertureWidth = 240; // float
inline constexpr std::size_t kBackToOneSpeed = 244;  // float
inline constexpr std::size_t kRunTime256 = 256;    // int32, kept over a job load
// Stereo settings, 260 to 288, and the stereo unit's link at 308 to 316.
inline constexpr std::size_t kConvergence = 260;   // float, metres
inline constexpr std::size_t kInterocular = 264;   // float, metres
inline constexpr std::size_t kConvergenceMode = 268;  // int32, 0 infinity, 1 distance, 2 target, 3 focus distance
inline constexpr std::size_t kRightEye = 272;      // int32, the eye being shot (0 or 1)
inline constexpr std::size_t kStereoStepping = 276;   // int32, 0 none, 1 prompt other eye, 2 auto take other eye
inline constexpr std::size_t kStereoAxis = 280;    // int32, the interocular axis (-1 none)
inline constexpr std::size_t kConvergenceAxis = 284;  // int32, -1 none
inline constexpr std::size_t kInterocularMode = 288;  // int32, 0 rig, 1 axis, 2 stereo unit moves the camera
inline constexpr std::size_t kStereoReserved = 292;   // int32, written 0
inline constexpr std::size_t kStereoPort = 308;    // int32, the stereo unit's port (0-based, -1 none)
// int32, 1 when a port was recorded, 0 or -1 none; never a descriptor (a job
// file's word means nothing to this process).
inline constexpr std::size_t kStereoHandle = 312;
inline constexpr std::size_t kStereoLink = 316;    // int16, 0 none, 1 binary, 2 ASCII
inline constexpr std::size_t kAutoStore = 296;
inline constexpr std::size_t kAutoExport = 300;
inline constexpr std::size_t kReadCgi = 304;
inline constexpr std::size_t kFrameInc = 320;      // int16, frames a new line adds (0: one second)
inline constexpr std::size_t kHoldIncrement = 322; // int16, frames a new hold adds (0: one second)
inline constexpr std::size_t kHeldPositions = 324; // int32, the held-positions mode
inline constexpr std::size_t kHoldFrames = 328;    // int32, waypoint times are built from hold and move frames
inline constexpr std::size_t kSoundOn = 356;
inline constexpr std::size_t kSoundOffset = 360;

// Every 32-bit field lies whole inside the record.
static_assert(kSoundOffset + 4 <= JobRecord::kSize);
}  // namespace jobf

}  // namespace tavix::jobs
