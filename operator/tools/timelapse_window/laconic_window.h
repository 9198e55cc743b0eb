#pragma once
// The "Laconic Window" (display 12): jog buttons for four axes, start and
// end positions, a frame count, a delay and RUN / SHOOT / STOP. Each button
// sends one command packet to board 1 of the network-direct boards, which
// jog, store, go to positions and shoot the time-lapse by themselves. The
// jog arrows run only while held.
//
// Window thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "common/board_packet.h"
#include "platform/ui/geometry.h"
#include "platform/ui/window.h"

namespace tavix::tools {

inline constexpr int kLaconicAxes = 4;
inline constexpr int kLaconicBoard = 1;

// The boards' command codes of the window's buttons.
enum LaconicCommand : std::uint8_t {
  kLaconicJog = 111,
  kLaconicStopAxis = 112,
  kLaconicLoad = 116,
  kLaconicGoto = 121,
  kLaconicShoot = 122,
  kLaconicStop = 132,
};

// The packet of a command with its argument; RUN's carries the frames and
// the whole seconds, truncated towards zero.
BoardPacket laconic_packet(LaconicCommand code, int argument);
BoardPacket laconic_run_packet(float total_frames, float time_lapse_secs);
// "<" (back) or ">" of axis 1..4: a jog with n or n + 10.
int laconic_jog_argument(int axis, bool forward);

// What the window reaches outside itself.
struct LaconicServices {
  // The packet to board 1 (0 sent); whether packets can reach the boards.
  std::function<int(const BoardPacket& packet)> send;
  std::function<bool()> channel_open;
  // Store of the start (1) or end (2) position: the board command.
  std::function<int(int which)> store_position;
};
LaconicServices& laconic_services();
void reset_laconic_services();

// The window's values.
struct LaconicValues {
  int speed = 0;  // 0 Fast, 2 Slow, 4 Creep
  float total_frames = 0.0f;
  float time_lapse_secs = 0.0f;
};
LaconicValues& laconic_values();

// A control's rectangle for a window width and row height (u = width / 10).
struct LaconicLayout {
  int u = 0, row = 0;
  ui::Rect speed, total_label, lapse_label, total, lapse, start_label, store_start, goto_start, end_label, store_end,
      goto_end, run, shoot, stop;
  ui::Rect axis_label[kLaconicAxes], back[kLaconicAxes], forward[kLaconicAxes], axis_stop[kLaconicAxes];
};
LaconicLayout laconic_layout(int width, int row_height);

void laconic_build_window(ui::Window& area, int width, int height, bool move_only);
// A control by its caption ("RUN", "<3", ">3", "Stop3", "Store start" ...).
ui::Window* laconic_find(const std::string& name);
// Lets go of every jog (the window went out of sight).
void laconic_stop_jogs();
void destroy_laconic_window();

}  // namespace tavix::tools
