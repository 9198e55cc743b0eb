#pragma once
// The "Cartesians Setup" window: one cart record edited through the working
// copy `cart_work` (limits, hand-held box speeds, the mimic controller), with
// Save (to carts.dbf), Apply (to the engine and the controller), reload from
// disk, Previous and Next over the carts in use.
//
// Window thread only.

#include <string_view>

#include "common/cartdata.h"
#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

Cartdata& cart_work();

// Opens the window for cart n (0-based), or re-targets the open one.
void show_cartesians_setup(int n);
void close_cartesians_setup();
widgets::CDialogWindow* cartesians_setup_window();
// The control of the open page labelled `label`, or null.
ui::Window* cartesians_setup_control(std::string_view label);
// The units line the page shows.
std::string cartesians_units_text();

void save_cart();
void reset_cart();
void download_carts();
// Steps to the next (+1) or previous (-1) cart in use, wrapping with a beep.
void step_cart(int step);

}  // namespace tavix::setup
