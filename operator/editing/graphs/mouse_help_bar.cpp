#include "operator/editing/graphs/mouse_help_bar.h"

#include <algorithm>
#include <cstddef>

namespace tavix::graphs {

void create_mouse_help_bar(shell::CTavixWnd& bar, shell::CTavixWnd& host, MouseHelpLabels& labels, int width,
                           int height, int row, const char* first) {
  bar.Create("Mouse Help", &host, ui::Rect{0, height - row, width, height}, 0);
  // A quarter each; the first, whose text is fixed, as wide as it needs and
  // the three buttons' helps sharing the rest.
  ui::Label& head = labels[0];
  head.create(&bar, ui::Rect{0, 0, width / 4, row}, bar.NextControlId(), first);
  const int head_w = std::min(std::max(width / 4, head.text_extent(first).width + 8), width / 2);
  head.move(ui::Rect{0, 0, head_w, row});
  head.show();
  const int part = (width - head_w) / 3;
  for (int i = 1; i < 4; ++i) {
    ui::Label& l = labels[static_cast<std::size_t>(i)];
    const int left = head_w + (i - 1) * part;
    l.create(&bar, ui::Rect{left, 0, left + part, row}, bar.NextControlId(), "");
    l.show();
  }
}

void set_mouse_button_help(MouseHelpLabels& labels, int button, std::string_view text) {
  if (button < 0 || button > 2) return;
  ui::Label& l = labels[static_cast<std::size_t>(button + 1)];
  if (l.created() && l.text() != text) l.set_text(text);
}

}  // namespace tavix::graphs
