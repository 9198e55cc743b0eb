#include "operator/editing/graphs/waypoint_icons.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "operator/editing/axis_headings.h"
#include "operator/editing/context_menus.h"
#include "operator/editing/graphs/target_geometry.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/status_texts.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"

namespace tavix::graphs {

namespace {

std::string axis_name(int i) {
  const auto& recs = shell::axis_tables().records;
  if (i < 0 || static_cast<std::size_t>(i) >= recs.size()) return {};
  const auto& n = recs[static_cast<std::size_t>(i)].name;
  return std::string(n.data(), strnlen(n.data(), n.size()));
}

void on_left(ui::Window* w, int column) {
  editing::toggle_axis_engaged(dynamic_cast<widgets::CPushButton*>(w), column);
}
void on_middle(ui::Window* w, int column) {
  editing::toggle_axis_active(dynamic_cast<widgets::CPushButton*>(w), column);
}

}  // namespace

namespace {
std::unique_ptr<WaypointIcons>& icons() {
  static std::unique_ptr<WaypointIcons> w = std::make_unique<WaypointIcons>();
  return w;
}
}  // namespace

WaypointIcons& waypoint_icons() { return *icons(); }

// The controls go before their window (the status text before its block).
void reset_waypoint_icons() {
  WaypointIcons& w = *icons();
  w.status_text.reset();
  w.headings.clear();
  w.buttons.clear();
  w.status_block.reset();
}

void create_waypoint_icons(shell::CTavixWnd& parent, const widgets::NumericView& view, int width, int height,
                           bool relayout) {
  WaypointIcons& w = waypoint_icons();
  const int u = widgets::window_metrics().row_height;
  const int axes = std::clamp(storage::main_settings().SoftAxes, 0, 64);
  const int inner = width - 2;
  const IconColumns cols = icon_columns(width, axes);
  const bool make = !relayout || w.buttons.empty();
  if (make) {
    w.headings.clear();
    w.buttons.clear();
  }
  const int headings = std::min(view.axis_count > 0 ? view.axis_count : axes, axes);
  for (int i = 0; i < axes; ++i) {
    const ui::Rect head{cols.first_x + i * cols.width, 0, cols.first_x + (i + 1) * cols.width, u};
    const ui::Rect button{head.left, u, head.right, 2 * u};
    if (make) {
      if (i < headings) {
        auto h = std::make_unique<widgets::CMoveit>();
        h->Create("0.01", head, &parent, i);
        h->show();
        w.headings.push_back(std::move(h));
      }
      auto b = std::make_unique<widgets::CPushButton>();
      b->Create(axis_name(i), button, &parent, 0, false);
      b->set_tool_tip("L:Turns On/Off the Axis  M:Disables axis  R:Axis Context Menu");
      b->SetOnClickWithArg(on_left, i);
      b->SetOnMiddleDownWithArg(on_middle, i);
      b->SetOnRightClickWithArg(editing::show_axis_menu, i);
      b->show();
      w.buttons.push_back(std::move(b));
    } else {
      if (static_cast<std::size_t>(i) < w.headings.size()) w.headings[static_cast<std::size_t>(i)]->move(head);
      if (static_cast<std::size_t>(i) < w.buttons.size()) w.buttons[static_cast<std::size_t>(i)]->move(button);
    }
  }
  const ui::Rect block{0, height - 3 * u - 2, inner, height - 2};
  if (!w.status_block) {
    w.status_block = std::make_unique<shell::CTavixWnd>();
    w.status_block->Create("Status Block", &parent, block, 0);
    if (storage::main_settings().TavixColour) w.status_block->SetBackgroundColour(ui::rgb(196, 0, 0));
    w.status_block->show();
  } else {
    w.status_block->move(block);
  }
  const int top = static_cast<int>(std::lround(2.0 * u / 3.0));
  if (!w.status_text) w.status_text = std::make_unique<widgets::CFStatic>();
  w.status_text->CreateOrMove(shell::run_status_names[1], ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine,
                             ui::Rect{0, top, inner, top + 2 * u}, w.status_block.get());
  w.status_text->set_tool_tip("Status");
  w.status_text->show();
}

}  // namespace tavix::graphs
