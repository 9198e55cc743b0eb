#pragma once
// Job-level settings the move engine keeps beside the move container: the
// image of the move record that goes to the controller with the move, the
// safety table, the lens coefficient slot, the run range, the block-transfer
// buffers and the sampled run values; and the narrow interface through which
// these entries reach the controller link and the services not in the engine.
//
// Module state in one struct: reset_job_state() starts it clean (the shell at
// start-up, tests before each case, beside reset_move_state()).
//
// Everything here runs on the operator program's window thread.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/cameradata.h"
#include "common/le_bytes.h"
#include "operator/moveengine/move_records.h"
#include "common/movedata.h"
#include "root/curves/cseg.h"
#include "root/curves/lens_model.h"

namespace tavix::engine {

// The move record as the engine builds it.
using MoveRecordImage = Movedata;

// Byte offsets of the move record words these entries read or write.
namespace mrec {
inline constexpr std::size_t kMoveTicks = 56;     // float, computed by the controller
inline constexpr std::size_t kCamFstop = 88;      // float: first waypoint's f-stop
inline constexpr std::size_t kShutterPos = 92;    // float: shutter axis position, display units
inline constexpr std::size_t kPrehold = 24;       // float frames
inline constexpr std::size_t kPosthold = 28;      // float frames
inline constexpr std::size_t kPreTicks = 104;     // int32, computed
inline constexpr std::size_t kPostTicks = 112;    // int32, computed
inline constexpr std::size_t kKeepHead = 128;
inline constexpr std::size_t kKeepHorizon = 132;
inline constexpr std::size_t kXyz = 136;
inline constexpr std::size_t kAlgo = 140;
inline constexpr std::size_t kAutofocus = 144;
inline constexpr std::size_t kTracking33 = 148;
inline constexpr std::size_t kAutofocusActive = 168;
inline constexpr std::size_t kTargetTracking = 180;
inline constexpr std::size_t kComputerFocus = 188;
inline constexpr std::size_t kZoomMode = 192;
inline constexpr std::size_t kIrisMode = 196;
inline constexpr std::size_t kFlag14 = 200;
inline constexpr std::size_t kProfileCurve = 204;
inline constexpr std::size_t kFlag2 = 208;
inline constexpr std::size_t kCurveFlag = 248;
inline constexpr std::size_t kVarimode = 252;
inline constexpr std::size_t kScaleMode = 256;
inline constexpr std::size_t kFixedInterocular = 436;  // float
inline constexpr std::size_t kFixedConvergence = 440;  // float
inline constexpr std::size_t kInterocularAxis = 444;   // int32, -1 none
inline constexpr std::size_t kConvergenceAxis = 448;   // int32, -1 none
inline constexpr std::size_t kStereoMode = 452;
inline constexpr std::size_t kHoldFrames = 548;
inline constexpr std::size_t kCraneTracking = 552;
// Start-up settings of the live control and real-time data (int32 each).
inline constexpr std::size_t kLargeJoysticks = 388;
inline constexpr std::size_t kMiniLcd = 392;
inline constexpr std::size_t kAutoShortGoto = 524;
inline constexpr std::size_t kRtOutputAxes = 532;
inline constexpr std::size_t kRtInputAxes = 536;
inline constexpr std::size_t kMimicGranularity = 556;
inline constexpr std::size_t kPostCheck = 624;
inline constexpr std::size_t kPreTimeout = 616;   // float seconds
inline constexpr std::size_t kPostTimeout = 620;  // float seconds
}  // namespace mrec

// A go-to as the controller planned it for one axis (internal units).
struct GotoRecord {
  float start = 0.0f;
  float end = 0.0f;
  float fairing = 0.0f;  // fraction of the go-to
};

// What these entries need from outside the move engine. Every method has a
// body: a service that is not there answers with a status (or does nothing)
// and the caller passes that on, so nothing is invented.
class JobHost {
 public:
  virtual ~JobHost() = default;

  // ---- Controller commands (status 0 ok, else the controller's or link's). ----
  virtual std::uint16_t ctl_set_flag(int /*flag*/, std::int16_t /*value*/) { return 14; }
  virtual std::uint16_t ctl_get_flag(int /*flag*/, std::int16_t* /*out*/) { return 13; }
  virtual std::uint16_t ctl_set_active_axes(int /*count*/, std::span<const std::int16_t> /*table*/) { return 14; }
  virtual std::uint16_t ctl_get_run_counter(int /*counter*/, float* /*out*/) { return 13; }

  // ---- Values the controller link keeps. ----
  // Present position of an axis in display units (blank when unknown).
  virtual float axis_position(int /*axis*/) const;
  // Present Cartesian value n (0..23), blank when unknown.
  virtual float cart_position(int /*n*/) const;
  // The live horizon angle, degrees.
  virtual float live_horizon() const { return 0.0f; }
  // The last go-to: its length in seconds and each axis's record.
  virtual float goto_seconds() const { return 0.0f; }
  virtual GotoRecord goto_record(int /*axis*/) const { return {}; }

  // ---- The axis setup: the engine picks the master of a tracking arm rig. ----
  virtual void set_axis_type(int /*axis*/, std::int32_t /*type*/) {}

  // ---- The lens setup, writable (lens coefficient editing). ----
  virtual root::LensModel* writable_lens(int /*slot*/) { return nullptr; }

  // ---- Services of other parts of the engine and of the curve subsystem. ----
  // Target-tracking run positions (kinematic units) and the 24 Cartesian
  // values at normalised time t.
  virtual std::uint16_t ttruntime(double t, std::span<float> positions, std::span<float> cart, int mode);
  // One axis's position at normalised time t through the position reader of
  // a sample kind (256, 512 or other), in display units.
  virtual std::uint16_t position_reader(int /*kind*/, int /*axis*/, float /*t*/, float* /*out*/) { return 7; }
  // The axis's position evaluator at t, internal units.
  virtual std::uint16_t axis_evaluator(int /*axis*/, float /*t*/, float* /*out*/) { return 7; }
  // The level-horizon roll for the run positions (kinematic units) and arm angle.
  virtual std::uint16_t horizonroll(std::span<const float> /*positions*/, float /*arm_angle*/, float* /*out*/) {
    return 7;
  }
  // Position of a scaling offset axis (display units / Display Scale) for a
  // waypoint at normalised time t, from the move's scaling reference points.
  virtual std::uint16_t scaling_offset_position(int /*axis*/, float /*t*/, float* /*out*/) { return 7; }
  // Move scaling initialised from the scaling origin of the move record.
  virtual std::uint16_t init_scaling() { return 7; }
  // The camera velocity path at normalised time t under a profile-curve mode.
  virtual std::uint16_t velpatheval(float /*t*/, int /*mode*/, float* /*out*/) { return 7; }
  // Target-tracking initialisation of the waypoints before the curves.
  virtual std::uint16_t initxyzpos();
  // Refreshes the kinematic references from the waypoints up to the current
  // one (the engine's own large-angle unwrapping, into the host's rig record).
  virtual std::uint16_t refscan();
  // The Cartesian path building of a recalculation (the engine's own).
  virtual std::uint16_t ttprecalc();
  // Deletes the mimic moves a recalculation rebuilds (argument 0).
  virtual void mimic_delete() {}

  // ---- Run preparation. ----
  // Releases the mimic moves (all != 0: every one) before a run over part of the move.
  virtual void mimicdelete(int /*all*/) {}
  // Downloads the move (argument 0): 0, or 61 when the go-to it plans would
  // pass an axis's soft limit, else the controller's or link's status.
  virtual std::uint16_t ctl_download_move(int /*arg*/) { return 7; }
  // Fetches every axis's pre-roll and post-roll curve into the move's curve
  // tables and their lengths in ticks into the move record.
  virtual std::uint16_t ctl_get_pre_post_curves() { return 7; }
  // Sends the prepare-run command with the run mode (0 run, 1 browse).
  virtual std::uint16_t ctl_prepare_run(std::int16_t /*runmode*/) { return 7; }
  // Asks the operator whether the go-to may pass the soft limits it would
  // pass; true to go on. No window to ask: the run stops.
  virtual bool show_goto_limits_dialog() { return false; }
  // The path-length lookup of a 3D bezier path (arc-length integration) and
  // the raw length before each segment, then the total; an empty chain when
  // it cannot be built (the engine's own).
  virtual root::CsegChain bez2cseg(bezpnt* path, std::vector<float>& distances);
  // The external camera record (null when none) and its serial link: the
  // film camera's answers are 0 when it understood.
  virtual const Cameradata* camera_record() const { return nullptr; }
  // The axis the lens and camera set-up marks as the shutter axis; -1 none.
  virtual int shutter_axis() const { return -1; }
  virtual void arri_flush() {}
  virtual void arri_setspeed(float /*fps*/) {}
  virtual void arri_setangle(float /*degrees*/) {}
  virtual int arri_reply() { return 1; }
};

// Request of a run of samples (block 11).
struct SampleRequest {
  int axis = 0;
  int kind = 0;
  float start = 0.0f;
  float end = 0.0f;
  float step = 0.0f;
  int count = 0;
};

inline constexpr int kSafetyParams = 32;
inline constexpr std::size_t kSegmentBufferBytes = 32;
inline constexpr std::size_t kReservedBlockBytes = 100;
// Job flags that exist only as a move-record copy and have no word of their
// own in the record this side builds (32 and 34).
inline constexpr int kRecordOnlyFlags = 2;

struct JobState {
  JobState() {
    // No stereo axes until the stereo setup names them.
    record.set_i32(mrec::kInterocularAxis, -1);
    record.set_i32(mrec::kConvergenceAxis, -1);
  }
  MoveRecordImage record;
  std::array<std::int16_t, kRecordOnlyFlags> record_only{};  // flags 32 and 34
  std::array<float, kSafetyParams> safety{};
  std::int16_t lensno = 0;
  float movestart = 0.0f;
  float moveend = 1.0f;

  // Block transfer.
  std::array<std::uint8_t, kSegmentBufferBytes> segbuf{};
  std::int32_t transfer_bytes = 0;
  std::array<std::uint8_t, kReservedBlockBytes> reserved{};
  SampleRequest sample;
  float sample_time = 0.0f;
  std::array<float, kVirtualAxes> run_cart{};  // Cartesian run values at the sample time
  std::array<float, kMaxAxes> run_pos{};       // run positions, kinematic units
  float run_horizon = 0.0f;

  // Run lengths in ticks that the controller reports besides the record.
  std::int32_t sync_ticks = 0;
  std::int32_t ramp_ticks = 0;
  std::int32_t goto_ticks = 0;

  // Stereo curves over normalised move time (constant when the rig has no
  // such axis).
  root::CsegChain interocular_curve;
  root::CsegChain convergence_curve;

  std::uint8_t move_downloaded = 0;  // set by a full download; cleared when curves change
  std::int32_t limits_checked = 0;

  JobHost* host = nullptr;  // null: the empty host
};

JobState& job_state();
// Clean settings, the empty host.
void reset_job_state();
// The installed host (never null); set_job_host(nullptr) installs the empty
// one. The caller keeps ownership. Returns the previous one.
JobHost& job_host();
JobHost* set_job_host(JobHost* host);

// Lens slot 0's record as the engine reads it (a zero record when none).
const Lensdata& lens0_record();
// A lens-record float by byte offset (4-byte aligned, inside the record).
float lens_float_at(const Lensdata& lens, std::size_t offset);
void set_lens_float_at(Lensdata& lens, std::size_t offset, float v);

// Setup values of axis n: type, Display Scale and Internal Scale, with
// unusable scales (missing record, zero or not finite) read as 1 so that a
// conversion never divides by zero.
struct AxisScales {
  std::int32_t type = 0;
  float display = 1.0f;
  float internal = 1.0f;
  bool present = false;
};
AxisScales axis_scales(int axis);

// A float converted to an integer, truncated toward zero; not a number gives
// 0 and values beyond the type's range its nearest end.
std::int32_t trunc_i32(float v);
std::int16_t trunc_i16(float v);

}  // namespace tavix::engine
