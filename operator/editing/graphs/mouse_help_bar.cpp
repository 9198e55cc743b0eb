#include "operator/editing/graphs/mouse_help_bar.h"

#include <cstddef>

namespace tavix::graphs {

void create_mouse_help_bar(shell::CTavixWnd& bar, shell::CTavixWnd& host, MouseHelpLabels& labels, int width,
                           int height, int row, const char* first) {
  bar.Create("Mouse Help", &host, ui::Rect{0, height - row, width, height}, 0);
  const int quarter = width / 4;
  for (int i = 0; i < 4; ++i) {
    ui::Label& l = labels[static_cast<std::size_t>(i)];
    l.create(&bar, ui::Rect{i * quarter, 0, (i + 1) * quarter, row}, bar.NextControlId(), i == 0 ? first : "");
    l.show();
  }
}

void set_mouse_button_help(MouseHelpLabels& labels, int button, std::string_view text) {
  if (button < 0 || button > 2) return;
  ui::Label& l = labels[static_cast<std::size_t>(button + 1)];
  if (l.created() && l.text() != text) l.set_text(text);
}

}  // namespace tavix::graphs
