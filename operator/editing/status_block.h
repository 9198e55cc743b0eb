#pragma once
// The status block below the numeric grid: the run-control bar at its top;
// below it the browse and go-to buttons, the frame slider over the move, the
// system status text and, by choice, the internal camera's film counters or
// two trigger test buttons. Created on the first layout pass and moved on
// later ones. Window thread only.

#include <array>
#include <memory>
#include <string>

#include "operator/widgets/hold_button.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/scale_slider.h"
#include "platform/ui/controls.h"

namespace tavix::shell {
class CTavixWnd;
}

namespace tavix::editing {

// The rectangles of the block's own controls (the bar places itself).
struct StatusBlockLayout {
  int unit = 0;  // u: three fifths of a heading's width
  ui::Rect from_label, browse_left, to_label, browse_right;
  ui::Rect start_label, goto_start, goto_previous, end_label, goto_next, goto_end;
  ui::Rect slider, status_text;
  // Film counters: fields and labels of the two rows.
  ui::Rect frames_used, frames_used_label, film_used_label, feet_used;
  ui::Rect frames_left, frames_left_label, film_left_label, feet_left;
  std::array<ui::Rect, 2> trigger{};
  // The bar's arguments.
  int bar_column_width = 0, bar_upper_top = 0, bar_lower_top = 0;
};
// W wide, B high, button height bh, row height r, heading width hw; the
// browse and go-to buttons grow to the widths their texts need.
StatusBlockLayout status_block_layout(int width, int height, int button_height, int row_height, int heading_width,
                                      int browse_text_width = 0, int step_text_width = 0);

// The internal camera's film counters.
struct FilmCounters {
  int frames_used = 0;
  int feet_used = 0;
  int frames_left = 6400;
  int feet_left = 400;
};

struct StatusBlock {
  bool built = false;
  StatusBlockLayout layout;
  ui::Label from_label, to_label, start_label, end_label, status_text;
  widgets::HoldButton browse_left, browse_right;
  widgets::CPushButton goto_start, goto_previous, goto_next, goto_end;
  widgets::CScaleSlider slider;
  float slider_frame = 0;
  ui::Label frames_used_label, film_used_label, frames_left_label, film_left_label;
  widgets::CNumericEdit frames_used, feet_used, frames_left, feet_left;
  widgets::NumericDesc frames_used_desc, feet_used_desc, frames_left_desc, feet_left_desc;
  std::array<widgets::HoldButton, 2> trigger;
  bool counters = false;  // the film counters exist (internal camera)
};

struct StatusBlockState {
  FilmCounters counters;
  std::unique_ptr<StatusBlock> block;
};
StatusBlockState& status_block_state();
void reset_status_block_state();
StatusBlock& status_block();

// Builds (first call) or moves everything in the block, the bar included;
// `rect` is the block's, the heading width the editor's column headings'.
void build_status_block(shell::CTavixWnd& block, const ui::Rect& rect, int button_height, int heading_width);
// Destroys the block's and the bar's controls (before their window goes).
void destroy_status_block();
// The status text the run monitor writes.
void show_status_text(const std::string& text);
// The frame slider and the start and end frames from the editor's move.
void update_frame_sliders();
// The run monitor's film counters (frames, film left in frames and feet)
// into the fields, redrawn.
void show_film_counters(float frames_used, float film_left, float feet_left);
// "Feet Left" changed: frames left follow at the frames per foot.
void on_feet_left_change(float feet);
// Shows or hides the film counters and trigger buttons by the display choice.
void refresh_footage_display();

}  // namespace tavix::editing
