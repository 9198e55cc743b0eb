#pragma once
// The program's copies of the settings kept in the data bases: what
// config.dbf, vtrs.dbf, serial.dbf, cgi.dbf and HHB.DBF are read into and
// written from. One struct for the module, reset for each test.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/camaxdat.h"
#include "common/cameradata.h"
#include "common/cgidata.h"
#include "common/config_records.h"
#include "common/joystick_map.h"
#include "common/keypad.h"
#include "common/serialdata.h"

namespace tavix::storage {

// Indexes of the five fairing tables and of the five V-fairing tables.
enum FairingIndex : int { kFairup = 0, kFairuptype = 1, kFairdn = 2, kFairdntype = 3, kFlags = 4 };

// The records of config.dbf, in the form the sections store them.
struct ConfigRecords {
  // Section 0x1: the live hand-held box key assignments and the axis of each
  // of the 16 force sticks (from 1, negative inverted, 0 none).
  Keypad keypad;
  std::array<std::int32_t, 16> force_sticks{};
  Camaxdat camera_axis;                    // 0x2
  Cameradata camera;                       // 0x4
  std::array<FairingTable, 5> fairings{};  // 0x8
  JobFlags jobflags;                       // 0x10
  Syncdata sync;                           // 0x20
  Inpdata inputs;                          // 0x40
  Trigdata triggers;                       // 0x80
  std::array<FairingTable, 2> exponentials{};  // 0x100: Expup, Expdn
  SafetyLimits safety;                     // 0x800
  Miscdat misc;                            // 0x400 (stored form)
  std::array<VFairingTable, 5> vfairings{};  // 0x1000
  ReferenceAxis reference;                 // 0x2000
};

// Fairing and V-fairing tables filled with their defaults (30, 5, 30, 5, 0).
void set_fairing_defaults(ConfigRecords& c);

// The settings of the miscellaneous record besides the four key-bound ones
// (those live in misc_settings(), config_keys.h): bracketing and the rig
// safety limit mode.
struct BracketingSettings {
  std::array<float, 5> stops_under{};
  std::array<float, 5> stops_over{};
  std::array<bool, 5> use_shutter_under{};
  std::array<bool, 5> use_shutter_over{};
  float base_shutter_deg = 0;
  float base_rate = 0;
  int safety_mode = 0;        // 0 off, 1 axes, 2 carts, 3 velocities
};

// The hand-held box user profiles of HHB.DBF.
struct HhbProfiles {
  static constexpr int kProfiles = 8;
  static constexpr std::size_t kNameLen = 30;
  static constexpr std::size_t kShownNameLen = 28;
  static constexpr std::size_t kJoystickMapBytes = JoystickMap::kSize;
  std::array<Keypad, kProfiles> keypads{};
  std::array<std::int32_t, kProfiles> box_types{};    // 0 new style, 1 old style
  std::int32_t current = 0;                           // 0..7
  std::array<std::array<std::int32_t, 16>, kProfiles> force_sticks{};  // axis from 1, 0 none
  std::array<JoystickMap, kProfiles> joystick_maps{};
  std::array<std::array<char, kNameLen>, kProfiles> names{};  // as stored; slot 0 unused
  // The names the profile list shows: "Default", "User 1" .. "User 7", each
  // replaced by a stored name that is not empty. 28 characters and their
  // terminator.
  std::array<std::array<char, kShownNameLen + 1>, kProfiles> user_names{};
};

// Gives the shown names their defaults when they have none yet.
void init_hhb_user_names(HhbProfiles& p);
// Copies each stored name of profiles 1..7 that is not empty over its shown
// name; empty slots keep the name they had.
void load_hhb_user_names(HhbProfiles& p);

struct SettingsState {
  std::filesystem::path config_dir;   // the configuration folder (ConfigDir)
  ConfigRecords config;
  BracketingSettings bracketing;
  std::array<std::int16_t, 5> vtr{};  // edit delay frames, edit delay ticks, move sync, preroll, servo lock
  std::array<Serialdata, kSerialRecordCount> serial{};
  CGIdata cgi;
  HhbProfiles hhb;
  int lenses = 0;                     // the main table's Lenses value
  bool startup_finished = false;
  bool ombel = false;                 // the main table's Ombel key

  // Hand-held box setup seam: loading the current profile into the live
  // tables after HHB.DBF is read. Empty: nothing is loaded.
  std::function<void(HhbProfiles&)> select_hhb_user;
};

SettingsState& settings_state();
void reset_settings_state();

}  // namespace tavix::storage
