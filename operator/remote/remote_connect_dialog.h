#pragma once
// "Connection to Equipment": asked at start-up (with `Remotewarning` on),
// before the hardware starts, whether the rig is initialised afresh or the
// program only reconnects to nodes that are already running.
//
// Window thread only.

#include "platform/ui/window.h"

namespace tavix::remote {

inline constexpr int kConnectInitialise = 7353;
inline constexpr int kConnectReconnect = 7354;

// Modal; true for "Initialise Rig", false for "Reconnect to Rig" (also
// Escape and the close box). Without a screen the question goes to the
// program's message boxes (scripted answers in tests): OK initialises.
bool ask_remote_connect();
// Tests show the dialog on the offscreen platform too.
void show_connect_without_screen(bool on);
// The dialog while it is up (null otherwise), for tests.
ui::Window* remote_connect_window();

}  // namespace tavix::remote
