/*
 * Edits fairings for the axes and the Cartesians, and the exponentials per axis, on three windows.
 * The two fairing windows share one page type and one builder, and their fields are bound directly
 * to the int tables in the settings; mode 1 edits the defaults and mode 0 the values of one
 * waypoint. The exponentials are edited in a separate float array, which has to be copied back to
 * the settings before a save or an apply. Showing a page first asks the engine for the current
 * values, then refreshes the window or builds it. The "Apply" buttons over the columns all go
 * through one numbered handler that only copies the top row downwards; sending is left to the
 * page's own Apply.
 */
#include "operator/setup/axis/fairing_pages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/moveengine/move_records.h"
#include "operator/moveengine/move_state.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/common/record_files.h"
#include "operator/setup/common/setup_form.h"
#include "operator/setup/common/tool_fields.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/toggle_button.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::setup {

namespace {

// Also the upper bound on axis rows: they use entries 0 to 31, so entry 32 stays free for the
// all-axes value.
constexpr int kAllAxes = 32;  // the all-axes entry of the axis tables
// The matching all-carts entry of the Cartesian tables.
constexpr int kAllCarts = 24;
constexpr int kFairingsAsFlag = 13;  // job flag: 0 frames, 1 percent
constexpr int kPercent = 1;
constexpr int kColumns = 5;
// A curve type above this is replaced by kNormalType when its column is copied to the rows.
constexpr int kTypeMaximum = 9;
constexpr int kNormalType = 5;

// One fairing column: its heading, field format, and whether it shows only
// while the page edits the defaults.
struct ColumnSpec {
  const char* heading;
  ToolField field;
  bool defaults_only;
  const char* tip;  // on the all-axes row
};
// The position in this array is also the index of the settings table: 0 up, 1 its type, 2 down, 3
// its type, 4 curve reversal. The type columns are left out in waypoint mode, which shows 0, 2 and
// 4.
const std::array<ColumnSpec, kColumns> kFairColumns{{
    {"Up", {"", 3, 0, false}, false, "Fairing up"},
    {"Type", {"", 1, 0, false}, true, "Curve type - 5 is normal"},
    {"Down", {"", 3, 0, false}, false, "Fairing down"},
    {"Type", {"", 1, 0, false}, true, "Curve type - 5 is normal"},
    {"Crv Rev", {"", 1, 0, false}, false, "Curve Reversal On/Off"},
}};
constexpr ToolField kExpField{"", 2, 1, false, false, true, 0, true, 9999};
constexpr std::array<const char*, 2> kExpHeadings{"Up", "Down"};
constexpr std::array<const char*, 2> kExpTips{"Start Exponential value", "End Exponential value"};
// Indexed by the job flag, so " Percentage " has to stay at position 1, the value of kPercent.
constexpr std::array<const char*, 2> kFairingsAsNames{" Frames ", " Percentage "};

// One row of a fairing page: a name and its fields.
struct FairRow {
  ui::Label name;
  // Indexed by table column, not by place on screen. In waypoint mode the two type fields are
  // never created.
  std::array<widgets::CNumericEdit, kColumns> fields;
};
struct ExpRow {
  ui::Label name;
  std::array<widgets::CNumericEdit, 2> fields;
};

// The per-axis rows, allocated at start-up; the Cartesian rows are fixed.
struct Rows {
  // Held by pointer so that a row keeps its address when the vector grows; rows_of() hands out raw
  // pointers to them.
  std::vector<std::unique_ptr<FairRow>> fair;
  std::vector<std::unique_ptr<ExpRow>> exp;
  // Equals the size of both vectors. Zero means the rows and the field descriptors are not set up
  // yet, and the show functions test for that.
  int count = 0;
};

struct FairPage : widgets::CDialogWindow {
  // The mode the controls were laid out for; show_fair_page() compares it with the requested one
  // to decide between refreshing and rebuilding.
  int built_mode = 1;
  std::array<ui::Button, 3> buttons;
  // Created only on a defaults page, while `waypoint` is created only on a waypoint page.
  widgets::CToggleButton fairings_as;
  widgets::CNumericEdit waypoint;
  std::array<ui::Label, kColumns + 1> headings;
  FairRow all;
  std::array<widgets::CPushButton, kColumns> column_buttons;
  ui::Label footer;
};
struct ExpPage : widgets::CDialogWindow {
  std::array<ui::Button, 3> buttons;
  std::array<ui::Label, 3> headings;
  ExpRow all;
  std::array<widgets::CPushButton, 2> column_buttons;
};

FairingPageState g_state;
Rows g_rows;
// Filled by rows_of() on first use, and again after show_fair_page() has cleared it.
std::vector<std::unique_ptr<FairRow>> g_cart_rows;  // one per cart in use
widgets::CDialogWindow* g_fair = nullptr;
widgets::CDialogWindow* g_cart = nullptr;
widgets::CDialogWindow* g_exp = nullptr;
// The exponentials as the page edits them (the settings keep the floats' bits).
std::array<std::array<float, 33>, 2> g_exp_values{};
// One descriptor per column, shared by all rows of both fairing pages. They carry no binding of
// their own; each field gets its slot through CreateBound.
std::array<widgets::NumericDesc, kColumns> g_fair_descs{};
widgets::NumericDesc g_exp_desc{};
widgets::NumericDesc g_waypoint_desc{};
widgets::NumericDesc g_cart_waypoint_desc{};
widgets::ToggleDesc g_fairings_as_desc{};
widgets::ToggleDesc g_cart_fairings_as_desc{};

// Gives null for the exponentials page, which is a different type and must not be cast to
// FairPage.
FairPage* page_of(FairingPage p) {
  return static_cast<FairPage*>(p == FairingPage::Axes ? g_fair : p == FairingPage::Cartesian ? g_cart : nullptr);
}

// Capped so that the all-axes entry can never be taken for a row.
int soft_axes() { return std::min(setup_axis_count(), kAllAxes); }

std::array<FairingTable, 5>& axis_tables() { return storage::settings_state().config.fairings; }
std::array<VFairingTable, 5>& cart_tables() { return storage::settings_state().config.vfairings; }

// Neither index is checked. The page's fields keep the returned pointer, so the settings table
// itself is what the page edits.
int* axis_slot(int column, int entry) {
  return &axis_tables()[static_cast<std::size_t>(column)].slots[static_cast<std::size_t>(entry)];
}
int* cart_slot(int column, int entry) {
  return &cart_tables()[static_cast<std::size_t>(column)].slots[static_cast<std::size_t>(entry)];
}

// 33 entries are the 32 axes plus the all-axes value. The table stores the bit pattern and not a
// converted number: 1.0f is held as the integer 1065353216, so a plain cast would give nonsense.
void take_exponentials() {
  auto& t = storage::settings_state().config.exponentials;
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t a = 0; a < 33; ++a) g_exp_values[c][a] = std::bit_cast<float>(t[c].slots[a]);
  }
}
// The reverse of take_exponentials(). Until it runs the settings still hold the values from before
// the edit.
void give_exponentials() {
  auto& t = storage::settings_state().config.exponentials;
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t a = 0; a < 33; ++a) t[c].slots[a] = std::bit_cast<std::int32_t>(g_exp_values[c][a]);
  }
}

std::vector<FairRow*> rows_of(FairingPage p) {
  std::vector<FairRow*> out;
  if (p == FairingPage::Axes) {
    // The number of axes may differ from what it was when the rows were allocated; the smaller
    // count keeps the index inside the vector.
    const int n = std::min(g_rows.count, soft_axes());
    for (int i = 0; i < n; ++i) out.push_back(g_rows.fair[static_cast<std::size_t>(i)].get());
  } else {
    if (g_cart_rows.empty()) {
      for (int i = 0; i < kCartsInUse; ++i) g_cart_rows.push_back(std::make_unique<FairRow>());
    }
    for (auto& r : g_cart_rows) out.push_back(r.get());
  }
  return out;
}

// Needed after the tables change underneath the fields, as when the engine is read or a column is
// copied. Without a window it returns at once.
void refresh_fair_page(FairingPage p) {
  FairPage* d = page_of(p);
  if (d == nullptr) return;
  for (widgets::CNumericEdit& f : d->all.fields) f.Refresh();
  for (FairRow* r : rows_of(p)) {
    for (widgets::CNumericEdit& f : r->fields) f.Refresh();
  }
  if (d->waypoint.created()) d->waypoint.Refresh();
  d->invalidate();
}

void refresh_exp_page() {
  auto* d = static_cast<ExpPage*>(g_exp);
  if (d == nullptr) return;
  for (widgets::CNumericEdit& f : d->all.fields) f.Refresh();
  const int n = std::min(g_rows.count, soft_axes());
  for (int i = 0; i < n; ++i) {
    for (widgets::CNumericEdit& f : g_rows.exp[static_cast<std::size_t>(i)]->fields) f.Refresh();
  }
  d->invalidate();
}

// The index of the move's current waypoint, or -1 without one.
int current_waypoint_index() {
  const engine::MoveState& m = engine::move_state();
  int i = 0;
  for (const engine::wayp* w = m.firstwayp; w != nullptr; w = w->next, ++i) {
    if (w == m.cwayp) return i;
  }
  return -1;
}

int waypoint_count() { return engine::move_state().nwayp; }

// Keeps a waypoint number within 1 .. the move's waypoints.
int clamp_waypoint(int n) { return std::clamp(n, 1, std::max(waypoint_count(), 1)); }

// Serves the column buttons of all three pages; the number given at creation tells page and column
// apart.
void on_column_button(ui::Window*, int member) { set_all_fairing_column(member); }
void on_fair_save(widgets::CDialogWindow*, int) { save_fairings(); }
void on_fair_apply(widgets::CDialogWindow*, int) { apply_fairings(); }
void on_cart_save(widgets::CDialogWindow*, int) { save_cartesian_fairings(); }
void on_cart_apply(widgets::CDialogWindow*, int) { apply_cartesian_fairings(); }
void on_exp_save(widgets::CDialogWindow*, int) { save_exponentials(); }
void on_exp_apply(widgets::CDialogWindow*, int) { apply_exponentials(); }
void on_exit(widgets::CDialogWindow* d, int) { d->destroy(); }

// The Save rule of the two fairing pages, whose refusal has no leading space.
bool fairings_may_save() { return may_save("Only Privileged Users can Save data \n"); }

// Turns may_download() round, so that the apply functions can leave early on true.
bool download_refused(const char* what) { return !may_download(what); }

// One row of fields across the columns the page shows.
void make_fair_row(FairPage& d, FairRow& row, int top, int row_h, const std::vector<int>& columns,
                   const std::vector<int>& xs, int cell_w, const char* name, const std::array<int*, kColumns>& bound,
                   bool tips) {
  // The all-axes row passes null and so has no label.
  if (name != nullptr) widgets::create_label(row.name, d, ui::Rect{10, top, xs[0] - 6, top + row_h}, name, ui::kAlignLeft);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // `columns` holds table columns and `xs` screen positions. In waypoint mode columns is {0, 2,
    // 4}, so i = 1 puts field 2 in the second place.
    const auto c = static_cast<std::size_t>(columns[i]);
    widgets::CNumericEdit& f = row.fields[c];
    f.CreateBound(ui::Rect{xs[i], top, xs[i] + cell_w, top + row_h}, &d, d.NextControlId(), &g_fair_descs[c], -1,
                  bound[c], false);
    if (tips) (void)d.tool_tip().AddControlTip(f, kFairColumns[c].tip);
  }
}

// Lays out either fairing page for one mode. The set of buttons, the columns and the line under
// the buttons depend on that mode, so a built page cannot be switched to the other.
void build_fair_page(FairingPage p, int mode) {
  const bool cart = p == FairingPage::Cartesian;
  std::vector<FairRow*> rows = rows_of(p);
  const int row_h = tool_row_height() + 2;
  const int step = row_h + 4;
  // Wider where the texts need it: the names take a fifth of the page, the
  // columns share the rest (at most kColumns of them).
  const ui::Font& font = widgets::window_metrics().dialog_font;
  int name_need = ui::measure_text(font, "Fairings as:  ").width;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string name = cart ? std::string(cart_names[r])
                                  : (r < shell::axis_tables().names.size() ? shell::axis_tables().names[r] : "");
    name_need = std::max(name_need, ui::measure_text(font, name).width + 8);
  }
  int head_need = 0;
  for (const auto& c : kFairColumns) head_need = std::max(head_need, ui::measure_text(font, c.heading).width + 10);
  // Names get a fifth of the width and columns the other four fifths, hence the factors 5 and 5/4.
  // With a heading need of 50 the last term is (20 + 5 * 56) * 5 / 4 = 375, and the floor of 480
  // wins.
  const int width = std::max({tool_screen_width() / 2, 480, 5 * name_need, (20 + kColumns * (head_need + 6)) * 5 / 4});
  // Besides the rows there are six lines: buttons, choice or waypoint, headings, top row, column
  // buttons and footer. The other two are spare room.
  const int height = (static_cast<int>(rows.size()) + 8) * step;
  widgets::CDialogWindow** owner = cart ? &g_cart : &g_fair;
  auto made = std::make_unique<FairPage>();
  // Kept before the move below, after which `made` is empty.
  FairPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), cart ? "Cartesian Fairings Setup" : "Fairings Setup", width,
                                           height, owner, 0, nullptr) == nullptr) {
    return;
  }
  d->built_mode = mode;
  const bool defaults = mode == 1;
  d->SetApplyCallback(cart ? on_cart_apply : on_fair_apply, 0);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  std::vector<widgets::ButtonSpec> specs;
  if (defaults) {
    d->SetSaveCallback(cart ? on_cart_save : on_fair_save, 0);
    specs.push_back({"Save", widgets::kCmdSave, "Save Fairings Setup to disk"});
  }
  specs.push_back({"Apply", widgets::kCmdApply, "Accept Fairings"});
  specs.push_back({"Exit", widgets::kCmdExit, "Cancel the Dialog"});
  // The span is cut to the buttons in use; in waypoint mode there are two, and the third stays
  // uncreated.
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), specs.size()), specs, *d, width,
                             (width - 40) / 3, 6);
  int top = 6 + step;
  if (defaults) {
    widgets::ToggleDesc& t = cart ? g_cart_fairings_as_desc : g_fairings_as_desc;
    t = widgets::ToggleDesc{};
    // Bound to the working job flags, so both fairing pages edit the same flag. It reaches the
    // settings and the engine in apply_fairings().
    t.value = &link::job_flags_working()[kFairingsAsFlag];
    t.count = static_cast<std::int32_t>(kFairingsAsNames.size());
    t.names = kFairingsAsNames.data();
    d->fairings_as.CreateLabelled("Fairings as:  ", ui::Rect{10, top, width / 2, top + row_h}, d, &t);
    (void)d->tool_tip().AddControlTip(d->fairings_as, "Switch values between frames and percentages");
  } else {
    // Each page has its own waypoint number and descriptor, so the axis and Cartesian pages can
    // stand on different waypoints.
    widgets::NumericDesc& w = cart ? g_cart_waypoint_desc : g_waypoint_desc;
    make_tool_desc(w, ToolField{"Waypoint ", 3, 0, false, false, true, 0},
                   cart ? &g_state.cartesian_fairing_waypoint : &g_state.fairing_waypoint);
    create_tool_field(d->waypoint, *d, d, ui::Rect{10, top, width / 2, top + row_h}, w, false, "Waypoint number");
    // A new number makes the page read that waypoint's fairings.
    d->waypoint.SetOnChange(cart ? cartesian_fairing_waypoint_changed : fairing_waypoint_changed);
  }
  top += step;
  std::vector<int> columns;
  for (int c = 0; c < kColumns; ++c) {
    if (defaults || !kFairColumns[static_cast<std::size_t>(c)].defaults_only) columns.push_back(c);
  }
  const int name_w = width / 5;
  // At a width of 480 the names take 96. Five columns then get (480 - 96 - 20) / 5 - 6 = 66 each,
  // and three get 115.
  const int cell_w = (width - name_w - 20) / static_cast<int>(columns.size()) - 6;
  std::vector<int> xs;
  for (std::size_t i = 0; i < columns.size(); ++i) xs.push_back(10 + name_w + static_cast<int>(i) * (cell_w + 6));
  widgets::create_label(d->headings[0], *d, ui::Rect{10, top, xs[0] - 6, top + row_h}, cart ? "Cartesian" : "Axis",
                        ui::kAlignLeft);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    widgets::create_label(d->headings[i + 1], *d, ui::Rect{xs[i], top, xs[i] + cell_w, top + row_h},
                          kFairColumns[static_cast<std::size_t>(columns[i])].heading, ui::kAlignCentre);
  }
  top += step;
  const int all = cart ? kAllCarts : kAllAxes;
  auto slot = [&](int c, int entry) { return cart ? cart_slot(c, entry) : axis_slot(c, entry); };
  // The top row is bound to the extra entry past the rows, so typing there changes no axis or cart
  // until the column button below is pressed.
  make_fair_row(*d, d->all, top, row_h, columns, xs, cell_w, nullptr,
                {slot(0, all), slot(1, all), slot(2, all), slot(3, all), slot(4, all)}, true);
  top += step;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    widgets::CPushButton& b = d->column_buttons[static_cast<std::size_t>(columns[i])];
    b.CreateInDialog("Apply", ui::Rect{xs[i], top, xs[i] + cell_w, top + row_h}, *d, false);
    // Axis columns are numbered 1 to 5 and Cartesian ones 6 to 10: "Down", column 2, is 3 on the
    // axis page and 8 on the Cartesian page. set_all_fairing_column() relies on this numbering.
    b.SetOnClickWithArg(on_column_button, columns[i] + 1 + (cart ? kColumns : 0));
    (void)d->tool_tip().AddControlTip(b, "Apply values to all axes");
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    top += step;
    const int entry = static_cast<int>(r);
    // An axis without an entry in the name table gets an empty label.
    const std::string name = cart ? std::string(cart_names[r])
                                  : (r < shell::axis_tables().names.size() ? shell::axis_tables().names[r] : "");
    make_fair_row(*d, *rows[r], top, row_h, columns, xs, cell_w, name.c_str(),
                  {slot(0, entry), slot(1, entry), slot(2, entry), slot(3, entry), slot(4, entry)}, false);
  }
  top += step;
  widgets::create_label(d->footer, *d, ui::Rect{10, top, width - 10, top + row_h}, "Crv Rev: 0 = Allow, 1 = Prevent",
                        ui::kAlignLeft);
  d->show();
  d->raise();
  d->FinishBuild();
}

// The fairings of the page's waypoint (waypoint mode) or the defaults.
void read_fairings(FairingPage p, int mode) {
  if (mode == 0) {
    int& n = p == FairingPage::Axes ? g_state.fairing_waypoint : g_state.cartesian_fairing_waypoint;
    // The engine has to stand on the waypoint before its fairings are fetched; the page counts
    // from 1 and the engine from 0. If the move is refused, the tables keep what they had.
    if (link::tio_get_point_v(n - 1) != 0) return;
  }
  if (p == FairingPage::Axes) {
    (void)link::tio_get_fairings(mode);
  } else {
    (void)link::tio_get_virtual_fairings(mode);
  }
}

// Shows a fairing page in the given mode, reusing the open window only if it was built for that
// mode.
void show_fair_page(FairingPage p, int default_mode) {
  int& waypoint = p == FairingPage::Axes ? g_state.fairing_waypoint : g_state.cartesian_fairing_waypoint;
  if (default_mode == 0) {
    // Opens on the move's current waypoint. Without one, the number used last stays.
    if (const int current = current_waypoint_index(); current >= 0) waypoint = current + 1;
  }
  // Remembered for the apply functions, which pass it on to the engine.
  g_state.fairing_mode = default_mode;
  // Done before the window is touched, so that both a refreshed page and a new one show the values
  // just read.
  read_fairings(p, default_mode);
  if (FairPage* d = page_of(p)) {
    if (d->built_mode == default_mode) {
      refresh_fair_page(p);
      d->raise();
      d->set_focus();
      return;
    }
    // The other mode has other buttons and columns: a Save built for the
    // defaults must never write one waypoint's values over them.
    d->destroy();
    if (p == FairingPage::Axes) {
      // The old rows were controls of the window just destroyed, so the new page gets fresh ones.
      // The count is unchanged, and the exponential rows are left alone because their window may
      // be open.
      const int count = g_rows.count;
      g_rows.fair.clear();
      for (int i = 0; i < count; ++i) g_rows.fair.push_back(std::make_unique<FairRow>());
    } else {
      // rows_of() makes new rows when the page is built.
      g_cart_rows.clear();
    }
  }
  build_fair_page(p, default_mode);
}

// One notice however many rows are above 100% together.
void warn_over_100(const std::function<int*(int column, int entry)>& slot, int rows) {
  for (int r = 0; r < rows; ++r) {
    // Adds columns 0 and 2, up and down. 60 and 50 give the notice; 50 and 50 make exactly 100 and
    // do not.
    if (*slot(0, r) + *slot(2, r) > 100) {
      shell::inform_box(" Total Fairings greater than 100%%\n will be proportionately reduced ");
      return;
    }
  }
}

void waypoint_changed(FairingPage p, int& waypoint) {
  // With 8 waypoints, 12 becomes 8 and 0 becomes 1; a move with no waypoints gives 1. The
  // corrected number is written back through the reference and shown in the field.
  const int clamped = clamp_waypoint(waypoint);
  if (clamped != waypoint) {
    waypoint = clamped;
    if (FairPage* d = page_of(p)) d->waypoint.Refresh();
  }
  // Mode 0 is fixed here because only a waypoint page has this field.
  read_fairings(p, 0);
  refresh_fair_page(p);
}

}  // namespace

FairingPageState& fairing_page_state() { return g_state; }
widgets::CDialogWindow* fairings_window() { return g_fair; }
widgets::CDialogWindow* cartesian_fairings_window() { return g_cart; }
widgets::CDialogWindow* exponentials_window() { return g_exp; }
int fairing_widget_rows() { return g_rows.count; }

// Allocates the axis rows and prepares the shared descriptors. It starts by freeing the old set,
// which also closes any open page, and a count outside 0 to 32 is brought into that range.
void create_fairing_widgets(int count) {
  free_fairing_widgets();
  count = std::clamp(count, 0, kAllAxes);
  for (int i = 0; i < count; ++i) {
    g_rows.fair.push_back(std::make_unique<FairRow>());
    g_rows.exp.push_back(std::make_unique<ExpRow>());
  }
  g_rows.count = count;
  // The empty binding is deliberate: the descriptor only gives the format, and the slot comes with
  // each field.
  for (std::size_t c = 0; c < kColumns; ++c) make_tool_desc(g_fair_descs[c], kFairColumns[c].field, widgets::BoundNumber{});
  // The fields are bound to int slots.
  for (widgets::NumericDesc& d : g_fair_descs) d.number_type = widgets::kNumInteger;
  for (widgets::NumericDesc& d : g_fair_descs) d.decimals = 0;
  // Runs last, once the type and the decimals are settled.
  for (widgets::NumericDesc& d : g_fair_descs) widgets::number_format(d);
  make_tool_desc(g_exp_desc, kExpField, widgets::BoundNumber{});
}

// The pages are closed before the rows they show are destroyed. Afterwards the count is 0, so the
// next show function allocates again.
void free_fairing_widgets() {
  close_fairing_pages();
  for (auto& r : g_rows.fair) {
    for (widgets::CNumericEdit& f : r->fields) f.destroy();
    r->name.destroy();
  }
  for (auto& r : g_rows.exp) {
    for (widgets::CNumericEdit& f : r->fields) f.destroy();
    r->name.destroy();
  }
  g_rows = Rows{};
}

void close_fairing_pages() {
  for (widgets::CDialogWindow** w : {&g_fair, &g_cart, &g_exp}) {
    if (*w != nullptr) (*w)->destroy();
    *w = nullptr;
  }
}

void show_fairings_setup(int default_mode) {
  if (g_rows.count == 0) create_fairing_widgets(soft_axes());
  show_fair_page(FairingPage::Axes, default_mode);
}

void show_cartesian_fairings_setup(int default_mode) {
  // The Cartesian rows are separate, but their fields use the descriptors that
  // create_fairing_widgets() sets up, so it has to have run here too.
  if (g_rows.count == 0) create_fairing_widgets(soft_axes());
  show_fair_page(FairingPage::Cartesian, default_mode);
}

void show_exponentials_setup() {
  if (g_rows.count == 0) create_fairing_widgets(soft_axes());
  (void)link::tio_get_exponentials();
  // Follows the engine read, because it copies from the settings into the array the fields are
  // bound to. Edits on an open page that were not applied are replaced.
  take_exponentials();
  if (g_exp != nullptr) {
    refresh_exp_page();
    g_exp->raise();
    g_exp->set_focus();
    return;
  }
  const int rows = std::min(g_rows.count, soft_axes());
  const int row_h = tool_row_height() + 2;
  const int step = row_h + 4;
  const int width = std::max(tool_screen_width() * 3 / 10, 360);
  // The rows plus four lines, for buttons, headings, top row and column buttons, and two lines to
  // spare.
  const int height = (rows + 6) * step;
  auto made = std::make_unique<ExpPage>();
  ExpPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Exponentials Setup", width, height, &g_exp, 0, nullptr) ==
      nullptr) {
    return;
  }
  d->SetSaveCallback(on_exp_save, 0);
  d->SetApplyCallback(on_exp_apply, 0);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save", widgets::kCmdSave, "Save Exponentials Setup"},
      {"Apply", widgets::kCmdApply, "Accept Exponentials Setup"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 3, 6);
  int top = 6 + step;
  const int name_w = width / 3;
  const int cell_w = (width - name_w - 30) / 2;
  // At the minimum width of 360 the names take 120 and a cell (360 - 120 - 30) / 2 = 105, so the
  // columns start at 130 and 241 and the last one ends at 346.
  const std::array<int, 2> xs{10 + name_w, 16 + name_w + cell_w};
  widgets::create_label(d->headings[0], *d, ui::Rect{10, top, xs[0] - 6, top + row_h}, "Axis", ui::kAlignLeft);
  for (std::size_t c = 0; c < 2; ++c) {
    widgets::create_label(d->headings[c + 1], *d, ui::Rect{xs[c], top, xs[c] + cell_w, top + row_h}, kExpHeadings[c],
                          ui::kAlignCentre);
  }
  // Binds a row to its entry in the float array. It reads `top` by reference, so `top` must be
  // moved on before each call.
  auto make_row = [&](ExpRow& row, int entry, const char* name, bool tips) {
    if (name != nullptr) {
      widgets::create_label(row.name, *d, ui::Rect{10, top, xs[0] - 6, top + row_h}, name, ui::kAlignLeft);
    }
    for (std::size_t c = 0; c < 2; ++c) {
      row.fields[c].CreateBound(ui::Rect{xs[c], top, xs[c] + cell_w, top + row_h}, d, d->NextControlId(), &g_exp_desc,
                                -1, &g_exp_values[c][static_cast<std::size_t>(entry)], false);
      if (tips) (void)d->tool_tip().AddControlTip(row.fields[c], kExpTips[c]);
    }
  };
  top += step;
  make_row(d->all, kAllAxes, nullptr, true);
  top += step;
  for (std::size_t c = 0; c < 2; ++c) {
    d->column_buttons[c].CreateInDialog("Apply", ui::Rect{xs[c], top, xs[c] + cell_w, top + row_h}, *d, false);
    // 11 and 12 follow the ten numbers of the fairing columns.
    d->column_buttons[c].SetOnClickWithArg(on_column_button, 11 + static_cast<int>(c));
    (void)d->tool_tip().AddControlTip(d->column_buttons[c], "Apply value to all axes");
  }
  const auto& names = shell::axis_tables().names;
  for (int r = 0; r < rows; ++r) {
    top += step;
    const auto i = static_cast<std::size_t>(r);
    make_row(*g_rows.exp[i], r, i < names.size() ? names[i].c_str() : "", false);
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

// Writes the settings table as it stands. The fields are bound to that table, so no copying is
// needed first, unlike for the exponentials.
void save_fairings() {
  if (!fairings_may_save()) return;
  (void)storage::config_dbf_io(storage::kSectionFairings, storage::kConfigWrite);
}

void save_cartesian_fairings() {
  if (!fairings_may_save()) return;
  (void)storage::config_dbf_io(storage::kSectionVFairings, storage::kConfigWrite);
}

void save_exponentials() {
  if (!may_save()) return;
  // Must come before the write, which takes the values from the settings and not from the edited
  // floats.
  give_exponentials();
  (void)storage::config_dbf_io(storage::kSectionExponentials, storage::kConfigWrite);
}

// Sends the axis fairings for the mode the page was last shown in, along with the frames or
// percent choice. Everything that can refuse comes before the first change to the settings or the
// engine.
void apply_fairings() {
  if (download_refused("Fairings")) return;
  const int mode = g_state.fairing_mode;
  // One waypoint's fairings need a waypoint to go to.
  if (mode == 0 && waypoint_count() == 0) {
    shell::error_box(" There are no waypoints to take these fairings ");
    return;
  }
  // The working flag is copied to the settings before anything is sent. The engine is then moved
  // to the page's waypoint ahead of the fairings, because in mode 0 they belong to the waypoint it
  // stands on.
  const int as = link::job_flags_working()[kFairingsAsFlag];
  storage::settings_state().config.jobflags.flags[kFairingsAsFlag] = as;
  (void)link::tio_get_point_v(g_state.fairing_waypoint - 1);
  (void)link::tio_set_fairings(mode);
  (void)link::tio_set_flag(kFairingsAsFlag, as);
  // Only percentages have a total to exceed. The notice comes after sending and holds nothing
  // back.
  if (as == kPercent) warn_over_100([](int c, int e) { return axis_slot(c, e); }, soft_axes());
}

void apply_cartesian_fairings() {
  if (download_refused("Cartesian Fairings")) return;
  const int mode = g_state.fairing_mode;
  if (mode == 0 && waypoint_count() == 0) {
    shell::error_box(" There are no waypoints to take these fairings ");
    return;
  }
  (void)link::tio_get_point_v(g_state.cartesian_fairing_waypoint - 1);
  (void)link::tio_set_virtual_fairings(mode);
  if (storage::settings_state().config.jobflags.flags[kFairingsAsFlag] == kPercent) {
    warn_over_100([](int c, int e) { return cart_slot(c, e); }, kCartsInUse);
  }
}

void apply_exponentials() {
  if (download_refused("Exponentials")) return;
  // The engine call takes no values, so the edited floats have to be in the settings before it.
  give_exponentials();
  (void)link::tio_set_exponentials();
}

// The argument is not needed: the field is bound to the number in `g_state`, which is read and
// corrected there.
void fairing_waypoint_changed(float) { waypoint_changed(FairingPage::Axes, g_state.fairing_waypoint); }
void cartesian_fairing_waypoint_changed(float) {
  waypoint_changed(FairingPage::Cartesian, g_state.cartesian_fairing_waypoint);
}

// Copies the top value of one column into its rows. Members 1 to 5 are axis columns, 6 to 10
// Cartesian ones and 11 and 12 the exponentials; other numbers do nothing. Only the edited tables
// change, and nothing is sent or saved.
void set_all_fairing_column(int member) {
  if (member >= 11 && member <= 12) {
    auto& v = g_exp_values[static_cast<std::size_t>(member - 11)];
    // Fills the entries of the axes in use and leaves those between them and the all-axes entry as
    // they are.
    std::fill(v.begin(), v.begin() + soft_axes(), v[kAllAxes]);
    refresh_exp_page();
    return;
  }
  if (member < 1 || member > 10) return;
  const bool cart = member > kColumns;
  // Undoes the numbering of the buttons: member 8 is a Cartesian column, and (8 - 1) % 5 = 2 is
  // "Down".
  const int column = (member - 1) % kColumns;
  const int all = cart ? kAllCarts : kAllAxes;
  int* top = cart ? cart_slot(column, all) : axis_slot(column, all);
  // Only the two type columns are limited. A type of 12 is logged and becomes 5, in the top row as
  // well, so the refresh shows the value that was really copied.
  if ((column == 1 || column == 3) && *top > kTypeMaximum) {
    log_error(column == 1 ? "upvalue is reduced to 5, it was %d\n" : "dnvalue is reduced to 5, it was %d\n", *top);
    *top = kNormalType;
  }
  const int rows = cart ? kCartsInUse : soft_axes();
  for (int r = 0; r < rows; ++r) *(cart ? cart_slot(column, r) : axis_slot(column, r)) = *top;
  refresh_fair_page(cart ? FairingPage::Cartesian : FairingPage::Axes);
}

// A negative row means the all-axes row. Returns null for a closed page, for an index out of
// range, and on the fairing pages for a column the current mode does not show.
ui::Window* fairing_field(FairingPage p, int row, int column) {
  if (p == FairingPage::Exponentials) {
    auto* d = static_cast<ExpPage*>(g_exp);
    if (d == nullptr || column < 0 || column > 1) return nullptr;
    if (row < 0) return &d->all.fields[static_cast<std::size_t>(column)];
    if (row >= std::min(g_rows.count, soft_axes())) return nullptr;
    return &g_rows.exp[static_cast<std::size_t>(row)]->fields[static_cast<std::size_t>(column)];
  }
  FairPage* d = page_of(p);
  if (d == nullptr || column < 0 || column >= kColumns) return nullptr;
  widgets::CNumericEdit* f = nullptr;
  if (row < 0) {
    f = &d->all.fields[static_cast<std::size_t>(column)];
  } else {
    const std::vector<FairRow*> rows = rows_of(p);
    // The row count depends on the page: axes in use or carts in use.
    if (row >= static_cast<int>(rows.size())) return nullptr;
    f = &rows[static_cast<std::size_t>(row)]->fields[static_cast<std::size_t>(column)];
  }
  return f->created() ? f : nullptr;
}

ui::Window* fairing_column_button(FairingPage p, int column) {
  if (p == FairingPage::Exponentials) {
    auto* d = static_cast<ExpPage*>(g_exp);
    return d == nullptr || column < 0 || column > 1 ? nullptr : &d->column_buttons[static_cast<std::size_t>(column)];
  }
  FairPage* d = page_of(p);
  if (d == nullptr || column < 0 || column >= kColumns) return nullptr;
  widgets::CPushButton& b = d->column_buttons[static_cast<std::size_t>(column)];
  // A type column has no button in waypoint mode.
  return b.created() ? &b : nullptr;
}

// Null on a defaults page, which has the frames or percent choice in its place.
ui::Window* fairing_waypoint_field(FairingPage p) {
  FairPage* d = page_of(p);
  return d != nullptr && d->waypoint.created() ? &d->waypoint : nullptr;
}

// Null on a waypoint page, where the choice is not built.
ui::Window* fairings_as_choice(FairingPage p) {
  FairPage* d = page_of(p);
  return d != nullptr && d->fairings_as.created() ? &d->fairings_as : nullptr;
}

}  // namespace tavix::setup
