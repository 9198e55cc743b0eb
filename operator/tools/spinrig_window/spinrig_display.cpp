/*
 * Builds the spin rig's control panel and keeps it in step with the rig's settings. One `Display`
 * owns the canvas, the views, the lists and a map of controls by name; a second layout finds each
 * control there and moves it. Fields are bound by pointer to `spin_rig()`, so a typed value lands
 * in the settings, and changes that affect angles go through `rebuild`, which copies the lists,
 * builds the plan's angles and repaints the views. Moves, shooting and file choice are asked of
 * `g_services`. `open_form` and `save_kind` carry settings and list texts between files and
 * window.
 */
#include "operator/tools/spinrig_window/spinrig_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <memory>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/storage/xml_settings.h"
#include "operator/tools/spinrig_window/custom_angles.h"
#include "operator/tools/spinrig_window/run_keys.h"
#include "operator/tools/spinrig_window/spin_views.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/scale_slider.h"
#include "operator/widgets/timecode_but.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"

namespace tavix::tools {

namespace {

constexpr ui::Colour kBarGreen = ui::rgb(20, 80, 40);
constexpr ui::Colour kTitleGrey = ui::rgb(90, 90, 90);

// A captioned button of the display: a small dark green bar with a white
// caption (or a light key with a dark one), acting on the left button's
// release.
class SpinButton : public ui::Window {
 public:
  std::function<void()> on_release;
  // Read at each paint: true gives the green bar with a white caption, false the light key with a
  // black one.
  bool dark = true;

 protected:
  void on_paint(ui::Painter& p) override {
    const ui::Size s = client_size();
    const bool on = enabled();
    p.fill_rect(ui::Rect{0, 0, s.width, s.height},
                dark ? (on ? kBarGreen : ui::rgb(80, 100, 85)) : (on ? ui::rgb(225, 225, 225) : ui::rgb(190, 190, 190)));
    p.set_pen(ui::Pen{ui::rgb(40, 40, 40), 1});
    p.set_brush(ui::Brush{0, true});
    p.rectangle(ui::Rect{0, 0, s.width, s.height});
    p.set_font(font());
    p.set_text_colour(dark ? ui::rgb(255, 255, 255) : ui::rgb(0, 0, 0));
    p.text(ui::Rect{2, 0, s.width - 2, s.height}, text(), ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
  }
  void on_mouse(const ui::MouseEvent& e) override {
    // Acts on release while enabled; a button without an action does nothing.
    if (e.button == ui::MouseButton::Left && e.action == ui::MouseAction::Release && enabled() && on_release) {
      on_release();
    }
  }
};

// Room beside a label's text.
constexpr int kLabelGap = 6;

// Measured in the dialog font, so the space worked out in `spinrig_needs` follows the font in use.
int text_width(const char* text) { return ui::measure_text(widgets::window_metrics().dialog_font, text).width; }

// A check box's mark with its gap: about a line of the font square.
int check_mark() { return ui::measure_text(widgets::window_metrics().dialog_font, "Ag").height + 6; }

// The custom lists' buttons: 32 square, or as wide as their captions need.
int list_button_width() {
  int w = 32;
  // "H" appears in the lift column alone but is measured for both, so that both button rows share
  // one width. A caption of 30 pixels gives 38.
  for (const char* caption : {"Add", "Edit", "Del", "H"}) {
    w = std::max(w, text_width(caption) + 8);
  }
  return w;
}

// Below the first row under the views, where the custom lists' buttons go:
// 222, or lower when the lift column's four field rows reach further.
int list_buttons_row(const SpinRigLayout& l) { return std::max(222, 119 + 3 * l.pitch + l.row + 4); }

// A choice of the settings column: its label takes 65% of the row.
class SettingChoice : public widgets::CMultiSelect {
 public:
  SettingChoice() { label_fraction_ = 0.65f; }
};

constexpr int kHoursMinutesSeconds = 3;  // the timecode field's "HH:MM:SS" form
// The choice descriptors keep a pointer to these arrays, so they live as long as the program.
const char* const kOrderNames[] = {"Rotate first", "Lift first"};
const char* const kOrientationNames[] = {"Front", "Left", "Right"};

// Everything the panel owns. The bound controls hold pointers to `duration_frames`, the go-to
// steps and the descriptors, so a `Display` must stay where it was allocated.
struct Display {
  bool built = false;
  // Not owned; it is the window given at the first build.
  ui::Window* area = nullptr;
  // The controls' parent: the whole display, scrolled inside the area when
  // the area is smaller than the texts need.
  ui::ScrollView canvas;
  SpinRigLayout layout;
  CModelMover spin_view;
  CAngleMover lift_view;
  CCustomAnglesList spin_list, lift_list;
  ui::Label title;
  // A name belongs to one type of control for good: lookups cast the window to that type without a
  // check.
  std::map<std::string, std::unique_ptr<ui::Window>> controls;
  // Fields keep pointers to their descriptors. A `std::map` does not move its entries when others
  // are added, so those pointers hold.
  std::map<std::string, widgets::NumericDesc> descs;
  std::map<std::string, std::string> tips;  // the number fields' tool tips
  widgets::ToggleDesc order_desc, orientation_desc;
  int spin_goto = 1, lift_goto = 1;  // the "Goto:" fields (1-based steps)
  int duration_frames = 0;           // the shoot's estimate
};
// Null while there is no panel. The public functions test it, whereas most helpers here rely on it
// being set.
std::unique_ptr<Display> g_display;
SpinRigDisplayServices g_services;

// Gives texts from a file the same form as rows typed in the list.
std::string fmt3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// The settings in the order of the settings file, by kind.
std::vector<storage::XmlParam> params_of(storage::SpinRigForm form) {
  // The parameters point into the live rig, so loading a file writes straight into the settings
  // and saving reads them from there. The texts of the custom lists are not among them; they
  // travel in `g_texts`.
  SpinRigSettings& s = spin_rig().settings;
  auto real = [](const char* n, float* v) {
    return storage::XmlParam{n, storage::KineParamValue{storage::kKineParamReal, v}};
  };
  auto integer = [](const char* n, int* v) {
    return storage::XmlParam{n, storage::KineParamValue{storage::kKineParamInt, v}};
  };
  switch (form) {
    case storage::SpinRigForm::Spin: return {integer("SpinSteps", &s.SpinSteps), integer("SpinCustomAngles", &s.SpinCustomAngles)};
    case storage::SpinRigForm::Lift:
      return {integer("LiftSteps", &s.LiftSteps), real("LiftStart", &s.LiftStart), real("LiftEnd", &s.LiftEnd),
              integer("OneShotAt90", &s.OneShotAt90), integer("LiftCustomAngles", &s.LiftCustomAngles)};
    case storage::SpinRigForm::Whole: break;
  }
  // The whole form holds the spin and lift settings as well. The pause and the record switch lie
  // in the rig itself, not in its settings.
  return {real("PauseBeforeTake", &spin_rig().pause_before_take), real("CameraExposure", &s.CameraExposure),
          real("DistanceToCentre", &s.DistanceToCentre), integer("Order", &s.Order),
          integer("SpinStartStep", &s.SpinStartStep), integer("LiftStartStep", &s.LiftStartStep),
          integer("GotoSpeed", &s.GotoSpeed), integer("RecordImages", &spin_rig().record_images),
          integer("OneDirection", &s.OneDirection), real("TableForwardOffset", &s.TableForwardOffset),
          real("TableVerticalOffset", &s.TableVerticalOffset), integer("SpinSteps", &s.SpinSteps),
          integer("SpinCustomAngles", &s.SpinCustomAngles), integer("LiftSteps", &s.LiftSteps),
          real("LiftStart", &s.LiftStart), real("LiftEnd", &s.LiftEnd), integer("OneShotAt90", &s.OneShotAt90),
          integer("LiftCustomAngles", &s.LiftCustomAngles), real("TableSideOffset", &s.TableSideOffset),
          integer("Orientation", &s.Orientation), integer("FocusStacking", &s.FocusStacking)};
}

// The custom lists of the plan from the two list controls.
void lists_to_plan() {
  SpinRig& r = spin_rig();
  Display& d = *g_display;
  r.custom_spin.clear();
  // Texts become floats here; the order of the rows is kept as it stands.
  for (const CustomAngleRow& row : d.spin_list.model().rows) {
    r.custom_spin.push_back(static_cast<float>(custom_angle_value(row.angle)));
  }
  r.custom_lift.clear();
  for (const CustomAngleRow& row : d.lift_list.model().rows) {
    r.custom_lift.push_back(SpinRigLiftRow{static_cast<float>(custom_angle_value(row.angle)),
                                           static_cast<float>(custom_angle_value(row.height))});
  }
}

// After any change of the lists or the steps: the plan's angle lists and
// the views.
void rebuild() {
  // The order matters: the plan's angles are built from the copied lists, and the views draw from
  // the result. The flag falls because plan and lists now agree.
  lists_to_plan();
  spinrig_build_angle_lists(spin_rig());
  spin_rig().custom_lists_changed = false;
  spinrig_update_views();
}

// Rows from the file's texts: a file keeps at most 500 rows, the rest is
// logged (the plan's arrays hold 500).
std::vector<CustomAngleRow> rows_from(const std::vector<std::string>& angles, const std::vector<std::string>* heights,
                                      const char* which) {
  std::vector<CustomAngleRow> rows;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    // With 520 angles in the file, the loop stops at index 500 and logs 20 left out.
    if (rows.size() >= static_cast<std::size_t>(kCustomAngleRows)) {
      log_error("Spin rig: the %s list keeps %d rows, %d more in the file were left out\n", which, kCustomAngleRows,
                static_cast<int>(angles.size() - i));
      break;
    }
    CustomAngleRow row;
    row.angle = fmt3(custom_angle_value(angles[i]));
    // A missing height counts as zero, so a heights list shorter than the angles is accepted. The
    // rows keep the file's order.
    row.height = heights != nullptr && i < heights->size() ? fmt3(custom_angle_value((*heights)[i])) : "0.000";
    rows.push_back(row);
  }
  return rows;
}

// The reverse of `rows_from`, for saving; without a heights vector only the angles are copied.
void texts_from_list(const CCustomAnglesList& list, std::vector<std::string>& angles, std::vector<std::string>* heights) {
  angles.clear();
  if (heights != nullptr) heights->clear();
  for (const CustomAngleRow& row : list.model().rows) {
    angles.push_back(row.angle);
    if (heights != nullptr) heights->push_back(row.height);
  }
}

// Shared by opening and saving. A spin or a lift form touches its own part, and the other keeps
// its texts.
storage::SpinRigLists g_texts;  // the custom texts of the settings

// Without the service no shoot counts as running.
bool busy() { return g_services.shoot_running && g_services.shoot_running(); }

void refresh_fields() {
  for (auto& [name, w] : g_display->controls) {
    // The bound values were changed from outside, so a number field has to take up its value
    // again; other controls are only repainted.
    if (auto* e = dynamic_cast<widgets::CNumericEdit*>(w.get())) e->Refresh();
    w->invalidate();
  }
}

void open_form(storage::SpinRigForm form, const std::string& path) {
  // An empty path skips the reading, while the steps below still run.
  if (!path.empty()) {
    (void)storage::load_spinrig_xml(form, path, params_of(form), g_texts);
  }
  // Cancelled or read: the window follows the (perhaps unchanged) settings.
  Display& d = *g_display;
  if (form == storage::SpinRigForm::Whole) {
    const float exposure = spin_rig().settings.CameraExposure;
    // Exposure in seconds becomes pictures per second: 0.5 gives 2. Zero or less would not divide,
    // so it gives 1.
    if (g_services.set_camera_speed) g_services.set_camera_speed(exposure > 0.0f ? 1.0f / exposure : 1.0f);
  }
  // A spin form leaves the lift list alone and a lift form the spin list; the whole form fills
  // both.
  if (form != storage::SpinRigForm::Lift) d.spin_list.set_rows(rows_from(g_texts.spin_angles, nullptr, "spin"));
  if (form != storage::SpinRigForm::Spin) {
    d.lift_list.set_rows(rows_from(g_texts.lift_angles, &g_texts.heights, "lift"));
  }
  refresh_fields();
  spinrig_set_custom_controls();
  // Last of the steps that change state: it copies the list controls into the plan, so they must
  // hold the new rows by now.
  rebuild();
  if (d.area != nullptr) d.area->invalidate();
}

void open_kind(storage::SpinRigForm form, const char* title) {
  if (!g_display) return;
  if (busy()) {
    open_form(form, {});  // no dialog; the window is refreshed all the same
    return;
  }
  // Without a file chooser the path is empty, the same as a cancelled dialog.
  const std::string path = g_services.choose_file ? g_services.choose_file(false, title) : std::string{};
  open_form(form, path);
}

void save_kind(storage::SpinRigForm form, const char* title) {
  // Nothing is saved while a shoot runs.
  if (!g_display || busy()) return;
  Display& d = *g_display;
  // The texts come from the list controls, since these hold the rows as last edited.
  if (form != storage::SpinRigForm::Lift) texts_from_list(d.spin_list, g_texts.spin_angles, nullptr);
  if (form != storage::SpinRigForm::Spin) texts_from_list(d.lift_list, g_texts.lift_angles, &g_texts.heights);
  const std::string path = g_services.choose_file ? g_services.choose_file(true, title) : std::string{};
  if (path.empty()) return;
  (void)storage::save_spinrig_xml(form, path, params_of(form), g_texts);
}

template <class T>
T* make(const std::string& name) {
  // The map owns the new control and the caller gets a plain pointer. An existing entry of that
  // name would be destroyed, so callers look the name up first.
  auto w = std::make_unique<T>();
  T* raw = w.get();
  g_display->controls[name] = std::move(w);
  return raw;
}

SpinButton& button(const std::string& name, const std::string& caption, const std::string& tip,
                   std::function<void()> act, bool dark = true) {
  Display& d = *g_display;
  auto it = d.controls.find(name);
  // On a later layout the button comes back as it is; the caption, tip and action given are
  // ignored. Only the caller's `move` changes it.
  if (it != d.controls.end()) return static_cast<SpinButton&>(*it->second);
  SpinButton* b = make<SpinButton>(name);
  // Made with an empty rectangle; the caller places it.
  b->create(&d.canvas, ui::Rect{}, 0);
  b->set_font(widgets::window_metrics().dialog_font);
  b->set_text(caption);
  b->set_tool_tip(tip);
  b->on_release = std::move(act);
  b->dark = dark;
  b->show();
  return *b;
}

// A number field with its label, bound to a setting.
widgets::CNumericEdit& number(const std::string& name, const char* label, widgets::BoundNumber value, int decimals,
                              bool has_min, float min, bool has_max, float max, const std::string& tip) {
  Display& d = *g_display;
  // The descriptor is filled again on each layout, also for a field that exists already.
  // Adjustments such as the label's share or read-only have to come after this call and before the
  // field's `Create`.
  widgets::NumericDesc& desc = d.descs[name];
  std::snprintf(desc.label, sizeof desc.label, "%s", label);
  desc.number_type = decimals > 0 ? widgets::kNumReal : widgets::kNumInteger;
  desc.digits = decimals > 0 ? 6 : 2;
  desc.decimals = decimals;
  desc.allow_negative = 1;
  desc.has_minimum = has_min ? 1 : 0;
  desc.minimum = min;
  desc.has_maximum = has_max ? 1 : 0;
  desc.maximum = max;
  desc.value = value;
  desc.label_fraction = 0.5f;
  widgets::number_format(desc);
  d.tips[name] = tip;  // given once the field is made (create_number)
  auto it = d.controls.find(name);
  if (it != d.controls.end()) return static_cast<widgets::CNumericEdit&>(*it->second);
  // Only the object is made here; its window follows in `create_number`.
  return *make<widgets::CNumericEdit>(name);
}

// Makes or moves a number field and gives it its tool tip (a window takes
// one only once it exists).
void create_number(widgets::CNumericEdit& e, const std::string& name, const ui::Rect& r, bool first) {
  Display& d = *g_display;
  e.Create(r, &d.canvas, 0, &d.descs[name], !first);
  e.set_tool_tip(d.tips[name]);
}

// Runs a run-row action the composition root gave.
void act(const std::function<void()>& f, const char* name) {
  seam::run(f, name);
}

RunKey& run_key(const std::string& name, RunKeySymbol symbol, const std::string& tip) {
  Display& d = *g_display;
  // Unlike `button`, this sets no action: the run row assigns actions on every layout.
  auto it = d.controls.find(name);
  if (it != d.controls.end()) return static_cast<RunKey&>(*it->second);
  RunKey* k = make<RunKey>(name);
  k->create(&d.canvas, ui::Rect{}, 0);
  k->symbol = symbol;
  k->set_tool_tip(tip);
  k->set_font(ui::Font{"Sans Serif", 14, 700});
  k->show();
  return *k;
}

// The run row from x = 82: Pause, Start, Stop, Step back, Step forward, the
// camera and (with a remote robot) the robot. Answers the right edge of the
// last key.
int build_run_row() {
  const SpinRigDisplayServices& sv = g_services;
  struct Key {
    const char* name;
    RunKeySymbol symbol;
    const char* tip;
    std::function<void()> act;
  };
  // A service that was not given counts as no, here and for the robot.
  const bool digicam = sv.digicam_control && sv.digicam_control();
  std::vector<Key> keys = {
      {"Pause", RunKeySymbol::Pause, "Pause the recording at the next step",
       [] { act(g_services.pause, "SpinRigDisplayServices::pause"); }},
      {"Start", RunKeySymbol::Start, "Compile and start executing the article recording",
       [] { act(g_services.start, "SpinRigDisplayServices::start"); }},
      {"Stop", RunKeySymbol::Stop, "Stop the shooting.  First press will pause, second exits",
       [] { act(g_services.stop, "SpinRigDisplayServices::stop"); }},
      {"Step back", RunKeySymbol::StepBack, "Step back",
       [] { act(g_services.step_back, "SpinRigDisplayServices::step_back"); }},
      {"Step forward", RunKeySymbol::StepForward, "Step forward",
       [] { act(g_services.step_forward, "SpinRigDisplayServices::step_forward"); }},
      {"Camera", RunKeySymbol::Camera, digicam ? "Open camera settings dialog" : "Trigger the camera",
       [] { act(g_services.camera, "SpinRigDisplayServices::camera"); }},
  };
  const bool robot = sv.remote_robot && sv.remote_robot();
  if (robot) {
    keys.push_back({"Robot", RunKeySymbol::Robot, "Enage/DisengageRobot (R) Robot Setup",
                    [] { act(g_services.robot, "SpinRigDisplayServices::robot"); }});
  }
  // The keys touch: six of them end at 82 + 6 * 72 = 514, and a seventh ends at 586.
  int x = 82;
  for (const Key& k : keys) {
    RunKey& key = run_key(k.name, k.symbol, k.tip);
    // Set again each time, because the camera key's tip depends on the kind of camera and the key
    // may date from an earlier layout.
    key.set_tool_tip(k.tip);
    key.on_release = k.act;
    key.move(ui::Rect{x, 10, x + 72, 82});
    x += 72;
  }
  // The camera key is in the list unconditionally, so this lookup finds it.
  static_cast<RunKey&>(*g_display->controls["Camera"]).on_right_release = [] {
    act(g_services.camera_setup, "SpinRigDisplayServices::camera_setup");
  };
  if (robot) {
    static_cast<RunKey&>(*g_display->controls["Robot"]).on_right_release = [] {
      act(g_services.robot_panel, "SpinRigDisplayServices::robot_panel");
    };
  } else if (auto it = g_display->controls.find("Robot"); it != g_display->controls.end()) {
    it->second->hide();
  }
  return x;
}

widgets::CCheckBox& check(const std::string& name) {
  Display& d = *g_display;
  // Only finds or makes the object; the caller's `Create` gives it a window or moves it.
  auto it = d.controls.find(name);
  if (it != d.controls.end()) return static_cast<widgets::CCheckBox&>(*it->second);
  return *make<widgets::CCheckBox>(name);
}

// One of the two columns (spin or lift).
void build_column(bool lift, int x, int width, int half, bool first) {
  Display& d = *g_display;
  SpinRig& r = spin_rig();
  const SpinRigLayout& l = d.layout;
  const int y1 = l.y1;
  // The prefix keeps the names of the two columns apart in the shared map.
  const std::string part = lift ? "Lift" : "Spin";
  auto& open = button(part + " OPEN", "OPEN", lift ? "Open a lift setup" : "Open a spin setup",
                      lift ? spinrig_open_lift_setup : spinrig_open_spin_setup);
  auto& save = button(part + " SAVE", "SAVE", lift ? "Save a lift setup" : "Save a spin setup",
                      lift ? spinrig_save_lift_setup : spinrig_save_spin_setup);
  open.move(ui::Rect{x, y1 + 43, x + 72, y1 + 76});
  // The plus turns each lambda into a function pointer, which gives both branches of the choice
  // one type.
  auto& back = button(part + " <", "<", lift ? "Move the lift one step backwards" : "Move the spin one step backwards",
                      lift ? +[] { spinrig_step_lift(-1); } : +[] { spinrig_step_spin(-1); });
  auto& fwd = button(part + " >", ">", lift ? "Move the lift one step forwards" : "Move the spin one step forwards",
                     lift ? +[] { spinrig_step_lift(1); } : +[] { spinrig_step_spin(1); });
  back.move(ui::Rect{x, y1, x + 72, y1 + 33});
  fwd.move(ui::Rect{x + 72, y1, x + 144, y1 + 33});
  save.move(ui::Rect{x, y1 + 76, x + 72, y1 + 109});
  const int field_w = std::max(half - 4, 40);
  // A label takes half the field, or what its text needs of it.
  auto place_field = [&](widgets::CNumericEdit& e, int row_y, const std::string& name) {
    widgets::NumericDesc& desc = d.descs[name];
    const int label = ui::measure_text(widgets::window_metrics().dialog_font, desc.label).width + kLabelGap;
    // A label of 66 pixels in a field of 116 takes 0.57 of it. Short labels still get half, and
    // long ones stop at 0.7 to leave room for the value.
    desc.label_fraction = std::clamp(static_cast<float>(label) / static_cast<float>(field_w), 0.5f, 0.7f);
    create_number(e, name, ui::Rect{x, row_y, x + field_w, row_y + l.row}, first);
  };
  auto& steps = number(part + " Steps:", "Steps:", lift ? &r.settings.LiftSteps : &r.settings.SpinSteps, 0, true,
                       -1.0f, true, 500.0f,
                       lift ? "Number of equal steps between lift start and lift stop"
                            : "Number of equal steps in the 360 degree spin");
  place_field(steps, y1 + 119, part + " Steps:");
  steps.SetOnChange([](float) { rebuild(); });
  if (lift) {
    // These names need no prefix, since the spin column has no such fields.
    auto& start = number("Start (deg):", "Start (deg):", &r.settings.LiftStart, 2, true, -90.0f, true, 90.0f,
                         "Lift angle to start at - normally 0");
    place_field(start, y1 + 119 + l.pitch, "Start (deg):");
    start.SetOnChange([](float) { rebuild(); });
    auto& end = number("End (deg):", "End (deg):", &r.settings.LiftEnd, 2, true, -90.0f, true, 90.0f,
                       "Lift angle to end at, normally 90");
    place_field(end, y1 + 119 + 2 * l.pitch, "End (deg):");
    end.SetOnChange([](float) { rebuild(); });
    auto& at90 = check("One Shot at 90");
    // The fourth row under the view. `list_buttons_row` reckons with it and moves the buttons down
    // if it reaches far.
    const int at90_y = y1 + 119 + 3 * l.pitch;
    at90.Create("One Shot at 90\xC2\xB0?", ui::Rect{x, at90_y, x + field_w, at90_y + l.row}, &d.canvas,
                &r.settings.OneShotAt90, 0, !first);
    at90.set_tool_tip("Record only one image when lift is at 90 degrees");
    at90.SetOnToggle([](int) { rebuild(); });
  }
  // The right part from 6 past the split to 6 short of the column's end
  // (half the column less 12 when split in the middle).
  const int rx = x + half + 6;
  // For a column 240 wide at x 12, split at 120, the right part starts at 138 and is 108 wide, so
  // it ends at 246, 6 short of the column's end.
  const int list_w = std::max((half == width / 2 ? half : width - half) - 12, 40);
  const std::string goto_name = part + " Goto:";
  // Bound to the panel's own step numbers, which are not settings and so are not saved. They count
  // from 1.
  auto& go = number(goto_name, "Goto:", lift ? &d.lift_goto : &d.spin_goto, 0, true, -1.0f, false, 0,
                    lift ? "Step of lift to go to" : "Step of spin to go to");
  // In a narrow column the field keeps clear of the two step buttons.
  const int gx = std::max(rx, x + 150);
  create_number(go, goto_name, ui::Rect{gx, y1 + 8, std::max(x + width - 6, gx + 60), y1 + 8 + l.row}, first);
  // A change of this field moves the rig at once; the go-to function first limits the step to the
  // plan's range.
  go.SetOnChange(lift ? +[](float v) { spinrig_goto_lift(static_cast<int>(v)); }
                      : +[](float v) { spinrig_goto_spin(static_cast<int>(v)); });
  auto& custom = check(part + " Custom Angles?");
  // Over the list, or further left (clear of OPEN) where its text needs it.
  const int custom_left =
      std::clamp(rx + list_w - text_width("Custom Angles?") - check_mark(), std::min(x + 78, rx), rx);
  // With the right part at 138 to 246 and 132 pixels needed for text and mark, the box starts at
  // 114. It never starts right of the list's edge, and at the least 6 past OPEN unless the list
  // begins further left.
  custom.Create("Custom Angles?", ui::Rect{custom_left, y1 + 43, rx + list_w, y1 + 43 + l.row}, &d.canvas,
                lift ? &r.settings.LiftCustomAngles : &r.settings.SpinCustomAngles, 0, !first);
  custom.set_tool_tip(lift ? "Allows you to enter custom lift angles for the camera"
                           : "Allows you to enter custom spin angles for the table");
  // The binding has stored the new value; first the matching controls are switched, then the plan
  // follows.
  custom.SetOnToggle([](int) {
    spinrig_set_custom_controls();
    rebuild();
  });
  CCustomAnglesList& list = lift ? d.lift_list : d.spin_list;
  // Normally 222 below `y1`. With rows 30 high at a pitch of 31, the lift fields reach further and
  // the buttons go to 119 + 93 + 30 + 4 = 246, in both columns alike.
  const int by = y1 + list_buttons_row(l);
  list.Create(ui::Rect{rx, y1 + 43 + l.row + 5, rx + list_w, by - 4}, &d.canvas, lift);
  list.set_tool_tip("Define the custom angles in degrees");
  list.on_changed = [] { rebuild(); };
  // The callbacks outlive this call. They hold the list's address, which stays good because list
  // and buttons belong to the same `Display`.
  CCustomAnglesList* cl = &list;
  auto& add = button(part + " Add", "Add", "Add new custom angle to list", [cl] { cl->AddAngle(); }, false);
  auto& edit = button(part + " Edit", "Edit", "Edit the selected custom angle", [cl] { cl->EditSelected(0); }, false);
  auto& del =
      button(part + " Delete", "Del", "Delete selected custom angle from list", [cl] { cl->DeleteSelected(); }, false);
  // 32 square, or as wide as the captions need, 5 apart.
  const int bw = list_button_width();
  // At the usual width of 32 the buttons start at 0, 37 and 74 from the list's left edge.
  add.move(ui::Rect{rx, by, rx + bw, by + 32});
  edit.move(ui::Rect{rx + bw + 5, by, rx + 2 * bw + 5, by + 32});
  del.move(ui::Rect{rx + 2 * bw + 10, by, rx + 3 * bw + 10, by + 32});
  if (lift) {
    // The height column exists only in the lift list, so the fourth button does too.
    auto& eh = button("Lift Edit height", "H", "Edit the selected custom height", [cl] { cl->EditSelected(1); }, false);
    eh.move(ui::Rect{rx + 3 * bw + 15, by, rx + 4 * bw + 15, by + 32});
  }
}

SettingChoice& choice(const std::string& name, widgets::ToggleDesc& desc, int* value, const char* const* names,
                      int count, const ui::Rect& r, const char* tip, bool first) {
  Display& d = *g_display;
  auto it = d.controls.find(name);
  // Found or made, the control goes through `Create` again, which places it and binds the value.
  SettingChoice* c = it != d.controls.end() ? static_cast<SettingChoice*>(it->second.get()) : make<SettingChoice>(name);
  desc.value = value;
  desc.count = count;
  desc.names = names;
  c->Create(name.c_str(), r, &d.canvas, &desc, 0, 0, value, !first);
  c->set_tool_tip(tip);
  return *c;
}

// The settings column: from the top the shoot's settings, from the bottom
// upwards the table offsets, the orientation and the two angle readouts.
void build_settings(int x, int right, int height, bool first) {
  Display& d = *g_display;
  SpinRigSettings& s = spin_rig().settings;
  const int w = std::max(right - x, 60);
  const int row = d.layout.row, pitch = d.layout.pitch;
  // Level with the top of the two views.
  int y = 92;
  // Places a field at `y` and moves `y` one pitch down. `number` has run as its argument by then,
  // so the share of 0.65 replaces the default of a half.
  auto place = [&](widgets::CNumericEdit& e, const std::string& name) {
    d.descs[name].label_fraction = 0.65f;
    create_number(e, name, ui::Rect{x, y, x + w, y + row}, first);
    y += pitch;
  };
  place(number("Pause before Take (s):", "Pause before Take (s):", &spin_rig().pause_before_take, 2, true, 0.0f, false, 0.0f,
               "Seconds to pause after moving before exposure to allow rig to settle"),
        "Pause before Take (s):");
  place(number("Camera Exposure Time (s):", "Camera Exposure Time (s):", &s.CameraExposure, 2, true, 0.0f, true, 90.0f,
               "Camera exposure time in seconds"),
        "Camera Exposure Time (s):");
  place(number("Distance to Centre (cm):", "Distance to Centre (cm):", &s.DistanceToCentre, 2, false, 0, false, 0,
               "Desired distance of camera from table centre when shooting"),
        "Distance to Centre (cm):");
  choice("Order: ", d.order_desc, &s.Order, kOrderNames, 2, ui::Rect{x, y, x + w, y + row},
         "Spin the object first or lift the camera first?", first);
  y += pitch;
  // This extra gap is part of the 123 pixels that `spinrig_layout` reckons as fixed.
  y += 6;
  place(number("Spin Start Step:", "Spin Start Step:", &s.SpinStartStep, 0, true, -1.0f, false, 0,
               "Step at which the spin will start - normally 1"),
        "Spin Start Step:");
  place(number("Lift Start Step:", "Lift Start Step:", &s.LiftStartStep, 0, true, -1.0f, false, 0,
               "Step at which the lift will start - normally 1"),
        "Lift Start Step:");
  {
    auto it = d.controls.find("Goto Speed:");
    auto* slider = it != d.controls.end() ? static_cast<widgets::CScaleSlider*>(it->second.get())
                                          : make<widgets::CScaleSlider>("Goto Speed:");
    // A settings file may hold a speed outside the slider's range, so the value is limited before
    // the slider is bound to it.
    s.GotoSpeed = std::clamp(s.GotoSpeed, 1, 100);
    // The label takes the column's label share; the slider, its readout
    // above it, the rest.
    const int label_right = x + w * 65 / 100;
    // At a row of 20 and a pitch of 25 this is 45, which ends on the foot of the second row.
    const int high = row + pitch;  // two rows
    auto lt = d.controls.find("Goto Speed: label");
    auto* label = lt != d.controls.end() ? static_cast<ui::Label*>(lt->second.get()) : make<ui::Label>("Goto Speed: label");
    if (label->created()) {
      label->move(ui::Rect{x, y, label_right, y + high});
    } else if (label->create(&d.canvas, ui::Rect{x, y, label_right, y + high}, 0xFFFF, "Goto Speed:")) {
      // Alignment, font and visibility are set once, when the label is made; later layouts only
      // move it.
      label->set_alignment(ui::kAlignRight | ui::kAlignVCentre | ui::kSingleLine);
      label->set_font(widgets::window_metrics().dialog_font);
      label->show();
    }
    slider->CreateInt(nullptr, 0, &s.GotoSpeed, ui::Rect{label_right, y, x + w, y + high}, &d.canvas, 0, 1, 100);
    slider->SetRange(1, 100, 5, 1.0f);
    slider->set_tool_tip("Goto Speed factor - can speed up or slow down gotos");
    slider->SetOnMove([](widgets::CScaleSlider*, float, int code) {
      // The service hears of the speed once the drag is over, not for each position passed on the
      // way.
      if (code == widgets::kSliderCodeDragging) return;
      seam::run(g_services.set_goto_speed, "SpinRigDisplayServices::set_goto_speed", spin_rig().settings.GotoSpeed);
    });
    y += 2 * pitch;
  }
  {
    const std::string name = "Duration (HH:MM:SS):";
    // Filled by hand instead of through `number`, since this is a timecode field bound to the
    // panel's own estimate.
    widgets::NumericDesc& desc = d.descs[name];
    std::snprintf(desc.label, sizeof desc.label, "%s", name.c_str());
    desc.number_type = widgets::kNumInteger;
    desc.has_minimum = 1;
    desc.minimum = 1;
    desc.has_maximum = 1;
    desc.maximum = 9999;
    desc.read_only = 1;
    auto it = d.controls.find(name);
    auto* t = it != d.controls.end() ? static_cast<widgets::CTimecodeBut*>(it->second.get())
                                     : make<widgets::CTimecodeBut>(name);
    // The field takes the row's right part whole: an hours-long duration
    // needs more room than a timecode field's usual width.
    t->CreateWithFraction(ui::Rect{x, y, x + w, y + row}, &d.canvas, &desc, &d.duration_frames, 0.65f);
    if (first) {
      t->SetViewFormat(kHoursMinutesSeconds);
      t->set_tool_tip("Time the entire job will take to run in seconds");
      // The field shows an estimate that `spinrig_show_duration` supplies, so it takes no input.
      t->enable(false);
    }
    y += pitch;
  }
  for (auto [name, value, tip] : {std::tuple{"Use Focus Stacking?", &s.FocusStacking, "Enable focus stacking"},
                                  std::tuple{"Record Images?", &spin_rig().record_images,
                                             "Record images when executing move, or simply test"},
                                  std::tuple{"One Direction?", &s.OneDirection, "Record images in one direction"}}) {
    auto& box = check(name);
    box.Create(name, ui::Rect{x, y, x + w, y + row}, &d.canvas, value, 0, !first);
    box.set_tool_tip(tip);
    y += pitch;
  }
  // From the bottom: the first row ends 25 above the area's foot.
  y = height - 25 - row;
  place(number("Table Vertical Offset (m):", "Table Vertical Offset (m):", &s.TableVerticalOffset, 2, false, 0, false,
               0, "Vertical distance from tilt pivot to table centre"),
        "Table Vertical Offset (m):");
  // `place` has moved `y` one pitch down; two up therefore lands on the row above. At a pitch of
  // 25, 500 becomes 525 and then 475.
  y -= 2 * pitch;
  place(number("Table Side Offset (m):", "Table Side Offset (m):", &s.TableSideOffset, 2, false, 0, false, 0,
               "Horizontal distance of table centre to the left."),
        "Table Side Offset (m):");
  y -= 2 * pitch;
  place(number("Table Forward Offset (m):", "Table Forward Offset (m):", &s.TableForwardOffset, 2, false, 0, false, 0,
               "Horizontal distance from tilt pivot to table centre"),
        "Table Forward Offset (m):");
  y -= 2 * pitch;
  // `choice` leaves `y` where it is, unlike `place`, so the same two pitches that follow skip a
  // row here.
  choice("Orientation: ", d.orientation_desc, &s.Orientation, kOrientationNames, 3, ui::Rect{x, y, x + w, y + row},
         "Orientation of shooting: to the front, left or right", first);
  y -= 2 * pitch;  // one empty row
  // The two readouts show the rig's angles and take no typing.
  auto& elevation = number("Elevation Angle (deg):", "Elevation Angle (deg):", &spin_rig().elevation_angle, 2, false, 0,
                           false, 0, "Current lift angle of camera from table");
  // `number` does not touch this flag; it is set before `place` hands the descriptor to the field.
  d.descs["Elevation Angle (deg):"].read_only = 1;
  place(elevation, "Elevation Angle (deg):");
  y -= 2 * pitch;
  auto& spin = number("Spin Angle (deg):", "Spin Angle (deg):", &spin_rig().spin_angle, 2, false, 0, false, 0,
                      "Current spin angle of the table");
  d.descs["Spin Angle (deg):"].read_only = 1;
  place(spin, "Spin Angle (deg):");
  // The value is already in the rig through the binding; the callback also passes it on to the
  // service.
  static_cast<widgets::CNumericEdit&>(*d.controls["Pause before Take (s):"]).SetOnChange([](float) {
    seam::run(g_services.set_pause_before_take, "SpinRigDisplayServices::set_pause_before_take",
              spin_rig().pause_before_take);
  });
  for (const char* name : {"Distance to Centre (cm):", "Table Vertical Offset (m):", "Table Side Offset (m):",
                           "Table Forward Offset (m):", "Camera Exposure Time (s):"}) {
    static_cast<widgets::CNumericEdit&>(*d.controls[name]).SetOnChange([](float) {});
  }
}

// Takes the rig to the plan's current steps.
void go_to_step() { seam::run(g_services.goto_step, "SpinRigDisplayServices::goto_step"); }

void refresh_control(const std::string& name) {
  if (auto* w = spinrig_display_control(name)) {
    if (auto* e = dynamic_cast<widgets::CNumericEdit*>(w)) e->Refresh();
    w->invalidate();
  }
}

}  // namespace

SpinRigNeeds spinrig_needs() {
  SpinRigNeeds n;
  const ui::Font& font = widgets::window_metrics().dialog_font;
  // One pixel over the font's line, and at least 20.
  n.row = std::max(20, ui::measure_text(font, "Ag").height + 1);
  // The left part: its fields (a label, then a value of "-90.00"), 4 less
  // wide than the part, and the lift's One Shot box.
  const int value = text_width("-90.00") + 12;
  // The widest label counts, with its gap and the room of one value: 70 pixels of text and a value
  // of 57 need 133.
  auto field = [&](std::initializer_list<const char*> labels) {
    int w = 0;
    for (const char* label : labels) w = std::max(w, text_width(label) + kLabelGap + value);
    return w;
  };
  // `build_column` makes its fields 4 narrower than the left part, so the 4 is added back here.
  n.spin_left = field({"Steps:"}) + 4;
  n.lift_left = std::max(field({"Steps:", "Start (deg):", "End (deg):"}),
                         text_width("One Shot at 90\xC2\xB0?") + check_mark()) +
                4;
  // The right part: the list (6 narrower than the part) with its columns,
  // and the buttons, 5 apart.
  const int bw = list_button_width();
  const int cell = std::max({text_width("Angle"), text_width("Height"), text_width("-90.000")}) + 16;
  // At the usual button width, three buttons and two gaps take 3 * 32 + 10 = 106; the lift's four
  // take 4 * 32 + 15 = 143. A wider list decides instead.
  n.spin_right = std::max(3 * bw + 10, cell + 6);
  n.lift_right = std::max(4 * bw + 15, 2 * cell + 6);
  // The Custom Angles? box right of OPEN; the go-to field from 150 in at
  // least, its label taking half.
  const int box = 78 + text_width("Custom Angles?") + check_mark() + 6;
  // The field starts 150 in and ends 6 before the column's edge. Its label has half of it, so the
  // label's width counts twice: 40 pixels of text need 156 + 92 = 248.
  const int go = 150 + 6 + 2 * (text_width("Goto:") + kLabelGap);
  n.spin_column = std::max({n.spin_left + 6 + n.spin_right, box, go});
  n.lift_column = std::max({n.lift_left + 6 + n.lift_right, box, go});
  // The settings column: labels take 65% of it, or what the widest needs
  // beside a value.
  int label = text_width("Goto Speed:");
  // These texts repeat the labels given in `build_settings`; a field added there needs its label
  // here, or the column may come out too narrow for it.
  for (const char* text : {"Pause before Take (s):", "Camera Exposure Time (s):", "Distance to Centre (cm):", "Order: ",
                           "Spin Start Step:", "Lift Start Step:", "Duration (HH:MM:SS):", "Table Vertical Offset (m):",
                           "Table Side Offset (m):", "Table Forward Offset (m):", "Orientation: ",
                           "Elevation Angle (deg):", "Spin Angle (deg):"}) {
    label = std::max(label, text_width(text));
  }
  // Widens the label to the full row: 130 + 6 = 136 is 65% of just over 209, and the 1 makes up
  // for the division's loss, giving 210.
  n.settings_column = (label + kLabelGap) * 100 / 65 + 1;
  for (const char* text : {"Use Focus Stacking?", "Record Images?", "One Direction?"}) {
    n.settings_column = std::max(n.settings_column, text_width(text) + check_mark());
  }
  return n;
}

// Works from numbers alone and touches no window, so the same size and needs give the same layout.
SpinRigLayout spinrig_layout(int width, int height, const SpinRigNeeds& needs) {
  SpinRigLayout l;
  l.row = std::max(needs.row, 20);
  // The settings column holds ten rows and the start steps' 6 from the top,
  // seven rows ending 25 above the foot from the bottom: on a short area its
  // rows come closer together, never touching.
  l.pitch = std::clamp((height - 123 - l.row) / 18, l.row + 1, l.row + 5);
  // The room a column takes below its view: down to the buttons, their height of 32 and 4 to
  // spare. With the row pitch set just before, a height of 560 and rows of 20 give (560 - 143) /
  // 18 = 23.
  const int under = list_buttons_row(l) + 32 + 4;
  // A small area gives no view rather than a negative one.
  l.view = std::max(std::min(width / 3 - 24, height - 102 - under), 0);
  // Kept as a lambda because the positions depend on the view's size, which may shrink once more
  // below. Views of 317 that outdo both needs put the lift column at 341 and the settings at 670.
  const auto columns = [&] {
    l.spin_w = std::max(l.view, needs.spin_column);
    l.lift_w = std::max(l.view, needs.lift_column);
    l.spin_x = 12;
    l.lift_x = l.spin_x + l.spin_w + 12;
    l.settings_x = l.lift_x + l.lift_w + 12;
  };
  columns();
  // Where the columns' texts need more than the area's width, the views
  // give up what they can before the display scrolls.
  if (const int over = l.settings_x + needs.settings_column + 12 - width; over > 0) {
    // The whole overflow comes off the view, because one of the columns may be held by its texts
    // and not get narrower. What still does not fit is left to scrolling.
    l.view = std::max(l.view - over, 0);
    columns();
  }
  // The middle, unless one part needs more of the column.
  l.spin_split = std::clamp(l.spin_w / 2, needs.spin_left, std::max(needs.spin_left, l.spin_w - 6 - needs.spin_right));
  // A column of 248 has its middle at 124; if the left part needs 90 and the right 143, the split
  // moves to 248 - 6 - 143 = 99. The inner `max` keeps the upper bound from falling below the
  // lower one, which `std::clamp` requires; the left part wins then.
  l.lift_split = std::clamp(l.lift_w / 2, needs.lift_left, std::max(needs.lift_left, l.lift_w - 6 - needs.lift_right));
  // The views start at 92, under the run row, and the columns 10 below the views' foot.
  l.y1 = 92 + l.view + 10;
  // The canvas is at least as large as the area; where it is larger, the panel scrolls.
  l.width = std::max(width, l.settings_x + needs.settings_column + 12);
  // The rows' formula is the one that gave the pitch, solved for the height: rows of 20 at the
  // tightest pitch of 21 need 123 + 378 + 20 = 521.
  l.height = std::max({height, 123 + 18 * l.pitch + l.row, l.y1 + under});
  l.spin_view = ui::Rect{12, 92, l.view + 10, 92 + l.view};
  l.lift_view = ui::Rect{l.lift_x, 92, l.lift_x + l.view, 92 + l.view};
  return l;
}

// The caller fills in the services through this reference. They live apart from the panel and
// outlast its destruction.
SpinRigDisplayServices& spinrig_display_services() { return g_services; }
void reset_spinrig_display_services() { g_services = SpinRigDisplayServices{}; }

// Called for the first build and again for every new size. The first call creates, later ones
// measure, lay out and move the same controls.
void build_spin_rig_display(ui::Window& area, int width, int height, bool relayout) {
  // `built` is set after the controls have been made, so a panel whose build did not get that far
  // is started afresh.
  const bool first = !g_display || !g_display->built;
  if (first) {
    g_display = std::make_unique<Display>();
    g_display->area = &area;
  }
  Display& d = *g_display;
  (void)relayout;
  // The needs are measured each time, so a changed font takes effect with the next layout.
  d.layout = spinrig_layout(width, height, spinrig_needs());
  // The slider starts from the saved go-to speed.
  if (g_services.goto_speed) {
    const float saved = g_services.goto_speed();
    // A NaN or an infinite speed has no int value and is passed over. The fraction is cut before
    // the limit applies: 0.4 becomes 0 and then 1, and 250 becomes 100.
    if (std::isfinite(saved)) spin_rig().settings.GotoSpeed = std::clamp(static_cast<int>(saved), 1, 100);
  }
  const SpinRigLayout& l = d.layout;
  // The whole display on one canvas, which scrolls when the area is smaller.
  if (!d.canvas.created()) {
    d.canvas.set_see_through(true);
    d.canvas.create(&area, ui::Rect{0, 0, width, height}, 0);
    d.canvas.show();
  } else {
    d.canvas.move(ui::Rect{0, 0, width, height});
  }
  // Comes after the move, once the canvas has its new place in the area.
  d.canvas.set_total_size(ui::Size{l.width, l.height});
  // The top row: OPEN above SAVE, then the title.
  button("OPEN", "OPEN", "Open a setup file", spinrig_open_setup).move(ui::Rect{10, 10, 82, 43});
  button("SAVE", "SAVE", "Save a setup file", spinrig_save_setup).move(ui::Rect{10, 43, 82, 76});
  if (first) {
    d.title.create(&d.canvas, ui::Rect{}, 0);
    d.title.set_text("Spin Rig Display");
    d.title.set_font(ui::Font{"Sans Serif", 30, 400});
    d.title.set_alignment(ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
    d.title.set_background(kTitleGrey);
    d.title.set_text_colour(ui::rgb(255, 255, 255));
    d.title.show();
  }
  // The keys come first because the title begins 10 right of the last one. The lower bound on its
  // right edge keeps it at least 1 pixel wide.
  const int keys_end = build_run_row();
  d.title.move(ui::Rect{keys_end + 10, 28, std::max(l.width - 12, keys_end + 11), 68});
  d.spin_view.Create(l.spin_view, &d.canvas);
  d.lift_view.Create(l.lift_view, &d.canvas);
  build_column(false, l.spin_x, l.spin_w, l.spin_split, first);
  build_column(true, l.lift_x, l.lift_w, l.lift_split, first);
  // Given the canvas's height, not the area's, so the rows counted from the foot keep clear of the
  // upper ones on a short area.
  build_settings(l.settings_x, l.width - 12, l.height, first);
  d.built = true;
  if (first) {
    // Not `rebuild`: the list controls are still empty at the first build, and copying them would
    // clear the custom angles the rig already holds.
    spinrig_build_angle_lists(spin_rig());
    spinrig_set_custom_controls();
  }
  refresh_fields();
  spinrig_update_views();
}

void spinrig_update_views() {
  if (!g_display) return;
  g_display->spin_view.invalidate();
  g_display->lift_view.invalidate();
}

// Equal steps and a custom list exclude each other: in each column one set of controls is enabled
// and the other disabled. Runs after a toggle, after opening a file and at the first build, when
// the controls exist.
void spinrig_set_custom_controls() {
  if (!g_display) return;
  Display& d = *g_display;
  const SpinRigSettings& s = spin_rig().settings;
  auto enable = [&](const std::string& name, bool on) {
    // A name not in the map is passed over.
    auto it = d.controls.find(name);
    if (it != d.controls.end()) {
      it->second->enable(on);
      it->second->invalidate();
    }
  };
  const bool spin = s.SpinCustomAngles != 0, lift = s.LiftCustomAngles != 0;
  enable("Spin Steps:", !spin);
  d.spin_list.enable(spin);
  for (const char* n : {"Spin Add", "Spin Edit", "Spin Delete"}) enable(n, spin);
  for (const char* n : {"Lift Steps:", "Start (deg):", "End (deg):"}) enable(n, !lift);
  d.lift_list.enable(lift);
  for (const char* n : {"Lift Add", "Lift Edit", "Lift Delete", "Lift Edit height"}) enable(n, lift);
}

void spinrig_update_readouts() {
  // The two fields are bound to the rig's angles; whoever changes those calls this to show them.
  if (!g_display) return;
  refresh_control("Elevation Angle (deg):");
  refresh_control("Spin Angle (deg):");
}

void spinrig_show_duration(int frames) {
  // An unchanged estimate causes no repaint, so this may be called often.
  if (!g_display || g_display->duration_frames == frames) return;
  g_display->duration_frames = frames;
  refresh_control("Duration (HH:MM:SS):");
}

void spinrig_step_spin(int direction) {
  SpinRig& r = spin_rig();
  // The choice of the next step gets the table's present angle as well as the step number. Only
  // then is the rig sent there, since `go_to_step` passes no step of its own.
  r.spin_step = spinrig_next_step(r.spin_angles, r.settings.SpinSteps, r.spin_angle, r.spin_step, direction);
  go_to_step();
}

void spinrig_step_lift(int direction) {
  SpinRig& r = spin_rig();
  r.lift_step = spinrig_next_step(r.lift_angles, r.settings.LiftSteps, r.elevation_angle, r.lift_step, direction);
  go_to_step();
}

void spinrig_goto_spin(int step) {
  SpinRig& r = spin_rig();
  // Steps count from 1 here and from 0 in the rig: 5 sets `spin_step` 4. With 8 steps, 12 becomes
  // 8 and -1 becomes 1; with none, the result is still 1.
  step = std::clamp(step, 1, std::max(r.settings.SpinSteps, 1));
  r.spin_step = step - 1;
  if (g_display) {
    // The field shows the limited step, not the number typed.
    g_display->spin_goto = step;
    refresh_control("Spin Goto:");
    // The plan is brought up to date before the move, because the step's angle comes from it.
    // Without a panel there are no list controls to copy, so the rig's own lists serve.
    rebuild();
  } else {
    spinrig_build_angle_lists(r);
  }
  go_to_step();
}

// The lift's counterpart of `spinrig_goto_spin`, with the same limits and the same order: set the
// step, rebuild, then move.
void spinrig_goto_lift(int step) {
  SpinRig& r = spin_rig();
  step = std::clamp(step, 1, std::max(r.settings.LiftSteps, 1));
  r.lift_step = step - 1;
  if (g_display) {
    g_display->lift_goto = step;
    refresh_control("Lift Goto:");
    rebuild();
  } else {
    spinrig_build_angle_lists(r);
  }
  go_to_step();
}

void spinrig_open_setup() { open_kind(storage::SpinRigForm::Whole, "Open a setup file"); }
void spinrig_save_setup() { save_kind(storage::SpinRigForm::Whole, "Save a setup file"); }
void spinrig_open_spin_setup() { open_kind(storage::SpinRigForm::Spin, "Open a spin setup"); }
void spinrig_save_spin_setup() { save_kind(storage::SpinRigForm::Spin, "Save a spin setup"); }
void spinrig_open_lift_setup() { open_kind(storage::SpinRigForm::Lift, "Open a lift setup"); }
void spinrig_save_lift_setup() { save_kind(storage::SpinRigForm::Lift, "Save a lift setup"); }

// Reads the given file without a dialog. An empty path only refreshes the window, and without a
// panel nothing is read.
void spinrig_open_setup_file(const std::string& path) {
  if (g_display) open_form(storage::SpinRigForm::Whole, path);
}

void spinrig_load_default_setup() {
  const std::string home = g_services.home_folder ? g_services.home_folder() : std::string{};
  // Folder and name are joined as they are, so the folder has to end in its separator. Without the
  // service the name is relative to the working directory.
  spinrig_open_setup_file(home + "DefaultSpinRig.xml");
}

SpinRigDisplayParts spinrig_display_parts() {
  if (!g_display) return {};
  Display& d = *g_display;
  // The pointers lead into the panel and end with `destroy_spin_rig_display`.
  return {&d.spin_list, &d.lift_list, &d.spin_view, &d.lift_view, &d.title};
}

// Names are the map's keys, with column prefix and punctuation, as in "Spin Steps:" or "Order: "
// with its trailing blank.
ui::Window* spinrig_display_control(const std::string& name) {
  if (!g_display) return nullptr;
  auto it = g_display->controls.find(name);
  return it != g_display->controls.end() ? it->second.get() : nullptr;
}

void destroy_spin_rig_display() {
  if (!g_display) return;
  Display& d = *g_display;
  // The windows are destroyed from the inside out: first the controls, then the lists, views and
  // title, and the canvas that holds them last. Only then are the objects freed, so no living
  // window is left with a pointer to a freed descriptor.
  for (auto& [name, w] : d.controls) {
    if (w->created()) w->destroy();
  }
  for (ui::Window* w : std::initializer_list<ui::Window*>{&d.spin_list, &d.lift_list, &d.spin_view, &d.lift_view,
                                                          &d.title, &d.canvas}) {
    if (w->created()) w->destroy();
  }
  g_display.reset();
  // The texts go too, so a later panel does not start with rows from this one. The services stay.
  g_texts = storage::SpinRigLists{};
}

}  // namespace tavix::tools
