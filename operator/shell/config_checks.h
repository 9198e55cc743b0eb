#pragma once
// Start-up consistency of the configuration: job start values, corrections
// of impossible settings, the derived hard-axis and board counts, absolute
// paths, option-list lengths, and the resolution of every configured folder
// against the file system.

#include <cstdint>
#include <string>

#include "operator/storage/config_keys.h"

namespace tavix::shell {

// The values start-up seeds into the job state record; the job store copies
// them into its record.
struct JobStartValues {
  float frame_rate = 0.0f;       // frames per second
  float frame_rate_copy = 0.0f;  // the record's second frame-rate field
  float frame_time = 0.0f;       // seconds per frame
  std::int32_t run_flags[3] = {0, 0, 0};  // run-time state words, 1 at start
  float percent = 0.0f;          // 100.0 at start
  std::int32_t auto_store = 0, auto_export = 0, read_cgi_settings = 0;
  std::int16_t frame_increment = 0, whole_fps = 0;
  std::int32_t holding_mode = 0, use_holds = 0;
  std::int32_t stereo_axis = 0, stereo_value = 0;
};

// Lengths of option lists shared with the setup pages.
struct OptionListLengths {
  int mimic_modes = 9;     // 6 without Developer
  int hhb_modes = 4;       // 3 without Developer
  int cart_modes = 10;     // 9 without RTScaling
  int timecode_modes = 5;  // 4 unless the rig's reader (TCReader 2) or no hardware
};

struct DerivedConfig {
  std::int32_t hard_axis_count = 0;  // axes the controller is started with
  std::int32_t mimic_board_count = 0;
  // The mimic-board count for the network-direct node table when
  // VYQMimicBoards is 1 or 2, else -1.
  std::int32_t nwd_mimic_board_count = -1;
  bool timing_test = false;      // for the move record
  bool target_tracking = false;  // second target-tracking switch
  JobStartValues job;
  OptionListLengths lists;
};

inline constexpr int kMaxBoards = 16;
inline constexpr int kMaxAxes = 32;
inline constexpr int kMinHardAxes = 16;

// Job values set before the configuration file is read.
void apply_job_defaults(JobStartValues& job);

enum class ConfigCheck { Ok, NoAxisCount, TooManyAxes };

// Checks and corrects the settings read from "Tavix.ini". Each correction
// adds one to `bad_lines`. With `started_with_job`, boot-file and folder keys
// are made absolute against `home`. The fatal results have shown their box
// and logged their line; the caller ends start-up.
ConfigCheck check_configuration(storage::MainSettings& s, DerivedConfig& d, int& bad_lines,
                                bool started_with_job, const std::string& home);

// Timecode mode lists keep all five modes only with the rig's own timecode
// reader or without hardware; called after the text configuration files.
void set_timecode_list_length(const storage::MainSettings& s, OptionListLengths& lists);

// Timecode frame-rate settings still 0 take the job frame rate.
void fill_timecode_rates(float& rate_a, float& rate_b, float job_frame_rate);

// Folders resolved at start-up (absolute, ending in "/").
struct ResolvedFolders {
  std::string config, lens, lens_store, text, data, data_copy, archiver, iconic, multicam,
      jobs, auto_store, models, positions_log;
};

// Probes every configured folder; a folder that does not exist is replaced
// by its fallback (never fatal). The folder keys of `s` get the resolved
// values.
void resolve_folders(storage::MainSettings& s, const std::string& home, ResolvedFolders& out);

}  // namespace tavix::shell
