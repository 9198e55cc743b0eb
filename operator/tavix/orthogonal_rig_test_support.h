#pragma once
// The orthogonal rig the tracking window tests run on: track (x), lift (z)
// and lateral (y) carry the camera under a pan/tilt head, on the demo's
// first five axes, every other role of the record "not installed"; and the
// demo job read and written back as a job of that rig.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/axisdata.h"
#include "common/rigdata.h"
#include "operator/jobs/job_codec.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_slots.h"
#include "operator/tavix/demo_home.h"
#include "testing/temp_dir.h"

namespace tavix::testing {

namespace ortho {
// The rig's axes.
enum : int { kX = 0, kZ = 1, kY = 2, kPan = 3, kTilt = 4 };
// Radians in a degree as the axis set-up's units reckon them.
inline constexpr float kRadPerDeg = 0.0174533f;
}  // namespace ortho

inline Rigdata orthogonal_rig() {
  Rigdata r{};
  for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 33, 34, 35, 36, 37, 38, 159, 160, 161, 260, 279}) {
    r.set_i32(i, -1);
  }
  for (std::size_t i = 140; i <= 147; ++i) r.set_i32(i, -1);
  for (std::size_t i = 174; i <= 221; ++i) r.set_i32(i, -1);
  r.set_i32(rig::kModel, 3);
  r.set_i32(rig::kSubType, 0);
  r.set_i32(rig::kAxisTrack, ortho::kX);
  r.set_i32(rig::kAxisLift, ortho::kZ);
  r.set_i32(rig::kAxisLateral, ortho::kY);
  r.set_i32(rig::kAxisPan, ortho::kPan);
  r.set_i32(rig::kAxisTilt, ortho::kTilt);
  return r;
}

// The job file at `path` as the demo rig's program reads it.
inline void read_job_image(const std::filesystem::path& path, jobs::JobImage& im) {
  const std::string bytes = read_file(path);
  jobs::DecodeOptions opt;
  opt.system_hard_axes = demo::kDemoAxes;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  ASSERT_EQ(jobs::decode_job(jobs::Bytes(data, bytes.size()), opt, im).end, jobs::DecodeEnd::Ok) << path;
}

// The job carries `rig`, and its five axes are target-tracking axes in
// metres and degrees, a micrometre or a microradian a count (the set-up's
// scales are per million counts).
inline void make_orthogonal_job(jobs::JobImage& im, const Rigdata& rig) {
  im.has_kinematics = true;
  im.rig = rig;
  for (int a = 0; a < 5; ++a) {
    Axisdata& rec = im.axis_records[static_cast<std::size_t>(a)];
    const bool head = a == ortho::kPan || a == ortho::kTilt;
    rec.type = 2;               // the set-up's "Target Tracking"
    rec.units = head ? 6 : 1;   // degrees, metres
    rec.internal_scale = 1.0f;
    rec.display_scale = head ? 1.0f / ortho::kRadPerDeg : 1.0f;
  }
}

// The home's own axis set-ups (axis.dbf of `configs`) make the rig's five
// axes target-tracking axes, as the job does: the start-up's check of the
// rig, made before the job is read, then finds every tracking axis of the
// tracking type and has nothing to report.
inline void make_orthogonal_axis_setups(const std::filesystem::path& configs) {
  const std::filesystem::path file = configs / "axis.dbf";
  for (int a = 0; a < 5; ++a) {
    std::array<std::uint8_t, Axisdata::kSize> bytes{};
    ASSERT_EQ(storage::read_dbf_slot(file, storage::DbfId::Axis, a, bytes), storage::SlotResult::Ok) << file;
    Axisdata rec{};
    ASSERT_TRUE(decode_axisdata(ByteSpan(bytes), rec));
    rec.type = 2;  // the set-up's "Target Tracking"
    ASSERT_TRUE(encode_axisdata(rec, MutableByteSpan(bytes)));
    ASSERT_EQ(storage::write_dbf_slot(file, storage::DbfId::Axis, a, bytes), storage::SlotResult::Ok) << file;
  }
}

inline void write_job_image(const std::filesystem::path& path, const jobs::JobImage& im, const char* stamp) {
  const auto out = jobs::encode_job(im, jobs::kFormat541, stamp);
  write_file(path, std::string(out.begin(), out.end()));
}

}  // namespace tavix::testing
