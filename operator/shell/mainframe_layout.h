#pragma once
// Geometry of the main window: the status row along the bottom, its lamp
// strip, and the main display area above it. Plain arithmetic in pixels,
// computed from the main window's outer size and frame allowances.

#include <array>

#include "platform/ui/geometry.h"

namespace tavix::shell {

// Lamp slots of the status row: ten of 16 pixels.
inline constexpr int kLedSlots = 10;
inline constexpr int kLedSlotWidth = 16;
inline constexpr int kLedStripWidth = kLedSlots * kLedSlotWidth;
// Node index of the lamp that shows nothing.
inline constexpr int kBlankLamp = -1;
// Slot content: a node index, kBlankLamp, or kNoLamp for an empty slot.
inline constexpr int kNoLamp = -2;

struct MainLayoutInput {
  int screen_width = 0;
  int screen_height = 0;
  int frame_border = 0;
  int caption_height = 0;
  int network_direct = 0;     // NetworkDirect setting: 0 none
  bool vyq_nwd_board = false; // VYQNWDBoard: the rig I/O board is node 0
  int text_height = 0;        // a line of the dialog font; 0: not known
};

struct MainLayout {
  int row_height = 0;
  int width = 0;  // W
  ui::Rect status_information;
  ui::Rect status_undo;
  ui::Rect status_goto_seconds;
  bool show_leds = false;
  std::array<ui::Rect, kLedSlots> led_rects{};
  std::array<int, kLedSlots> led_nodes{};  // node index per slot, or kNoLamp
  bool show_back_to_one = false;
  ui::Rect status_back_to_one;
  ui::Rect status_hhb_speed;
  ui::Rect main_area;  // (0, 0, W, H - row)
};

MainLayout compute_main_layout(const MainLayoutInput& in);

}  // namespace tavix::shell
