#pragma once
// The stop-motion links' settings windows: "Zezira Interface Settings" (the
// serial port the other computer's link comes in on) and "Stop Motion Pro
// Settings" (the folder the two programs exchange their files in). Each is
// made once and only brought forward when asked again.
//
// Window thread only.

#include <string>

#include "platform/ui/window.h"

namespace tavix::tools {

// The Zezira port choices: " None " then Com1 .. Com20, entry n for port n.
inline constexpr int kZeziraPortChoices = 21;

void show_zezira_settings();
// Apply: the open port closed, the chosen one (1..20) opened; the window closes.
void zezira_settings_apply(int port_number);
void show_vod_settings();

// The open windows and their controls, for tests (null when closed).
ui::Window* zezira_settings_window();
ui::Window* vod_settings_window();
ui::Window* stopmotion_settings_control(const std::string& name);
void close_stopmotion_settings();

}  // namespace tavix::tools
