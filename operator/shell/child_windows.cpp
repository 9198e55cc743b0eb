#include "operator/shell/child_windows.h"

#include "common/log.h"
#include "common/seam.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"

namespace tavix::shell {

namespace {
constexpr size_t kTitleMax = 38;
}

ChildWindowServices& child_window_services() {
  static ChildWindowServices s;
  return s;
}

CTavixWnd::CTavixWnd() : colour_(ui::button_face_colour()) {}

bool CTavixWnd::Create(std::string_view title, ui::Window* parent, const ui::Rect& rect, int id) {
  title_ = std::string(title.substr(0, kTitleMax));
  return create(parent, rect, id, title);
}

void CTavixWnd::SetBackgroundColour(ui::Colour colour) {
  colour_ = colour;
  widgets::widget_state().current_back_colour = colour;
  has_brush_ = true;
}

void CTavixWnd::Refresh(bool) { invalidate(); }

void CTavixWnd::RefreshChildren() {
  int first_missing = widgets::refresh_children(*this);
  log_info("TavixWnd %s updated %d of %d children\n", title_.c_str(), first_missing, control_id_counter_);
}

void CTavixWnd::paint_background(ui::Painter& p) {
  ui::Size s = client_size();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, colour_);
}

void CTavixWnd::on_paint(ui::Painter& p) {
  paint_background(p);
  if (paint_callback != nullptr) paint_callback(paint_data, p);
  // Every paint of its own refreshes every bound widget's value (not one that
  // only redraws beneath a child which repainted itself).
  if (!p.beneath_children_only()) widgets::refresh_children(*this);
}

void CTavixWnd::on_size(int width, int height) {
  if (!dockable) return;
  const ChildWindowServices& s = child_window_services();
  seam::run(s.relayout_graph, "ChildWindowServices::relayout_graph", *this, width, height);
}

void CTavixWnd::on_timer(int timer_id) {
  if (timer_id != kTimerFloating || docked) return;
  const ChildWindowServices& s = child_window_services();
  int status = seam::ask(s.last_run_status, "ChildWindowServices::last_run_status", 0);
  bool running = status == 7 || status == 40;  // shooting or browsing
  if (display_kind == 1 || display_kind == 4) {
    if (running && seam::built(s.get_move_time, "ChildWindowServices::get_move_time")) {
      seam::run(s.graph_show_time_cursor, "ChildWindowServices::graph_show_time_cursor", graph_set, s.get_move_time());
    }
  } else if (display_kind == 2) {
    bool cartesian = seam::ask(s.cartesian_mode_active, "ChildWindowServices::cartesian_mode_active", false);
    if (running || cartesian) seam::run(s.targets_graph_update, "ChildWindowServices::targets_graph_update", graph_set);
  }
}

void CTavixWnd::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Press || e.button != ui::MouseButton::Right) return;
  if (dockable) {
    // The "&View" menu offers "Dockable", which does nothing: the "Dock Wnd"
    // buttons float and dock. A middle click while the menu is open stops
    // the rig, as it does everywhere else.
    ui::Point at = to_screen(ui::Point{0, 0});
    const std::vector<ui::MenuItem> items{{kCmdDockable, "Dockable"}};
    ui::track_popup_menu(this, ui::Point{e.pos.x + at.x, at.y}, "&View", items, [](const ui::MouseEvent& m) {
      if (m.button == ui::MouseButton::Middle && (m.modifiers & ui::kModAlt) == 0) {
        ui::beep(2300, 10);
        seam::run(child_window_services().tio_stop, "ChildWindowServices::tio_stop");
      }
    });
    return;
  }
  if (right_click_callback != nullptr) {
    right_click_position = e.pos;
    right_click_callback(this, &right_click_position);
  }
}

void CTavixWnd::ToggleDock() {
  const ChildWindowServices& s = child_window_services();
  if (docked) {
    // Out to the screen where it sat, grown by a caption and the frame.
    ui::Point at = dock_parent != nullptr ? dock_parent->to_screen(ui::Point{docked_rect.left, docked_rect.top})
                                          : ui::Point{docked_rect.left, docked_rect.top};
    ui::Rect screen{at.x, at.y, at.x + docked_rect.width(), at.y + docked_rect.height()};
    reparent(nullptr, screen);
    ui::beep(1440, 50);
    docked = false;
    seam::run(s.switch_display, "ChildWindowServices::switch_display", 0);
    show();
    raise();
    set_timer(kTimerFloating, kFloatingPeriodMs);
  } else {
    reparent(dock_parent, docked_rect);
    ui::beep(2880, 50);
    docked = true;
    show();
    seam::run(s.switch_display, "ChildWindowServices::switch_display", display_kind);
    kill_timer(kTimerFloating);
  }
}

CTavixScrollWnd::CTavixScrollWnd() : colour_(ui::button_face_colour()) {}

std::intptr_t CTavixScrollWnd::on_message(int msg, std::intptr_t, std::intptr_t) {
  if (msg == widgets::kMsgRefresh) widgets::refresh_children(*this);
  return 0;
}

void dock_button_callback(CTavixWnd* window) {
  if (window != nullptr) window->ToggleDock();
}

void CTavixExWnd::paint_background(ui::Painter& p) {
  colour_ = kDarkGrey;
  CTavixWnd::paint_background(p);
  // Static texts and buttons share the dark background; edit fields and lists
  // keep their own.
  for (ui::Window* c : children()) {
    if (dynamic_cast<ui::Edit*>(c) != nullptr) continue;
    if (dynamic_cast<ui::Label*>(c) != nullptr) c->set_text_colour(ui::rgb(0, 0, 0));
    if (dynamic_cast<ui::Label*>(c) != nullptr || dynamic_cast<ui::Button*>(c) != nullptr) {
      c->set_background(kDarkGrey);
    }
  }
}

}  // namespace tavix::shell
