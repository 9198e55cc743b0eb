/*
 * Makes the buttons and labels of a dialog page, or just moves those that exist, so the same page
 * code can run again for a new layout. create_button_row settles one width for the whole row, gets
 * each rectangle from PlaceCell and passes it to create_button.
 */
#include "operator/widgets/dialog_builder.h"

#include <algorithm>

#include "operator/widgets/dialog_layout.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::widgets {

void create_button(ui::Button& button, CDialogWindow& dialog, const ui::Rect& rect, std::string_view label,
                   int command, std::string_view tip) {
  // On a repeat call the label, command and tip are ignored.
  if (button.created()) {
    button.move(rect);
    return;
  }
  button.create(&dialog, rect, command, label);
  const WindowMetrics& m = window_metrics();
  if (m.dialog_font.pixel_height > 0) button.set_font(m.dialog_font);
  dialog.tool_tip().AddControlTip(button, tip);
  button.show();
}

void create_label(ui::Label& label, CDialogWindow& dialog, const ui::Rect& rect, std::string_view text,
                  unsigned align) {
  if (label.created()) {
    label.move(rect);
    return;
  }
  // The id is drawn only here, so a re-layout uses up none.
  label.create(&dialog, rect, dialog.NextControlId(), text);
  label.set_alignment(align);
  const WindowMetrics& m = window_metrics();
  if (m.dialog_font.pixel_height > 0) label.set_font(m.dialog_font);
  label.show();
}

int button_width_for(std::string_view label) {
  // The text, the button's frame and a little air either side.
  return ui::measure_text(window_metrics().dialog_font, label).width + 14;
}

void create_button_row(std::span<ui::Button> buttons, std::span<const ButtonSpec> specs, CDialogWindow& dialog,
                       int total, int width, int top) {
  const int count = static_cast<int>(std::min(buttons.size(), specs.size()));
  if (count > 0) {
    int needed = width;
    for (int i = 0; i < count; ++i) needed = std::max(needed, button_width_for(specs[static_cast<size_t>(i)].label));
    // With total 300, three buttons, width 80 and a label needing 110, the limit is 300 / 3 - 4 =
    // 96, so all become 96. The result is never below the width asked for.
    width = std::max(width, std::min(needed, total / count - 4));
  }
  const int row = window_metrics().row_height;
  for (int i = 0; i < count; ++i) {
    ui::Rect r;
    PlaceCell(r, total, width, i + 1, count, top, row);
    const ButtonSpec& s = specs[static_cast<size_t>(i)];
    create_button(buttons[static_cast<size_t>(i)], dialog, r, s.label, s.command, s.tip);
  }
}

}  // namespace tavix::widgets
