/*
 * Copies the miscellaneous and bracketing settings field by field between the stored record and
 * the live structures. Whole numbers are stored as floats, and ten shutter flags share one
 * integer, so these are converted on the way. The versions without arguments apply the same copy
 * to the program's shared state.
 */
#include "operator/storage/misc_data.h"

#include <cmath>

#include "common/log.h"

namespace tavix::storage {

void unload_misc_data(const Miscdat& stored, MiscSettings& settings, BracketingSettings& bracketing) {
  log_level(5, "Unload the misc data \n");
  settings.goto_factor = stored.goto_factor;
  settings.hhb_factor = stored.hhb_factor;
  settings.transfer_speed = stored.transfer_speed;
  // A stored value outside int range (or NaN) would be undefined to convert.
  auto to_int = [](float f) {
    // Written as a negated comparison so that NaN, which fails every comparison, also gives 0.
    if (!(std::fabs(f) < 2.0e9f)) return 0;
    // Rounds to nearest, halves away from zero: 2.6 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::lround(f));
  };
  settings.browse_axis = to_int(stored.browse_axis);
  bracketing.safety_mode = to_int(stored.safety_mode);
  bracketing.stops_under = stored.stops_under;
  bracketing.stops_over = stored.stops_over;
  for (int i = 0; i < 5; ++i) {
    // Bits 0 to 4 are the under stops, 5 to 9 the over stops: 0x21 sets the first of each.
    bracketing.use_shutter_under[i] = (stored.use_shutter_bits >> i) & 1;
    bracketing.use_shutter_over[i] = (stored.use_shutter_bits >> (5 + i)) & 1;
  }
  bracketing.base_shutter_deg = stored.base_shutter_deg;
  bracketing.base_rate = stored.base_rate;
}

void pack_misc_data(const MiscSettings& settings, const BracketingSettings& bracketing, Miscdat& stored) {
  stored.goto_factor = settings.goto_factor;
  stored.hhb_factor = settings.hhb_factor;
  stored.field_2 = 0;
  stored.browse_axis = static_cast<float>(settings.browse_axis);
  stored.transfer_speed = settings.transfer_speed;
  stored.stops_under = bracketing.stops_under;
  stored.stops_over = bracketing.stops_over;
  // Built up from zero, so bits above the ten flags are not carried over from the old record.
  std::int32_t bits = 0;
  for (int i = 0; i < 5; ++i) {
    if (bracketing.use_shutter_under[i]) bits |= 1 << i;
    if (bracketing.use_shutter_over[i]) bits |= 1 << (5 + i);
  }
  stored.use_shutter_bits = bits;
  stored.base_shutter_deg = bracketing.base_shutter_deg;
  stored.base_rate = bracketing.base_rate;
  stored.safety_mode = static_cast<float>(bracketing.safety_mode);
}

void unload_misc_data() {
  unload_misc_data(settings_state().config.misc, misc_settings(), settings_state().bracketing);
}
void pack_misc_data() {
  pack_misc_data(misc_settings(), settings_state().bracketing, settings_state().config.misc);
}

}  // namespace tavix::storage
