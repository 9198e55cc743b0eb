#pragma once
// The mimic modes of the axes and the Cartesian axes: the "Axis Mimic
// Setup" and "Cartesian Mimic Setup" pages, and the conversions of computed
// moves into recorded mimic moves (the selection lists' Select actions).
// The live modes are the job's `mimic_flags` and `mimic3d_flags`.
//
// Window thread only.

#include <functional>
#include <string>
#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

// Mimic modes as stored.
inline constexpr int kMimicOff = 0;
inline constexpr int kMimicOn = 1;
inline constexpr int kMimicAdd = 2;
inline constexpr int kMimicSave = 3;
inline constexpr int kMimicLive = 4;

struct MimicEnv {
  // The numeric editor relabels its axis headings.
  std::function<void()> show_axis_headings;
  // An axis's own error window.
  std::function<void(int axis, const std::string& text)> axis_error_box;
};
MimicEnv& mimic_env();

void show_axis_mimic_setup();
void apply_axis_mimic_setup();
void show_cartesian_mimic_setup();
void apply_cartesian_mimic_setup();
widgets::CDialogWindow* axis_mimic_window();
widgets::CDialogWindow* cart_mimic_window();
// A row's radio box by its axis (or Cartesian axis) index, or null.
ui::Window* axis_mimic_switch(int axis);
ui::Window* cart_mimic_switch(int cart);

void convert_axes_to_mimic();
void convert_carts_to_mimic();

void close_mimic_pages();

}  // namespace tavix::setup
