#pragma once
// The "Depth of Field" page: hyperfocal distance and the near and far limits
// of sharpness of the working lens, following the engine's live focus, zoom
// and iris values on main-window timer 7 while their control modes are on.
//
// Window thread only.

#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

void show_depth_of_field();
void close_depth_of_field();
// Stops the live updates (timer 7); the page stays open.
void stop_live_lens_values();
// Timer 7: the engine's live lens values into the page.
void update_lens_live_values();
// Recompute the hyperfocal distance, then near and far; near and far only.
void update_hyperfocal();
void update_near_far();

widgets::CDialogWindow* depth_of_field_window();
ui::Window* depth_of_field_control(std::string_view label);

// The page's values (display length unit for distances).
struct DepthOfFieldValues {
  float focal_length = 50.0f;
  float f_stop = 8.0f;
  float focus = 3.0f;
  float hyperfocal = 0;
  float near_distance = 0;
  float far_distance = 0;
};
DepthOfFieldValues& depth_of_field_values();

}  // namespace tavix::setup
