// Job files: the first byte chooses the program's axis count (1..32), how
// the file is read (bits 5 and 6: whole, move only, appended) and whether
// the decoder stops after the lens records (bit 7); the rest is the file. It
// is decoded on the chosen path, walked by the checker and read into the
// program. (One decode an input: the other paths are other first bytes.)
// The file's last byte also sets what the reader looks at: target tracking,
// computer focus, FDX and the external camera (bits 0 to 3) and the rig the
// program has (bits 4 to 7: none, or models 0 to 14), and its kinematics
// parameter lists are read from the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "operator/jobs/job_codec.h"
#include "operator/jobs/job_file.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/kine_table.h"
#include "operator/storage/settings_state.h"

using namespace tavix;
using namespace tavix::jobs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    fuzz::quiet_logs();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const int axes = 1 + (data[0] & 31);
  const int how = (data[0] >> 5) & 3;
  const Bytes file(data + 1, size - 1);

  engine::reset_move_state(axes);
  reset_job_state();
  reset_job_store();
  storage::reset_settings_state();
  storage::main_settings() = storage::MainSettings{};
  storage::main_settings().SoftAxes = axes;
  storage::main_settings().TableFocus = true;
  job_state().hooks.now_text = [] { return std::string("Mon Dec 14 09:47:34 2026\n"); };
  const std::uint8_t last = data[size - 1];
  storage::main_settings().TargetTracking = (last & 1) != 0;
  storage::main_settings().ComputerFocus = (last & 2) != 0;
  storage::main_settings().FDX = (last & 4) != 0;
  storage::main_settings().CamExternal = (last & 8) != 0;
  storage::main_settings().ReadGotoPositions = 1;
  // The rig in force, when the input names one.
  static Rigdata rig_in_force;
  rig_in_force = Rigdata{};
  job_state().hooks.rig = nullptr;
  if ((last >> 4) != 0) {
    rig_in_force.set_i32(0, (last >> 4) - 1);
    rig_in_force.set_i32(6, 1);  // pan axis
    rig_in_force.set_i32(7, 2);  // tilt axis
    job_state().hooks.rig = [] { return &rig_in_force; };
  }
  {
    Rigdata rig;
    (void)storage::read_kine_params_v4((last >> 4) % storage::kKineClasses, file, rig, (last & 1) != 0);
  }

  {
    JobImage image;
    DecodeOptions options;
    options.system_hard_axes = axes;
    options.move_only = how == 1;
    options.stop_after_lens = (data[0] & 0x80) != 0;
    (void)decode_job(file, options, image);
  }
  (void)check_job(file, how == 1);
  (void)read_job(file, how == 1, how != 2);
  return 0;
}
