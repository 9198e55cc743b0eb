#pragma once
// The "Miscellaneous Setup" page: go-to and hand-held box speed factors, the
// browse axis, the transfer speed and the run options and diagnostic
// switches of the move and rig records. Save stores the miscellaneous
// section of config.dbf; Apply sends the move and rig records.
//
// Window thread only.

#include <functional>
#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

// Program settings the page binds that no file stores; their meaning
// belongs to the code that reads them.
struct MiscProgramSettings {
  int position_delay = 0;       // 50ths of a second
  int general_purpose = 0;      // diagnostics value sent with the move
  int timecode_display = 0;     // 0 H:MM:SS:FF .. 4 HH:MM
  int auto_run_repeat = 0;
  int speed_profiling = 0;
  int back_to_one_last_part = 0;
  int axis_warnings = 0;        // 0 allow, 1 ignore
  int small_part_run_dialog = 0;
};
MiscProgramSettings& misc_program_settings();
// Installed by the program: told of the program settings each time the page
// changes one (the code that reads a setting keeps its own copy); null to
// remove. The page's reset keeps it.
void set_misc_program_listener(std::function<void(const MiscProgramSettings&)> listener);

struct MiscPageState {
  widgets::CDialogWindow* owner = nullptr;
  int mimic_sample_ticks = 0;  // the page's copy of the move record's
};
MiscPageState& misc_page_state();
void reset_misc_setup_page();

void show_misc_setup();
void save_misc_settings();
// Apply: sends the move and rig records; in a run state only warns.
void download_misc_settings();
widgets::CDialogWindow* misc_setup_window();
// The control labelled `label` (as shown), or null.
ui::Window* misc_setup_control(std::string_view label);

// The move record's miscellaneous values into the settings, and back (the
// text configuration's fetch and apply).
void fetch_misc_settings();
void apply_misc_settings();

}  // namespace tavix::setup
