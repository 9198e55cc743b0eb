#pragma once
// "Multicam Control": the touch panel for multi-camera shooting on the
// workstation. Camera buttons pick the head, slot buttons recall or store
// its moves or positions, Play, Record and Stop run the transport, a
// direction pad jogs the head's pan and tilt while held, two sliders move
// its zoom and roll, TRIGGER and TRIGGER3 hold test bits 0 and 3, FASTER and
// SLOWER step the hand-held box speed, AF toggles test bit 1. The panel
// keeps no shooting state of its own: it acts on the multi-camera state and
// shows it through the buttons' images.
//
// Menu command 953 opens it or closes the open one; Shift+F1 and the
// start-up (MulticamControl 2) open it or bring it back. Closing, hiding or
// the panel losing the focus lets go of whatever a held control moves.
//
// Window thread only.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "operator/remote/multicam_names.h"
#include "platform/ui/geometry.h"

namespace tavix::ui {
class Window;
}
namespace tavix::widgets {
class CTavixImageButton;
class CTavixDirectionPad;
class CTavixSlider;
}  // namespace tavix::widgets

namespace tavix::remote {

inline constexpr int kCmdMulticamPanel = 953;
inline constexpr int kSlotButtonId = 1000;    // .. 1013
inline constexpr int kCameraButtonId = 1014;  // .. 1021
inline constexpr int kTriggerButtonId = 2003; // both trigger buttons
inline constexpr int kFasterButtonId = 2004;
inline constexpr int kSlowerButtonId = 2005;
inline constexpr int kZoomSliderId = 2006;
inline constexpr int kRollSliderId = 2007;
inline constexpr int kModeButtonId = 2008;
inline constexpr int kAfButtonId = 2009;
inline constexpr int kSettingsButtonId = 2010;
inline constexpr int kPadId = 3000;

// Bitmaps.
enum PanelBitmap : int {
  kBmpGround = 168,
  kBmpGreen = 169,
  kBmpLime = 170,
  kBmpRed = 172,
  kBmpWhite = 173,
  kBmpPlayLit = 174,
  kBmpStop = 176,
  kBmpStopLit = 177,
  kBmpRecord = 179,
  kBmpRecordLit = 180,
  kBmpPlay = 182,
  kBmpPad = 183,
  kBmpBar = 193,
  kBmpBarLit = 194,
};

// What the panel does beyond the multi-camera state: the controller's test
// bits, axis positions and moves, the axes' limits (nothing when either is
// blank) and last read positions.
struct MulticamPanelServices {
  std::function<void(int bit, int value)> set_test_bit;
  std::function<void(int axis, float position)> set_axis_position;
  std::function<void(int mode, int axis, float value)> move_axis_mode;
  std::function<std::optional<std::pair<float, float>>(int axis)> axis_limits;
  std::function<float(int axis)> axis_position;
  // The hand-held box's speed index moved by one (+1 FASTER, -1 SLOWER),
  // sent and shown.
  std::function<void(int delta)> step_hhb_speed;
  std::function<int()> hhb_speed_step;
};
MulticamPanelServices& multicam_panel_services();

// ---- What the buttons show ----
struct TransportImages {
  int play, record, stop;
};
// Play, Record and Stop after `button` (2000, 2001, 2002) was pressed.
TransportImages transport_images(int button);
// A slot button: the selected slot red, a stored one white, an empty one lime.
int slot_image(int slot, int current_slot, int presence);
struct ButtonLook {
  int image;
  ui::Colour text;
};
// A camera button by the camera's status (the selected camera red).
ButtonLook camera_look(int camera, int current_camera, int status);
// The caption of slot `slot` (from 0) before names are read.
std::string slot_caption(int mode, int slot);
// Slot and camera buttons of a layout.
int panel_slot_buttons(bool fullscreen);
int panel_camera_buttons(bool fullscreen);
// Whether FASTER (+1) or SLOWER (-1) moves the box speed from `step`.
bool hhb_speed_can_step(int step, int delta);

// ---- The panel in the program ----
// Opens the panel, or brings the open one back.
void show_multicam_panel();
// Menu 953: opens the panel, or closes the open one.
void toggle_multicam_panel();
void close_multicam_panel();
bool multicam_panel_open();

// Entry points of the open panel (nothing when it is closed).
void multicam_panel_press_slot(int slot, bool record);
void multicam_panel_press_camera(int camera);
void multicam_panel_toggle_mode();
void multicam_panel_update_transport_images(int button);
void multicam_panel_update_slot_images(int slot);

// The program-wide AF flag.
bool multicam_af_flag();
void reset_multicam_panel();

// Probes of the open panel (tests, the window-fit check).
ui::Window* multicam_panel_window();
widgets::CTavixImageButton* multicam_panel_button(int id);
widgets::CTavixImageButton* multicam_panel_trigger(bool trigger3);
widgets::CTavixDirectionPad* multicam_panel_pad();
widgets::CTavixSlider* multicam_panel_slider(int id);
const MulticamNames* multicam_panel_names();

// The "Multicam Control - Settings" dialog over the panel's names, modal;
// Save writes the names file. The panel's names are changed only by Save.
void run_multicam_settings(MulticamNames& names);
// The open settings dialog (tests), or null.
ui::Window* multicam_settings_window();

}  // namespace tavix::remote
