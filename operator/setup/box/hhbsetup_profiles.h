#pragma once
// The hand-held box's live assignment tables and its eight user profiles:
// copies between them, the download of every assignment to the engine
// (Apply), Save to HHB.DBF and the reload from disk.
//
// The live key table and force sticks are config.dbf's section 0x1
// (`ConfigRecords::keypad`, `ConfigRecords::force_sticks`); the profiles and
// the current user are `SettingsState::hhb`. The live box type and joystick
// map are kept here.
//
// Window thread only; each mapping command is a synchronous engine call.

#include <array>
#include <cstdint>

#include "common/joystick_map.h"
#include "common/keypad.h"
#include "operator/storage/settings_state.h"

namespace tavix::ui {
class Window;
}

namespace tavix::setup {

// The axis index that unmaps a key, stick or force stick.
inline constexpr int kKeyUnassigned = 31;
inline constexpr std::uint16_t kInvertBit = 0x8000;
inline constexpr int kHhbSticks = 8;
inline constexpr int kHhbForceSticks = 16;
inline constexpr int kHhbKeys = 30;
inline constexpr int kHhbFirstStickEntry = 64;
// Function codes a key may carry: "A".."Z" 0..25, "a".."j" 26..35.
inline constexpr int kHhbFunctionCodes = 36;

struct HhbLive {
  std::int32_t box_type = 0;  // 0 "New Style", 1 "Old Style"
  JoystickMap joystick_map{};
};
HhbLive& hhb_live();

Keypad& hhb_keypad();
std::array<std::int32_t, kHhbForceSticks>& hhb_force_sticks();
// The current user profile, 0..7 (0 "Default").
std::int32_t& hhb_user();

// Live tables into the current profile.
void store_hhb_profile();
// The page's load: the current profile into the live tables, entries 30..63
// cleared in both.
void load_hhb_profile();
// The start-up load: the same without clearing.
void select_hhb_user(storage::HhbProfiles& profiles);
void select_hhb_user();
// Stores the live tables into the current profile, then sends every
// assignment to the engine. Failed commands are logged by their wrappers
// and the download goes on; the first failing status (0: all sent).
int download_hhb_setup();
// Stores the live tables into the current profile and writes HHB.DBF
// (privileged users only).
void save_hhb_setup();
// Rereads HHB.DBF and loads the current profile; repaints `window`. A file
// that cannot be read keeps the profiles held and says so.
void reset_hhb_setup(ui::Window* window);

void reset_hhb_live();

}  // namespace tavix::setup
