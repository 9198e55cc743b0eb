#pragma once
// The move engine's job entries reach the controller through these wrappers.
// The whole-move download and the roll-curve fetch of run preparation have no
// wrapper yet: they answer the job host's "not built".

#include "operator/moveengine/job_flags_state.h"

namespace tavix::link {

class LinkJobHost : public engine::JobHost {
 public:
  std::uint16_t ctl_set_flag(int flag, std::int16_t value) override;
  std::uint16_t ctl_get_flag(int flag, std::int16_t* out) override;
  std::uint16_t ctl_set_active_axes(int count, std::span<const std::int16_t> table) override;
  std::uint16_t ctl_get_run_counter(int counter, float* out) override;
  // Run preparation's prepare-run command.
  std::uint16_t ctl_prepare_run(std::int16_t runmode) override;
};

}  // namespace tavix::link
