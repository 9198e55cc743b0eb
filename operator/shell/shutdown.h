#pragma once
// Ending the operator program in its fixed order: the quit question, the
// recent-file lists, outside tools, network-direct axes, the controller
// link, then `shutdown_system`: every main-window timer killed before
// anything is freed, the shutdown stamped in the load log, the positions log
// deleted while the axis links are healthy, then the tables and windows.
//
// Runs on the operator program's window thread.

#include <functional>

namespace tavix::ui {
class Window;
}

namespace tavix::shell {

class CMainWindow;

struct ShutdownServices {
  std::function<void()> close_pan_and_tile;
  // A stepped job (the spin rig's shoot) takes no further step.
  std::function<void()> stop_stepped_job;
  // Network-direct: whether axis i is a CAN axis that is enabled now.
  std::function<bool(int axis)> can_axis_enabled;
  std::function<void()> rig_view_stop_playback;
  std::function<void()> fbx_exit_models;
  std::function<void()> iconic_save_settings;
  std::function<void()> iconic_close_window;
  // Static widget tables of the setup and run pages.
  std::function<void()> free_page_widgets;
  // The main display areas and graph windows.
  std::function<void()> delete_display_areas;
  std::function<void()> dmx_stop_device;
  std::function<void()> dmx_delete_channels;
  // The pauses of the shutdown (tests: virtual time).
  std::function<void(int ms)> sleep_ms;
  // Ends the event loop once the frame is closed.
  std::function<void()> end_event_loop;
};
ShutdownServices& shutdown_services();
void reset_shutdown();

// The close box: asks "Are you sure you want to quit?"; OK closes the
// program, Cancel leaves everything running. True when it closed.
bool on_main_close(CMainWindow& main);
// The close itself (also the command API's quit).
void close_program(CMainWindow& main);
// The shutdown proper; a second call does nothing. `main` may be null when
// start-up ended before the main window existed.
void shutdown_system(ui::Window* main);
bool shutdown_done();

}  // namespace tavix::shell
