/*
 * Switches the engine's XYZ adjustment on, resets it or leaves it, keeping three holders of the
 * flag in step: the program's settings, the working job flags and the engine. The engine's flag
 * goes off before the scale is checked and back on afterwards. The side menu toggle and
 * recalculation come last.
 */
#include "operator/editing/graphs/transform_switch.h"

#include "operator/editing/side_menu.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/shell/messages.h"
#include "operator/storage/settings_state.h"

namespace tavix::graphs {

namespace {

constexpr int kTransformOn = 1;

int& program_flag() { return storage::settings_state().config.jobflags.flags[kFlagAdjust]; }

// Writes the two stored copies only; the callers tell the engine through tio_set_flag.
void set_flag_both(int value) {
  program_flag() = value;
  link::job_flags_working()[kFlagAdjust] = value;
}

void zero_offsets() {
  (void)link::tio_select_scaling_set(kAdjustSet);
  for (int k = 0; k < 4; ++k) (void)link::tio_set_scaling_vector(k, 0.0f);
}

}  // namespace

void transform_switch(int state) {
  if (state == kTransformReset) {
    zero_offsets();
  } else {
    const int was = program_flag();
    // Switching on while already on keeps the current offsets; only a change from another value
    // clears them.
    if (was != kTransformOn) {
      if (was != 0) shell::inform_box("Transform mode has turned off scaling as it is required to adjust the move");
      set_flag_both(kTransformOn);
      zero_offsets();
    }
  }
  (void)link::tio_set_flag(kFlagAdjust, 0);
  if (state != kTransformReset) {
    // A transform with no scale would flatten the move.
    float scale = 0;
    (void)link::tio_select_scaling_set(kAdjustSet);
    // Entry 7 alone decides; a failed read counts as zero.
    if (link::tio_get_scaling_vector(7, &scale) != 0 || scale == 0.0f) {
      (void)link::tio_set_scaling_vector(7, 1.0f);
      (void)link::tio_set_scaling_vector(8, 1.0f);
      (void)link::tio_set_scaling_vector(9, 2.0f);
    }
  }
  // A reset leaves the adjustment as the program has it: on again only
  // while the transform is on.
  const int now = program_flag();
  if (state != kTransformReset || now != 0) (void)link::tio_set_flag(kFlagAdjust, now);
  (void)editing::switch_scaling_toggle(now);
  (void)link::tio_precalc();
}

// Offsets and scale stay in the set.
void transform_off() {
  (void)link::tio_set_flag(kFlagAdjust, 0);
  set_flag_both(0);
  (void)editing::switch_scaling_toggle(0);
}

}  // namespace tavix::graphs
