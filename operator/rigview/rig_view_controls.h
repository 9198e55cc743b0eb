#pragma once
// The rig view panel's windows and the jog window's, owned by the panel
// state (rig_view_panel.h).

#include <array>
#include <memory>
#include <vector>

#include "operator/shell/child_windows.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/coloured_controls.h"
#include "operator/widgets/jog_buttons.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/scale_slider.h"

namespace tavix::rigview {

struct RigViewControls {
  shell::CTavixWnd panel;
  widgets::CPushButton help, live, rebuild, setup, objects, models, avi, dock;
  widgets::CMultiSelect through;
  widgets::CNumericEdit play_at;
  widgets::CScaleSlider slider;
  std::array<widgets::CPushButton, 8> transport;
  widgets::CPushButton loop;
  widgets::CFStatic status;
};

struct RigJogControls {
  widgets::CMultiSelect carts, roll;
  widgets::CPushButton go_to, faster, slower;
  widgets::CFButton exit;
  struct Row {
    int axis = 0;
    widgets::CRigMoveit button;
    widgets::CNumericEdit position;
    widgets::NumericDesc desc;
  };
  std::vector<std::unique_ptr<Row>> rows;
  std::array<float, 32> positions{};  // the poll's axis readings the fields show
};

}  // namespace tavix::rigview
