#pragma once
// Exposure bracketing (the wedge test): the base exposure, up to five stops
// under and five over, and for each stop the shutter angle and camera speed
// that give it; the "Bracket Setup" page and the "Set Frame Increments"
// page of the numeric editor.
//
// Window thread only.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "operator/link/stop_sequences.h"
#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

inline constexpr int kBracketStops = 5;
// Above this camera speed a bracket frame needs more than one frame to ramp.
inline constexpr float kBracketRampFps = 4.0f;

// The bracket settings the page edits (stops, base and use-shutter choices
// are loaded from and stored into the program's bracketing settings) and
// what Apply computes.
struct BracketState {
  int units = 0;  // 0: the base is frames per second; 1: an exposure in seconds
  int previous_units = -1;
  int frames = 0;  // frames of one bracket: used stops plus the base
  std::array<int, kBracketStops> use_shutter_under{};
  std::array<int, kBracketStops> use_shutter_over{};
  std::array<float, kBracketStops> shutter_under{};
  std::array<float, kBracketStops> shutter_over{};
  std::array<float, kBracketStops> speed_under{};
  std::array<float, kBracketStops> speed_over{};
};
BracketState& bracket_state();

// Shutter angle limits of the shutter axis, degrees.
struct ShutterLimits {
  float minimum = 0;
  float maximum = 0;
};

// What the bracket pages need from the rest of the program.
struct BracketEnv {
  // The shutter axis's limits; nullopt when there is no shutter axis.
  std::function<std::optional<ShutterLimits>()> shutter_limits;
};
BracketEnv& bracket_env();

// The result of a bracket computation: the warning text (empty when no
// speed needs ramping) or the refusal.
struct BracketResult {
  bool refused = false;
  std::string refusal;
  int problems = 0;
  std::string warning;
};
// Counts the bracket and computes every stop's shutter and speed from the
// bracketing settings; a use-shutter choice on a blank stop is cleared.
BracketResult compute_bracket();
float log2_of(float x);
// The "FPS/Exp" change: converts the base between a speed and an exposure
// when the units differ from the last seen.
int on_bracket_units_changed(int units);

// Frame `index` of a bracket as the run shoots it: the used stops under, then
// over, then the base frame (the shutter back at the base angle when any stop
// moves it); nullopt past the base frame or when the bracket cannot be
// computed. Computed from the settings as they stand.
std::optional<link::BracketFrame> bracket_frame(int index);

void show_bracket_setup();
void apply_bracket();
widgets::CDialogWindow* bracket_setup_window();
ui::Window* bracket_control(std::string_view label);

// "Set Frame Increments": frames added for a new line and frames of a hold.
void show_frame_increments();
void apply_frame_increments();
widgets::CDialogWindow* frame_increments_window();
ui::Window* frame_increments_control(std::string_view label);
// The frames the numeric editor adds for a new line (0 in the job: one
// second at the job's camera speed) and for a hold.
int add_line_frames();
int add_hold_frames();

// The SFX page's frames-per-take copy (a bracket take is negative).
void set_sfx_frames_per_take(int frames);

void close_bracket_pages();
void reset_bracket_state();

}  // namespace tavix::setup
