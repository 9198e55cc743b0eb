#pragma once
// The mimic window: a panel over the lower rows of the numeric editor's grid,
// one column per shown axis, in which the operator sets each axis's mimic
// state (off, learn, add, playback, live), its scaling, the mimic input that
// drives it and the kind of input. A change of scaling, input or kind never
// reaches the controller while the axis records or runs live: the axis is
// parked at off for the send and put back afterwards. The mimic scale
// calculator works out the scaling that makes one turn of a mimic pot cover
// the axis's whole travel.
//
// Window thread only.

#include <memory>
#include <optional>
#include <vector>

#include "common/axisdata.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/radio_group.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::editing {

// Mimic states as the controller numbers them.
enum MimicState : int { kMimicOff = 0, kMimicLearn = 1, kMimicAdd = 2, kMimicPlayback = 3, kMimicLive = 4 };
inline constexpr int kMimicStates = 5;
// The controller choice: "No Controller", "Auto", "Mimic 1" .. "Mimic 8".
inline constexpr int kMimicControllerChoices = 10;
// The mode choice: "H.H.Box", "Enc Pos", "Enc Vel", "Spd Boat", "Enc Pot".
inline constexpr int kMimicModes = 5;

// ---- Column operations (the column's axis is column + the first shown axis)

int get_mimic_state(int column);
// Asks the controller for the state; 0 and 59 (a run sequence started) take it.
int set_mimic_state(int column, int state);
void all_mimic_off();
void all_learning_to_playback();
float get_mimic_scaling(int column);
void set_mimic_scaling(int column, float value);
// -1 none, 0 automatic (the axis's own input), n "Mimic n".
int get_mimic_controller(int column);
void set_mimic_controller(int column, int value);
int get_mimic_type(int column);
void set_mimic_type(int column, int value);
// "Zero": the column's mimic input's position register to 0.
void zero_mimic_input(int column);

// ---- Mimic scale

// The axis's display scale in encoder counts per unit, from its record in
// the operator's form: the setting times the motor type's factor (1000 for
// motor types 3 and 4, else 1 000 000), negative for a reversed axis.
float mimic_display_counts(const Axisdata& record);
// The scaling that makes one turn of an encoder of `encoder_lines` lines
// cover the travel; nullopt (with the reason) when lines or scale are 0.
struct MimicScaleResult {
  std::optional<float> ratio;
  const char* error = nullptr;
  float axis_lines = 0;
};
MimicScaleResult mimic_scale_ratio(float travel, float display_counts, float encoder_lines);

class MimicScaleCalculator : public widgets::CDialogWindow {
 public:
  int column = 0;
  widgets::CPushButton calc, help, exit;
  widgets::NumericDesc lines_desc{};
  widgets::CNumericEdit lines;
};
// Opens (or brings to the front) the calculator for the column's axis; the
// axis record is read from the controller at every opening.
void show_mimic_scale_calculator(int column);
MimicScaleCalculator* mimic_scale_calculator();
// The calculator's "Calc": the scaling set, the window closed.
void calc_mimic_scale();
// The calculator's encoder lines (default 2000), kept between openings.
float& mimic_encoder_lines();

// ---- The window

struct MimicColumn {
  widgets::CRadioGroup state;
  ui::Label scale_label, name, mode_label;
  ui::Label count;  // the live count of the mimic input the column is bound to
  widgets::NumericDesc scale_desc{};
  float scale_value = 0;  // the field's copy; it reads and writes through the column operations
  widgets::CNumericEdit scale;
  widgets::CPushButton calc, zero;
  widgets::ToggleDesc controller_desc{}, mode_desc{};
  int controller_value = 0;
  int mode_value = 0;
  widgets::CMultiSelect controller, mode;
};

class MimicWindow : public ui::Window {
 public:
  std::vector<std::unique_ptr<MimicColumn>> columns;
  // Re-reads every column from the axis records and the states.
  void refresh();
};

// Creates the window and its columns (move_only false) or moves them; the
// window starts hidden. Runs on every layout pass of the numeric editor.
void build_mimic_window(ui::Window& grid_window, bool move_only);
void show_mimic_window(bool show);
bool mimic_window_shown();
MimicWindow* mimic_window();
// Asks the controller for the state of every axis and cart under mimic
// control, keeps the answers and redraws the window when it exists.
void refresh_mimic_states();
void destroy_mimic_window();
// Each column bound to mimic input n (n >= 1) shows "%6d" of that input's
// position x 1000 (truncated), from `positions` (the poll's axis readings;
// mimic input n is axis first_mimic_axis + n - 1); a column bound to none
// shows two blanks. Nothing while the window is hidden.
void show_mimic_counts(const std::vector<float>& positions, int first_mimic_axis);

}  // namespace tavix::editing
