#pragma once
// The "Graph Targets Setup" dialog: Yes/No for each of the four views and
// "Show Track?", taken by Apply.

#include <array>
#include <memory>

#include "operator/widgets/bound_controls.h"
#include "operator/widgets/coloured_controls.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/radio_box.h"

namespace tavix::graphs {

class TargetsDialog : public widgets::CDialogWindow {
 public:
  widgets::CFStatic title;
  widgets::CFButton apply, exit;
  std::array<widgets::CRadioBox, 4> views;
  widgets::CCheckBox show_track;
};

// Opens the dialog on the views' selections (or raises the open one).
void open_targets_dialog(std::array<int, 4>& selection, int* show_track);
void close_targets_dialog();
TargetsDialog* targets_dialog();

}  // namespace tavix::graphs
