#pragma once
// The kinematics parameter lists: for each of the 13 model classes, its
// named parameters in index order, each bound to one field of `Rigdata`;
// and the version-4 parameter block of old job files, written from and read
// into a rig record through those lists.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/rigdata.h"
#include "operator/storage/kine_param_text.h"

namespace tavix::storage {

inline constexpr int kKineClasses = 13;

struct KineDescriptor {
  const char* label;
  int offset;          // byte offset in Rigdata; -1 for the title row
  std::int16_t type;   // kKineParamInt or kKineParamReal
};

// Descriptors of class `c` (0..12), the title row first; empty otherwise.
std::span<const KineDescriptor> kine_descriptors(int c);
// The model name of class `c` (its title row); the number as text for a
// class outside the table.
std::string kine_model_name(int c);
// Descriptors a version-4 block of class `c` holds, its title included.
int kine_v4_count(int c);

// The version-4 kinematics block of a job file (`job_block`: the model, the
// count, one double per parameter) or of an old "Kine.*" file (a double
// count first), read into `rig`'s fields. False when the job's model is not
// `c` (logged) or the block ends early; `rig` may then hold part of it.
bool read_kine_params_v4(int c, std::span<const std::uint8_t> block, Rigdata& rig, bool job_block);
// The job-file block of class `c` from `rig`'s fields. Empty for a class
// outside the table.
std::vector<std::uint8_t> write_kine_params_v4(int c, const Rigdata& rig);

}  // namespace tavix::storage
