#pragma once
// The "Lens Set-up" page: the working lens (name, focal length, focus and
// nodal offsets, the flags of the lens axes it carries) edited, saved to its
// entry of lens.dbf, reloaded from it, and applied to the controller as the
// current lens of head 0. The page follows the lens it shows: a second
// opening for another lens re-reads the working lens into the same page.
//
// Window thread only.

#include <cstdint>
#include <functional>
#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

// Opens the page for lens `lens` of lens.dbf (lens >= 0) or for the working
// lens as it stands (lens < 0, after a ".lns" load), for head `head`.
void show_lens_setup(int lens, std::int16_t head);
void close_lens_setup();
widgets::CDialogWindow* lens_setup_window();
// The control labelled `label`, or null.
ui::Window* lens_setup_control(std::string_view label);
// The page's title text.
std::string lens_setup_title();
// Every field shows the working lens again.
void refresh_lens_setup();
// The head the page works for.
std::int16_t lens_setup_head();

// What Apply reaches beyond the controller: the 3D rig view takes the new
// lens's camera offsets (its limits and offsets reloaded).
struct LensSetupServices {
  std::function<void()> load_rig_axis_limits;
};
LensSetupServices& lens_setup_services();

// Save, reload and Apply.
void save_lens_setup();
void reset_lens_setup();
void download_lens_setup();

// Infinity Offset's store action: the axis's polled position in internal
// units, negated.
void store_infinity_offset(int axis);

// Loads (save 0) or saves (save 1) the working lens as a ".lns" file chosen
// in a file dialog; a loaded lens opens on the lens page as lens 0.
void lens_file_dialog(int save);

// The axis-setup buttons: a click opens the axis page in lens mode on the
// working lens's focus, zoom or iris record; a right click reads the
// controller's record of the page's head's axis into it.
void edit_lens_focus_axis();
void edit_lens_zoom_axis();
void edit_lens_iris_axis();
void fetch_lens_focus_axis();
void fetch_lens_zoom_axis();
void fetch_lens_iris_axis();

// The "Copy Lens" page: its Copy reads lens `slot` of lens.dbf into the
// working lens, which keeps its own number; an unreadable slot changes
// nothing.
void show_copy_lens();
void close_copy_lens();
void copy_lens_from_slot(widgets::CDialogWindow* page, int slot);
widgets::CDialogWindow* copy_lens_window();
ui::Window* copy_lens_slot_control();

// The lens menu's entry text: "%2d  %s", or "Job:  %s" for lens 0.
std::string lens_menu_text(int lens, std::string_view name);

}  // namespace tavix::setup
