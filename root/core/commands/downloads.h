#pragma once
// Host-command handlers that take setup records from the operator program
// (axis, Cartesian, camera, lens and rig records, servo coefficients, map
// tables, safety values, record blocks) and that answer read requests with
// fixed reply blocks. They run on the host-link thread; records are taken
// only in the idle run states 0 to 2 (status 10 otherwise, nothing changed).
// Every index from the host is checked (status 2 when out of its table), a
// block shorter than its record is taken with the missing bytes as zero, and
// nothing is read past a block or written past a table or reply area.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "common/param_kind.h"
#include "root/core/state/run_vars_core.h"
#include "root/core/state/tick_message_numbers.h"

namespace tavix::root {

// What a handler leaves for the reply besides its status.
struct HandlerReply {
  ParamKind kind = ParamKind::None;
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  float f32 = 0.0f;
  std::size_t block_len = 0;  // bytes written to the reply area (kind Block)
};

// Work the handlers hand on to other parts of the controller.
struct DownloadSeams {
  // Posts a tick message carrying an axis number; 15 when the axis is out of
  // range, else 0. Unset: nothing is posted (a core without a tick thread).
  std::function<std::int16_t(std::uint8_t msg, int axis)> post_axis_message;
  // Rig set-ups of the curve and planning code.
  std::function<void(Rigdata&)> rig10points;  // type-10 rig derived points
  std::function<void()> setmasters;            // master axes of the go-to planner
  std::function<void(std::int32_t)> robot_mount;  // robot mounting word 0, 1, 2
  // Values kept by devices and recorders for the reply blocks.
  std::function<std::int32_t()> timecode_frame;
  std::function<std::int32_t()> ticks_to_sync;
  std::function<std::int32_t()> sync_lock_state;
  std::function<void(float out[6])> mimic_insert_values;
  std::function<void(float out[24])> rtdata_received;
  // Trigger table of a trigger: up to four (time, on/off) pairs; false when
  // the trigger number is out of range.
  std::function<bool(int trigger, float times[4], int onoff[4])> trigger_entries;
  // Lens values of the Cartesian readout: the camera gate width the zoom
  // conversions take, the field size the go-to planner keeps for XYZ
  // control, and the two autofocus conversions (autofocus axis position,
  // focus axis position, slot).
  std::function<float()> lens_gate;
  std::function<float()> goto_field_size;
};


class RecordHandlers {
 public:
  // `runstate` reads the run state the idle guard tests (published by the
  // tick thread); unset, the core's own copy is read.
  RecordHandlers(CoreState& s, DownloadSeams seams, std::function<int()> runstate = {});

  // Downloads (reply kind None). Block pointers may be null with length 0.
  std::int16_t setaxisdata(int axis, const std::uint8_t* block, std::size_t len);
  std::int16_t setcartdata(int cart, const std::uint8_t* block, std::size_t len);
  std::int16_t setcameradata(const std::uint8_t* block, std::size_t len);
  std::int16_t setlensdata(int slot, const std::uint8_t* block, std::size_t len);
  std::int16_t setrigdata(const std::uint8_t* block, std::size_t len);
  std::int16_t setcoefficients(int axis, const std::uint8_t* block, std::size_t len);
  std::int16_t setmaptables(const std::uint8_t* block, std::size_t len);
  std::int16_t setsafetyparam(int index, float value);
  std::int16_t setrecordblock(int count, const std::uint8_t* block, std::size_t len);
  static std::int16_t initgotoxyz_stub() { return 7; }
  // Posts the coefficient messages of one kind (0..3) for an axis; 10
  // outside the idle states, 15 for an axis out of range.
  std::int16_t sendcoeffs(int axis, int kind);

  // Replies: each writes its block into `area` (the request's data area)
  // and fills `reply`.
  std::int16_t getaxisreadings(std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getruninfo(std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getcartvalues(std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getmimicinsertinfo(std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getcartsets(std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getmimicinputrange(int reset, std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getaxisgoto(int axis, std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getaxistable(std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getaxisdata(int axis, std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getcameradata(std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getruncounter(int selector, HandlerReply& reply);
  std::int16_t printtrigger(int trigger, HandlerReply& reply);

  // What the handlers hand on, as they were made.
  const DownloadSeams& seams() const { return seams_; }
  // For a composition root, before the host link serves its first request.
  DownloadSeams& seams() { return seams_; }

 private:
  bool idle() const;
  float focus_distance(int slot) const;
  float zoom_value(int slot) const;
  CoreState& s_;
  DownloadSeams seams_;
  std::function<int()> runstate_;
};

}  // namespace tavix::root
