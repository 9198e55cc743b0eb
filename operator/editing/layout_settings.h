#pragma once
// The screen layout the layout settings file ("Layout.xml") keeps: the
// run-control bar chosen, the two custom bars, what shows below the bar and
// the side menu's shown entries. The file's reader and writer work on
// lists of items; these routines hand them the editor's tables and take the
// values read back. Window thread only.

#include "operator/storage/xml_settings.h"

namespace tavix::editing {

// The items of the editor's tables as they are now, for the file's writer
// and reader (the pointers stay valid until the next call).
storage::ScreenLayout screen_layout_items();
// Puts the items (as the reader left them) back into the tables.
void take_screen_layout_items();

// Start-up: the bar tables and the side menu set up from the
// configuration, then the layout settings file read over them. True when
// the file was read.
bool load_screen_layout();

}  // namespace tavix::editing
