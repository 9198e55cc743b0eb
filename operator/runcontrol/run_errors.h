#pragma once
// The analysis of a run the engine refused to build: which axis breaks which
// limit at which frame, shown in one combined table ("Axes Move Error") or
// one window per faulty axis, with the ways out (rescale the move, slow the
// camera, step through it, run it anyway); the pre-roll and post-roll travel
// check; and the table of a go-to that would leave the axes' limits.
// Window thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "operator/runcontrol/run_kinds.h"
#include "operator/widgets/dialog_window.h"
#include "platform/ui/controls.h"

namespace tavix::runcontrol {

// The six limit faults of an axis in the order the windows list them.
enum FaultKind : int { kFaultMaxTravel, kFaultMinTravel, kFaultOverSpeed, kFaultReverseSpeed, kFaultAccel, kFaultDecel };
inline constexpr int kFaultKinds = 6;

struct AxisFaults {
  int axis = 0;
  std::array<bool, kFaultKinds> fault{};
  std::array<int, kFaultKinds> frame{};  // frame of the move at the worst point
  float factor = 0;                      // the axis's fastest-move factor
  bool any() const;
  bool travel() const { return fault[kFaultMaxTravel] || fault[kFaultMinTravel]; }
  bool speed() const;  // speed, reverse speed, acceleration or deceleration
};

// Reads an axis's results of the last limit check from the engine.
AxisFaults read_axis_faults(int axis);
// The frame of the move at a fraction of it, truncated.
int frame_at_move_fraction(float fraction);
// The name cell's colour of an axis factor f (0x00BBGGRR): green at 1, red
// from 2 on.
std::uint32_t factor_colour(float f);
// The text of one axis's own window: its faults with their frames and, when
// no travel limit is broken, how fast the move could be.
std::string axis_fault_text(const AxisFaults& faults, float whole_factor);

// Where the analysis reaches commands built elsewhere. Empty members do
// nothing (the stop goes to the controller).
struct RunErrorHooks {
  std::function<void(widgets::CDialogWindow* window)> on_run_it;   // "Run It"
  std::function<void(widgets::CDialogWindow* window)> on_step_it;  // "Step It"
  std::function<void(RunKind kind)> ask_tripped_axes;              // then runs the move
  std::function<int(float factor)> scale_move;                     // 0 when scaled
  std::function<void()> refresh_speed_fields;
  std::function<void()> tio_stop;
  std::function<int(int channel, int frames)> vtr_set_point;
};

// A code-built window of this module: labels and buttons, each button's
// action by command id. An action may destroy the window.
class RunErrorWindow : public widgets::CDialogWindow {
 public:
  ui::Label& add_label(const ui::Rect& r, const std::string& text, std::uint32_t background = 0xFFFFFFFFu);
  ui::Button& add_button(const ui::Rect& r, int command, const std::string& label, const std::string& tip,
                         std::function<void()> action, bool enabled = true);
  ui::Button* button(int command) const;
  const std::vector<std::unique_ptr<ui::Label>>& labels() const { return labels_; }

 protected:
  void on_command(int id) override;

 private:
  std::vector<std::unique_ptr<ui::Label>> labels_;
  std::vector<std::unique_ptr<ui::Button>> buttons_;
  std::map<int, std::function<void()>> actions_;
};

struct RunErrorState {
  RunKind run_it_kind = kForwardRun;
  std::vector<AxisFaults> rows;                // faulty axes of the combined table
  widgets::CDialogWindow* move_error = nullptr;  // "Axes Move Error"
  widgets::CDialogWindow* goto_error = nullptr;  // "Axes Goto Error"
  // Per axis: "%s Error", "%s Move Error", "%s Pre/Pst Roll Error".
  std::vector<std::array<widgets::CDialogWindow*, 3>> axis_windows;
  int vtr_in_point = 0;   // the run's VTR in and out points after a rerun
  int vtr_out_point = 0;
  RunErrorHooks hooks;
};
RunErrorState& run_error_state();
// Closes every window of the module and starts clean.
void reset_run_error_state();

void run_error_analysis(int status, RunKind kind);
void show_axes_move_error(int count, float worst, bool limits, bool speed);
// Per-axis windows; the text is shown as it stands (never used as a format).
int axis_error_box(int axis, const std::string& text);
void axis_move_error_box(int axis, bool limits, const std::string& text);
void axis_roll_error_box(int axis, const std::string& text);
// 1 when any axis's pre-roll or post-roll leaves its travel (each such axis
// gets its window), else 0.
int roll_limits_check();
// After a run is armed: the roll check, and for a checked move whose rolls
// stay inside every axis's travel, the report of how fast it could run.
void run_roll_limit_check(RunKind kind);
void show_goto_limits_dialog();
void rescale_and_rerun(widgets::CDialogWindow* window);
void slow_camera_and_rerun(widgets::CDialogWindow* window);
void alloc_axis_error_windows(int axes);
void free_axis_error_windows();

}  // namespace tavix::runcontrol
