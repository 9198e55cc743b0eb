/*
 * Builds the four-tab setup window and keeps it in step with the calibration data. Controls are
 * bound by pointer straight to the record or to the current head's working values, so an edit
 * needs no copying, and change callbacks only mark what must be recalculated. Switching heads
 * stores the working values for the old head, loads those of the new one and refreshes the
 * controls. Other code reaches the open page through a link that is filled once the tabs are built
 * and emptied when the window is destroyed. A timer is started on the main window with the page.
 */
#include "operator/setup/kinematics/mvirudava_page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/jobs/job_request.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/setup/kinematics/mvirudava_geometry.h"
#include "operator/setup/kinematics/mvirudava_heads.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/messages.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/file_ex_dialog.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/tab_ctrl.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"

namespace tavix::setup {

namespace {

// Period in milliseconds of the main window timer started when the page opens.
constexpr int kSyncMs = 250;
constexpr int kCmdPageHelp = 10514;

constexpr std::array<const char*, kMultiHeads> kHeadNames{"Head 1", "Head 2", "Head 3", "Head 4",
                                                        "Head 5", "Head 6", "Head 7", "Head 8"};
constexpr std::array<const char*, 2> kHeadModes{"By Looking", "Enter Directly"};
constexpr std::array<const char*, 6> kFieldModes{"By Corners", "A-B is Half Way", "A-B is Goal-Goal", "Diagonal",
                                                 " Starting Straight", "Enter Directly"};
constexpr std::array<const char*, 7> kFieldTypes{"None", "Soccer", "Tennis", "BasketBall", "Baseball", "Football",
                                                 "Racetrack"};
constexpr std::array<const char*, 7> kFollowModes{"Home Team", "Away Team", "Referee", "Ball", "Zone",
                                                  "Trigger On Presets", "Trigger On Players"};
constexpr std::array<const char*, 2> kTrackTypes{"Oval", "Plot Track"};
constexpr const char* kNotValid =
    "The head you selected is not valid - it needs to have a Pan and Tilt axis axis assigned in the Kinematics setup "
    "to be active";
constexpr const char* kTrackText1 =
    "The starting straight is defined by Setup Point A to B, the length of the straight is the Track\nLength and the "
    "Track Radius states the size of the Curve.  The Track Width is used to define the\nwidth of the curve which would "
    "normally be twice the radius.  The Path Width defines the width of \ntrack as it is show in in the graphics "
    "display.  Head 1 MUST be outside the field, and must be on \nthe same side as the starting strsight.  The "
    "Direction is set by making Point A the starting gate. ";
constexpr const char* kTrackText2 =
    "The Speed along the defined path is controlled by the position of \"Course Speed Axis\" which is\ndefined in the "
    "Kinematics setup.  It should be scaled with internal 1/100th of the display, so that\n100 will represent once "
    "round the track.  The HHB speed should be set appropriately to that.\nWhen Cart Control mode \"Follow Course\" is "
    "switched on, the controlling axis will be set to 0 and\nall heads will request a Goto to go to the start of the "
    "course as defined by point A.  Once this is\ncompleted, the focus point can be driven around the course by moving "
    "the \"Course Speed Axis\"";
constexpr const char* kFilterText =
    "Filtering options for Tracab data input.\nCheckboxes allow you turn on/off each feature.\nThe size of the filter "
    "window can be set for each feature.\nA factor can be set for each feature.\n";

struct Panel : shell::CTavixWnd {};

// Number layout shared by the fields of one kind. The minimum is applied to integer formats only;
// real formats get the maximum and may go negative.
struct Format {
  const char* name;
  int digits, decimals;
  bool integer = false;
  float minimum = 0, maximum = 9999;
  bool read_only = false;
};

// The controls and their descriptors sit in deques because appending to a deque leaves earlier
// elements where they are. Controls are given pointers to their descriptors, and select, look_at,
// length_ab and the two field lists point at controls, so a vector that grew would leave them
// dangling. Descriptors are declared ahead of the controls that use them, so they are destroyed
// after them.
struct Page : widgets::CDialogWindow {
  widgets::CTavixTabCtrl tabs;
  std::array<Panel, 4> tab;
  Panel head1_panel, other_head_panel;
  std::deque<widgets::NumericDesc> number_descs;
  std::deque<widgets::CNumericEdit> numbers;
  std::deque<widgets::ToggleDesc> toggle_descs;
  std::deque<widgets::CMultiSelect> lists;
  std::deque<widgets::CCheckBox> checks;
  std::deque<widgets::CPushButton> buttons;
  std::deque<ui::Label> labels;
  std::deque<ui::Button> top_buttons;
  widgets::CMultiSelect* select = nullptr;
  widgets::CMultiSelect* tracab = nullptr;
  widgets::CMultiSelect* look_at = nullptr;
  widgets::CNumericEdit* length_ab = nullptr;
  std::vector<widgets::CNumericEdit*> head_fields;   // enabled with heads entered directly
  std::vector<widgets::CNumericEdit*> field_fields;  // enabled with the field entered directly
};

// Null whenever no page is up; the callbacks below test it because they can be reached without a
// window.
Page* g_page = nullptr;
widgets::CDialogWindow* g_owner = nullptr;

MvirudavaData& rec() { return mvirudava_data(); }
HeadWorking& working() { return mvirudava_state().working; }
int row_height() {
  const int r = widgets::window_metrics().row_height;
  // Falls back to 14 when the metrics hold no usable row height, since the page layout is worked
  // out in multiples of it.
  return r > 0 ? r : 14;
}

void refresh_all() {
  if (g_page == nullptr) return;
  // An entry being typed is left alone (the 250 ms head sync refreshes the page).
  for (widgets::CNumericEdit& n : g_page->numbers) {
    // Fields not yet created are passed over too, so a refresh can arrive while the page is only
    // partly built.
    if (n.created() && !n.edited()) n.Refresh();
  }
  for (widgets::CMultiSelect& l : g_page->lists) {
    if (l.created()) l.Reload();
  }
  for (widgets::CCheckBox& c : g_page->checks) {
    if (c.created()) c.invalidate();
  }
  g_page->invalidate();
}

// Head 1 shows its reference triangle, the other heads show their position relative to it. The A-B
// length belongs to the whole rig and can be edited only while head 1 is selected.
void show_head_panel(int head) {
  if (g_page == nullptr) return;
  g_page->head1_panel.show(head == 0);
  g_page->other_head_panel.show(head != 0);
  if (g_page->length_ab != nullptr) g_page->length_ab->SetReadOnly(head != 0);
}

void on_define_heads_changed_now(int mode) {
  if (g_page == nullptr) return;
  // Mode 1 is "Enter Directly" in kHeadModes; with mode 0 the fields show calculated values and
  // are disabled. The order of that table and this number must change together.
  for (widgets::CNumericEdit* f : g_page->head_fields) f->enable(mode == 1);
}
void on_define_field_changed_now(int mode) {
  if (g_page == nullptr) return;
  // Mode 5 is "Enter Directly", the last entry of kFieldModes. Adding a mode ahead of it means
  // changing this number as well.
  for (widgets::CNumericEdit* f : g_page->field_fields) f->enable(mode == 5);
}

std::int16_t on_define_heads_changed(int mode, int) {
  on_define_heads_changed_now(mode);
  return 0;
}
std::int16_t on_define_field_changed(int mode, int) {
  on_define_field_changed_now(mode);
  // A new way of defining the field makes the old result out of date. This is set here and not in
  // the _now helper, so opening the page or reading a file can set the enabled state without
  // marking the field.
  rec().field_needs_calc = 1;
  return 0;
}
// The result goes back to the list: 0 takes the choice, 2 refuses it.
std::int16_t on_select(int head, int) { return static_cast<std::int16_t>(select_page_head(head)); }
std::int16_t on_tracab(int head, int) { return static_cast<std::int16_t>(select_tracab_head(head)); }
std::int16_t on_look_at(int head, int) { return static_cast<std::int16_t>(multihead::look_at_head(head)); }
std::int16_t on_follow_mode_changed(int mode, int) {
  rec().follow_mode = mode;
  // The follow mode takes effect at once, without waiting for the Apply button.
  apply_mvirudava();
  return 0;
}
// For lists whose choice has no follow-up work: it accepts whatever is picked.
std::int16_t accept(int, int) { return 0; }

void mark_head_changed(float) {
  // The index is checked because it is used directly on the flag array.
  const int h = rec().current_head;
  if (h >= 0 && h < kMultiHeads) rec().head_needs_calc[static_cast<std::size_t>(h)] = 1;
}
// The A-B length is the scale of the reference triangle used for the rig, so changing it puts
// every head's result out of date, not just the current one.
void mark_all_heads_changed(float) { rec().head_needs_calc.fill(1); }
void mark_field_changed(float) { rec().field_needs_calc = 1; }
void on_flip_field_changed(int) { rec().field_needs_calc = 1; }

void store_pan(widgets::CNumericEdit* field, int) {
  // The second argument picks the axis: 0 for pan here, 1 for tilt in store_tilt.
  if (field != nullptr) multihead::store_axis_reading(*field, 0);
}
void store_tilt(widgets::CNumericEdit* field, int) {
  if (field != nullptr) multihead::store_axis_reading(*field, 1);
}

void on_store(ui::Window*, int p) { multihead::store_head_position(p); }
void on_goto(ui::Window*, int p) { (void)multihead::goto_head_position(p); }
void on_all_goto(ui::Window*, int p) { (void)multihead::goto_scaling_position(p); }
// A plain click asks first; the shift-click handler below zeroes without asking.
void on_zero_at(ui::Window*, int p) { multihead::confirm_zero_head_at_point(p); }
void on_zero_at_now(ui::Window*, int p) { multihead::zero_head_at_point_now(p); }
void on_calc_track(ui::Window*, int) { calc_oval_track(); }
void on_calc_field(ui::Window*, int) { calc_field(true); }

void on_apply(widgets::CDialogWindow*, int) { apply_mvirudava(); }
void on_exit(widgets::CDialogWindow* d, int) {
  if (d != nullptr) d->destroy();
}
void on_help(widgets::CDialogWindow*, int) {}

void on_save(ui::Window*, int) {
  widgets::CFileExDialog dialog(false, "dat", "*.dat", widgets::kFileHideReadOnly | widgets::kFileResizable,
                                "Data Files (*.dat)|*.dat|All Files (*.*)|*.*||", g_page);
  dialog.folder = jobs::job_store().current.folder;
  // Cancelling or leaving the name empty returns before the remembered path is touched.
  if (!dialog.DoModal() || dialog.GetPathName().empty()) return;
  mvirudava_state().file_path = dialog.GetPathName();
  (void)write_mvirudava_file(dialog.GetPathName());
}
void on_read(ui::Window*, int) {
  widgets::CFileExDialog dialog(true, "", "*.dat", widgets::kFileMustExist,
                                "Data Files (*.dat)|*.dat|All Files (*.*)|*.*||", g_page);
  dialog.folder = jobs::job_store().current.folder;
  // Cancelling passes an empty path, which skips the file but still brings the page up to date
  // with the data.
  read_mvirudava_setup(dialog.DoModal() ? std::filesystem::path(dialog.GetPathName()) : std::filesystem::path());
}

// ---- Control makers: each on a panel at a rectangle ----

widgets::NumericDesc& desc_for(Page& d, const Format& f, const char* label, widgets::BoundNumber value) {
  // The descriptor is added to the page's deque and returned by reference, so it lives as long as
  // the page and can be handed to the control by pointer.
  widgets::NumericDesc& n = d.number_descs.emplace_back();
  // Copies at most one character less than the label array holds; a longer label is cut short.
  std::strncpy(n.label, label, sizeof n.label - 1);
  n.allow_negative = f.integer ? 0 : 1;
  n.number_type = f.integer ? widgets::kNumInteger : widgets::kNumReal;
  n.digits = f.digits;
  n.decimals = f.decimals;
  n.has_maximum = 1;
  n.maximum = f.maximum;
  // Without this an integer field would have no lower limit. Player numbers, for instance, run
  // from 1 to 99 and filter sizes from 1 to 30.
  if (f.integer) {
    n.has_minimum = 1;
    n.minimum = f.minimum;
  }
  n.read_only = f.read_only ? 1 : 0;
  n.value = value;
  // Called last, when the type, digits and limits it may need are filled in.
  widgets::number_format(n);
  return n;
}

// Makes the descriptor first and then the edit that points to it. The returned reference stays
// good while more fields are added, so callers can keep its address for later enabling.
widgets::CNumericEdit& number(Page& d, Panel& p, const ui::Rect& r, const Format& f, const char* label,
                              widgets::BoundNumber value, const char* tip) {
  widgets::NumericDesc& n = desc_for(d, f, label, value);
  widgets::CNumericEdit& e = d.numbers.emplace_back();
  e.Create(r, &p, p.NextControlId(), &n, false);
  // An empty tip adds no tooltip at all; the other makers follow the same rule.
  if (*tip != '\0') (void)p.tool_tip().AddControlTip(e, tip);
  return e;
}

widgets::CMultiSelect& list(Page& d, Panel& p, const ui::Rect& r, const char* label, int* value,
                            const char* const* names, int count, widgets::ToggleCallback cb, const char* tip) {
  // The names are kept as a pointer, not copied, so they must outlive the page; the tables passed
  // in are constants at file level.
  widgets::ToggleDesc& t = d.toggle_descs.emplace_back();
  t.value = value;
  t.count = count;
  t.names = names;
  widgets::CMultiSelect& l = d.lists.emplace_back();
  l.Create(label, r, &p, &t, p.NextControlId(), 0, nullptr, false);
  l.SetOnSelect(cb);
  if (*tip != '\0') (void)p.tool_tip().AddControlTip(l, tip);
  return l;
}

widgets::CPushButton& button(Page& d, Panel& p, const ui::Rect& r, const char* text, widgets::ButtonCallback cb, int arg,
                             const char* tip) {
  widgets::CPushButton& b = d.buttons.emplace_back();
  b.Create(text, r, &p, p.NextControlId(), false);
  // The argument lets one callback serve several buttons: it is the point or corner number the
  // button stands for.
  b.SetOnClickWithArg(cb, arg);
  if (*tip != '\0') (void)p.tool_tip().AddControlTip(b, tip);
  return b;
}

// The box is bound to an int in the record. The reference is returned so that a caller can add a
// change callback, as Flip Field does.
widgets::CCheckBox& check(Page& d, Panel& p, const ui::Rect& r, const char* text, int* value, const char* tip) {
  widgets::CCheckBox& c = d.checks.emplace_back();
  c.Create(text, r, &p, value, p.NextControlId(), false);
  if (*tip != '\0') (void)p.tool_tip().AddControlTip(c, tip);
  return c;
}

void text(Page& d, ui::Window& p, const ui::Rect& r, const char* t, unsigned align = ui::kAlignCentre) {
  ui::Label& l = d.labels.emplace_back();
  l.create(&p, r, 0xFFFF, t);
  l.set_alignment(align);
  l.show();
}

constexpr Format kAxisPosition{"Axis Position", 5, 4};
constexpr Format kTriangle{"Triangle Coordinates", 4, 3};
// Read-only, because these coordinates are displayed results rather than input.
constexpr Format kTracab{"Tracab Coordinates", 4, 3, false, 0, 9999, true};
constexpr Format kTranslation{"Field Translation", 4, 2};
constexpr Format kAngle{"Angle", 4, 2};
constexpr Format kTrack{"Track", 4, 3};
constexpr Format kPath{"Width of Path (m)", 2, 3};
constexpr Format kFactor{"Factor: ", 4, 3};
constexpr Format kPlayer{"Player: ", 2, 0, true, 1, 99};
constexpr Format kSize{"Size: ", 2, 0, true, 1, 30};

// ---- The tabs ----

void build_setup_tab(Page& d, int w, int h) {
  Panel& p = d.tab[0];
  MvirudavaData& r = rec();
  HeadWorking& wk = working();
  const int col = w / 4;
  // Lays out four columns with rows one and a half heights apart. With w = 400 and h = 16, cell(2,
  // 1, 2) runs from x 202 to 398 and from y 32 to 50: the row starts at 24 plus a margin of 8, and
  // the control is h + 2 high.
  const auto cell = [&](int c, int row, int span = 1) {
    return ui::Rect{c * col + 2, row * h * 3 / 2 + h / 2, (c + span) * col - 2, row * h * 3 / 2 + h / 2 + h + 2};
  };
  list(d, p, cell(0, 0, 2), "Define Heads:", &r.head_mode, kHeadModes.data(), 2, on_define_heads_changed, "");
  d.select = &list(d, p, cell(2, 0, 2), "Select:  ", &r.current_head, kHeadNames.data(), kMultiHeads, on_select,
                   "Select the Head to register");
  d.look_at = &list(d, p, cell(2, 1, 2), "Look At:  ", &mvirudava_state().look_at, kHeadNames.data(), kMultiHeads,
                    on_look_at, "Look at this head if it has a valid position");
  text(d, p, cell(2, 2), "Point A");
  text(d, p, cell(3, 2), "Point B");
  // One column each for points A and B. k is both the index into the working values and the point
  // number passed to the callbacks, so the two must stay aligned.
  for (int k = 0; k < 2; ++k) {
    const auto i = static_cast<std::size_t>(k);
    button(d, p, cell(2 + k, 3), "Store", on_store, k, "Store axis positions looking at this point");
    // Bound to the working values and not to a particular head, so the same field serves whichever
    // head is loaded.
    widgets::CNumericEdit& pan = number(d, p, cell(2 + k, 4), kAxisPosition, "", &wk.pan[i], "Pan position looking at this point");
    pan.SetStoreAction(store_pan, 0, "Store");
    pan.SetOnChange(mark_head_changed);
    widgets::CNumericEdit& tilt = number(d, p, cell(2 + k, 5), kAxisPosition, "", &wk.tilt[i], "Tilt position looking at this point");
    tilt.SetStoreAction(store_tilt, 1, "Store");
    tilt.SetOnChange(mark_head_changed);
    widgets::CPushButton& zero = button(d, p, cell(2 + k, 6), "Zero At", on_zero_at, k,
                                        "Zero the Pan and Tilt at the positions shown for this point (Shift skips Confirm Dialog)");
    // Shift-click takes the route that skips the confirm box, with the same point number.
    zero.SetOnShiftClickWithArg(on_zero_at_now, k);
    button(d, p, cell(2 + k, 7), "Goto", on_goto, k, "Goto axis positions looking at this point");
    button(d, p, cell(2 + k, 8), "All Goto", on_all_goto, k, "All Valid Heads go to look at this point");
  }
  text(d, p, cell(1, 4), "Pan", ui::kAlignRight);
  text(d, p, cell(1, 5), "Tilt", ui::kAlignRight);
  text(d, p, cell(0, 9), "A - B");
  d.length_ab = &number(d, p, cell(0, 10), kAxisPosition, "Length (m)", &r.length_ab,
                        "Length of the side of the reference triangle");
  // Goes through the callback that marks all heads, unlike the pan and tilt fields, which mark
  // only the current one.
  d.length_ab->SetOnChange(mark_all_heads_changed);

  // The two panels below share one place: head 1's triangle or another head's place.
  const ui::Rect area{2, 11 * h * 3 / 2 + h / 2, w - 2, 11 * h * 3 / 2 + h / 2 + 5 * h * 3 / 2};
  (void)d.head1_panel.Create("Head1Output", &p, area, p.NextControlId());
  (void)d.other_head_panel.Create("OtherHeadOutput", &p, area, p.NextControlId());
  // Coordinates here are relative to the panel, so there is no half-height margin at the top as
  // there is in the cell helper above.
  const auto pcell = [&](int c, int row) {
    return ui::Rect{c * col + 2, row * h * 3 / 2, (c + 1) * col - 2, row * h * 3 / 2 + h + 2};
  };
  const std::array<const char*, 3> axes{"X", "Y", "Z"};
  for (int c = 0; c < 3; ++c) text(d, d.head1_panel, pcell(c + 1, 0), std::array<const char*, 3>{"A", "B", "C"}[static_cast<std::size_t>(c)]);
  for (int k = 0; k < 3; ++k) {
    text(d, d.head1_panel, pcell(0, k + 1), axes[static_cast<std::size_t>(k)], ui::kAlignRight);
    for (int c = 0; c < 3; ++c) {
      // Columns are points and rows are axes, while the array is indexed point first: column B,
      // row Y edits ref_points[0][1][1]. The leading 0 is head 1, whose triangle this is.
      d.head_fields.push_back(&number(d, d.head1_panel, pcell(c + 1, k + 1), kTriangle, "",
                                      &r.ref_points[0][static_cast<std::size_t>(c)][static_cast<std::size_t>(k)],
                                      "Coordinates of the corners of the reference triangle"));
    }
  }
  // Head 1's height is simply the Z of its position, so it edits the record directly.
  d.head_fields.push_back(&number(d, d.head1_panel, ui::Rect{2, 4 * h * 3 / 2, 2 * col - 2, 4 * h * 3 / 2 + h + 2},
                                  kAngle, "Head 1 Height", &r.head_position[0][2], "Height of Head 1 above reference points"));
  // This field and the pan offset on the other panel share one working value. Only one of the
  // panels is shown at a time, so both can be bound to it.
  d.head_fields.push_back(&number(d, d.head1_panel, ui::Rect{2 * col + 2, 4 * h * 3 / 2, 4 * col - 2, 4 * h * 3 / 2 + h + 2},
                                  kAngle, "Head1 Pan Offset", &wk.pan_offset, "Pan offset to X axis"));
  text(d, d.other_head_panel, pcell(0, 1), "Head Position (m)", ui::kAlignRight);
  for (int k = 0; k < 3; ++k) {
    text(d, d.other_head_panel, pcell(k + 1, 0), axes[static_cast<std::size_t>(k)]);
    // Bound to the working position, which select_page_head stores for the old head and reloads
    // for the new one.
    d.head_fields.push_back(&number(d, d.other_head_panel, pcell(k + 1, 1), kTriangle, "",
                                    &wk.position[static_cast<std::size_t>(k)], "Head position relative to Head 1"));
  }
  d.head_fields.push_back(&number(d, d.other_head_panel, ui::Rect{2, 2 * h * 3 / 2, 2 * col - 2, 2 * h * 3 / 2 + h + 2},
                                  kAngle, "Head Pan Offset", &wk.pan_offset, "Pan offset to X axis"));
}

void build_track_tab(Page& d, int w, int h) {
  Panel& p = d.tab[1];
  MvirudavaData& r = rec();
  text(d, p, ui::Rect{4, h / 2, w - 4, h / 2 + 5 * h}, kTrackText1, ui::kAlignLeft);
  text(d, p, ui::Rect{4, 6 * h, w - 4, 12 * h}, kTrackText2, ui::kAlignLeft);
  // One wide column, centred with an eighth of the width left free on each side. Rows start at 13
  // heights, below the second text block, which ends at 12.
  const auto cell = [&](int row) { return ui::Rect{w / 8, 13 * h + row * h * 3 / 2, w * 7 / 8, 13 * h + row * h * 3 / 2 + h + 2}; };
  number(d, p, cell(0), kTrack, "Length of Straight (m)", &r.straight_length, "Length of the straight in metres");
  number(d, p, cell(1), kTrack, "Radius of Curve (m)", &r.curve_radius, "Radius of the curve in metres");
  number(d, p, cell(2), kTrack, "Width of Track (m)", &r.track_width, "Width across the infield - not currently used");
  number(d, p, cell(3), kPath, "Width of Path (m)", &r.path_width, "Width across the track where they run");
  list(d, p, cell(4), "Track Type: ", &r.track_type, kTrackTypes.data(), 2, accept,
       "Type of track to follow, currently only Oval is supported");
  check(d, p, cell(5), "Use Track", &r.use_track, "Show track in 3D display");
  button(d, p, cell(6), "Calculate Track", on_calc_track, 0, "Calculate the field conversion");
}

void build_field_tab(Page& d, int w, int h) {
  Panel& p = d.tab[2];
  MvirudavaData& r = rec();
  const int col = w / 4;
  const auto cell = [&](int c, int row, int span = 1) {
    return ui::Rect{c * col + 2, row * h * 3 / 2 + h / 2, (c + span) * col - 2, row * h * 3 / 2 + h / 2 + h + 2};
  };
  list(d, p, cell(0, 0, 2), "Define Field:", &r.field_mode, kFieldModes.data(), 6, on_define_field_changed, "");
  // The flip changes the field result, so switching it marks the field for calculation.
  check(d, p, cell(2, 0), "Flip Field", &r.flip_field, "Switch field end for end - only really applies to Tracab")
      .SetOnChange(on_flip_field_changed);
  check(d, p, cell(3, 0), "Flip Diagonal", &r.flip_diagonal, "Surveyed Diagonal Point is other diagonal");
  // Uses the same current head as the Setup tab but a different callback, one that leaves the
  // rig's master head alone.
  d.tracab = &list(d, p, cell(0, 1, 2), "Tracab Head:", &r.current_head, kHeadNames.data(), kMultiHeads, on_tracab,
                   "Head used to survey Field Points");
  button(d, p, cell(2, 1, 2), "Calculate Field", on_calc_field, 0, "Calculate the field conversion");
  list(d, p, cell(0, 2, 2), "Field:", &r.field_type, kFieldTypes.data(), 7, accept, "Head used to survey Field Points");
  const std::array<const char*, 3> corners{"Tracab Corner", "Opposite End", "Opposite Side"};
  const std::array<const char*, 3> axes{"X", "Y", "Z"};
  for (int c = 0; c < 3; ++c) {
    const auto i = static_cast<std::size_t>(c);
    text(d, p, cell(c + 1, 3), corners[i]);
    // Corners are readings 3 to 5 for the head functions, hence c + 3: the "Opposite End" column
    // stores reading 4, which lands in corner_pan[1].
    button(d, p, cell(c + 1, 4), "Store", on_store, c + 3, "Store axis positions looking at this point");
    // Corner readings are bound to the record itself, unlike points A and B, because they belong
    // to the field and not to one head. They do not change when another head is selected.
    widgets::CNumericEdit& pan = number(d, p, cell(c + 1, 5), kAxisPosition, "", &r.corner_pan[i], "Pan position looking at this point");
    pan.SetStoreAction(store_pan, 0, "Store");
    pan.SetOnChange(mark_field_changed);
    widgets::CNumericEdit& tilt = number(d, p, cell(c + 1, 6), kAxisPosition, "", &r.corner_tilt[i], "Tilt position looking at this point");
    tilt.SetStoreAction(store_tilt, 1, "Store");
    tilt.SetOnChange(mark_field_changed);
    button(d, p, cell(c + 1, 7), "Goto", on_goto, c + 3, "Goto axis positions looking at this point");
    for (int k = 0; k < 3; ++k) {
      // Filled by calculation and shown read-only, one column per corner and one row per axis.
      number(d, p, cell(c + 1, 8 + k), kTracab, "", &r.corner_position[i][static_cast<std::size_t>(k)],
             "Coordinates in Zolt space of fields points");
    }
  }
  text(d, p, cell(0, 5), "Pan", ui::kAlignRight);
  text(d, p, cell(0, 6), "Tilt", ui::kAlignRight);
  for (int k = 0; k < 3; ++k) text(d, p, cell(0, 8 + k), axes[static_cast<std::size_t>(k)], ui::kAlignRight);
  text(d, p, cell(0, 12), "Field Position (m)", ui::kAlignRight);
  for (int k = 0; k < 3; ++k) {
    // Kept in field_fields so they can be typed into only when the field is entered directly.
    d.field_fields.push_back(&number(d, p, cell(k + 1, 12), kTranslation, "", &r.field_translation[static_cast<std::size_t>(k)],
                                     "Coordinates in Zolt space of fields points"));
  }
  d.field_fields.push_back(&number(d, p, cell(0, 13, 2), kAngle, "Field Rotation", &r.field_rotation, "Pan offset to X axis"));
  list(d, p, cell(0, 14, 2), "Follow Mode:", &r.follow_mode, kFollowModes.data(), 7, on_follow_mode_changed, "");
  number(d, p, cell(2, 14, 2), kPlayer, "Player: ", &r.player, "");
}

void build_filter_tab(Page& d, int w, int h) {
  Panel& p = d.tab[3];
  MvirudavaData& r = rec();
  text(d, p, ui::Rect{4, h / 2, w - 4, h / 2 + 4 * h}, kFilterText, ui::kAlignLeft);
  const std::array<const char*, 3> names{"Average", "Deadband", "Prediction"};
  const int col = w / 3;
  // Each filter gets a third of the width with its switch, size and factor stacked. With w = 600
  // the columns start at x = 4, 204 and 404 and each control is 192 wide.
  for (int k = 0; k < 3; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const int x = k * col + 4;
    check(d, p, ui::Rect{x, 6 * h, x + col - 8, 7 * h + 2}, names[i], &r.filter_on[i], "");
    number(d, p, ui::Rect{x, 9 * h, x + col - 8, 10 * h + 2}, kSize, "Size: ", &r.filter_size[i], "");
    number(d, p, ui::Rect{x, 12 * h, x + col - 8, 13 * h + 2}, kFactor, "Factor: ", &r.filter_factor[i], "");
  }
}

// Runs as the window goes away. Clearing the pointer and the link together keeps later refreshes,
// such as the one after storing a head position, from reaching controls that no longer exist.
void page_destroyed(int) {
  g_page = nullptr;
  mvirudava_page_link() = MvirudavaPageLink{};
}

}  // namespace

widgets::CDialogWindow* mvirudava_window() { return g_owner; }
void close_mvirudava_setup() {
  if (g_owner != nullptr) g_owner->destroy();
}

// Makes a head current from the Setup tab. The working values are stored under the old head before
// anything switches; otherwise unsaved edits would be overwritten by the load. An invalid head
// gives an error and 2, with the current head unchanged. On success the active rig's master head
// follows the selection, which is what keeps sync_head_selection from pulling the list back.
int select_page_head(int head) {
  MvirudavaData& d = rec();
  store_head_fields(d.current_head);
  if (!valid_head(head)) {
    shell::error_box("%s", kNotValid);
    return 2;
  }
  rig_active().set_i32(rig::kMasterHead, head);
  d.current_head = head;
  // Must follow the change of current head, and come before the refresh, so that the controls show
  // the new head's values.
  load_head_fields(head);
  show_head_panel(head);
  refresh_all();
  return 0;
}

// Picks the head used to survey the field. It goes through the same store, switch, load and
// refresh steps as select_page_head, but does not set the master head, and it checks the choice
// before storing anything.
int select_tracab_head(int head) {
  if (!valid_head(head)) {
    shell::error_box("%s", kNotValid);
    return 2;
  }
  store_head_fields(rec().current_head);
  rec().current_head = head;
  load_head_fields(head);
  show_head_panel(head);
  refresh_all();
  return 0;
}

// An empty path means no file was chosen: the data stays as it is and only the page is brought up
// to date.
void read_mvirudava_setup(const std::filesystem::path& chosen) {
  if (!chosen.empty()) {
    mvirudava_state().file_path = chosen.string();
    (void)read_mvirudava_file(chosen);
  }
  // A file can bring other modes and another current head, so the enabled fields and the visible
  // panel are worked out again from the record before the refresh.
  on_define_field_changed_now(rec().field_mode);
  on_define_heads_changed_now(rec().head_mode);
  show_head_panel(rec().current_head);
  refresh_all();
}

// Follows a master head changed elsewhere by selecting it in the list. It does nothing while the
// page or its list is missing, or when the rig holds a head number outside 0 to 7.
void sync_head_selection() {
  if (g_page == nullptr || g_page->select == nullptr || !g_page->select->created()) return;
  const int master = rig_active().i32(rig::kMasterHead);
  if (master < 0 || master >= kMultiHeads) return;
  g_page->select->SelectAndApply(master);
}

// Opens the page, or brings the existing one to the front. The order matters: sizes and head data
// are prepared first, then the window is made, then the tabs, and only then is the page opened up
// to refreshes from other code.
void show_mvirudava_setup() {
  MvirudavaState& st = mvirudava_state();
  MvirudavaData& r = st.data;
  if (!st.page_built_once) {
    st.page_built_once = true;
    // On the first opening no result has been checked in this run, so every head is marked for
    // calculation. Later openings keep the flags as they stand.
    r.head_needs_calc.fill(1);
  }
  // The current head indexes fixed arrays of eight, so a number out of range is pulled back before
  // it is used for layout or loading.
  r.current_head = std::clamp(r.current_head, 0, kMultiHeads - 1);
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // Rows of one and a half row heights: on a short screen they close up so
  // the page (its Apply row above all) stays on the screen.
  const int rows_high = r.current_head == 0 ? 26 : 25;
  // Solves the page height for h. Rows of 3h/2 plus a half come to h * (3 * rows + 1) / 2, so h is
  // the free height times 2 over (3 * rows + 1). With 26 rows, a screen of 768 and a row height of
  // 14, that is 740 * 2 / 79 = 18, giving a page 711 high.
  const int fit = ((m.screen_height > 0 ? m.screen_height : 480) - 2 * row_height()) * 2 / (3 * rows_high + 1);
  // Whatever the fit says, h stays between the row height and 4 more than it.
  const int h = std::max(row_height(), std::min(row_height() + 4, fit));
  // Takes 390/640 of the screen width, but no less than 48 row heights: a screen 1280 wide gives
  // 780, above the minimum of 672 for a row height of 14.
  const int width = std::max((m.screen_width > 0 ? m.screen_width : 640) * 390 / 640, 48 * row_height());
  const int height = rows_high * h * 3 / 2 + h / 2;
  // The pan and tilt axes of the heads are derived anew on each call, ahead of loading the current
  // head's fields.
  derive_head_axes();
  load_head_fields(r.current_head);
  // A window already open is only given the focus; building a second page would replace the
  // pointers the first one relies on.
  if (g_owner != nullptr) {
    g_owner->set_focus();
    return;
  }
  auto made = std::make_unique<Page>();
  // Ownership moves into OpenCentered on the next call, so this plain pointer is kept for the
  // building steps. It must not be used if the opening fails.
  Page* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Vesquin Setup", width, height, &g_owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  // Set only after the window has opened, so a failed opening leaves no page pointer behind. It
  // has to be set before the tabs are built, since the show and enable helpers return early
  // without it.
  g_page = d;
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  d->help_topic = "Vesquin";
  d->SetApplyCallback(on_apply, 0);
  d->SetDestroyCallback(page_destroyed, 0);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  d->set_command(kCmdPageHelp, on_help, 0);
  const int col = width / 3;
  const std::array<widgets::ButtonSpec, 3> top{{
      {"Apply", widgets::kCmdApply, "Calculate and Accept the Vesquin Setup"},
      {"Help", kCmdPageHelp, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  // Three buttons share the top row, each a third of the width less a margin of 8 on both sides.
  for (std::size_t i = 0; i < top.size(); ++i) {
    const int x = static_cast<int>(i) * col;
    widgets::create_button(d->top_buttons.emplace_back(), *d, ui::Rect{x + 8, h / 2, x + col - 8, h / 2 + h + 2},
                           top[i].label, top[i].command, top[i].tip);
  }
  widgets::CPushButton& save = d->buttons.emplace_back();
  save.Create("Save Setup", ui::Rect{8, 2 * h, col - 8, 3 * h + 2}, d, d->NextControlId(), false);
  save.SetOnClickWithArg(on_save, 0);
  (void)d->tool_tip().AddControlTip(save, "Save this Setup");
  widgets::CPushButton& read = d->buttons.emplace_back();
  // Placed in the last third, so the middle of this row stays empty between Save and Read.
  read.Create("Read Setup", ui::Rect{2 * col + 8, 2 * h, 3 * col - 8, 3 * h + 2}, d, d->NextControlId(), false);
  read.SetOnClickWithArg(on_read, 0);
  (void)d->tool_tip().AddControlTip(read, "Read a Setup from disk");

  const ui::Rect tab_area{4, 3 * h + h / 2, width - 4, height - 4};
  d->tabs.create(d, tab_area, d->NextControlId());
  d->tabs.show();
  static constexpr std::array<const char*, 4> kTabs{"Setup", "Track", "Field", "Filter"};
  // The tab panels must be created before the build functions run, because those make their
  // controls as children of the panels.
  for (std::size_t t = 0; t < kTabs.size(); ++t) {
    (void)d->tabs.AddPage(kTabs[t], tab_area, &d->tab[t], d->NextControlId(), false);
  }
  // Matches the width of the tab area, which leaves 4 on each side.
  const int inner = width - 8;
  build_setup_tab(*d, inner, h);
  build_track_tab(*d, inner, h);
  build_field_tab(*d, inner, h);
  build_filter_tab(*d, inner, h);
  // The enabled state and the visible panel can be set only now, when the field lists and panels
  // exist. The _now forms are used so that opening the page does not mark the field for
  // calculation.
  on_define_heads_changed_now(r.head_mode);
  on_define_field_changed_now(r.field_mode);
  show_head_panel(r.current_head);
  // Published after the tabs are complete, so a refresh asked for by the head functions finds a
  // whole page.
  mvirudava_page_link().refresh = refresh_all;
  // The head number is ignored, since a refresh reads the working values that were just loaded.
  mvirudava_page_link().head_loaded = [](int) { refresh_all(); };
  // Without a main window there is no timer, and the page still opens.
  if (shell::CMainWindow* main = shell::main_window()) main->set_timer(shell::TIMER_TRACKER_SETUP, kSyncMs);
  d->show();
  d->FinishBuild();
}

}  // namespace tavix::setup
