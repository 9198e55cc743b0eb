/*
 * Runs two tick-list windows, one for axes and one for carts, and hands the ticks to the action
 * chosen when the window was opened. A show call stores the purpose, then retitles the page
 * already open or builds a new one with a check box per name. Pressing Select enters act_axes or
 * act_carts, which first copy the ticks into the shared selection and then call the matching
 * callback, so the callback reads current ticks. The owner pointers tell whether a page is open.
 */
#include "operator/setup/common/selection_lists.h"

#include <algorithm>
#include <memory>

#include "operator/setup/common/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::setup {

namespace {

// Indexed by purpose, so the order has to follow the kSelect constants: entry 3, "Send Axes to
// Home", belongs to kSelectSendHome. The array's size is also the limit show_axis_selection checks
// against.
constexpr std::array<const char*, 7> kAxisTitles{"Axes Mimic Convert", "Select Axes to Zero", "Select Axes to Home",
                                                 "Send Axes to Home",  "Make This",           "Select Redistribution Axes",
                                                 "Select Axes to Print"};
constexpr std::array<const char*, 2> kCartTitles{"Cartesian Mimic Convert", "Make This 3D"};

// Each check box is bound to the address of its element in ticks, so that vector must keep its
// size once the boxes exist.
struct SelectionPage : widgets::CDialogWindow {
  ui::Label title;
  std::array<ui::Button, 2> buttons;
  std::vector<std::unique_ptr<widgets::CCheckBox>> boxes;
  std::vector<int> ticks;  // what the boxes show
  std::vector<std::string> names;
};

SelectionActions g_actions;
std::vector<int> g_axis_selected;
std::array<int, kCartCount> g_cart_selected{};
widgets::CDialogWindow* g_axis_owner = nullptr;
widgets::CDialogWindow* g_cart_owner = nullptr;
int g_axis_purpose = 0;
int g_cart_purpose = 0;

// The cast holds because build opens the pages behind both owner pointers and makes nothing but a
// SelectionPage. A null owner stays null.
SelectionPage* axis_page() { return static_cast<SelectionPage*>(g_axis_owner); }
SelectionPage* cart_page() { return static_cast<SelectionPage*>(g_cart_owner); }

int axis_count() { return static_cast<int>(shell::axis_tables().names.size()); }

// Calling an empty std::function throws, so an action that has not been set is skipped here.
template <class F>
void run(const F& f) {
  if (f) f();
}

void act_axes(widgets::CDialogWindow*, int) {
  read_axis_selection();
  switch (g_axis_purpose) {
    case kSelectMimicConvert: run(g_actions.mimic_convert_axes); break;
    case kSelectZero: run(g_actions.zero_selected); break;
    case kSelectHome: run(g_actions.home_selected); break;
    case kSelectSendHome:
      // During a run the request only beeps; the page stays open with its ticks.
      if (widgets::widget_state().run_active != 0) {
        ui::beep(750, 150);
        return;
      }
      if (g_actions.send_home_selected && g_actions.send_home_selected()) close_axis_selection();
      break;
    case kSelectMakeThis: run(g_actions.make_this); break;
    case kSelectRedistribute: {
      // Redistribution takes one axis: with axes 2 and 4 ticked, the search stops at 2 and 4 is
      // ignored. Looking for exactly 1 is enough because read_axis_selection stores only 0 or 1.
      const auto first = std::find(g_axis_selected.begin(), g_axis_selected.end(), 1);
      if (first == g_axis_selected.end()) {
        shell::error_box("No axis selected for redistribution\n");
        return;
      }
      const int axis = static_cast<int>(first - g_axis_selected.begin());
      // Here 0 means done, the reverse of the bool from send_home_selected; any other result
      // leaves the page open.
      if (g_actions.redistribute && g_actions.redistribute(axis) == 0) close_axis_selection();
      break;
    }
    case kSelectPrint:
      for (std::size_t a = 0; a < g_axis_selected.size(); ++a) {
        if (g_axis_selected[a] != 0 && g_actions.export_axis) g_actions.export_axis(static_cast<int>(a));
      }
      shell::inform_box("Selected Axes printed");
      break;
    default: break;
  }
}

void act_carts(widgets::CDialogWindow*, int) {
  read_cart_selection();
  if (g_cart_purpose == kSelectCartMimicConvert) run(g_actions.mimic_convert_carts);
  if (g_cart_purpose == kSelectMakeThis3D) run(g_actions.make_this_3d);
}

// Reuses an open page for another purpose. Only the callback and title change, so earlier ticks
// carry over and the list keeps the names it was built with.
void retitle(SelectionPage* d, const char* title, widgets::DialogCallback action) {
  d->SetApplyCallback(action, 0);
  d->title.set_text(title);
  d->show();
  d->raise();
  d->set_focus();
}

void build(widgets::CDialogWindow** owner, const char* window_title, const char* title, const char* tip,
           const std::vector<std::string>& names, widgets::DialogCallback action) {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  // Scales with the screen but never drops below 220: a 640-wide screen gives 220, a 1280-wide one
  // 400.
  const int width = std::max(screen * 200 / 640, 220);
  const int line = row + 4;
  const int lines = static_cast<int>(names.size());
  // With the fallback row of 14 and 8 names, line is 18 and the height is 8 * 18 + 4 * 20 + 8 =
  // 232.
  const int height = lines * line + 4 * (row + 6) + 8;
  auto made = std::make_unique<SelectionPage>();
  SelectionPage* d = made.get();
  // Ownership moves into the call, so the raw pointer was taken beforehand; it must not be used
  // when the result is null.
  if (widgets::CDialogWindow::OpenCentered(std::move(made), window_title, width, height, owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  d->SetApplyCallback(action, 0);
  const int u = row + 6;
  widgets::create_label(d->title, *d, ui::Rect{6, 4, width - 6, 4 + u}, title, ui::kAlignCentre);
  const std::array<widgets::ButtonSpec, 2> buttons{{
      {"Select", widgets::kCmdApply, tip},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, buttons, *d, width, width * 2 / 5, 8 + u);
  d->names = names;
  // Sized before any box is created, since each box receives a pointer to its own element; growing
  // the vector inside the loop could move the elements and leave earlier boxes with dangling
  // pointers.
  d->ticks.assign(names.size(), 0);
  const int left = width / 4;
  const int top = 14 + 2 * u;
  for (int i = 0; i < lines; ++i) {
    auto box = std::make_unique<widgets::CCheckBox>();
    box->Create(d->names[static_cast<std::size_t>(i)].c_str(),
                ui::Rect{left, top + i * line, left + width / 2, top + i * line + row + 2}, d, &d->ticks[static_cast<std::size_t>(i)],
                d->NextControlId(), false);
    d->boxes.push_back(std::move(box));
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

ui::Window* box_of(SelectionPage* d, int line) {
  if (d == nullptr || line < 0 || line >= static_cast<int>(d->boxes.size())) return nullptr;
  return d->boxes[static_cast<std::size_t>(line)].get();
}

}  // namespace

SelectionActions& selection_actions() { return g_actions; }
void reset_selection_actions() { g_actions = SelectionActions{}; }
std::vector<int>& axis_selected() { return g_axis_selected; }
std::array<int, kCartCount>& cart_selected() { return g_cart_selected; }
widgets::CDialogWindow* axis_selection_window() { return g_axis_owner; }
widgets::CDialogWindow* cart_selection_window() { return g_cart_owner; }
std::string axis_selection_title() { return axis_page() != nullptr ? axis_page()->title.text() : ""; }
ui::Window* axis_selection_box(int line) { return box_of(axis_page(), line); }
ui::Window* cart_selection_box(int line) { return box_of(cart_page(), line); }

void show_axis_selection(int purpose, int) {
  if (purpose < 0 || purpose >= static_cast<int>(kAxisTitles.size())) return;
  // act_axes looks the purpose up when Select is pressed, so this also redirects a page that is
  // already open. An out-of-range purpose has returned above and leaves the previous one in force.
  g_axis_purpose = purpose;
  const char* title = kAxisTitles[static_cast<std::size_t>(purpose)];
  if (SelectionPage* d = axis_page()) {
    retitle(d, title, act_axes);
    return;
  }
  build(&g_axis_owner, "Axis Selection", title, "Perform action on selected axes", shell::axis_tables().names,
        act_axes);
}

void show_cart_selection(int purpose) {
  if (purpose < 0 || purpose >= static_cast<int>(kCartTitles.size())) return;
  g_cart_purpose = purpose;
  const char* title = kCartTitles[static_cast<std::size_t>(purpose)];
  if (SelectionPage* d = cart_page()) {
    retitle(d, title, act_carts);
    return;
  }
  // Only the first kCartsInUse carts get a box; later entries of the cart selection stay 0.
  std::vector<std::string> names(cart_names.begin(), cart_names.begin() + kCartsInUse);
  build(&g_cart_owner, "Carts Selection", title, "Perform action on selected carts", names, act_carts);
}

// Rebuilds the selection at the current axis count, all zeros when no page is open. If the axis
// table changed length after the page was built, the copy stops at the shorter list and axes
// without a box read as 0.
void read_axis_selection() {
  g_axis_selected.assign(static_cast<std::size_t>(std::max(axis_count(), 0)), 0);
  if (SelectionPage* d = axis_page()) {
    for (std::size_t a = 0; a < g_axis_selected.size() && a < d->ticks.size(); ++a) g_axis_selected[a] = d->ticks[a] != 0;
  }
}

void read_cart_selection() {
  g_cart_selected.fill(0);
  if (SelectionPage* d = cart_page()) {
    for (std::size_t c = 0; c < g_cart_selected.size() && c < d->ticks.size(); ++c) g_cart_selected[c] = d->ticks[c] != 0;
  }
}

// Clearing the pointer makes the next show_axis_selection build a new page, with no ticks and the
// names then in the axis table.
void close_axis_selection() {
  if (g_axis_owner != nullptr) g_axis_owner->destroy();
  g_axis_owner = nullptr;
}

void close_cart_selection() {
  if (g_cart_owner != nullptr) g_cart_owner->destroy();
  g_cart_owner = nullptr;
}

}  // namespace tavix::setup
