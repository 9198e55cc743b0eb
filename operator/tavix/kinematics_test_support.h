#pragma once
// A kinematic model for the program tests that switch target tracking on:
// an animation table with no axes assigned (a model that needs none, so no
// start-up check warns), its KINE.DBF in the home's configuration folder.

#include <filesystem>
#include <string>

#include "common/rigdata.h"
#include "operator/storage/dbf_files.h"

namespace tavix::testing {

// Writes the record; returns the settings lines that name the model.
inline std::string write_table_rig(const std::filesystem::path& home) {
  Rigdata r{};
  // Every axis number "not installed".
  for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 33, 34, 35, 36, 37, 38, 159, 160, 161, 260, 279}) {
    r.set_i32(i, -1);
  }
  for (std::size_t i = 140; i <= 147; ++i) r.set_i32(i, -1);
  for (std::size_t i = 174; i <= 221; ++i) r.set_i32(i, -1);
  r.set_i32(rig::kModel, 7);
  r.set_i32(rig::kSubType, 0);
  r.set_i32(rig::kLiftType, 1);
  if (storage::write_kine_dbf(home / "configs", r) != 1) return "";
  return "*KineModel: TABLE\n";
}

}  // namespace tavix::testing
