#pragma once
// The "Job type Setup" page (the job-type flags' working set) and the
// "SFX Setup" page (the film effects of the job record).
//
// Window thread only.

#include <functional>
#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

// What the job type and effects pages need from the rest of the program;
// the composition root fills it.
struct JobtypeEnv {
  // The kinematic model class of the rig in force (-1: none).
  std::function<int()> model_class;
  // The frame sliders show the job's frames again.
  std::function<void()> update_frame_sliders;
};
JobtypeEnv& jobtype_env();

// Reads flags 0..34 from the engine into the applied and working sets,
// clears what this configuration cannot use, and opens or focuses the page.
void show_jobtype_setup();
// Save (10500): writes the working flags to the job-type section without
// making them live.
void save_jobtype();
// Apply (10501): hands the working flags to the engine.
void apply_jobtype();
widgets::CDialogWindow* jobtype_setup_window();
// A row's control by its label as shown ("Fairings:  " ...), or null.
ui::Window* jobtype_control(std::string_view label);
// The number of rows the page shows for this configuration.
int jobtype_row_count();

void show_sfx_setup();
void apply_sfx();
// The open SFX page shows its copies and "Bracket Frames" again.
void refresh_sfx_setup();
widgets::CDialogWindow* sfx_setup_window();
ui::Window* sfx_control(std::string_view label);
// The dissolve and fade curve settings that only the SFX page edits.
struct SfxSettings {
  int dissolve_curve = 0;
  int fade_curve = 0;
};
SfxSettings& sfx_settings();

void close_jobtype_pages();

}  // namespace tavix::setup
