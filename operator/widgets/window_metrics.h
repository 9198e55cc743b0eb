#pragma once
// Screen-derived sizes and shared fonts that the main window computes and
// every code-built window reads, plus the few widget-wide settings.

#include <functional>

#include "platform/ui/geometry.h"
#include "platform/ui/painter.h"

namespace tavix::widgets {

// Sizes in pixels.
struct WindowMetrics {
  int screen_width = 640;    // outer size of the main window
  int screen_height = 480;
  int row_height = 14;       // one control row; see row_height_for
  int frame_border = 4;      // window-frame allowance on each side
  int caption_height = 38;   // caption plus menu bar
  int main_area_width = 0;   // the main display area
  int main_area_height = 0;
  int text_line_height = 14;
  ui::Font dialog_font;
  ui::Font font_default_bold;
};

// Whether a run sequence is armed, as the widgets read it: asked of its
// source each time (the program ties it to the job's run status, so it can
// never lag behind a run armed or ended), else the value set.
struct RunActive {
  std::function<int()> source;
  int value = 0;
  int get() const { return source ? source() : value; }
  operator int() const { return get(); }  // NOLINT: read like the plain flag it stands for
  RunActive& operator=(int v) {
    value = v;
    return *this;
  }
};

// Widget-wide settings and counters.
struct WidgetState {
  WindowMetrics metrics;
  int tool_tips = 1;             // the ToolTips setting; 0 turns every tip off
  bool tavix_colour = false;     // the TavixColour setting: green dialogs, white text
  ui::Colour current_back_colour = 0x00C81400;  // colour new widgets take
  int label_counter = 0;
  // Non-zero while a run sequence is active: settings widgets then refuse
  // changes unless their descriptor allows them.
  RunActive run_active;
  bool ombel = false;               // the Ombel setting: profile entries in field menus
  bool mouse_jog = true;            // the MouseJog setting: jog buttons move axes
  float timecode_base_fps = 25.0f;  // the timecode base frame rate
};

// The warning beep of a change refused while a run is armed.
inline constexpr int kRefusalBeepHz = 800;
inline constexpr int kRefusalBeepMs = 150;

WidgetState& widget_state();
inline WindowMetrics& window_metrics() { return widget_state().metrics; }
void reset_widget_state();

// Height of one control row for a main-window height: height x 23 / 768,
// truncated, but 24 above 768 pixels.
int row_height_for(int screen_height);

// The green background of dialogs under TavixColour, RGB(0, 140, 0).
inline constexpr ui::Colour kTavixGreen = ui::rgb(0, 140, 0);

}  // namespace tavix::widgets
