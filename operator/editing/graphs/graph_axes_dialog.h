#pragma once
// The "Graph Axes" dialog: one Yes/No choice per axis for the axis graphs,
// taken as the shown graphs by Apply.

#include <memory>
#include <vector>

#include "operator/widgets/coloured_controls.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/radio_box.h"

namespace tavix::graphs {

class GraphAxesDialog : public widgets::CDialogWindow {
 public:
  widgets::CFStatic title;
  widgets::CFButton apply, exit;
  std::vector<std::unique_ptr<widgets::CRadioBox>> choices;  // one per axis
};

// Opens the dialog, or gives the open one the focus.
void show_axis_graphing_setup();
// The open dialog, or null.
GraphAxesDialog* graph_axes_dialog();

}  // namespace tavix::graphs
