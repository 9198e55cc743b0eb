#pragma once
// The "Axis Selection" and "Carts Selection" windows: the operator ticks
// axes (or carts) and "Select" runs the purpose the window was opened for.
// The ticks are copied into `axis_selected` / `cart_selected`, which the
// actions and other parts of the program read.
//
// Window thread only.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/cartdata.h"
#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

// Axis purposes.
inline constexpr int kSelectMimicConvert = 0;
inline constexpr int kSelectZero = 1;
inline constexpr int kSelectHome = 2;
inline constexpr int kSelectSendHome = 3;
inline constexpr int kSelectMakeThis = 4;
inline constexpr int kSelectRedistribute = 5;
inline constexpr int kSelectPrint = 6;
// Cart purposes.
inline constexpr int kSelectCartMimicConvert = 0;
inline constexpr int kSelectMakeThis3D = 1;

// What "Select" does for each purpose; the operations belong to other parts
// of the program. Each reads `axis_selected` / `cart_selected` itself.
struct SelectionActions {
  std::function<void()> mimic_convert_axes;
  std::function<void()> zero_selected;       // direct zeroing of the ticked axes
  std::function<void()> home_selected;       // homing of the ticked axes
  std::function<bool()> send_home_selected;  // go-to of the ticked axes to "Zero At"; true when started
  std::function<void()> make_this;
  std::function<int(int axis)> redistribute;  // an axis's target-tracking points; 0 when done
  std::function<void(int axis)> export_axis;  // one axis's settings into the export file
  std::function<void()> mimic_convert_carts;
  std::function<void()> make_this_3d;
};
SelectionActions& selection_actions();
void reset_selection_actions();

std::vector<int>& axis_selected();
std::array<int, kCartCount>& cart_selected();

void show_axis_selection(int purpose, int several);
void show_cart_selection(int purpose);
void read_axis_selection();
void read_cart_selection();
void close_axis_selection();
void close_cart_selection();
widgets::CDialogWindow* axis_selection_window();
widgets::CDialogWindow* cart_selection_window();
// The title line of the open window.
std::string axis_selection_title();
// The check box of line `line` of the open list, or null.
ui::Window* axis_selection_box(int line);
ui::Window* cart_selection_box(int line);

}  // namespace tavix::setup
