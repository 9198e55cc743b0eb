#pragma once
// "DMX Setup": the job's DMX channels as rows (collapsed to an overview bar,
// or expanded to the channel's settings and its keys), a test area sending a
// level to a channel at once, and "DMX Settings" for the output period.
// Edits stay in the window until "Apply" makes them the channel list.
//
// Window thread only.

#include <string>
#include <vector>

#include "operator/jobs/job_image.h"
#include "platform/ui/window.h"

namespace tavix::remote {

// The menu command that opens a new "DMX Setup" window.
inline constexpr int kCmdDmxSetup = 951;

// Control ids of "DMX Setup".
inline constexpr int kDmxTestChannel = 7309;
inline constexpr int kDmxTestValue1 = 7310;
inline constexpr int kDmxTestValue2 = 7311;
inline constexpr int kDmxTestValue3 = 7312;
inline constexpr int kDmxGo1 = 7128;
inline constexpr int kDmxGo2 = 7129;
inline constexpr int kDmxGo3 = 7130;
inline constexpr int kDmxAddChannel = 7327;
inline constexpr int kDmxDeleteChannel = 7328;
inline constexpr int kDmxAddFrame = 7329;
inline constexpr int kDmxDeleteFrame = 7330;
inline constexpr int kDmxSettings = 7149;
inline constexpr int kDmxHelp = 7148;
inline constexpr int kDmxApply = 7147;
inline constexpr int kDmxSave = 7146;
inline constexpr int kDmxExit = 2;
inline constexpr int kDmxSettingsPeriod = 7335;
// Row controls.
inline constexpr int kDmxRowExpand = 100;
inline constexpr int kDmxRowCopyAxis = 102;

// The grey levels of a channel's overview bar, one per pixel column of a
// bar `width` wide over a move of `frames` frames, from the same levels the
// output sends; empty when the move has no frames.
std::vector<int> dmx_bar_levels(const jobs::DmxChannel& ch, int width, int frames);

// Opens a new "DMX Setup" window (each use of the command opens one).
void show_dmx_setup();
// Rebuilds the rows of every open "DMX Setup" from the channel list.
void dmx_rebuild_open_windows();
// Closes every open "DMX Setup" (uninstall, tests).
void close_dmx_windows();

// What a test reads from and does to the window opened last (null: none).
struct DmxSetupProbe {
  int rows = 0;
  int selected = -1;
  std::vector<jobs::DmxChannel> channels;  // as the rows' controls hold them
  std::vector<bool> expanded;
  std::vector<int> key_lines;
  int period_ms = 0;
};
bool dmx_setup_probe(DmxSetupProbe& out);
// The window opened last and its row `index` (null: none), for tests' clicks.
ui::Window* dmx_setup_last();
ui::Window* dmx_setup_row(int index);
// The overview bar of row `index` of the window opened last.
ui::Window* dmx_setup_bar(int index);

}  // namespace tavix::remote
