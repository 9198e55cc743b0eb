/*
 * Moves the hand-held box's assignments between three places: the live tables the page edits, the
 * stored profile of the current user, and the engine. Storing copies live to profile and loading
 * copies the other way, both through the clamped user number. A download stores first, then walks
 * both key banks, the sticks and the force sticks in a fixed order, sending one command for each,
 * so an unused input is unmapped explicitly. Save and reload add the disk step around the same
 * copies.
 */
#include "operator/setup/common/setup_rules.h"
#include "operator/setup/box/hhbsetup_profiles.h"

#include <algorithm>

#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/shell/messages.h"
#include "operator/storage/dbf_hhb.h"
#include "platform/ui/window.h"

namespace tavix::setup {

namespace {

HhbLive g_live{};

// Entries 30..63 have no key on the page.
constexpr std::size_t kFirstKeylessEntry = kHhbKeys;
constexpr std::size_t kLastKeylessEntry = kHhbFirstStickEntry - 1;

// Writes the clamped number back into the settings as well as returning it, so 12 becomes 7 and -5
// becomes 0 for later readers too. The array indexes below depend on this.
int clamp_user() {
  std::int32_t& u = hhb_user();
  u = std::clamp<std::int32_t>(u, 0, storage::HhbProfiles::kProfiles - 1);
  return u;
}

// A signed axis number (from 1, negative inverted) in the engine's form:
// the axis index and the word with the invert bit. Widened to 32 bits
// before negating: -32768 as a 16-bit value has no positive counterpart.
struct EngineAxis {
  int axis;
  std::uint16_t word;
};
// With value -4 and word 3, the word becomes 0x8003 and the axis index 3. A value of 0 would give
// index -1, so callers test for 0 first.
EngineAxis engine_axis(std::int32_t value, std::uint16_t word) {
  std::int32_t a = static_cast<std::int16_t>(value);
  if (a < 0) {
    word = static_cast<std::uint16_t>(word | kInvertBit);
    a = -a;
  }
  return {a - 1, word};
}

void copy_profile_into_live(storage::HhbProfiles& p, bool clear_keyless) {
  // The user number comes from the settings state even when `p` is another set of profiles.
  const auto user = static_cast<std::size_t>(clamp_user());
  g_live.box_type = p.box_types[user];
  Keypad& profile = p.keypads[user];
  Keypad& live = hhb_keypad();
  for (std::size_t bank = 0; bank < Keypad::kBanks; ++bank) {
    for (std::size_t e = 0; e < Keypad::kEntries; ++e) {
      // Clearing the profile's entry before the copy below is what empties it in both places.
      if (clear_keyless && e >= kFirstKeylessEntry && e <= kLastKeylessEntry) profile.entries[bank][e] = {0, 0};
      live.entries[bank][e] = profile.entries[bank][e];
    }
  }
  hhb_force_sticks() = p.force_sticks[user];
  g_live.joystick_map = p.joystick_maps[user];
}

// Keeps the bit pattern: 0x8009 has the invert bit set and passes through as a negative 16-bit
// number.
std::int16_t as_word(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

int map_key(std::size_t bank, int axis, std::uint16_t word) {
  return bank == 0 ? link::ctl_map_up_button(axis, as_word(word)) : link::ctl_map_down_button(axis, as_word(word));
}

}  // namespace

HhbLive& hhb_live() { return g_live; }
Keypad& hhb_keypad() { return storage::settings_state().config.keypad; }
std::array<std::int32_t, kHhbForceSticks>& hhb_force_sticks() { return storage::settings_state().config.force_sticks; }
std::int32_t& hhb_user() { return storage::settings_state().hhb.current; }

void reset_hhb_live() { g_live = HhbLive{}; }

void store_hhb_profile() {
  storage::HhbProfiles& p = storage::settings_state().hhb;
  const auto user = static_cast<std::size_t>(clamp_user());
  p.box_types[user] = g_live.box_type;
  p.keypads[user] = hhb_keypad();
  p.force_sticks[user] = hhb_force_sticks();
  p.joystick_maps[user] = g_live.joystick_map;
}

void load_hhb_profile() { copy_profile_into_live(storage::settings_state().hhb, true); }
void select_hhb_user(storage::HhbProfiles& profiles) { copy_profile_into_live(profiles, false); }
void select_hhb_user() { select_hhb_user(storage::settings_state().hhb); }

int download_hhb_setup() {
  store_hhb_profile();
  int first = 0;
  // Remembers the first non-zero status and ignores later ones, so one failure does not stop the
  // loop or get overwritten.
  const auto keep = [&first](int status) {
    if (first == 0) first = status;
  };
  Keypad& k = hhb_keypad();
  for (std::size_t bank = 0; bank < Keypad::kBanks; ++bank) {
    for (std::size_t e = 0; e < Keypad::kJoystickInputs; ++e) {
      const auto word = static_cast<std::uint16_t>(e);
      auto& entry = k.entries[bank][e];
      const std::int32_t value = entry[1];
      // The value is tested as 16 bits, the same width engine_axis uses, so the two agree on what
      // counts as no axis.
      if (entry[0] == Keypad::kAxis && static_cast<std::int16_t>(value) != 0) {
        const EngineAxis a = engine_axis(value, word);
        if (link::is_valid_axis(a.axis)) {
          keep(map_key(bank, a.axis, a.word));
          continue;
        }
        // The engine would refuse it and keep the key's old axis: the key is
        // unmapped instead, and reads as unassigned.
        log_error("Key %d assigned to axis %d, which is not fitted: unmapped\n", static_cast<int>(e), a.axis + 1);
        // Only the kind is cleared; control then falls through to the unassign command at the end
        // of the loop body.
        entry[0] = Keypad::kNone;
      } else if (entry[0] == Keypad::kKeyFunction && value >= 0 && value < kHhbFunctionCodes) {
        if (bank == 0) {
          keep(link::ctl_map_function_button(value, as_word(word)));
        } else {
          keep(link::ctl_map_button_function(value, as_word(word)));
        }
        continue;
      }
      // Also a kind-2 entry of value 0 (it would read as axis -1) and a
      // function code no key can carry.
      keep(map_key(bank, kKeyUnassigned, word));
    }
  }
  for (int i = 0; i < kHhbSticks; ++i) {
    auto& entry = k.entries[0][static_cast<std::size_t>(kHhbFirstStickEntry + i)];
    const auto word = static_cast<std::uint16_t>(i);
    if (static_cast<std::int16_t>(entry[1]) != 0) {
      const EngineAxis a = engine_axis(entry[1], word);
      if (link::is_valid_axis(a.axis)) {
        keep(link::ctl_map_stick(a.axis, as_word(a.word)));
        // The stick's kind follows its value here: whatever kind it held, a fitted axis makes it
        // an extra input and anything else makes it none.
        entry[0] = Keypad::kExtraInput;
        continue;
      }
      // An axis that is not there: the stick is unmapped rather than left
      // driving whatever it drove before, and reads as unassigned.
      log_error("Stick %d assigned to axis %d, which is not fitted: unmapped\n", i + 1, a.axis + 1);
    }
    entry[0] = Keypad::kNone;
    keep(link::ctl_map_stick(kKeyUnassigned, as_word(word)));
  }
  for (int s = 0; s < kHhbForceSticks; ++s) {
    // Force sticks have no kind field, so their value alone decides, and it stays in the table
    // even when the axis is not fitted.
    const std::int32_t v = hhb_force_sticks()[static_cast<std::size_t>(s)];
    const auto word = static_cast<std::uint16_t>(s);
    if (static_cast<std::int16_t>(v) != 0) {
      const EngineAxis a = engine_axis(v, word);
      if (link::is_valid_axis(a.axis)) {
        keep(link::ctl_map_force_stick(a.axis, as_word(a.word)));
        log_level(4, "Map force stick %d to axis %d \n", s, a.axis);
        continue;
      }
      log_error("Force stick %d assigned to axis %d, which is not fitted: unmapped\n", s + 1, a.axis + 1);
    }
    keep(link::ctl_map_force_stick(kKeyUnassigned, as_word(word)));
  }
  return first;
}

void save_hhb_setup() {
  // The profile in memory is updated before the privilege test, so a user who may not save still
  // keeps the edits in the profile for this session.
  store_hhb_profile();
  if (!may_save()) return;
  (void)storage::hhb_dbf_io(storage::kHhbWrite);
}

void reset_hhb_setup(ui::Window* window) {
  const bool read = storage::hhb_dbf_io(storage::kHhbRead) == 1;
  // Runs whether or not the read succeeded. After a failed read the live tables are refilled from
  // the profiles in memory, which drops live edits that were not stored.
  select_hhb_user();
  if (window != nullptr) window->invalidate();
  if (!read) {
    shell::error_box("Hand Held Box setups could not be read from disk: the setups held are kept");
    return;
  }
  shell::inform_box("Hand Held Box setups reset from disk");
}

}  // namespace tavix::setup
