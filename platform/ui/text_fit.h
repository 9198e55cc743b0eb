#pragma once
// Whether the texts of a window's controls fit them, measured in the font
// each control shows its text in. Used by the tests that open every dialog
// of the program at the desktop's font sizes.

#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/window.h"

namespace tavix::ui {

// A control whose text does not fit it.
struct ClippedText {
  std::string text;
  Rect control;  // in its parent's coordinates
  Size room;     // what the control leaves for its text
  Size needed;   // what the text takes in the control's font
};

// Every shown control under `window` (labels, buttons, check boxes, the
// columns of lists and the windows that draw their own text) whose text is
// wider or taller than the room the control gives it.
std::vector<ClippedText> clipped_texts(const Window& window);

// The same for the modal dialog shown now, whatever made it (the toolkit's
// own file dialogs too). A list's column counts its heading and the cells of
// the rows shown.
std::vector<ClippedText> clipped_texts_of_modal();

// The program's top-level windows that are shown now.
std::vector<Window*> shown_top_windows();

// Readable lines for a failure message: text, room and need.
std::string describe(const std::vector<ClippedText>& clipped);

// What else makes a window unreadable, one line each: two shown controls of
// one parent that overlap (neither holding the other), a button not wholly
// inside the window, the window not wholly on its screen.
std::vector<std::string> layout_faults(const Window& window);

}  // namespace tavix::ui
