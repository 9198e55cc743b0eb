#pragma once
// The "Vesquin Setup" page: the multi-head rig's calibration on four tabs
// (Setup, Track, Field, Filter), with Apply, Save Setup and Read Setup.
//
// Window thread only.

#include <filesystem>

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::setup {

void show_mvirudava_setup();
// Main-window timer 38: the "Select:  " list follows the rig's master head.
void sync_head_selection();
widgets::CDialogWindow* mvirudava_window();
void close_mvirudava_setup();

// The page's choice callbacks (a non-zero answer refuses the choice).
int select_page_head(int head);
int select_tracab_head(int head);
// Read Setup with the path chosen (empty: cancelled).
void read_mvirudava_setup(const std::filesystem::path& chosen);

}  // namespace tavix::setup
