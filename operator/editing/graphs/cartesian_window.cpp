/*
 * Builds the Cartesian graph window and keeps its plots in step with the carts' shown flags.
 * create_cartesian_window makes the menu bar and inner window and, on the first full run, the
 * plots with their paths, chained into a list that the other functions walk. The setup dialog
 * edits a separate selection, which Apply copies into the shown flags; show_cartesian_graphs
 * combines those flags with the tracking and roll modes. Both recount the plots and then call
 * layout_cartesian_plots, which needs that count to divide the inner window.
 */
#include "operator/editing/graphs/cartesian_window.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/log.h"
#include "operator/editing/graphs/graphics_window.h"
#include "operator/editing/graphs/graph_frame.h"
#include "operator/editing/graphs/mouse_help_bar.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/num_but.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"

namespace tavix::graphs {

namespace {

constexpr ui::Colour kCartColour = ui::rgb(0, 20, 200);
constexpr int kFlagTracking = 0, kFlagRollMode = 10;
constexpr int kRollUp = 3, kRollLevel = 1;

// The window's pieces, kept between calls so that a relayout finds them again. range_field is
// given a pointer to range_desc, so the two have to live together.
struct Parts : GraphFrame {
  shell::CTavixWnd* host = nullptr;
  widgets::CRadioBox mode_box;
  widgets::CPushButton carts_button, dock_button;
  widgets::NumericDesc range_desc;
  widgets::CNumBut range_field;
  std::array<std::string, 3> help_texts;
};
std::unique_ptr<Parts>& parts() {
  static std::unique_ptr<Parts> p;
  return p;
}

// The slot handed to OpenCentered. Non-null means a dialog is open, which is how a second one is
// avoided.
widgets::CDialogWindow*& dialog_owner() {
  static widgets::CDialogWindow* d = nullptr;
  return d;
}

// Names and values pair up by index, and the tool tips in create_cartesian_window follow the same
// order, so a new mode needs all three extended.
constexpr const char* kModeNames[] = {"Zoom", "Edit", "Slope", "Pos/Vel", "Curve", "Smooth"};
constexpr int kModeValues[] = {kModeZoom, kModeEdit, kModeSlope, kModePosVel, kModeCurve, kModeSmooth};
constexpr const char* kYesNo[] = {"Yes", "No"};
constexpr int kYesNoValues[] = {1, 0};

struct HelpRow {
  int mode;
  const char* text[3];
};
// Looked up by mode value, not by position, so its order may differ from kModeNames.
constexpr HelpRow kHelp[] = {
    {kModeZoom, {"L - Zoom (All)", "M - Remove Graph", "R - Flip Screen"}},
    {kModeEdit, {"L - Move Waypoint", "M - Delete Waypoint", "R - Add Waypoint"}},
    {kModePosVel, {"L - Toggle Posn", "M - Toggle Velocity", "R - Toggle Acceleration"}},
    {kModeSlope, {"L - Move Control", "M - Reset Point", "R - Reset Path"}},
    {kModeSmooth, {"L - Select Zone ", "M - Smooth (Super) ", "R - Done"}},
    {kModeCurve, {"L - Allow reversal", "M - Stop Reversal", "R -  "}},
};

// A failed read counts as 0, which the rules below take as no special tracking or roll mode.
int flag(int n) {
  int v = 0;
  return link::tio_get_flag(n, &v) == 0 ? v : 0;
}

std::string cart_name(int i) {
  Cartdata c;
  // strnlen bounds the copy, because a name that fills the whole array has no terminator. Without
  // a record or a name, cart 0 becomes "Cart 1".
  if (link::tio_get_cart_record(i, &c) == 0 && c.name[0] != '\0')
    return std::string(c.name.data(), strnlen(c.name.data(), c.name.size()));
  return "Cart " + std::to_string(i + 1);
}

// data is the graphical that create_cartesian_window passes to lay_out.
void inner_paint(void* data, ui::Painter& p) {
  if (p.beneath_children_only()) return;
  fit_window(*static_cast<graphical*>(data));
}

}  // namespace

CartesianState& cartesian_state() {
  static CartesianState s;
  return s;
}

void reset_cartesian_state() {
  // The dialog goes first because its radio boxes point into selection. The plots go before the
  // parts, since they were set up inside the inner window the parts own.
  close_cartesian_dialog();
  CartesianState& s = cartesian_state();
  s.plots.clear();
  s.paths.clear();
  parts().reset();
  s = CartesianState{};
}

// Cart 8 and carts 9 to 11 depend on the roll mode: kRollUp bars cart 8 and frees 9 to 11,
// kRollLevel bars all four, and other values bar just 9 to 11. The tracking rule adds to this, so
// tracking 1 with roll 3 gives 6, 7 and 8.
bool cart_disabled(int cart, int tracking_mode, int roll_mode) {
  if (tracking_mode == 1 && (cart == 6 || cart == 7)) return true;
  if (tracking_mode == 2 && cart >= 3 && cart <= 5) return true;
  if (roll_mode != kRollUp && cart >= 9 && cart <= 11) return true;
  if ((roll_mode == kRollUp || roll_mode == kRollLevel) && cart == 8) return true;
  return false;
}

// A mode without a row in kHelp leaves the previous texts in place. They are kept in parts() as
// well as on the labels, so cartesian_help_text can return pointers into them; such a pointer
// lasts until the next mode change or reset.
void on_cartesian_mode(int mode) {
  if (!parts()) return;
  for (const HelpRow& r : kHelp) {
    if (r.mode != mode) continue;
    for (int i = 0; i < 3; ++i) parts()->help_texts[static_cast<std::size_t>(i)] = r.text[i];
  }
  for (int i = 0; i < 3; ++i) {
    set_mouse_button_help(parts()->help_labels, i, parts()->help_texts[static_cast<std::size_t>(i)]);
  }
}

const char* cartesian_help_text(int button) {
  if (!parts() || button < 0 || button > 2) return "";
  return parts()->help_texts[static_cast<std::size_t>(button)].c_str();
}

void select_cartesian_mode(const char* name) {
  if (parts() && parts()->mode_box.created()) parts()->mode_box.SelectByName(name);
}

void select_cartesian_first_mode() {
  if (parts() && parts()->mode_box.created()) parts()->mode_box.SelectByName("Zoom");
  // Called directly, so the help texts turn to Zoom even if the mode box has not been created.
  on_cartesian_mode(kModeZoom);
}

ui::Window* display_carts_button() {
  return parts() && parts()->carts_button.is_created() ? &parts()->carts_button : nullptr;
}

void layout_cartesian_plots() {
  CartesianState& s = cartesian_state();
  if (!parts() || !parts()->inner) return;
  // At least one rectangle is asked for, even when no plot is shown.
  const int n = std::max(s.graphs.plots, 1);
  const ui::Size inner = parts()->inner->client_size();
  const std::vector<ui::Rect> rects = plot_rects(n, inner.width, inner.height, kBorderWidth);
  std::size_t k = 0;
  for (CPlot* p = s.graphs.first_plot; p != nullptr; p = p->next) {
    // The rectangles follow graphs.plots, so that count must be brought up to date before a
    // layout. A plot marked as shown but left without a rectangle is hidden rather than placed
    // outside the list.
    if (p->IsShown() && k < rects.size()) {
      p->hide();
      p->Place(rects[k++]);
      p->show();
    } else {
      p->hide();
    }
  }
}

// Serves both the first build and later relayouts. g should be the graphical in cartesian_state(),
// because the layout at the end walks that one's plot list.
void create_cartesian_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool relayout) {
  CartesianState& s = cartesian_state();
  GraphState& gs = graph_state();
  log_level(10, "Create and init the Cartesian graphics display with menu bar etc\n");
  if (!parts()) parts() = std::make_unique<Parts>();
  Parts& w = *parts();
  w.host = &host;
  host.graph_set = &g;
  const int u = widgets::window_metrics().row_height;
  // False on the first pass. The range description, the tool tips and the starting help are set up
  // just then, while the Create calls run each time with the current row height.
  const bool made = w.make();
  // Has to be filled before CreateFromField below is given its address.
  if (!made) make_edit_range_desc(w.range_desc, &gs.edit_range);
  w.top->Create("Cartesian Window", &host, ui::Rect{0, 0, width, u}, 0);
  // The bar is measured in row heights, not in shares of the width. With a row of 24 the mode box
  // ends at 576, the carts button at 672, the range field at 864 and the dock button at 960.
  w.mode_box.Create("", 6, kModeNames, kModeValues, &gs.graph_mode, ui::Rect{0, 0, 24 * u, u}, w.top.get(), 0, made);
  w.mode_box.SetOnSelect([](int v) {
    graph_state().graph_mode = v;
    on_cartesian_mode(v);
  });
  w.carts_button.Create("Display Carts", ui::Rect{24 * u, 0, 28 * u, u}, w.top.get(), w.top->NextControlId(), made);
  w.carts_button.SetOnClick([](ui::Window*, int) { show_cartesian_graphing_setup(); });
  w.range_field.CreateFromField(ui::Rect{28 * u, 0, 36 * u, u}, w.top.get(), w.top->NextControlId(), &w.range_desc);
  w.dock_button.Create("Dock Wnd", ui::Rect{36 * u, 0, 40 * u, u}, w.top.get(), w.top->NextControlId(), made);
  // Looks the parts up at click time instead of capturing w, which a reset would leave dangling.
  w.dock_button.SetOnClick([](ui::Window*, int) {
    if (parts() && parts()->host != nullptr) shell::dock_button_callback(parts()->host);
  });
  if (!made) {
    widgets::CTavixToolTip tips;
    static constexpr const char* kTips[] = {"Zoom graph selection", "Add, Edit or delete waypoints",
                                            "Adjust slope handles when available", "Display Postion, Velocity or both",
                                            "Turn curve reversal on or off on a waypoint",
                                            "Select and smooth a section of a mimic move"};
    // Stops at the shorter of the box's buttons and the six tips.
    for (int i = 0; i < w.mode_box.count() && i < 6; ++i) tips.AddControlTip(w.mode_box.button(i), kTips[i]);
    tips.AddControlTip(w.carts_button, "Brings up dialog to choose displayed carts");
    if (w.range_field.created()) tips.AddControlTip(w.range_field, "Frame range to spread mimic move edit");
    tips.AddControlTip(w.dock_button, "Dock/Undock the Cartesian Graphics Window");
  }
  w.lay_out(host, {width, height, u, "Mouse Help (shift functions)->",
                   [](void*, ui::Painter&) { on_cartesian_mode(graph_state().graph_mode); }, "Inner Graphics ",
                   inner_paint, &g, "Cartesian"});
  if (!made) on_cartesian_mode(kModeZoom);

  // The plots are made once per graphical; a relayout keeps them and skips to the placing below.
  if (g.created == 0 && !relayout) {
    g.created = 1;
    s.paths.clear();
    s.plots.clear();
    for (int i = 0; i < kCartGraphs; ++i) {
      auto pos = std::make_unique<axpath>();
      auto vel = std::make_unique<axpath>();
      auto acc = std::make_unique<axpath>();
      const std::string name = cart_name(i);
      for (axpath* a : {pos.get(), vel.get(), acc.get()}) {
        // Sixteen carts share one numbering: axis, plot index and position in the shown flags are
        // all i.
        a->axis = a->first_coordinate = i;
        a->label = name;
      }
      pos->shown = 1;
      pos->colour = kCartColour;
      vel->colour = kVelocityColour;
      acc->colour = kAccelerationColour;
      // The plot is given the position path alone and reaches the other two through these links.
      // Moving the unique_ptrs into s.paths later does not move the objects, so the raw pointers
      // stay good.
      pos->velocity = vel.get();
      pos->acceleration = acc.get();
      const auto k = static_cast<std::size_t>(i);
      // Carts 0 to 8 start shown, 9 to 15 hidden.
      s.shown[k] = s.selection[k] = i < kCartsShownFirst ? 1 : 0;
      auto p = std::make_unique<CPlot>();
      p->Setup(name, kPlotCartesian, i, s.shown[k], w.inner.get());
      p->SetPath(pos.get());
      p->owner = &g;
      p->owner_shown = s.shown.data();
      p->set_font(widgets::window_metrics().dialog_font);
      // Chains the plots in cart order; the first keeps no predecessor and becomes g.first_plot.
      if (!s.plots.empty()) {
        p->previous = s.plots.back().get();
        s.plots.back()->next = p.get();
      }
      s.plots.push_back(std::move(p));
      s.paths.push_back(std::move(pos));
      s.paths.push_back(std::move(vel));
      s.paths.push_back(std::move(acc));
    }
    g.plots = std::min(kCartGraphs, kCartsShownFirst);
    g.first_plot = s.plots.front().get();
    log_level(5, "Initialized the virtpath->ptrs %d %d\n", kCartGraphs, g.plots);
  }
  layout_cartesian_plots();
}

void show_cartesian_graphs() {
  CartesianState& s = cartesian_state();
  graphical& g = s.graphs;
  const int tracking = flag(kFlagTracking), roll = flag(kFlagRollMode);
  // Counted afresh while walking. With the first nine carts flagged, tracking 1 and roll 0, carts
  // 6 and 7 drop out and seven remain.
  g.plots = 0;
  for (CPlot* p = g.first_plot; p != nullptr; p = p->next) {
    const int i = p->axis_index;
    // A local copy: the modes' rules change what is displayed but leave s.shown as it was.
    int on = s.shown[static_cast<std::size_t>(i)] != 0 ? 1 : 0;
    if (tracking == 1 && (i == 6 || i == 7)) on = 0;
    if (tracking == 2 && i >= 3 && i <= 5) on = 0;
    // These three follow the roll mode alone, so kRollUp shows them even if their flags are 0. The
    // other rules can just turn a cart off.
    if (i >= 9 && i <= 11) on = roll == kRollUp ? 1 : 0;
    if (i == 8 && (roll == kRollUp || roll == kRollLevel)) on = 0;
    p->SetShown(on);
    g.plots += on;
  }
  layout_cartesian_plots();
}

// ---- "Cart Graph Setup"

CartGraphDialog* cartesian_dialog() { return dynamic_cast<CartGraphDialog*>(dialog_owner()); }

void close_cartesian_dialog() {
  if (widgets::CDialogWindow* d = dialog_owner()) d->destroy();
}

void show_cartesian_graphing_setup() {
  CartesianState& s = cartesian_state();
  // Starting from the shown flags drops choices that were left behind by Exit.
  for (int i = 0; i < kCartGraphs; ++i) s.selection[static_cast<std::size_t>(i)] = s.shown[static_cast<std::size_t>(i)];
  if (widgets::CDialogWindow* open = dialog_owner()) {
    open->raise();
    open->set_focus();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int u = m.row_height;
  const int sw = storage::main_settings().ScreenWidth > 0 ? storage::main_settings().ScreenWidth : m.screen_width;
  // Keeps the proportion 180 to 640: a screen 1280 wide gives a dialog of 360.
  const int width = sw * 180 / 640;
  auto d = std::make_unique<CartGraphDialog>();
  CartGraphDialog* raw = d.get();
  // Ownership moves into the call, so raw may be used below only because a null result returns
  // first.
  if (widgets::CDialogWindow::OpenCentered(std::move(d), "Cart Graph Setup", width, (kCartGraphs + 3) * u,
                                            &dialog_owner(), 0, nullptr) == nullptr)
    return;
  raw->title.Create("Cartesian Graphing Setup", ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine,
                    ui::Rect{0, 0, width, u}, *raw, raw->NextControlId());
  raw->apply.Create("Apply", ui::Rect{width / 5, u, 2 * width / 5, 2 * u}, *raw, widgets::kCmdApply);
  raw->exit.Create("Exit", ui::Rect{3 * width / 5, u, 4 * width / 5, 2 * u}, *raw, widgets::kCmdExit);
  raw->SetApplyCallback([](widgets::CDialogWindow*, int) { apply_cartesian_selection(); }, 0);
  raw->SetExitCallback([](widgets::CDialogWindow* w, int) {
    if (w != nullptr) w->destroy();
  });
  const int tracking = flag(kFlagTracking), roll = flag(kFlagRollMode);
  for (int i = 0; i < kCartGraphs; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const bool off = cart_disabled(i, tracking, roll);
    // Clearing both flags makes the row read No, and the shown flag stays 0 when the mode later
    // changes.
    if (off) s.selection[k] = s.shown[k] = 0;
    auto box = std::make_unique<widgets::CRadioBox>();
    // The first row starts two and a half row heights down, half a row below the buttons: 60 for a
    // row of 24, then 84.
    const int top = 5 * u / 2 + i * u;
    const std::string name = cart_name(i);
    // The box works directly on selection, whose address is stable because the state is static.
    box->Create(name.c_str(), 2, kYesNo, kYesNoValues, &s.selection[k], ui::Rect{10, top, width - 10, top + u}, raw, 0,
                false);
    box->Show(true);
    if (off) box->Enable(false);
    raw->rows.push_back(std::move(box));
  }
  raw->show();
  raw->FinishBuild();
}

// Does not ask for the tracking and roll modes again: it relies on the dialog having set barred
// carts to 0 and disabled their rows.
void apply_cartesian_selection() {
  CartesianState& s = cartesian_state();
  graphical& g = s.graphs;
  g.plots = 0;
  int i = 0;
  for (CPlot* p = g.first_plot; p != nullptr && i < kCartGraphs; p = p->next, ++i) {
    const auto k = static_cast<std::size_t>(p->axis_index);
    s.shown[k] = s.selection[k];
    p->SetShown(s.shown[k] != 0 ? 1 : 0);
    g.plots += p->shown;
  }
  layout_cartesian_plots();
  // Last, since it destroys the dialog whose Apply led here.
  close_cartesian_dialog();
}

}  // namespace tavix::graphs
