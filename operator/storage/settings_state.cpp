/*
 * Holds the one settings object shared by the storage code and gives its ten fairing tables their
 * defaults at first use and again after a reset, which overwrites it in place.
 */
#include "operator/storage/settings_state.h"

namespace tavix::storage {

void set_fairing_defaults(ConfigRecords& c) {
  for (int t = 0; t < 5; ++t) {
    c.fairings[t].slots.fill(kFairingDefaults[t]);
    c.vfairings[t].slots.fill(kFairingDefaults[t]);
  }
}

SettingsState& settings_state() {
  static SettingsState s = [] {
    SettingsState fresh;
    set_fairing_defaults(fresh.config);
    return fresh;
  }();
  return s;
}

void reset_settings_state() {
  SettingsState& s = settings_state();
  s = SettingsState{};
  set_fairing_defaults(s.config);
}

}  // namespace tavix::storage
