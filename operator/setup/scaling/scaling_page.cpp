/*
 * Builds the scaling dialog, whose number fields and lists hold pointers straight into
 * scaling_state(), and hands its clicks to the scaling actions. Opening first copies the engine's
 * sets into that host state, then creates the controls bound to it, then locks the fields the
 * reference mode does not allow. Apply runs download_scaling_vectors, which sends the host copy to
 * the engine. The one open window is tracked by g_owner and g_page, and functions that touch its
 * fields do nothing while g_page is null. Outside code reaches the page through
 * scaling_page_link(), filled at the end of the build and emptied when the window is destroyed.
 */
#include "operator/setup/scaling/scaling_page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/scaling/scaling_actions.h"
#include "operator/shell/axis_tables.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

constexpr int kCmdPageHelp = 10514;
// A target distance beyond this many metres is no distance at all.
constexpr float kLargestDistance = 1000.0f;
// The position in the list is the stored mode: apply_field_states takes refs_mode 0 as "2 Point",
// so reordering these names would change their meaning.
constexpr std::array<const char*, 3> kRefs{"2 Point", "1 Point", "Line up"};
constexpr std::array<const char*, 3> kScaleTo{" Target ", " Camera ", " Origin "};

// Owns all the controls. They sit in deques because emplace_back on a deque leaves earlier
// elements where they are, while descriptors, by_entry and point_buttons all rely on raw
// addresses; a vector would leave those dangling as it grew.
struct Page : widgets::CDialogWindow {
  std::deque<widgets::NumericDesc> descs;
  std::deque<widgets::CNumericEdit> fields;
  std::deque<widgets::CPushButton> buttons;
  std::deque<ui::Button> plain;
  std::deque<ui::Label> labels;
  std::array<widgets::ToggleDesc, 2> toggles{};
  std::array<widgets::CMultiSelect, 2> lists;
  // Keyed by (set, entry), the same numbers that index ScalingState::sets.
  std::map<std::pair<int, int>, widgets::CNumericEdit*> by_entry;
  std::array<std::array<widgets::CPushButton*, 2>, 4> point_buttons{};  // Store, Goto per set
};

Page* g_page = nullptr;
// Its address goes to OpenCentered. A non-null value is what makes show_scaling_setup focus the
// existing window instead of building a second one.
widgets::CDialogWindow* g_owner = nullptr;

// Floored at zero so that the upper bound scaling_axis_rows hands to std::clamp does not drop
// below its lower bound, which would be undefined.
int soft_axes() { return std::max(storage::main_settings().SoftAxes, 0); }
// A metric of 18 gives rows of 24; a metric of zero or less falls back to 20.
int row_height() {
  const int r = widgets::window_metrics().row_height;
  return r > 0 ? r + 6 : 20;
}

void refresh_fields() {
  if (g_page == nullptr) return;
  for (widgets::CNumericEdit& f : g_page->fields) f.Refresh();
  g_page->invalidate();
}

// "2 Point": both points of both spaces editable, the engine derives the
// angles and scale; one point or line up: the second points locked, the
// angles and scale the operator's.
void apply_field_states() {
  if (g_page == nullptr) return;
  const bool two = scaling_state().refs_mode == 0;
  // Sets 1 and 3 are the second points of master and slave. Their axis fields, target distance and
  // Store and Goto buttons lock together.
  for (int s : {1, 3}) {
    for (auto& [key, field] : g_page->by_entry) {
      if (key.first == s) field->SetReadOnly(!two);
    }
    for (widgets::CPushButton* b : g_page->point_buttons[static_cast<std::size_t>(s)]) {
      if (b != nullptr) b->SetDisabled(!two);
    }
  }
  // Entries 3, 4 and 5 are azimuth, elevation and roll, and 7 is the scale. The X, Y and Z
  // offsets, entries 0 to 2, are left out and stay editable in every mode.
  for (int e : {3, 4, 5, 7}) {
    auto it = g_page->by_entry.find({kAdjustSet, e});
    if (it != g_page->by_entry.end()) it->second->SetReadOnly(two);
  }
}

// Both lists carry this callback, which changes nothing. The relocking is done by refs_changed,
// attached to the reference list alone because scale-to does not affect which fields are editable.
std::int16_t on_refs_changed(int, int) { return 0; }
int refs_changed(int, int) {
  apply_field_states();
  return 0;
}

void on_store(ui::Window*, int set) { store_scaling_position(set); }
void on_goto(ui::Window*, int set) { (void)goto_scaling_position(set); }
void on_adjust(ui::Window*, int) { confirm_adjust_xyz(); }
void on_adjust_rotation(ui::Window*, int) { adjust_xyz_with_rotation(); }
void on_convert(ui::Window*, int) { confirm_convert_to_master(); }
void store_position(widgets::CNumericEdit* f, int) {
  if (f != nullptr) PosStoreHandler(*f);
}
void store_distance(widgets::CNumericEdit* f, int) {
  if (f != nullptr) store_target_distance_in_field(*f);
}
void on_apply(widgets::CDialogWindow*, int) { download_scaling_vectors(); }
void on_exit(widgets::CDialogWindow* d, int) {
  if (d != nullptr) d->destroy();
}
void on_help(widgets::CDialogWindow*, int) {}
void page_destroyed(int) {
  // From here on refresh_fields and apply_field_states return early and scaling_field answers
  // null. Resetting the link as well drops the hooks into this page.
  g_page = nullptr;
  scaling_page_link() = ScalingPageLink{};
}

// Creates one field bound to sets[set][entry], so both must be valid indexes there. The descriptor
// goes into the page first because the control is given its address.
widgets::CNumericEdit& field(Page& d, const ui::Rect& r, int set, int entry, int index, const char* label,
                             const char* tip) {
  widgets::NumericDesc& n = d.descs.emplace_back();
  // Copies at most one byte less than the buffer, so a label that fills it is cut and relies on
  // the descriptor's last byte already being zero.
  std::strncpy(n.label, label, sizeof n.label - 1);
  n.allow_negative = 1;
  n.digits = 5;
  n.decimals = 3;
  n.label_fraction = 0.5f;
  float* value = &scaling_state().sets[static_cast<std::size_t>(set)][static_cast<std::size_t>(entry)];
  n.value = value;
  widgets::number_format(n);
  widgets::CNumericEdit& e = d.fields.emplace_back();
  // With a label, the control gets the value's address only through the descriptor; without one,
  // CreateBound takes the entry index and the address as well.
  if (*label != '\0') {
    e.Create(r, &d, d.NextControlId(), &n, false);
  } else {
    e.CreateBound(r, &d, d.NextControlId(), &n, index, value, false);
  }
  (void)d.tool_tip().AddControlTip(e, tip);
  d.by_entry[{set, entry}] = &e;
  return e;
}

widgets::CPushButton& button(Page& d, const ui::Rect& r, const char* text, widgets::ButtonCallback cb, int arg,
                             const char* tip) {
  widgets::CPushButton& b = d.buttons.emplace_back();
  b.Create(text, r, &d, d.NextControlId(), false);
  b.SetOnClickWithArg(cb, arg);
  (void)d.tool_tip().AddControlTip(b, tip);
  return b;
}

void label(Page& d, const ui::Rect& r, const std::string& text) {
  ui::Label& l = d.labels.emplace_back();
  l.create(&d, r, 0xFFFF, text);
  l.set_alignment(ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
  l.show();
}

// The engine's six sets into the host copy (set 4's reference mode and
// scale-to too); the target distance kept in display units.
void read_engine_sets() {
  ScalingState& s = scaling_state();
  // Reads at least as far as scale-to, so set 4's two modes arrive even when few axes are in use.
  const int entries = std::max(scaling_entry_count(), kAdjustScaleTo + 1);
  const int column = scaling_target_column();
  for (int set = 0; set < kScalingSets; ++set) {
    auto& values = s.sets[static_cast<std::size_t>(set)];
    // The entry reads below name no set, so the selection must come first. A set that cannot be
    // selected keeps its previous host values.
    if (link::tio_select_scaling_set(set) != 0) continue;
    for (int e = 0; e < entries; ++e) {
      if (e != column) (void)link::tio_get_scaling_vector(e, &values[static_cast<std::size_t>(e)]);
    }
    // Starts blank so that a read which leaves it untouched is logged rather than passing for a
    // distance.
    float distance = blank_float();
    (void)link::tio_get_scaling_vector(column, &distance);
    // This only logs: a distance of 9500 is still converted and stored on the next line.
    if (is_blank_value(distance) || distance > kLargestDistance) log_error("Target Distance for point %d returned as NaN\n", set);
    values[static_cast<std::size_t>(column)] = link::units_from_internal(distance);
  }
  // The modes travel as floats. The cast drops any fraction and the clamp keeps the index within
  // the three names, so 1.9 becomes 1 and 7 becomes 2.
  s.refs_mode = std::clamp(static_cast<int>(s.sets[kAdjustSet][kAdjustRefsMode]), 0, 2);
  s.scale_to = std::clamp(static_cast<int>(s.sets[kAdjustSet][kAdjustScaleTo]), 0, 2);
}

}  // namespace

widgets::CDialogWindow* scaling_window() { return g_owner; }
void close_scaling_setup() {
  if (g_owner != nullptr) g_owner->destroy();
}
// The smallest of three limits: six needed axes with only three soft axes give three rows.
int scaling_axis_rows() { return std::clamp(kinematics_state().kine_axes_needed, 0, std::min(soft_axes(), scaling_entry_count())); }
widgets::CNumericEdit* scaling_field(int set, int entry) {
  if (g_page == nullptr) return nullptr;
  auto it = g_page->by_entry.find({set, entry});
  return it == g_page->by_entry.end() ? nullptr : it->second;
}

void show_scaling_setup() {
  if (g_owner != nullptr) {
    g_owner->set_focus();
    return;
  }
  // Must precede the controls, which bind to this state. Host edits that were never applied are
  // overwritten by the engine's values.
  read_engine_sets();
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int h = row_height();
  // A screen 1280 wide gives 780; one 640 wide would give 390 and is raised to 420.
  const int width = std::max((m.screen_width > 0 ? m.screen_width : 640) * 390 / 640, 420);
  const int rows = scaling_axis_rows();
  // Counted in half rows. The last buttons end at row 15 + rows and the height is 17.5 + rows, so
  // two and a half rows remain below them.
  const int height = (35 + 2 * rows) * h / 2;
  auto made = std::make_unique<Page>();
  // Taken before ownership moves into OpenCentered, and used only once that call has succeeded.
  Page* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Scaling Setup", width, height, &g_owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  g_page = d;
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  d->help_topic = "Scaling";
  d->SetApplyCallback(on_apply, 0);
  d->SetDestroyCallback(page_destroyed, 0);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  d->set_command(kCmdPageHelp, on_help, 0);
  const int col = width / 5;
  // Five equal columns: captions in 0, master points in 1 and 2, slave points in 3 and 4. With col
  // 84 and h 24, cell(1, 2) is {87, 52, 165, 72}.
  const auto cell = [&](int c, int row, int span = 1) {
    return ui::Rect{c * col + 3, row * h + 4, (c + span) * col - 3, row * h + h};
  };
  const std::array<widgets::ButtonSpec, 3> top{{
      {"Apply", widgets::kCmdApply, "Accept Scaling setup"},
      {"Help", kCmdPageHelp, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  for (std::size_t i = 0; i < top.size(); ++i) {
    widgets::create_button(d->plain.emplace_back(), *d, cell(1 + static_cast<int>(i), 0), top[i].label,
                           top[i].command, top[i].tip);
  }
  label(*d, cell(1, 1, 2), "Master");
  label(*d, cell(3, 1, 2), "Slave");
  const int target = scaling_target_column();
  // s is both the set number passed to Store and Goto and, plus one, the column on the page.
  for (int s = 0; s < 4; ++s) {
    auto& pb = d->point_buttons[static_cast<std::size_t>(s)];
    pb[0] = &button(*d, cell(1 + s, 2), "Store", on_store, s, "Store this scale point as current positions");
    pb[1] = &button(*d, cell(1 + s, 3), "Goto", on_goto, s, "Goto this scale point");
    field(*d, cell(1 + s, 4), s, target, target, "", "Distance to Scaling point")
        .SetStoreAction(store_distance, 0, "Store");
  }
  label(*d, cell(0, 4), "Target");
  const auto& names = shell::axis_tables().names;
  for (int a = 0; a < rows; ++a) {
    // An axis beyond the name table gets a numbered name, such as "Axis 7" for index 6. Trailing
    // newlines are then stripped for the single-line label.
    std::string name = a < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(a)] : "Axis " + std::to_string(a + 1);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    label(*d, cell(0, 5 + a), name);
    for (int s = 0; s < 4; ++s) {
      field(*d, cell(1 + s, 5 + a), s, a, a, "", "Axis position for scaling point").SetStoreAction(store_position, 0, "Store");
    }
  }
  // The axes end at row 4 + rows, so this leaves one row empty.
  int row = 6 + rows;
  const std::array<const char*, 6> adjust{"X Adjust", "Y Adjust", "Z Adjust", "Azimuth", "Elevation", "Roll"};
  const std::array<const char*, 6> adjust_tips{"Adjust move in X", "Adjust move in Y", "Adjust move in Z",
                                               "Adjust move in plan rotation", "Adjust move in forward elevation",
                                               "Adjust move in side roll"};
  for (int k = 0; k < 6; ++k) {
    // Each group of three takes a label row and a field row. For k = 4 and col 84, r is row + 2
    // and x is 84 + 112 = 196.
    const int r = row + (k / 3) * 2;
    // Three columns, each a third of the four right-hand columns.
    const int x = col + (k % 3) * (col * 4 / 3);
    label(*d, ui::Rect{x + 3, r * h + 4, x + col * 4 / 3 - 3, r * h + h}, adjust[static_cast<std::size_t>(k)]);
    field(*d, ui::Rect{x + 3, (r + 1) * h + 4, x + col * 4 / 3 - 3, (r + 1) * h + h}, kAdjustSet, k, k, "",
          adjust_tips[static_cast<std::size_t>(k)]);
  }
  row += 4;
  field(*d, cell(1, row, 2), kAdjustSet, 7, 7, "Scale", "Scale factor (Only valid on 1 point + Line up scaling)");
  ScalingState& st = scaling_state();
  const std::array<const char*, 2> list_labels{"Scaling Refs: ", "Scale to: "};
  const std::array<const char* const*, 2> list_names{kRefs.data(), kScaleTo.data()};
  // The lists edit refs_mode and scale_to themselves, not the entries of set 4 they were read
  // from.
  const std::array<int*, 2> bound{&st.refs_mode, &st.scale_to};
  const std::array<const char*, 2> list_tips{"Use 1 or 2 reference points",
                                             "Scale move to Camera position or Target position"};
  for (std::size_t i = 0; i < 2; ++i) {
    widgets::ToggleDesc& t = d->toggles[i];
    t.value = bound[i];
    t.count = 3;
    t.names = list_names[i];
    t.callback = on_refs_changed;
    d->lists[i].Create(list_labels[i], cell(1, row + 1 + static_cast<int>(i), 3), d, &t, d->NextControlId(), 0, nullptr,
                       false);
    (void)d->tool_tip().AddControlTip(d->lists[i], list_tips[i]);
  }
  d->lists[0].SetOnChange(refs_changed);
  row += 4;
  widgets::CPushButton& adjust_button = button(*d, cell(0, row, 2), "Adjust XYZs", on_adjust, 0,
                                               "Adjust X,Y+Z Offsets to make move match camera");
  // Turning the move as well as shifting it is reached only by this right click; the left click
  // goes to confirm_adjust_xyz.
  adjust_button.SetOnRightClickWithArg(on_adjust_rotation, 0);
  button(*d, cell(3, row, 2), "Convert to Master", on_convert, 0, "Convert scaled move WAYPOINTS to a master move");
  // Needs every field and button registered, since it finds them through by_entry and
  // point_buttons.
  apply_field_states();
  scaling_page_link().refresh_fields = refresh_fields;
  // Looks the field up on each call instead of capturing it, so a call without a page does
  // nothing.
  scaling_page_link().show_scale = [](float scale) {
    if (widgets::CNumericEdit* f = scaling_field(kAdjustSet, 7)) {
      f->SetValue(scale);
      f->Refresh();
    }
  };
  d->show();
  d->FinishBuild();
}

}  // namespace tavix::setup
