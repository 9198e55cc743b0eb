/*
 * Builds four dialogs: an exposure calculator, a timecode calculator, a units converter and a lens
 * stop calculator. Their controls are bound by pointer to one shared set of values, so a callback
 * works on those values and then refreshes whichever window is open. Each dialog has an owner
 * slot: a show function raises the window found there, or else opens a new one, builds its
 * controls, shows it and finishes the build. The lens stop calculator and the live iris reading
 * both write the exposure calculator's base stop. Since the values live outside the windows,
 * closing a dialog does not lose them.
 */
#include "operator/editing/calculator_windows.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>

#include "operator/editing/editor_state.h"
#include "operator/link/engine_api.h"
#include "operator/moveengine/move_state.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_layout.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/painter.h"

namespace tavix::editing {

namespace {

// The position of a name is the number its selector stores, so the order here must match what the
// exposure calculation expects of nd, filters and polars. The counts are passed separately, as
// kNdChoices and its fellows, and must not exceed these lists.
const char* const kNdNames[] = {"No NDs", "ND 3", "ND 6", "ND 9", "ND 12"};
const char* const kFilterNames[] = {"No Filters", "1/3 Stop", "2/3 Stop", "1 Stop"};
const char* const kPolarNames[] = {"No Polar", "1 Stop Polar", "2 Stop Polar"};

// Returned by reference because the slot's address is handed to OpenCentered. A non-null slot is
// taken to mean that the window is open.
widgets::CDialogWindow*& exposure_owner() {
  static widgets::CDialogWindow* d = nullptr;
  return d;
}
widgets::CDialogWindow*& timecode_owner() {
  static widgets::CDialogWindow* d = nullptr;
  return d;
}

// A configured width of zero or less counts as not set, and the measured screen width is used
// instead.
int screen_width() {
  const int sw = storage::main_settings().ScreenWidth;
  return sw > 0 ? sw : widgets::window_metrics().screen_width;
}

// Fills a description from scratch, so a caller's label must be written after this call or it is
// wiped. The type follows the binding: integer when the bound integer pointer is set, otherwise
// real. A minus sign is allowed only when the minimum is below zero, as with the -8 to 8 of the
// stop compensation.
void number(widgets::NumericDesc& d, int digits, int decimals, float minimum, float maximum, widgets::BoundNumber v,
            bool read_only = false) {
  d = widgets::NumericDesc{};
  d.digits = digits;
  d.decimals = decimals;
  d.number_type = v.integer != nullptr ? widgets::kNumInteger : widgets::kNumReal;
  d.allow_negative = minimum < 0 ? 1 : 0;
  d.has_minimum = 1;
  d.minimum = minimum;
  d.has_maximum = 1;
  d.maximum = maximum;
  d.value = v;
  d.read_only = read_only ? 1 : 0;
  d.active_at_run_time = 1;
  // Comes last, once the digits, decimals, type and range it may draw on are filled in.
  widgets::number_format(d);
}

void choice(widgets::ToggleDesc& d, int* value, const char* const* names, int count) {
  d = widgets::ToggleDesc{};
  d.value = value;
  d.names = names;
  d.count = count;
  d.active_at_run_time = 1;
}

// The width a row of `count` cells needs for the widest of `texts` in the
// dialog font (each cell is its share less 4, the text a little inside it).
int cells_need(int count, std::initializer_list<const char*> texts) {
  // A widest text of 80 pixels gives 90, and three cells then need 3 * 94 = 282. Dividing that
  // again in cell() gives 282 / 3 - 4 = 90, so the text still fits.
  int w = 0;
  for (const char* t : texts) w = std::max(w, ui::measure_text(widgets::window_metrics().dialog_font, t).width + 10);
  return count * (w + 4);
}

// Columns count from 1, so the callers' loops pass i + 1. With a total of 300 and three columns
// each cell is 96 wide.
ui::Rect cell(int total, int column, int count, int top, int height) {
  ui::Rect r;
  widgets::PlaceCell(r, total, total / count - 4, column, count, top, height);
  return r;
}

void label(ui::Label& l, widgets::CDialogWindow& d, const ui::Rect& r, const char* text) {
  // A label that can't be created is left out without a message, and the dialog is still built.
  if (l.create(&d, r, 0xFFFF, text)) {
    l.set_alignment(ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
    d.style_control(l);
    l.show();
  }
}

// The value is handed back to the callback at each click, which lets one callback serve several
// buttons, as on_calc does.
void button(widgets::CPushButton& b, widgets::CDialogWindow& d, const ui::Rect& r, const char* text, const char* tip,
            widgets::ButtonCallback click, int value) {
  b.Create(text, r, &d, d.NextControlId(), false);
  b.set_tool_tip(tip);
  b.SetOnClickWithArg(click, value);
  b.show();
}

void field(widgets::CNumericEdit& f, widgets::CDialogWindow& d, const ui::Rect& r, widgets::NumericDesc& desc,
           const char* tip) {
  f.CreateInDialog(r, d, &desc, false);
  f.set_tool_tip(tip);
  f.show();
}

// ---- Exposure

void on_exposure_exit(ui::Window*, int) {
  if (widgets::CDialogWindow* d = exposure_owner()) d->destroy();
}

// The mode is the index of the Calc button: 0 for speed, 1 for stop, 2 for shutter angle. The
// fields are refreshed before any message box, so the operator sees the present values behind it.
// The error and the warning are tested separately and can both appear.
void on_calc(ui::Window*, int mode) {
  ExposureCalculator* w = exposure_calculator();
  const ExposureOutcome o = calc_exposure(calculator_values().exposure, mode);
  if (w != nullptr) w->refresh();
  if (!o.error.empty()) shell::error_box("%s", o.error.c_str());
  if (!o.warning.empty()) shell::error_box("%s", o.warning.c_str());
}

// Works from the shared values and ignores the argument. Only the exposure time depends on this
// step, so only its field is redrawn.
void on_shoot_change(float) {
  update_exposure_time(calculator_values().exposure);
  if (ExposureCalculator* w = exposure_calculator()) w->exposure.Refresh();
}

void on_report_stop(widgets::CNumericEdit*, int) {
  const float stop = calculator_values().exposure.shoot_stop;
  // The report is empty when the stop can't be expressed, and must be tested before its texts are
  // used.
  const auto r = lens_stop_report(stop);
  if (!r) {
    shell::error_box("Shooting stop is out of normal range???\n");
    return;
  }
  shell::inform_box("The reported stop of %4.2f on the lens is \n  %s and %s", static_cast<double>(stop),
                    r->stop.c_str(), r->fraction.c_str());
}

void on_lens_stop_calculator(widgets::CNumericEdit*, int) { show_lens_stop_calculator(); }

void on_read_lens_stop(widgets::CNumericEdit*, int) { read_lens_stop(); }

// Rows are placed in multiples of the row height r, with halves as spacing: the base fields start
// at 3r, the selectors run from 4.5r to 7.5r, the shooting fields start at 9.5r and the exposure
// time ends at 13.5r. The window is opened 15r high, so an added row needs that height raised too.
void build_exposure(ExposureCalculator& d, int width, int r) {
  ExposureValues& v = calculator_values().exposure;
  button(d.exit, d, cell(width, 2, 3, r / 2, r), "Exit", "Cancel the Dialog", on_exposure_exit, 0);
  const char* const names[] = {"Base FPS", "Base Stop", "Base Shutter", "Shoot FPS", "Shoot Stop", "Shoot Shutter"};
  // Labels 0 to 2 head the base fields and 3 to 5 the shooting fields, matching the order of the
  // names.
  for (int i = 0; i < 3; ++i) {
    label(d.labels[static_cast<size_t>(i)], d, cell(width, i + 1, 3, 2 * r, r), names[i]);
    label(d.labels[static_cast<size_t>(i + 3)], d, cell(width, i + 1, 3, 8 * r + r / 2, r), names[i + 3]);
  }
  // Descriptions 0 to 2 belong to the base fields, 3 to the compensation, 4 to 6 to the shooting
  // fields and 7 to the exposure time. The field calls below use the same indexes, so both must
  // change together.
  number(d.descs[0], 3, 3, 0, 350, &v.base_fps);
  number(d.descs[1], 2, 1, 0, 64, &v.base_stop);
  number(d.descs[2], 3, 2, 0, 350, &v.base_shutter);
  number(d.descs[3], 2, 1, -8, 8, &v.other_stops);
  number(d.descs[4], 3, 3, 0, 350, &v.shoot_fps);
  number(d.descs[5], 2, 1, 0, 64, &v.shoot_stop);
  number(d.descs[6], 3, 2, 0, 350, &v.shoot_shutter);
  number(d.descs[7], 2, 4, 0, 100, &v.exposure_secs, true);
  // Set only now because number() clears the whole description, label included.
  std::snprintf(d.descs[3].label, sizeof d.descs[3].label, "%s", "Other Stop Compensation");
  std::snprintf(d.descs[7].label, sizeof d.descs[7].label, "%s", "Exposure (sec)");
  field(d.base_fps, d, cell(width, 1, 3, 3 * r, r), d.descs[0], "Speed at which stop was calculated");
  field(d.base_stop, d, cell(width, 2, 3, 3 * r, r), d.descs[1],
        "Stop from light meter  MClick Calculate  RClick Read off Lens");
  // The base stop can be filled in two ways besides typing: a middle click opens the lens stop
  // calculator, and the store action takes the live iris reading.
  d.base_stop.SetMiddleAction(on_lens_stop_calculator, 0, "Lens Stop Calculator");
  d.base_stop.SetStoreAction(on_read_lens_stop, 0, "Read off Lens");
  field(d.base_shutter, d, cell(width, 3, 3, 3 * r, r), d.descs[2], "Shutter setting on light meter");
  choice(d.nd_desc, &v.nd, kNdNames, kNdChoices);
  choice(d.filter_desc, &v.filters, kFilterNames, kFilterChoices);
  choice(d.polar_desc, &v.polars, kPolarNames, kPolarChoices);
  d.nds.Create("NDS?: ", ui::Rect{r, 4 * r + r / 2, width - r, 5 * r + r / 2}, &d, &d.nd_desc, d.NextControlId(), 0,
               nullptr, false);
  d.nds.set_tool_tip("ND filters being used");
  d.filters.Create("Filters?: ", ui::Rect{r, 5 * r + r / 2, width - r, 6 * r + r / 2}, &d, &d.filter_desc,
                   d.NextControlId(), 0, nullptr, false);
  d.filters.set_tool_tip("85 filters");
  d.polars.Create("Polars?: ", ui::Rect{r, 6 * r + r / 2, width - r, 7 * r + r / 2}, &d, &d.polar_desc,
                  d.NextControlId(), 0, nullptr, false);
  d.polars.set_tool_tip("Polarizing filters");
  // A whole row, under the polarisers.
  field(d.other, d, ui::Rect{r, 7 * r + r / 2, width - r, 8 * r + r / 2}, d.descs[3],
        "Other adjustments: Gain - / Lose + etc.");
  field(d.shoot_fps, d, cell(width, 1, 3, 9 * r + r / 2, r), d.descs[4], "Shooting Speed");
  field(d.shoot_stop, d, cell(width, 2, 3, 9 * r + r / 2, r), d.descs[5], "Shooting Stop / RClick for AC Version");
  field(d.shoot_shutter, d, cell(width, 3, 3, 9 * r + r / 2, r), d.descs[6], "Shooting Shutter Angle");
  // Speed and shutter angle update the exposure time as soon as they change. The other fields get
  // no change callback here.
  d.shoot_fps.SetOnChange(on_shoot_change);
  d.shoot_shutter.SetOnChange(on_shoot_change);
  d.shoot_stop.SetStoreAction(on_report_stop, 0, "AC Version");
  const char* const tips[] = {"Calculate Speed based on other settings", "Calculate Stop based on other settings",
                              "Calculate Shutter Angle based on other settings"};
  // The index doubles as the calculation mode, so the tips must stay in the order speed, stop,
  // shutter.
  for (int i = 0; i < 3; ++i) {
    button(d.calc[static_cast<size_t>(i)], d, cell(width, i + 1, 3, 11 * r, r), "Calc", tips[i], on_calc, i);
  }
  field(d.exposure, d, ui::Rect{r, 12 * r + r / 2, width - r, 13 * r + r / 2}, d.descs[7], "Time film is exposed to light in Seconds");
  // Computed before the refresh so that the read-only exposure field opens with a figure that fits
  // the current values.
  update_exposure_time(v);
  d.refresh();
}

// ---- Timecode

void on_timecode_exit(ui::Window*, int) {
  if (widgets::CDialogWindow* d = timecode_owner()) d->destroy();
}
// Works out the difference from the two timecodes. It is the counterpart of on_output_calc, which
// works out the output timecode from the input and the difference.
void on_difference_calc(ui::Window*, int) {
  calc_frame_difference(calculator_values().timecode);
  if (TimecodeCalculator* w = timecode_calculator()) w->refresh();
}
void on_output_calc(ui::Window*, int) {
  calc_offset_timecode(calculator_values().timecode);
  if (TimecodeCalculator* w = timecode_calculator()) w->refresh();
}
// Editing one of the pair recomputes the other: a new difference gives a new output timecode, and
// a new output timecode gives a new difference. The input timecode has no change callback, so
// after editing it the operator picks a Calc button to say which of the two should follow.
void on_difference_change(float) { on_output_calc(nullptr, 0); }
void on_output_change(int) { on_difference_calc(nullptr, 0); }
void on_rate_change(float rate) {
  TimecodeValues& t = calculator_values().timecode;
  // The field already holds the new rate: rescale from the input field's rate.
  const float typed = rate;
  t.input_rate = t.output_rate;
  rescale_timecodes(t, typed);
  if (TimecodeCalculator* w = timecode_calculator()) w->refresh();
}

void build_timecode(TimecodeCalculator& d, int width, int r) {
  TimecodeValues& t = calculator_values().timecode;
  // The job's timecode base is preferred, and the camera speed stands in when that base is 0.
  const float base = editor_state().job.timecode_base_fps != 0 ? editor_state().job.timecode_base_fps
                                                                : editor_state().job.camera_speed;
  // Only a rate that is still 0 is filled in, so rates set earlier survive closing and reopening
  // the window.
  if (t.input_rate == 0) t.input_rate = base;
  if (t.output_rate == 0) t.output_rate = base;
  button(d.exit, d, cell(width, 2, 3, r / 2, r), "Exit", "Cancel the Dialog", on_timecode_exit, 0);
  label(d.input_label, d, cell(width, 1, 2, 2 * r, r), "Input Timecode");
  d.input.Create(cell(width, 2, 2, 2 * r, r), &d, &d.input_desc, &t.input);
  d.input.set_tool_tip("Input TC to calculate offsets from");
  d.input.show();
  label(d.difference_label, d, cell(width, 1, 2, 4 * r, r), "Frame Difference");
  label(d.output_label, d, cell(width, 2, 2, 4 * r, r), "Output Timecode");
  // The range runs below zero so that an output timecode earlier than the input can be expressed.
  number(d.difference_desc, 6, 0, -999999, 999999, &t.difference);
  field(d.difference, d, cell(width, 1, 2, 5 * r, r), d.difference_desc, "Difference in frames");
  d.difference.SetOnChange(on_difference_change);
  d.output.Create(cell(width, 2, 2, 5 * r, r), &d, &d.output_desc, &t.output);
  d.output.set_tool_tip("Timecode that is 'Frame Difference' away from input");
  d.output.SetOnChange(on_output_change);
  d.output.show();
  button(d.calc[0], d, cell(width, 1, 2, 6 * r + r / 2, r), "Calc", "Calculate the Frame Difference",
         on_difference_calc, 0);
  button(d.calc[1], d, cell(width, 2, 2, 6 * r + r / 2, r), "Calc", "Calculate the offset Timecode", on_output_calc, 0);
  number(d.rate_desc, 2, 3, 1, 100, &t.output_rate);
  std::snprintf(d.rate_desc.label, sizeof d.rate_desc.label, "%s", "Timecode Base FPS");
  field(d.rate, d, ui::Rect{r, 8 * r, width - r, 9 * r}, d.rate_desc, "Set the Timecode base 24, 25, 29.97, 30");
  d.rate.SetOnChange(on_rate_change);
}

// ---- Units

widgets::CDialogWindow*& units_owner() {
  static widgets::CDialogWindow* d = nullptr;
  return d;
}

void on_units_exit(ui::Window*, int) {
  if (widgets::CDialogWindow* d = units_owner()) d->destroy();
}

// Stores the result first and redraws only if the window is open and its output field exists, so
// it can be called from any callback. The result is narrowed to float because the output field is
// bound to a float.
void convert() {
  CalculatorValues& v = calculator_values();
  v.units_out = static_cast<float>(convert_units(v.units_in, v.units_from, v.units_to));
  if (auto* w = dynamic_cast<UnitsConverter*>(units_owner()); w != nullptr && w->output.created()) w->output.Refresh();
}
void on_units_calc(ui::Window*, int) { convert(); }
// Does no work on selection; the conversion runs from on_unit_changed once the choice has changed.
std::int16_t on_unit_choice(int, int) { return 0; }
int on_unit_changed(int, int) {
  convert();
  return 0;
}

void build_units(UnitsConverter& d, int width, int r) {
  CalculatorValues& v = calculator_values();
  const char* const tip = "Tooltip has not been written for this yet";
  button(d.exit, d, cell(width, 1, 1, r / 2, r), "Exit", "Cancel the Dialog", on_units_exit, 0);
  // The input range starts at 0, so the field takes no negative amounts. The output field is
  // read-only and has a far larger maximum, since converting to a smaller unit multiplies the
  // number.
  number(d.in_desc, 5, 5, 0, 99999, &v.units_in);
  number(d.out_desc, 5, 5, 0, 1e9f, &v.units_out, true);
  field(d.input, d, ui::Rect{r / 2, 2 * r, width - r / 2, 3 * r}, d.in_desc, tip);
  // Both selectors use the same name table and count, so the two stored indexes mean the same
  // units to convert_units.
  choice(d.from_desc, &v.units_from, unit_names().data(), kUnits);
  choice(d.to_desc, &v.units_to, unit_names().data(), kUnits);
  d.from.Create(nullptr, ui::Rect{r / 2, 3 * r, width - r / 2, 4 * r}, &d, &d.from_desc, d.NextControlId(), 0, nullptr,
                false);
  d.from.set_tool_tip(tip);
  d.from.SetOnSelect(on_unit_choice);
  d.from.SetOnChange(on_unit_changed);
  button(d.calc, d, cell(width, 1, 1, 4 * r + r / 4, r), "Calc", tip, on_units_calc, 0);
  d.to.Create(nullptr, ui::Rect{r / 2, 5 * r + r / 2, width - r / 2, 6 * r + r / 2}, &d, &d.to_desc, d.NextControlId(),
              0, nullptr, false);
  d.to.set_tool_tip(tip);
  d.to.SetOnSelect(on_unit_choice);
  d.to.SetOnChange(on_unit_changed);
  field(d.output, d, ui::Rect{r / 2, 6 * r + r / 2, width - r / 2, 7 * r + r / 2}, d.out_desc, tip);
}

// ---- Lens stop

widgets::CDialogWindow*& lens_stop_owner() {
  static widgets::CDialogWindow* d = nullptr;
  return d;
}

void on_lens_stop_exit(ui::Window*, int) {
  if (widgets::CDialogWindow* d = lens_stop_owner()) d->destroy();
}

// Copies the decimal stop into the shared exposure values and then closes this window. With the
// exposure calculator closed the stop is still kept, and shows when that window is next built.
void on_apply_lens_stop(ui::Window*, int) {
  calculator_values().exposure.base_stop = calculator_values().decimal_stop;
  if (ExposureCalculator* w = exposure_calculator(); w != nullptr && w->base_stop.created()) w->base_stop.Refresh();
  on_lens_stop_exit(nullptr, 0);
}

std::int16_t on_stop_choice(int, int) { return 0; }
// Serves both selectors. It ignores its arguments and reads both indexes from the shared values,
// because the decimal stop depends on the pair.
int on_stop_changed(int, int) {
  CalculatorValues& v = calculator_values();
  v.decimal_stop = decimal_stop(v.stop_index, v.fraction_index);
  if (LensStopCalculator* w = lens_stop_calculator(); w != nullptr && w->decimal.created()) w->decimal.Refresh();
  return 0;
}

void build_lens_stop(LensStopCalculator& d, int width, int r) {
  CalculatorValues& v = calculator_values();
  button(d.apply, d, cell(width, 1, 2, r / 2, r), "Apply", "Transfer Decimal Stop to Exposure Calculator Window",
         on_apply_lens_stop, 0);
  button(d.exit, d, cell(width, 2, 2, r / 2, r), "Exit", "Cancel the Dialog", on_lens_stop_exit, 0);
  choice(d.stop_desc, &v.stop_index, stop_names().data(), kStops);
  choice(d.fraction_desc, &v.fraction_index, fraction_names().data(), kStopFractions);
  d.stop.Create("Stop: ", cell(width, 1, 2, 2 * r, r), &d, &d.stop_desc, d.NextControlId(), 0, nullptr, false);
  d.stop.set_tool_tip("Stop Only");
  d.fraction.Create("And?: ", cell(width, 2, 2, 2 * r, r), &d, &d.fraction_desc, d.NextControlId(), 0, nullptr, false);
  d.fraction.set_tool_tip("Fraction up to next stop");
  for (widgets::CMultiSelect* c : {&d.stop, &d.fraction}) {
    c->SetOnSelect(on_stop_choice);
    c->SetOnChange(on_stop_changed);
  }
  // Read-only, as the number comes from the two selectors and is not meant to be typed.
  number(d.decimal_desc, 2, 3, 0, 100, &v.decimal_stop, true);
  std::snprintf(d.decimal_desc.label, sizeof d.decimal_desc.label, "%s", "Decimal Stop ");
  field(d.decimal, d, ui::Rect{r, 3 * r + r / 2, width - r, 4 * r + r / 2}, d.decimal_desc, "Stop as a decimal number");
}

}  // namespace

// Gives null when the slot is empty, since a dynamic_cast of a null pointer is null. Callers
// therefore test the result before touching a control.
LensStopCalculator* lens_stop_calculator() { return dynamic_cast<LensStopCalculator*>(lens_stop_owner()); }

// The live iris reading is the controller's notional value 4, reported after
// the 24 Cartesian values.
constexpr int kLiveIrisValue = 24 + 4;
constexpr int kIrisInStops = 1;
// Matches the upper limit of the base stop field, so an accepted reading fits the range that field
// allows.
constexpr float kLargestStop = 64.0f;

void read_lens_stop() {
  int mode = 0;
  // The live value is taken as a stop only when the flag read succeeds and the iris is in stops
  // mode. Otherwise the value is not requested at all and -1 stands in for it.
  const bool in_stops = link::tio_get_flag(engine::kFlagIrisMode, &mode) == 0 && mode == kIrisInStops;
  const float stop = in_stops ? link::tio_get_cart_value(kLiveIrisValue) : -1.0f;
  // Without a reading (99999) there is no stop to take: the field keeps its own.
  if (!in_stops || !(stop >= 0.0f && stop <= kLargestStop)) {
    // The range test is written as a negated "within range", so a reading that is not a number is
    // refused too, as its comparisons are false. The beep is the only sign of a refusal, and the
    // stored stop stays unchanged.
    ui::beep(440, 100);
    return;
  }
  calculator_values().exposure.base_stop = stop;
  if (ExposureCalculator* w = exposure_calculator(); w != nullptr && w->base_stop.created()) w->base_stop.Refresh();
}

void show_lens_stop_calculator() {
  if (widgets::CDialogWindow* open = lens_stop_owner()) {
    open->raise();
    open->set_focus();
    return;
  }
  const int r = widgets::window_metrics().row_height;
  const int width = screen_width() * 3 / 10;
  auto d = std::make_unique<LensStopCalculator>();
  // The plain pointer is taken before ownership moves into OpenCentered, and is used only if that
  // call returns a window. Controls are created after opening because they need the dialog as
  // their parent.
  LensStopCalculator* raw = d.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(d), "Lens Stop Calculator", width, 5 * r, &lens_stop_owner(), 0,
                                           nullptr) == nullptr) {
    return;
  }
  build_lens_stop(*raw, width, r);
  raw->show();
  raw->FinishBuild();
}

UnitsConverter* units_converter() { return dynamic_cast<UnitsConverter*>(units_owner()); }

void show_units_converter() {
  if (widgets::CDialogWindow* open = units_owner()) {
    open->raise();
    open->set_focus();
    return;
  }
  const int r = widgets::window_metrics().row_height;
  // Multiplying before dividing matters in integer arithmetic: 1920 * 15 / 100 is 288, while 15 /
  // 100 taken first would be 0.
  const int width = screen_width() * 15 / 100;
  auto d = std::make_unique<UnitsConverter>();
  UnitsConverter* raw = d.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(d), "Units Converter", width, 8 * r, &units_owner(), 0,
                                           nullptr) == nullptr) {
    return;
  }
  build_units(*raw, width, r);
  // Without this the output field would open with a result left from before, as the conversion
  // otherwise runs only on a unit change or the Calc button.
  convert();  // once at opening
  raw->show();
  raw->FinishBuild();
}

// One instance for the life of the program. Controls hold pointers into it, so it has to outlive
// every dialog.
CalculatorValues& calculator_values() {
  static CalculatorValues v;
  return v;
}
// Assigns over the same object, so pointers bound by an open window stay valid. It redraws
// nothing; an open window needs its own refresh.
void reset_calculator_values() { calculator_values() = CalculatorValues{}; }

// Skips fields not yet created, so it can be called while the window is only partly built.
void ExposureCalculator::refresh() {
  for (widgets::CNumericEdit* f : {&base_fps, &base_stop, &base_shutter, &other, &shoot_fps, &shoot_stop,
                                   &shoot_shutter, &exposure}) {
    if (f->created()) f->Refresh();
  }
}

// The two timecode fields are only invalidated, while the numeric fields are refreshed and only if
// they exist.
void TimecodeCalculator::refresh() {
  for (ui::Window* w : std::initializer_list<ui::Window*>{&input, &output}) w->invalidate();
  if (difference.created()) difference.Refresh();
  if (rate.created()) rate.Refresh();
}

ExposureCalculator* exposure_calculator() { return dynamic_cast<ExposureCalculator*>(exposure_owner()); }
TimecodeCalculator* timecode_calculator() { return dynamic_cast<TimecodeCalculator*>(timecode_owner()); }

void show_exposure_calculator() {
  if (widgets::CDialogWindow* open = exposure_owner()) {
    open->raise();
    open->set_focus();
    return;
  }
  const int r = widgets::window_metrics().row_height;
  // Takes two fifths of the screen or what the widest heading needs across three cells, whichever
  // is larger, so headings are not cut off on a small screen or with a large font.
  const int width = std::max(screen_width() * 2 / 5, cells_need(3, {"Base FPS", "Base Stop", "Base Shutter", "Shoot FPS",
                                                                  "Shoot Stop", "Shoot Shutter"}));
  auto d = std::make_unique<ExposureCalculator>();
  ExposureCalculator* raw = d.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(d), "Exposure Compensation Calculator", width, 15 * r,
                                           &exposure_owner(), 0, nullptr) == nullptr) {
    return;
  }
  build_exposure(*raw, width, r);
  raw->show();
  raw->FinishBuild();
}

void show_timecode_calculator() {
  if (widgets::CDialogWindow* open = timecode_owner()) {
    open->raise();
    open->set_focus();
    return;
  }
  // The row height also enters the width below. If the base rate's label measures 120, cells_need
  // gives 134, four thirds of that is 178, and a row height of 20 adds 40 for the margins, making
  // 218. Three quarters of 178 is 133, enough for the label.
  const int r = widgets::window_metrics().row_height;
  // The base rate's label takes three quarters of its row, inside a row's
  // margin on each side.
  const int width = std::max({screen_width() * 3 / 10,
                              cells_need(2, {"Input Timecode", "Frame Difference", "Output Timecode"}),
                              cells_need(1, {"Timecode Base FPS"}) * 4 / 3 + 2 * r});
  auto d = std::make_unique<TimecodeCalculator>();
  TimecodeCalculator* raw = d.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(d), "Timecode Calculator", width, 10 * r, &timecode_owner(), 0,
                                           nullptr) == nullptr) {
    return;
  }
  build_timecode(*raw, width, r);
  raw->show();
  raw->FinishBuild();
}

}  // namespace tavix::editing
