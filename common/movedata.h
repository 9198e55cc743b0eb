#pragma once
// The 632-byte move record sent with the move: the run range and the run's
// settings. Both sides read and write single little-endian words of it at
// fixed offsets, so it is kept as bytes with word accessors.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct Movedata {
  static constexpr std::size_t kSize = 632;
  std::array<std::uint8_t, kSize> b{};

  std::int32_t i32(std::size_t off) const { return static_cast<std::int32_t>(load_u32le(b.data() + off)); }
  float f32(std::size_t off) const { return std::bit_cast<float>(load_u32le(b.data() + off)); }
  void set_i32(std::size_t off, std::int32_t v) { store_u32le(b.data() + off, static_cast<std::uint32_t>(v)); }
  void set_f32(std::size_t off, float v) { store_u32le(b.data() + off, std::bit_cast<std::uint32_t>(v)); }
};
static_assert(sizeof(Movedata) == Movedata::kSize);

// The move record's words by byte offset, one name each, for both programs
// (the operator program writes them, the controller reads and computes
// them). Words not named here travel unchanged.
namespace mvd {
inline constexpr std::size_t r_stime = 0;  // float: run start as a fraction 0 to 1 of the move
inline constexpr std::size_t r_etime = 4;  // float: run end as a fraction (backwards when below r_stime)
inline constexpr std::size_t r_movetime = 8;  // float: duration of the whole move, seconds
inline constexpr std::size_t run_percentage = 12;  // float: the run speed in percent of the move's
inline constexpr std::size_t r_fps = 16;  // float: camera frames per second; its sign gives the direction
inline constexpr std::size_t r_framerate = 20;  // float: frames per second of the move's frame count; 0: store the record only
inline constexpr std::size_t r_prehold = 24;  // float: camera pre-hold frames
inline constexpr std::size_t r_posthold = 28;  // float: camera post-hold frames
inline constexpr std::size_t r_startframe = 32;  // int32: frame number at move time 0
inline constexpr std::size_t r_endframe = 36;  // int32: frame number at the move's end
inline constexpr std::size_t current_frame = 40;  // int32: first trigger word, the current frame
inline constexpr std::size_t frames_per_take = 44;  // int32: second trigger word, frames per take
inline constexpr std::size_t r_moveframes = 48;  // float: frames in the whole move
inline constexpr std::size_t frame_step = 52;  // float: frame step of the run-state machine
inline constexpr std::size_t r_moveticks = 56;  // float (computed): the run's tick count
inline constexpr std::size_t preroll_ticks_after_sync = 60;  // int32: pre-roll ticks set after the video sync
inline constexpr std::size_t plan_mode = 64;  // int32: sub-argument of the last prepare-run command
inline constexpr std::size_t trigger_on = 68;  // int32: trigger-on word
inline constexpr std::size_t camaxon = 72;  // int32: camera flags (bit 0 camera axis, bit 1 external camera)
inline constexpr std::size_t first_tracking_axis = 80;  // int32: first Target Tracking axis, or the axis count
inline constexpr std::size_t r_pretime = 100;  // float (computed): longest pre-roll, seconds
inline constexpr std::size_t r_preticks = 104;  // int32 (computed): pre-roll ticks
inline constexpr std::size_t r_posttime = 108;  // float (computed): longest post-roll, seconds
inline constexpr std::size_t r_postticks = 112;  // int32 (computed): post-roll ticks
inline constexpr std::size_t goto_time = 116;  // float (computed): go-to time, seconds
inline constexpr std::size_t goto_ticks = 120;  // int32 (computed): go-to ticks
inline constexpr std::size_t run_direction = 124;  // int32: +1 forward, -1 backward
inline constexpr std::size_t root_flag_settings = 128;  // the six root-flag settings, int32 words 128..148
inline constexpr std::size_t keep_head_level_setting = 128;  // int32: root flag 9
inline constexpr std::size_t r_mkh = 132;  // int32: keep-horizon setting, root flag 10
inline constexpr std::size_t xyz_control_setting = 136;  // int32: root flag 21
inline constexpr std::size_t algo_control_setting = 140;  // int32: root flag 29
inline constexpr std::size_t autofocus_setting = 144;  // int32: root flag 25
inline constexpr std::size_t tracking33_setting = 148;  // int32: root flag 33
inline constexpr std::size_t root_flag_actives = 152;  // their active values, int32 words 152..172 (kept by the controller)
inline constexpr std::size_t keep_head_level_active = 152;  // int32 (kept)
inline constexpr std::size_t r_mkho = 156;  // int32 (kept): keep-horizon active value
inline constexpr std::size_t xyz_control_active = 160;  // int32 (kept)
inline constexpr std::size_t algo_control_active = 164;  // int32 (kept)
inline constexpr std::size_t autofocus_active = 168;  // int32 (kept)
inline constexpr std::size_t tracking33_active = 172;  // int32 (kept)
inline constexpr std::size_t target_tracking = 180;  // int32: target tracking on (job flag 0)
inline constexpr std::size_t computer_focus = 188;  // int32: root flag 1
inline constexpr std::size_t zoom_control = 192;  // int32: root flag 23
inline constexpr std::size_t iris_control = 196;  // int32: root flag 24
inline constexpr std::size_t job_flag_14 = 200;  // int32: read by target tracking
inline constexpr std::size_t profile_curve = 204;  // int32: job flag 22
inline constexpr std::size_t job_flag_2 = 208;  // int32: Cartesian or axis priority of path building
inline constexpr std::size_t goto_word = 224;  // written by the go-to to the go-to positions
inline constexpr std::size_t postroll_style = 240;  // int32
inline constexpr std::size_t preroll_style = 244;  // int32
inline constexpr std::size_t curve_flag = 248;  // int32: job flag 17
inline constexpr std::size_t r_varimode = 252;  // int32: camera speed mode (job flag 6)
inline constexpr std::size_t scaling_mode = 256;  // int32: job flag 19
inline constexpr std::size_t rtin_goto = 284;  // int32: real-time input during the go-to
inline constexpr std::size_t kine_trace = 372;  // int32: kinematics trace switch
inline constexpr std::size_t hhb_grip_mode = 380;  // int32: the box's grip sticks drive their axes
inline constexpr std::size_t r_prelog = 384;  // int32: pre-roll summary logging switch
inline constexpr std::size_t large_joysticks = 388;  // int32: the box's joysticks span 0..255
inline constexpr std::size_t timing_log = 396;  // int32: tick timing log switch
inline constexpr std::size_t browse_axis = 400;  // int32: the axis whose box demand browses the move
inline constexpr std::size_t stereo_eye = 428;  // int32: the eye of a stereo run
inline constexpr std::size_t stereo_convergence_mode = 432;  // int32: 0 infinity, 1 distance, 2 target, 3 focus
inline constexpr std::size_t stereo_interocular = 436;  // float: interocular distance, metres
inline constexpr std::size_t stereo_convergence = 440;  // float: convergence distance, metres
inline constexpr std::size_t interocular_axis = 444;  // int32: interocular axis number
inline constexpr std::size_t stereo_convergence_axis = 448;  // int32: convergence axis (-1 none)
inline constexpr std::size_t stereo_mode = 452;  // int32: interocular mode, 0 rig, 1 axis, 2 stereo unit
inline constexpr std::size_t stereo_reserved = 456;  // int32: written 0
inline constexpr std::size_t stereo_port = 460;  // int32: the stereo unit's port (0-based, -1 none)
inline constexpr std::size_t stereo_handle = 464;  // int32: 1 a port was recorded, else none (never a descriptor)
inline constexpr std::size_t stereo_link = 468;  // int32: stereo unit link, 0 none, 1 binary, 2 ASCII
inline constexpr std::size_t gotofac = 472;  // float: go-to speed factor (percentage / 100)
inline constexpr std::size_t hhbfac = 476;  // float: hand-held box speed factor (percentage / 100)
inline constexpr std::size_t virtual_shutter_a = 480;  // first virtual shutter word
inline constexpr std::size_t virtual_shutter_b = 484;  // second virtual shutter word
inline constexpr std::size_t timecode_base = 492;  // float: timecode frames per second (0: 25)
inline constexpr std::size_t timecode_trigger_direction = 496;  // int32
inline constexpr std::size_t timecode_trigger_frame = 500;  // int32: timecode at which a timecode-triggered move starts
inline constexpr std::size_t developer = 504;  // int32: the Developer setting
inline constexpr std::size_t log_level = 508;  // int32: controller detail log level
inline constexpr std::size_t run_kind = 512;  // int32: the kind of run prepared
inline constexpr std::size_t auto_goto = 524;  // int32: a prepare-run may command a very short go-to itself
inline constexpr std::size_t live_limit = 528;  // int32: first live-control word
inline constexpr std::size_t hold_frames = 548;  // int32: hold-frames setting
inline constexpr std::size_t crane_tracking = 552;  // int32: root flag 12
inline constexpr std::size_t mimic_granularity = 556;  // int32: recording granularity of live moves, 0 to 2
inline constexpr std::size_t stream_spacing = 564;  // int32: node stream sample spacing (written by the controller)
inline constexpr std::size_t stream_samples = 568;  // int32: node stream samples per axis (written by the controller)
inline constexpr std::size_t stream_header_value = 576;  // float: sent x 50 in the node stream header
inline constexpr std::size_t stream_value = 584;  // int32: the host's value of the stream request
inline constexpr std::size_t prep_status = 588;  // int32: the operator program's preparation status
inline constexpr std::size_t stored_kind = 592;  // int32: the kind of the stored run
inline constexpr std::size_t robot_high_speed = 596;  // int32: first stop word; 0 slows a robot run
inline constexpr std::size_t safety_bypass = 600;  // int32: second stop word
inline constexpr std::size_t tick_io_mode = 612;  // int32
inline constexpr std::size_t r_pretimeout = 616;  // float (computed): the axes' pre-roll seconds
inline constexpr std::size_t r_posttimeout = 620;  // float (computed): the post-roll seconds
inline constexpr std::size_t run_state_word = 624;  // int32: post-roll look-ahead of the run-state machine
inline constexpr std::size_t r_minpre = 628;  // float: minimum pre-roll frames
}  // namespace mvd
static_assert(mvd::r_minpre + 4 == Movedata::kSize, "the last word ends the record");

}  // namespace tavix
