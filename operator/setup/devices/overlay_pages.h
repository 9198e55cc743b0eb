#pragma once
// The frame overlay and timecode pages ("DX2200 Setup", "Frame Overlay
// Setup", "Timecode Setup") and the senders that pass one display field at a
// time to the controller, which drives the overlay device.
//
// Window thread only; a DX2200 update pauses 20 ms after each field.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

// One overlay layer: 27 ints, the first 11 used.
struct Overlaydata {
  std::array<std::int32_t, 27> v{};
};
namespace ovl {
inline constexpr std::size_t kOn = 0, kTextColour = 1, kBackColour = 2, kTransparency = 3, kHorizontal = 4,
                             kVertical = 5, kFontSize = 6, kBlink = 7, kInvert = 8, kShowTime = 9, kShowDate = 10;
}  // namespace ovl

// `FrameOut` devices.
inline constexpr int kFrameOutOff = 0, kFrameOutHorita = 1, kFrameOutVyq = 2, kFrameOutDx2200 = 3;
inline constexpr int kOverlayLayers = 3;
// What the display-text command carries of a text.
inline constexpr std::size_t kOverlayTextChars = 31;

struct OverlayState {
  std::array<Overlaydata, kOverlayLayers> layers{};  // layer 0 mirrors "Frameout.ini"
  Overlaydata working{};
  int current_layer = 0;
  std::string text = "Tavix";
  int active_timecode_mode = 0;
  widgets::CDialogWindow* dx2200 = nullptr;
  widgets::CDialogWindow* overlay = nullptr;
  widgets::CDialogWindow* timecode = nullptr;
};
OverlayState& overlay_state();
void reset_overlay_pages();

// What the pages reach outside themselves: the pause between a DX2200's
// fields (the program sleeps, tests count) and the saves of the job type and
// effects pages.
struct OverlayHooks {
  std::function<void(int ms)> pause_ms;
  std::function<void()> save_overlay;   // working copy into layer 0, "Frameout.ini" written
  std::function<void()> save_timecode;  // "Timecoder.ini" written
};
OverlayHooks& overlay_hooks();

// Layer 0 from and to the "Frameout.ini" settings.
Overlaydata first_layer_from_settings();
void first_layer_to_settings(const Overlaydata& d);

// Senders.
void send_dx2200_overlay();
void send_video_overlay();
void send_overlay_text();
void use_dx2200_overlay();
void use_video_overlay();
void overlay_pad_moved();
void overlay_x_changed();
void overlay_y_changed();
void reset_overlay();
void clear_overlay();
std::int16_t select_overlay_layer(int index, int argument);
void use_timecode_settings();
void timecode_pad_moved();
// The start-up's send of the stored overlay (and timecode) settings.
void download_display_fields();

// Pages.
void show_transparency_setup();
void show_video_overlay_setup();
void show_timecode_setup();
// The overlay page the menu opens for the configured device.
void show_overlay_setup();
// The control labelled `label` on a page (or the pad, "Position on Screen" pad), or null.
ui::Window* overlay_page_control(widgets::CDialogWindow* page, std::string_view label);

}  // namespace tavix::setup
