#pragma once
// The axis headings of the numeric editor: each names its axis and shows its
// state by colour. A left click engages or disengages the axis, a middle
// click de-activates it (takes it out of the move) or re-activates it; the
// camera button engages the camera axis.
//
// Window thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "operator/widgets/push_button.h"
#include "platform/ui/geometry.h"

namespace tavix::editing {

// Heading faces (0: the default face).
inline constexpr ui::Colour kHeadingMimic = 0x0000C4;        // engaged, in mimic
inline constexpr ui::Colour kHeadingDisengaged = 0xAAAAAA;   // disengaged
inline constexpr ui::Colour kHeadingDisengagedMimic = 0xA0A0FF;

// State-word bits of an axis on a hard limit: the enable needs its limits
// overridden for a moment.
inline constexpr std::int16_t kAxisOnLimitBits = (1 << 2) | (1 << 8);
// The position read answer that asks for a go-to after the enable.
inline constexpr int kGotoNeeded = 44;
inline constexpr int kLimitOverrideMs = 3000;

// The controller requests of the headings; the default sends them over the link.
class HeadingController {
 public:
  virtual ~HeadingController() = default;
  virtual int enable_axis(int axis);
  virtual int disable_axis(int axis);
  virtual int axis_state(int axis, std::int16_t* word);
  virtual int read_positions(int axis);
  virtual int override_limits(int axis);
  virtual int goto_positions(int mode);
  virtual int set_mimic_state(int axis, std::int16_t state);
  // The axis type in the controller's coding (3, 4, 5 for the Cartesian-controlled lens and unit axes).
  virtual int controller_axis_type(int axis, int* type);
  // The present position of an axis and its go-to target, display units.
  virtual int axis_position(int axis, float* position);
  virtual int goto_targets(std::vector<float>& targets, int axes);
  // Homes the camera axis after it was engaged.
  virtual void home_axis(int axis);
};
// The installed requests (never null); nullptr installs the link's.
HeadingController& heading_controller();
void set_heading_controller(HeadingController* c);

struct AxisHeadingState {
  int camera_axis = -1;  // -1: the run's camera axis (the camera driven as an axis)
  int override_axis = -1;    // the axis whose limits are overridden for a moment
  bool mimic_unrestored = false;
};
AxisHeadingState& axis_heading_state();
void reset_axis_heading_state();
// The camera axis the headings and the reload assistant work on: the state's
// when set, else the run's (-1 none).
int heading_camera_axis();

// The host copy of an axis's engaged flag (the one the run monitor keeps).
bool axis_engaged(int axis);
void set_axis_engaged(int axis, bool on);

void show_axis_headings();
// A tripped camera axis: its column's heading ("Frame", and the axis's own
// heading when the grid shows it) is drawn grey until the headings are shown again.
void grey_camera_heading(int axis);
// Left click on the heading of `column` (heading may be null: no colour).
void toggle_axis_engaged(widgets::CPushButton* heading, int column);
// Middle click on the heading of `column`.
void toggle_axis_active(widgets::CPushButton* heading, int column);
void toggle_camera_engaged(widgets::CPushButton* button);

// Fills the editor's heading and control-mode links with the functions here.
void install_axis_state_links();

// The question before a go-to that enabling an axis needs: every axis that
// would move with its distance; empty when nothing moves.
std::string goto_question(const std::string& axis_name, const std::vector<std::string>& names,
                          const std::vector<float>& positions, const std::vector<float>& targets);

}  // namespace tavix::editing
