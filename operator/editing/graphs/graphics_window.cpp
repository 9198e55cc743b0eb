/*
 * Builds the axis graphs window and decides which display fills the main area.
 * create_graphics_window makes the strip's controls on its first call and the paths and plots once
 * per reset; layout_plots then places the plots whenever the size or the selection changes. Mouse
 * modes, shown flags and the current plot live in graph_state(), while the windows and plots
 * belong to parts(), so both must be reset together. switch_display hides the docked windows,
 * checks the run state and the move, brings the chosen window up and records the display last.
 */
#include "operator/editing/graphs/graphics_window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/graphs/cartesian_window.h"
#include "operator/editing/graphs/graph_axes_dialog.h"
#include "operator/editing/graphs/graph_frame.h"
#include "operator/editing/graphs/mouse_help_bar.h"
#include "operator/editing/graphs/plot.h"
#include "operator/editing/graphs/speed_profile_window.h"
#include "operator/editing/graphs/table_window.h"
#include "operator/editing/graphs/targets_window.h"
#include "operator/editing/graphs/varicam_window.h"
#include "operator/editing/move_access.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/graph_windows.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/num_but.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"
#include "platform/ui/painter.h"

namespace tavix::graphs {

namespace {

// Owns the window's controls and plots; `first_plot` in the `graphical` record and the plots' own
// links are plain pointers into `plots`. Members go before the GraphFrame base, so the plots are
// destroyed while their parent `inner` still exists.
struct Parts : GraphFrame {
  shell::CTavixWnd* host = nullptr;
  widgets::CRadioBox mode_box;
  widgets::CPushButton axes_button, dock_button;
  // Declared before range_field, which is created from its address, so that it is destroyed after
  // the field.
  widgets::NumericDesc range_desc;
  widgets::CNumBut range_field;
  std::vector<std::unique_ptr<CPlot>> plots;
  std::array<std::string, 3> help_texts;
};
// Null until create_graphics_window first runs and again after destroy_graphics_parts, hence the
// test in the functions that can be called at other times.
std::unique_ptr<Parts>& parts() {
  static std::unique_ptr<Parts> p;
  return p;
}

constexpr const char* kModeNames[] = {"Zoom", "Edit", "Slope", "Pos/Vel", "Curve", "Smooth"};
// Must stay in step with kModeNames, entry by entry. The order is that of the buttons, not of the
// numbers: the third button, "Slope", stands for 8 and the fourth, "Pos/Vel", for 6.
constexpr int kModeValues[] = {kModeZoom, kModeEdit, kModeSlope, kModePosVel, kModeCurve, kModeSmooth};

struct HelpRow {
  int mode;
  const char* left;
  const char* middle;
  const char* right;
};
// Looked up by `mode`, so the order of the rows is free. Modes 1 and 13 have texts here but no
// button in the mode box.
constexpr HelpRow kHelp[] = {
    {0, "L - Zoom (All)", "M - Remove Graph", "R - Flip Screen"},
    {1, "L - All zoom range", "M - Remove Graph", "R - Flip Screen"},
    {2, "L - Move Waypoint", "M - Delete Waypoint", "R - Add Waypoint"},
    {6, "L - Toggle Posn", "M - Toggle Velocity", "R - Toggle Acceleration"},
    {8, "L - Move Control", "M - Reset Point", "R - Reset Path"},
    {11, "L - Select Zone ", "M - Smooth (Super) ", "R - Done"},
    {12, "L - Allow reversal", "M - Stop Reversal", "R -  "},
    {13, "L - Alter Slope", "M - Reset Slope", "R - Reset Path"},
};

void inner_paint(void* data, ui::Painter& p) {
  // A repaint of the inner window fits every plot to the whole move again;
  // a paint only beneath a plot that redrew itself leaves the view alone.
  if (p.beneath_children_only()) return;
  // `data` is the inner_data given to lay_out, so that must be a `graphical` and must outlive the
  // window.
  fit_window(*static_cast<graphical*>(data));
}
void help_paint(void*, ui::Painter&) { on_mouse_mode(&graph_state().graph_mode); }

void on_mode_selected(int value) {
  graph_state().graph_mode = value;
  set_mouse_help(value);
  on_mouse_mode(&graph_state().graph_mode);
}

void axes_clicked(ui::Window*, int) { show_axis_graphing_setup(); }

void dock_clicked(ui::Window*, int) {
  if (parts() && parts()->host != nullptr) shell::dock_button_callback(parts()->host);
}

}  // namespace

// Leaves `first_plot` and `current_plot` pointing at destroyed plots, so the caller has to replace
// the graph state straight afterwards, as reset_graph_state does.
void destroy_graphics_parts() { parts().reset(); }

ui::Window* edit_range_field() {
  return parts() && parts()->range_field.created() ? &parts()->range_field : nullptr;
}
ui::Window* display_axes_button() {
  return parts() && parts()->axes_button.is_created() ? &parts()->axes_button : nullptr;
}

shell::CTavixWnd* inner_graphics_window() { return parts() ? parts()->inner.get() : nullptr; }

// Only stores the three texts; on_mouse_mode puts them on the labels, so it has to be called
// afterwards. A mode without a row in kHelp keeps the earlier texts.
void set_mouse_help(int mode) {
  if (!parts()) return;
  for (const HelpRow& r : kHelp) {
    if (r.mode != mode) continue;
    parts()->help_texts = {r.left, r.middle, r.right};
    return;
  }
}

const char* mouse_help_text(int button) {
  if (!parts() || button < 0 || button > 2) return "";
  return parts()->help_texts[static_cast<std::size_t>(button)].c_str();
}

void on_mouse_mode(const int* mode) {
  // A null pointer is logged and nothing more, because the mode itself is not read here: the
  // labels are filled from the stored texts.
  if (mode == nullptr) log_info("Null arg to Mouse Buttons\n");
  if (!parts()) return;
  for (int i = 0; i < 3; ++i) {
    set_mouse_button_help(parts()->help_labels, i, parts()->help_texts[static_cast<std::size_t>(i)]);
  }
}

void select_first_mode() {
  if (parts() && parts()->mode_box.created()) parts()->mode_box.SelectByName("Zoom");
  // Set here as well as through the box, so that the mode and its help are back at Zoom even when
  // the box has not been created.
  graph_state().graph_mode = kModeZoom;
  set_mouse_help(kModeZoom);
  on_mouse_mode(&graph_state().graph_mode);
}

namespace {

// The mode each shortcut key picks on each display with a mode box (null:
// the key does nothing there). Keys C, E, M, P, S, Z in that order.
constexpr std::array<char, 6> kModeKeys{'C', 'E', 'M', 'P', 'S', 'Z'};
// `names` runs parallel to kModeKeys, and each name must match a button of that display's own mode
// box, since the choice is made by name.
struct DisplayModeKeys {
  int display;
  std::array<const char*, 6> names;
  void (*select)(const char* name);
};
void select_axis_graphs_mode(const char* name) {
  if (parts()) parts()->mode_box.SelectByName(name);
}
// The same key can mean different things: M picks "Smooth" on display 1 and "Mode" on display 6,
// and does nothing on display 2.
constexpr std::array<DisplayModeKeys, 4> kDisplayModeKeys{{
    {1, {"Curve", "Edit", "Smooth", "Pos/Vel", "Slope", "Zoom"}, select_axis_graphs_mode},
    {4, {"Curve", "Edit", "Smooth", "Pos/Vel", "Slope", "Zoom"}, select_cartesian_mode},
    {2, {"Edit Control", "Edit Point", nullptr, nullptr, nullptr, "Zoom"}, select_targets_mode},
    {6, {nullptr, "Edit Point", "Mode", nullptr, "Slope", "Zoom"}, select_varicam_mode},
}};

}  // namespace

void graph_mode_key(const ui::KeyEvent& e) {
  // Acts when the key is released, so a key held down picks its mode once.
  if (e.down || (e.modifiers & ui::kModControl) != 0) return;
  const int kind = display_type();
  const auto shown = std::find_if(kDisplayModeKeys.begin(), kDisplayModeKeys.end(),
                                  [kind](const DisplayModeKeys& d) { return d.display == kind; });
  // Displays without an entry, such as the numeric editor, ignore the mode keys.
  if (shown == kDisplayModeKeys.end()) return;
  const int key = std::toupper(e.key);
  const auto at = std::find(kModeKeys.begin(), kModeKeys.end(), key);
  if (at == kModeKeys.end()) return;
  // The key's position in kModeKeys is the index of its name: S is at 4, which gives "Slope" on
  // display 1.
  const char* name = shown->names[static_cast<std::size_t>(at - kModeKeys.begin())];
  if (name != nullptr) shown->select(name);
}

// Relies on g.plots being the number of plots flagged as shown, so whoever changes the flags must
// recount before calling it. The rectangles are handed out in list order.
void layout_plots(graphical& g) {
  if (!parts() || !parts()->inner) return;
  int n = g.plots;
  if (n == 0) {
    log_info("For some reason, p_graphical->plots %d is 0 ?\n", g.plots);
    // Goes on with one rectangle, because the log line below reads rects[0].
    n = 1;
  }
  const ui::Size inner = parts()->inner->client_size();
  const std::vector<ui::Rect> rects = plot_rects(n, inner.width, inner.height, kBorderWidth);
  log_level(5, "Axis Graphs plots is %d, Vertically is %d, Height is %d, Width is %d borderWidth is %d\n", n,
            n < 3 ? n : (n + 1) / 2, rects[0].height(), rects[0].width(), kBorderWidth);
  std::size_t k = 0;
  for (CPlot* p = g.first_plot; p != nullptr; p = p->next) {
    // A shown plot for which no rectangle is left is hidden as well, should the count be lower
    // than the flags.
    if (p->IsShown() && k < rects.size()) {
      p->hide();
      p->Place(rects[k++]);
      p->show();
      log_level(12, "Graph %d is displayed.\n", p->axis_index);
    } else {
      p->hide();
      log_level(12, "Graph %s is not displayed %d.\n", p->title.c_str(), p->axis_index);
    }
  }
}

// Copies `choice` to `shown` for each plot and counts again from zero: choices 1, 0, 1, 1 give
// g.plots = 3. The count must be complete before layout_plots divides the area by it.
void apply_axis_selection(widgets::CDialogWindow* dialog) {
  GraphState& s = graph_state();
  graphical& g = s.axis_graphs;
  g.plots = 0;
  for (CPlot* p = g.first_plot; p != nullptr; p = p->next) {
    const auto i = static_cast<std::size_t>(p->axis_index);
    s.shown[i] = s.choice[i];
    p->SetShown(s.shown[i] != 0 ? 1 : 0);
    g.plots += p->shown;
  }
  layout_plots(g);
  if (dialog != nullptr) {
    widgets::refresh_children(*dialog);
    dialog->invalidate();
  }
}

// Runs for the first build and for every new size, with two separate guards: `made` covers the
// windows and controls, g.created the paths and plots. A first call with move_only therefore makes
// the strip but no plots, and a later call without it adds them.
void create_graphics_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool move_only) {
  GraphState& s = graph_state();
  log_info("Create and init the graphics display with menu bar etc\n");
  if (!parts()) parts() = std::make_unique<Parts>();
  Parts& w = *parts();
  w.host = &host;
  host.graph_set = &g;
  const int r = widgets::window_metrics().row_height;
  // False on the first call only. It is handed to the controls' Create calls and keeps the
  // one-time steps below from running again.
  const bool made = w.make();
  // The strip comes before its controls, which take it as their parent.
  w.top->Create("Graphics Window", &host, ui::Rect{0, 0, width, r}, 0);
  // The box writes to graph_mode through this address. The state is one static object that a reset
  // assigns in place, so the address stays good.
  w.mode_box.Create("", 6, kModeNames, kModeValues, &s.graph_mode, ui::Rect{0, 0, 24 * r, r}, w.top.get(), 0, made);
  w.mode_box.SetOnSelect(on_mode_selected);
  // Each control at least as wide as its text in the dialog font (a field
  // keeps four rows for its number beside its label).
  const ui::Font& font = widgets::window_metrics().dialog_font;
  // The larger of a minimum in row heights and the text with half a row to spare. With r = 20, a
  // 90 pixel text and a minimum of 4 rows, that is max(80, 90 + 0 + 10) = 100.
  const auto across = [&](const char* text, int rows, int beside) {
    return std::max(rows * r, ui::measure_text(font, text).width + beside + r / 2);
  };
  // Starts where the mode box ends; each control then moves x on by its own width, so a wider text
  // pushes the later ones to the right.
  int x = 24 * r;
  const int axes_width = across("Display Axes", 4, 0);
  w.axes_button.Create("Display Axes", ui::Rect{x, 0, x + axes_width, r}, w.top.get(), w.top->NextControlId(), made);
  w.axes_button.SetOnClick(axes_clicked);
  x += axes_width;
  // Has to come before the width is measured, as the label is read from the description.
  if (!made) make_edit_range_desc(w.range_desc, &s.edit_range);
  const int range_width = across(w.range_desc.label, 8, 4 * r);
  w.range_field.CreateFromField(ui::Rect{x, 0, x + range_width, r}, w.top.get(), w.top->NextControlId(), &w.range_desc);
  x += range_width;
  w.dock_button.Create("Dock Wnd", ui::Rect{x, 0, x + across("Dock Wnd", 4, 0), r}, w.top.get(),
                       w.top->NextControlId(), made);
  w.dock_button.SetOnClick(dock_clicked);
  if (!made) {
    widgets::CTavixToolTip tips;
    static constexpr const char* kModeTips[] = {"Zoom graph selection", "Add, Edit or delete waypoints",
                                                "Adjust slope handles when available",
                                                "Display Postion, Velocity or both",
                                                "Turn curve reversal on or off on a waypoint",
                                                "Select and smooth a section of a mimic move"};
    // The tips follow the string order (Zoom, Edit, Slope, Pos/Vel, Curve, Smooth), as the buttons do.
    for (int i = 0; i < w.mode_box.count() && i < 6; ++i) tips.AddControlTip(w.mode_box.button(i), kModeTips[i]);
    tips.AddControlTip(w.axes_button, "Brings up dialog to choose displayed axes");
    if (w.range_field.created()) tips.AddControlTip(w.range_field, "Frame range to spread mimic move edit");
    tips.AddControlTip(w.dock_button, "Dock/Undock the Graphics Window");
  }
  // Comes after the strip is created, since lay_out shows it. No `building` name is given, so
  // nothing is logged there.
  w.lay_out(host, {width, height, r, "Mouse Help (shift functions) ->", help_paint, "Inner Graphics ", inner_paint, &g});
  // Later layouts keep the texts of the mode in use; on_mouse_mode then writes them to the labels
  // of the bar just laid out.
  if (!made) set_mouse_help(kModeZoom);
  on_mouse_mode(&s.graph_mode);

  // Once per reset: g.created stays set until the state is replaced, so a later layout keeps the
  // zoom ranges' plots and the choice of axes.
  if (g.created == 0 && !move_only) {
    // `shown` and `choice` have kMaxGraphAxes entries and are indexed by axis below, so more axes
    // than that must not get through.
    const int soft = std::clamp(s.soft_axes, 0, kMaxGraphAxes);
    // The first axes are the ones shown: with 4 soft axes and shown_axes 3, plots 0 to 2 start
    // shown and plot 3 hidden.
    g.plots = std::min(s.shown_axes, soft);
    g.created = 1;
    const auto& recs = shell::axis_tables().records;
    log_info("Initialized the axpath->ptrs %d %d\n", soft, g.plots);
    s.paths.clear();
    for (int i = 0; i < soft; ++i) {
      auto pos = std::make_unique<axpath>();
      auto vel = std::make_unique<axpath>();
      auto acc = std::make_unique<axpath>();
      for (axpath* a : {pos.get(), vel.get(), acc.get()}) {
        a->axis = a->first_coordinate = i;
        // An axis without a record keeps an empty label. The name may fill its array with no
        // terminating zero, so its length is bounded by the array's size.
        if (static_cast<std::size_t>(i) < recs.size())
          a->label.assign(recs[static_cast<std::size_t>(i)].name.data(),
                          strnlen(recs[static_cast<std::size_t>(i)].name.data(), recs[static_cast<std::size_t>(i)].name.size()));
      }
      pos->shown = 1;
      pos->colour = kPositionColour;
      vel->colour = kVelocityColour;
      acc->colour = kAccelerationColour;
      // Plain pointers to records that s.paths owns. Moving the owners into the vector, or the
      // vector growing, does not move the records themselves.
      pos->velocity = vel.get();
      pos->acceleration = acc.get();
      // The order is relied on below: axis i has its position at 3 * i, then velocity and
      // acceleration. Axis 2 has 6, 7 and 8.
      s.paths.push_back(std::move(pos));
      s.paths.push_back(std::move(vel));
      s.paths.push_back(std::move(acc));
    }
    log_info("Now allocate the plots %d\n", soft);
    w.plots.clear();
    for (int i = 0; i < soft; ++i) {
      auto p = std::make_unique<CPlot>();
      const int shown = i < g.plots ? 1 : 0;
      // Both flags start equal, so applying the choices unchanged leaves the selection as it is.
      s.shown[static_cast<std::size_t>(i)] = s.choice[static_cast<std::size_t>(i)] = shown;
      p->Setup(s.paths[static_cast<std::size_t>(3 * i)]->label, kPlotAxis, i, shown, w.inner.get());
      p->SetPath(s.paths[static_cast<std::size_t>(3 * i)].get());
      p->set_font(widgets::window_metrics().dialog_font);
      // Links the new plot behind the last one; the list has the order of the axes and ends in
      // null.
      if (!w.plots.empty()) {
        p->previous = w.plots.back().get();
        w.plots.back()->next = p.get();
      }
      w.plots.push_back(std::move(p));
    }
    log_info("Fit the graphs\n");
    g.first_plot = w.plots.empty() ? nullptr : w.plots.front().get();
  }
  // Done on every call, since a new size of the inner window needs new rectangles even when the
  // plots are kept.
  layout_plots(g);
  log_info("All done\n");
}

void graph_show_time_cursor(graphical& g, float n) {
  for (CPlot* p = g.first_plot; p != nullptr; p = p->next) {
    if (p->IsShown()) p->MoveCursorLine(n);
  }
}

// ---- The display switch

int display_type() { return widgets::numeric_view().display_type; }

namespace {

void set_display_type(int t) { widgets::numeric_view().display_type = t; }

void show_main(int type) {
  if (graph_services().show_main_area) graph_services().show_main_area(type);
}

// The numeric editor in place of a display that cannot be shown: it is what
// the operator sees, so it is the display recorded.
void fall_back_to_editor() {
  show_main(0);
  // Display 3 stays recorded if it was the one in use; from any other display the record becomes
  // 0.
  set_display_type(display_type() == 3 ? 3 : 0);
  graph_state().current_plot = nullptr;
}

// Reports the code first, then brings the editor back, so a caller only has to return after a
// failure.
void fail(int code) {
  if (graph_services().report_run_error) graph_services().report_run_error(code);
  fall_back_to_editor();
}

// Another display than the last one starts every graph window in its first
// mode.
void first_modes_on_change(int type) {
  // Compares with the last switch that was carried through, not with the last one tried: a refused
  // switch returns before last_graph_display is set.
  if (type == graph_state().last_graph_display) return;
  select_first_mode();
  select_targets_first_mode();
  select_speed_profile_first_mode();
  select_cartesian_first_mode();
  select_table_first_mode();
}

// A graph draws a move of two waypoints or more; false, reported, otherwise.
bool move_to_draw() {
  if (move_span().count >= 2) return true;
  fail(3);
  return false;
}

// The Cartesian displays draw only while the move tracks a target.
bool tracking_on() {
  // Starts at 0 because the call's result is not looked at: if no flag is delivered, tracking
  // counts as off.
  int tracking = 0;
  (void)link::tio_get_flag(0, &tracking);
  if (tracking != 0) return true;
  fail(34);
  shell::error_box(
      "This Display is not available when\n the system is not in Target Tracking\n It can be turned on used the side "
      "control menu");
  return false;
}

// The move made ready to draw; false, reported, when it is not.
bool move_prepared() {
  // Without the service the move counts as ready. Any other value than 0 is itself the code
  // reported.
  const int prep = graph_services().prepjob ? graph_services().prepjob(-1) : 0;
  if (prep == 0) return true;
  fail(prep);
  return false;
}

// The graph window `which` over the main area: the numeric area goes and the
// window covers it (shown there when docked; a floating one shows itself
// unless `docked_only`). Null, with the editor back, when it was not built.
shell::CTavixWnd* bring_up(shell::GraphWindow which, int type, bool docked_only) {
  shell::CTavixWnd* w = shell::graph_window(which);
  if (w == nullptr) {
    fall_back_to_editor();
    return nullptr;
  }
  // The main area is switched first and the window shown afterwards, so that it ends up over that
  // area.
  show_main(type);
  if (!docked_only || w->docked) {
    w->show();
    w->invalidate();
  }
  return w;
}

void show_plots(CPlot* first) {
  for (CPlot* p = first; p != nullptr; p = p->next) {
    log_level(8, "Show plot is %d\n", p->axis_index);
    // Passes the selection flag on, so plots that are not selected are hidden by the same call.
    p->show(p->IsShown());
  }
}

}  // namespace

// Works in a fixed order: hide the docked windows, refuse what a run forbids, then check, show and
// record the display. A refused switch still returns the number asked for, so display_type() is
// what tells which display is really up. The number returned is 0 when the rig view is floating
// and 8 was asked for, or when the question for display 6 is declined.
int switch_display(int type) {
  GraphState& s = graph_state();
  // Copied only while the windows have not been created, and before create_graph_windows, which
  // works from this state.
  if (!shell::graph_window_state().created) {
    // The settings decide which graph windows the first switch makes.
    const storage::MainSettings& ms = storage::main_settings();
    shell::GraphWindowConfig& c = shell::graph_window_state().config;
    c.target_tracking = ms.TargetTracking;
    c.cam_internal = ms.CamInternal;
    c.developer = ms.Developer;
    c.rig_model = ms.RigModel;
  }
  shell::create_graph_windows(0);
  for (int i = 0; i < shell::kGraphWindowCount; ++i) {
    const auto which = static_cast<shell::GraphWindow>(i);
    shell::CTavixWnd* w = shell::graph_window(which);
    if (w == nullptr) continue;
    // The rig window is treated apart because its view timer has to follow it: stopped when the
    // docked window is hidden, restarted when it floats.
    if (which == shell::GraphWindow::RigWindow) {
      if (w->docked) {
        w->hide();
        seam::run(graph_services().rig_view_stop_timer, "GraphServices::rig_view_stop_timer");
      } else {
        // The floating rig view stays up; asked for, it shows itself and
        // the main area gets the numeric editor.
        if (type == 8) {
          w->show();
          // From here on the call is a switch to the numeric editor, which is also what gets
          // recorded.
          type = 0;
        }
        seam::run(graph_services().rig_view_restart_timer, "GraphServices::rig_view_restart_timer");
      }
      continue;
    }
    // A floating window stays on the screen whatever the main area shows.
    if (w->docked) w->hide();
  }
  // Cleared before the checks, so that after a refusal no plot of the hidden window is still taken
  // as current.
  s.current_plot = nullptr;
  // The displays allowed while a job is running. For example 11 passes, while 1 and 12 give the
  // editor and the warning.
  const bool runtime_ok = type == 0 || type == 3 || type == 7 || type == 10 || type == 11 || type == 13;
  if (link::job_status() != 0 && !runtime_ok) {
    show_main(0);
    set_display_type(0);
    shell::warning_box("You cannot switch to a graphics display at runtime\n try docking the display before getting into a run state\n");
    // Leaves last_graph_display alone, so going back to the same graphs after the run keeps their
    // mouse mode.
    return type;
  }
  if (type == 0 || type == 3) {
    // Has to be tested before set_display_type, after which the two would be equal. The fill keeps
    // values shown by the other display from being taken as current.
    if (type != display_type()) widgets::numeric_view().shown_value.fill(-1000000.0f);
    set_display_type(type);
    show_main(type);
  } else if (type == 7 || type == 10 || type == 11 || type == 12 || type == 13) {
    set_display_type(type);
    show_main(type);
    if (type == 11) {
      seam::run(graph_services().timelapse_refresh_for_move, "GraphServices::timelapse_refresh_for_move");
    }
  } else if (type == 1) {
    first_modes_on_change(type);
    if (!move_to_draw()) return type;
    graphical& g = s.axis_graphs;
    // Drops the graphs of inactive axes from the selection. Axes already hidden are passed over,
    // so an axis dropped here is not brought back by a later switch, even when it is active again.
    for (CPlot* p = g.first_plot; p != nullptr; p = p->next) {
      const auto i = static_cast<std::size_t>(p->axis_index);
      if (s.shown[i] == 0) continue;
      int inactive = 0;
      // `inactive` keeps its 0 when the axis cannot be selected, which leaves the graph shown.
      if (editing::getnthaxis_v(p->axis_index) == 0) (void)link::tio_get_active(1, &inactive);
      s.choice[i] = inactive == 0 ? 1 : 0;
    }
    // Before the move is prepared and the window shown, so the plots already have their places
    // when they appear.
    apply_axis_selection();
    if (!move_prepared()) return type;
    (void)link::tio_check_cart_limits();
    if (bring_up(shell::GraphWindow::GraphicalDisplay, type, true) == nullptr) return type;
    s.current_plot = g.first_plot;
    show_plots(s.current_plot);
    // Recorded only after every check has passed; the failures above have already recorded the
    // editor.
    set_display_type(type);
  } else if (type == 4) {
    first_modes_on_change(type);
    // The checks stop at the first failure, so one refused switch reports one code: 3 for a single
    // waypoint, even if tracking is off too.
    if (!move_to_draw() || !tracking_on()) return type;
    show_cartesian_graphs();
    if (!move_prepared()) return type;
    (void)link::tio_check_cart_limits();
    if (bring_up(shell::GraphWindow::CartesianGraphs, type, true) == nullptr) return type;
    s.current_plot = cartesian_state().graphs.first_plot;
    show_plots(s.current_plot);
    set_display_type(type);
  } else if (type == 2 || type == 5) {
    first_modes_on_change(type);
    if (!move_to_draw() || !tracking_on() || !move_prepared()) return type;
    (void)link::tio_check_cart_limits();
    const auto which = type == 2 ? shell::GraphWindow::Targets : shell::GraphWindow::SpeedProfiling;
    if (bring_up(which, type, true) == nullptr) return type;
    if (type == 2) {
      show_target_views();
      s.current_plot = targets_state().graphs.first_plot;
    } else {
      show_speed_profiles();
      s.current_plot = speed_profile_state().graphs.first_plot;
    }
    for (CPlot* p = s.current_plot; p != nullptr; p = p->next) log_level(8, "Show plot is %d\n", p->axis_index);
    set_display_type(type);
  } else if (type == 6) {
    if (type != s.last_graph_display) select_first_mode();
    if (!move_to_draw()) return type;
    int varies = 0;
    (void)link::tio_get_flag(6, &varies);
    if (varies == 0) {
      if (!shell::ask_yes_no("Tavix", "Variable Camera Speed is not enabled\nWould you like to enable it?")) {
        // The inner call shows the editor and records display 0 as the last one; returning its
        // result skips the rest of this branch.
        return switch_display(0);
      }
      // The flag is set in the stored configuration as well as in the engine, so the two agree.
      storage::settings_state().config.jobflags.flags[6] = 1;
      (void)link::tio_set_flag(6, 1);
    }
    if (!move_prepared()) return type;
    // With docked_only false a floating window is shown and repainted here too; the same goes for
    // the table graph below.
    if (bring_up(shell::GraphWindow::VariableCameraSpeed, type, false) == nullptr) return type;
    s.current_plot = varicam_state().graphs.first_plot;
    set_display_type(type);
  } else if (type == 9) {
    // There is no check of the move here: the table graph can be shown with fewer than two
    // waypoints.
    first_modes_on_change(type);
    if (bring_up(shell::GraphWindow::TableGraph, type, false) == nullptr) return type;
    show_table_plot();
    s.current_plot = table_state().graphs.first_plot;
    set_display_type(type);
  } else if (type == 8) {
    // Checks the move itself instead of calling move_to_draw and move_prepared, which would fall
    // back to the editor: the rig view comes up without a ready move and is only told so. Here a
    // missing prepjob means not prepared.
    const bool prepared = move_span().count > 1 && graph_services().prepjob && graph_services().prepjob(-1) == 0;
    int tracking = 0;
    (void)link::tio_get_flag(0, &tracking);
    const bool built = seam::ask(graph_services().enter_rig_view, "GraphServices::enter_rig_view", false, prepared,
                                 tracking != 0);
    shell::CTavixWnd* w = shell::graph_window(shell::GraphWindow::RigWindow);
    show_main(type);
    // When the view was not built only its window is left out; the main area is still switched and
    // display 8 recorded.
    if (built && w != nullptr) {
      w->show();
      w->invalidate();
    }
    set_display_type(type);
    seam::run(graph_services().rig_view_restart_timer, "GraphServices::rig_view_restart_timer");
  } else {
    // Every display 0 to 13 is handled above: another number names none.
    log_error("Display %d does not exist\n", type);
    fall_back_to_editor();
    return type;
  }
  // Reached only when a display was carried through. After 1, a refused 4 and 1 again, the value
  // is still 1 and the mouse modes are kept.
  s.last_graph_display = type;
  return type;
}

}  // namespace tavix::graphs
