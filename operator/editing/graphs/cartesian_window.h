#pragma once
// The Cartesian graphs: one plot per Cartesian axis of the move (camera,
// target, pan, tilt, roll, up point ...), position and velocity against
// frames, edited with the same mouse modes as the axis graphs; and the
// "Cart Graph Setup" dialog that chooses the carts shown.

#include <array>
#include <memory>
#include <vector>

#include "operator/editing/graphs/graph_state.h"
#include "operator/editing/graphs/plot.h"
#include "operator/shell/child_windows.h"
#include "operator/widgets/coloured_controls.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/radio_box.h"

namespace tavix::graphs {

inline constexpr int kCartGraphs = 16;     // the carts in use
inline constexpr int kCartsShownFirst = 9;  // shown before any choice

struct CartesianState {
  graphical graphs;
  std::vector<std::unique_ptr<axpath>> paths;  // position, velocity, acceleration per cart
  std::vector<std::unique_ptr<CPlot>> plots;
  std::array<int, kMaxGraphAxes> shown{};      // the carts' shown flags
  std::array<int, kMaxGraphAxes> selection{};  // the dialog's choices
};
CartesianState& cartesian_state();
// Forgets the window, plots and dialog.
void reset_cartesian_state();

void create_cartesian_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool relayout);
void on_cartesian_mode(int mode);
// The three Mouse Help texts of the Cartesian window.
const char* cartesian_help_text(int button);
// Selects a mode by its button's name (the mode keys).
void select_cartesian_mode(const char* name);
// Back to Zoom on this window's mode box.
void select_cartesian_first_mode();
// Places the shown plots in the inner window, hides the others.
void layout_cartesian_plots();
// The display switch's part: the shown flags with the tracking and roll
// modes' rules, then the layout.
void show_cartesian_graphs();
// Whether cart i cannot be shown under the job's tracking and roll modes.
bool cart_disabled(int cart, int tracking_mode, int roll_mode);

class CartGraphDialog : public widgets::CDialogWindow {
 public:
  widgets::CFStatic title;
  widgets::CFButton apply, exit;
  std::vector<std::unique_ptr<widgets::CRadioBox>> rows;  // one per cart
};
// "Display Carts": opens the dialog or brings the open one to the front.
void show_cartesian_graphing_setup();
// The dialog's Apply: the choices become the shown plots.
void apply_cartesian_selection();
CartGraphDialog* cartesian_dialog();
void close_cartesian_dialog();
// The "Display Carts" button (null before the window is built).
ui::Window* display_carts_button();

}  // namespace tavix::graphs
