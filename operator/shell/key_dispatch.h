#pragma once
// The operator program's global keyboard: every key and button press passes
// here before any window sees it. Function keys run, step and switch
// displays wherever the focus is; Ctrl with a letter opens the common
// commands; the space bar and the middle button (or Ctrl with the left
// button outside the graph displays) stop the rig. Keys not taken here go
// on to the keyboard jog or the graph editors, by what the main display
// shows and which window is in front.

#include <functional>
#include <set>

#include "platform/ui/input_filter.h"

namespace tavix::shell {

// Where the dispatch reaches the rest of the program. An empty member is a
// part this build does not hold: the key is still taken as the table says,
// and nothing else happens.
struct KeyDispatchServices {
  std::function<void(int display_kind)> switch_display;
  std::function<void(int kind)> run_move;              // 0 forward, 1 backward, 2 part run
  std::function<void(int mode)> run_without_limits;    // mode 0 or 1
  // Presses a run-bar button: "SHOOT", "GOTO", "FWD STP", "BCK STP".
  std::function<void(const char* label)> press_run_button;
  std::function<void()> show_multicam_panel;
  std::function<void(const ui::KeyEvent&)> pc_keyboard_jog;
  std::function<void(const ui::KeyEvent&)> graph_keys;
  std::function<void(int command)> send_command;       // to the main window
  std::function<int()> tio_stop;                       // the operator stop
  std::function<void(int hz, int ms)> beep;
};

// What the dispatch reads of the program's state, each time.
struct KeyDispatchContext {
  std::function<int()> display_kind;          // the main display shown
  std::function<bool()> graph_display;        // a graph display is shown
  std::function<bool()> report_dialog_open;
  std::function<int()> multicam_control;      // MulticamControl
  std::function<int()> spin_rig;              // SpinRig
  std::function<bool()> cam_external;         // CamExternal
  std::function<int()> kinematic_model;       // the rig's model number; 9 multi-head
  std::function<const ui::Window*()> main_window;
};

// Display kinds the table switches to.
inline constexpr int kDisplayNumeric = 0;
inline constexpr int kDisplayGraphic = 1;
inline constexpr int kDisplayTargets = 2;
inline constexpr int kDisplayNumericCartesians = 3;
inline constexpr int kDisplayRigView = 8;

// The menu command a Ctrl letter sends, or 0 when the letter has none.
int ctrl_letter_command(int key, int kinematic_model, bool cam_external);

class KeyDispatch {
 public:
  KeyDispatch(KeyDispatchServices services, KeyDispatchContext context)
      : services_(std::move(services)), context_(std::move(context)) {}
  // One key or button message: what becomes of it.
  ui::InputVerdict dispatch(const ui::InputMessage& m);

 private:
  // True when the function-key table takes the key.
  bool function_key(const ui::KeyEvent& k, bool shift, bool& stop);
  void route(const ui::InputMessage& m, bool ctrl);

  KeyDispatchServices services_;
  KeyDispatchContext context_;
  // Keys pressed without Ctrl and not yet let go: pressed again with Ctrl
  // down they are the held key repeating, whatever the window system says.
  std::set<int> held_;
};

// Installs `dispatch` as the program-wide input filter (null removes it).
void install_key_dispatch(KeyDispatch* dispatch);

}  // namespace tavix::shell
