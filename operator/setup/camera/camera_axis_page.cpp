/*
 * Builds and runs the camera axis setup dialog and the speed scaling calculator that opens from
 * it. Opening the page copies the stored camera record into the shared work record
 * camaxdat_work(), and the page's fields and gain sliders are bound to addresses inside it, so
 * edits land there first. Save copies the work record back to the configuration and writes its
 * section, Apply goes through download_camera_axis, and a reset refills the work record from the
 * configuration. The calculator turns a ramp range and a line count into the record's
 * mimic_scaling. It has its own main-window timer, and closing the page closes it first.
 */
#include "operator/setup/camera/camera_axis_page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "common/log.h"
#include "operator/jobs/job_request.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/camera/camera_axis_record.h"
#include "operator/setup/camera/camera_setup_env.h"
#include "operator/setup/camera/external_camera.h"
#include "operator/setup/common/setup_form.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::setup {

namespace {

// The board list can offer no more than these 12, the same upper bound as the plain number field
// used without EasySelect.
constexpr std::array<const char*, 12> kBoardNames{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
// Picks count from -1 in this order, so "Mimic 1" is the value 1 and "Mimic 8" the value 8.
// Reordering the names would change what a stored mimic_controller means.
constexpr std::array<const char*, 10> kControllerNames{"No Controller", "None",    "Mimic 1", "Mimic 2", "Mimic 3",
                                                       "Mimic 4",       "Mimic 5", "Mimic 6", "Mimic 7", "Mimic 8"};

// Period of the calculator's timer: four ticks a second.
constexpr int kCalculatorMs = 250;

// A tuning slider: a finished step sends the gains, a drag only its release.
class GainSlider : public ui::Slider {
 public:
  // Points into the camera work record. build() sets it before the slider is created.
  float* gain = nullptr;

 protected:
  // The position goes into the work record on each call, also during a drag. The code 5 passed
  // while dragging lies outside the 0 to 4 that send_camera_gains accepts, so a drag changes the
  // record without sending, while the 0 passed otherwise sends.
  void on_slide(int position) override {
    if (gain != nullptr) *gain = static_cast<float>(position);
    send_camera_gains(dragging() ? 5 : 0);
  }
};

// The controls are members, so they live exactly as long as the dialog. The gain labels and
// sliders are children of panel and not part of form, so whoever refreshes the form must position
// the sliders as well. panel is declared before them and is therefore destroyed after them.
struct CameraAxisPage : widgets::CDialogWindow {
  ui::Button reload;
  ui::Label title;
  std::array<ui::Button, 3> buttons;
  SetupForm form;
  ui::Window panel;
  std::array<ui::Label, 3> gain_labels;
  std::array<GainSlider, 3> gains;
};

// headings and readouts are matching columns: scale, lines, speed.
struct Calculator : widgets::CDialogWindow {
  std::array<ui::Button, 4> buttons;
  SetupForm form;
  std::array<ui::Label, 3> headings;
  std::array<ui::Label, 3> readouts;
};

// Null while the page is closed. The show function tests it to raise the open page instead of
// building a second one.
widgets::CDialogWindow* g_owner = nullptr;
widgets::CDialogWindow* g_calculator = nullptr;

// The downcast holds because build() hands g_owner to OpenCentered together with a CameraAxisPage
// and nothing else. Gives null while the page is closed.
CameraAxisPage* page() { return static_cast<CameraAxisPage*>(g_owner); }

// Decides whether build() adds the take-up heading and tension field, and whether an out-of-range
// tension is replaced when the page opens. A major number of 0 counts as not configured, while a
// minor of 0 is accepted.
bool take_up_configured() {
  const storage::MainSettings& m = storage::main_settings();
  return m.TuAxNo != -1 && m.TuMajor >= 1 && m.TuMinor != -1;
}

void on_save(widgets::CDialogWindow*, int) { save_camera_axis_setup(); }
void on_apply(widgets::CDialogWindow*, int) { (void)download_camera_axis(true); }
void on_reset(widgets::CDialogWindow*, int) { reset_camera_axis_setup(); }

// The arguments are not needed: the store works on the work record and then refreshes the whole
// form.
void on_zero_offset_store(widgets::CNumericEdit* field, int) {
  (void)field;
  store_camera_zero_offset();
}

void on_calculate_ramp(widgets::CNumericEdit*, int) { show_camera_speed_calculator(); }

// Creates the dialog and its controls from top to bottom. The work record must be filled before
// this runs, because the slider positions are read from it here, and it must be changed in place
// while the page is open, because the controls are bound to its addresses.
void build() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // Metrics that are zero fall back to a row of 14 pixels and a screen 640 wide.
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  const bool take_up = take_up_configured();
  // Wider where the longest label or the heading across the page needs it.
  const int heading =
      ui::measure_text(m.dialog_font, "DSP + Vesk Axis Specific Settings (Only Valid on some axes)").width + 24;
  // The largest need wins: 60 percent of the screen (384 on a 640 screen), the form's own width,
  // or the long heading plus 24.
  const int width =
      std::max({screen * 6 / 10, SetupForm::width_for(560, {"Trip Limit (Enc. Edges) "}), heading});
  // The two extra rows are for the take-up heading and the tension field. With a row of 14 the
  // page is 27 * 18 + 56 = 542 high, or 578 with take-ups.
  const int height = (take_up ? 29 : 27) * (row + 4) + 4 * row;
  auto made = std::make_unique<CameraAxisPage>();
  // Taken before the unique_ptr is moved away; used only after OpenCentered has succeeded.
  CameraAxisPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Camera as Axis Setup", width, height, &g_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 0);
  d->SetExtra1Callback(on_reset, 0);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save", widgets::kCmdSave, "Save the Camera Axis settings"},
      {"Apply", widgets::kCmdApply, "Apply the current settings"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  create_page_top(*d, d->reload, d->title, "Camera Axis Setup", d->buttons, kButtons, width, row);
  const int u = row * 2;

  Camaxdat& w = camaxdat_work();
  const storage::MainSettings& ms = storage::main_settings();
  // At least 1, so the board fields of the outputs keep a valid range when Boards is 0.
  const float boards = static_cast<float>(std::max(ms.Boards, 1));
  SetupForm& f = d->form;
  // With a row of 14 the form starts at 18 + 56 = 74, leaving the space above to the title and
  // buttons.
  f.begin(*d, 18 + 2 * u, width, row + 2);
  (void)f.number({"Maximum Speed", &w.max_fps, false, 0.01f, 500, 2, "Maximum speed (fps) allowed for camera", true});
  (void)f.number({"Encoder Lines", &w.encoder_lines, false, 0, 9999, 0, "Number of encoder lines per frames", true});
  // Lists and number fields are bound to the same board and port values. The board number field
  // also takes 0, for which the list has no entry.
  if (ms.EasySelect != 0) {
    // The names of the first `Boards` boards, values from 1.
    const int board_names = std::clamp(ms.Boards, 1, static_cast<int>(kBoardNames.size()));
    (void)f.choice("Board:  ", &w.board, {kBoardNames.begin(), kBoardNames.begin() + board_names},
                   "Board number of Camera axis", 1);
    (void)f.choice("Port:  ", &w.port, {"1", "2", "3", "4"}, "Port number of Camera", 1);
  } else {
    (void)f.number({"Board Number", &w.board, false, 0, 12, 0, "Board number of Camera axis"});
    (void)f.number({"Port Number", &w.port, false, 1, 4, 0, "Port number of Camera", true});
  }
  (void)f.check("Reverse Direction?", &w.direction, "Changes Camera Direction");
  (void)f.number({"Camera Acceleration", &w.max_acceleration, false, 0, 9999, 2, "Maximum acceleration of camera fps/s"});
  widgets::CNumericEdit& zero = f.number({"Zero Offset", &w.zero_offset, true, 0, 9999, 3,
                                          "Offset to zero from zero marker. Blank entry means no zeroing"});
  zero.SetStoreAction(on_zero_offset_store, 0, "Store");
  (void)f.number({"Shutter Backoff", &w.back_offset, false, 0, 9999, 3, "Set to 0.0 ONLY"});
  (void)f.number({"Shutter Fwdoff ", &w.forward_offset, false, 0, 9999, 3,
                  "Movement of camera before film starts to be exposed"});
  (void)f.number({"Slate Speed", &w.slate_speed, false, 0, 500, 2, "Speed to shoot slate, 0 means use current speed", true});
  (void)f.number({"Slate Frames", &w.slate_frames, false, 0, 99999, 0, "Number of frames of slate to shoot"});
  (void)f.number({"Min. Ramp", &w.min_ramp_frames, false, 0, 9999, 0, "Minimum frames for the ramp to ramp to speed"});
  if (ms.EasySelect != 0) {
    // "No Controller" (-1), "None" (0), then four per mimic board.
    const int mimic_boards = std::clamp(ms.VYQMimicBoards, 0, 2);
    (void)f.choice("Controller:  ", &w.mimic_controller,
                   {kControllerNames.begin(), kControllerNames.begin() + 2 + 4 * mimic_boards}, "", -1);
  } else {
    (void)f.number({"Controlling axis", &w.mimic_controller, true, -1, 32, 0, "", true});
  }
  widgets::CNumericEdit& scaling =
      f.number({"Handwheel scaling", &w.mimic_scaling, true, -99, 999, 2, "Scaling of mimic controller to axis", true});
  // Opens the calculator, whose result is written to mimic_scaling, the value behind this very
  // field.
  scaling.SetMiddleAction(on_calculate_ramp, 0, "Calculate Ramp");
  // One row of the two output tables below. The entries run from 0 to maximum, and an output the
  // settings do not list stays visible but read-only.
  struct Output {
    const char* label;
    int* value;
    float maximum;
    bool editable;
    const char* tip;
  };
  const std::array<Output, 4> take_ups{{
      {"TUs On/Off Board", &w.tu_on_board, boards, ms.CamHasTus, "Board Number for Electronic Take Up Control"},
      {"TUs On/Off Port", &w.tu_on_port, 4, ms.CamHasTus, "Port Number for Electronic Take Up Control"},
      {"TUs Dir Board", &w.tu_dir_board, boards, ms.CamHasTus, "Board Number for Electronic Take Up Direction"},
      {"TUs Dir Port", &w.tu_dir_port, 4, ms.CamHasTus, "Port Number for Electronic Take Up Direction"},
  }};
  for (const Output& o : take_ups) {
    f.number({o.label, o.value, false, 0, o.maximum, 0, o.tip}).SetReadOnly(!o.editable);
  }
  if (take_up) {
    // Two ints of full length make 72 characters, so the text fits.
    char text[96];
    std::snprintf(text, sizeof text, "Electronic Take Ups Control Output by Board %d Port %d", ms.TuMajor, ms.TuMinor);
    (void)f.heading(text);
    (void)f.number({"TU Tension", &w.tension, false, 0, 100, 0, "Sets the tension on the Take Ups 1-99", true});
    // Ends the row, so the capping shutter fields start on a fresh one.
    f.new_row();
  }
  const std::array<Output, 4> outputs{{
      {"Cap Shutter Board", &w.cap_board, boards, ms.CamHasCap, "Board number of Electronic Capping Shutter"},
      {"Cap Shutter Port", &w.cap_port, 4, ms.CamHasCap, "Port number of Electronic Capping Shutter"},
      {"Rackover Board", &w.rack_board, boards, ms.CamHasRack, "Board number of Electronic Rack over"},
      {"Rackover Port", &w.rack_port, 4, ms.CamHasRack, ""},
  }};
  for (const Output& o : outputs) {
    f.number({o.label, o.value, false, 0, o.maximum, 0, o.tip}).SetReadOnly(!o.editable);
  }
  f.choice("Cap Shutter:  ", &w.word_184, {"Manual", "Automatic"}, "Capping shutter control from program")
      .Disable(!ms.CamHasCap);
  f.number({"Shutter Delay (sec)", &w.cap_time, false, 0, 4, 0, "Delay in seconds for cap to open or shut"})
      .SetReadOnly(!ms.CamHasCap);
  (void)f.choice("Fast Pulldowns:  ", &w.word_192, {"Disabled", "Enabled"}, "Fast Pulldowns in use or not?");
  (void)f.check("Camera runs in dummy?", &w.run_in_dummy, "Allow the user to run the camera when in dummy?");
  (void)f.number({"Real Shutter", &w.shutter_angle, false, 90, 360, 2, "Real Shutter Angle normally 170 -180 degrees",
                  true, true});
  (void)f.number({"Virtual Shutter", &w.vshutter_angle, false, 0, 350, 2, "Desired Virtual Shutter Angle", true, true});
  (void)f.check("Uses Shutter?", &w.uses_shutter,
                "Use shutter angle when converting FPS to Exposure - Prority over the Ext. Cam.");
  (void)f.heading("DSP + Vesk Axis Specific Settings (Only Valid on some axes)");
  (void)f.choice("Motor Type: ", &w.motor_type,
                 {"Servo", "Stepper", "Stepper FB", "DtoA", "DtoA FB", "Canon/Fuji/Preston Iris",
                  "Canon/Fuji/Preston Focus", "Canon/Fuji/Preston Zoom", "Velocity Output", "CAN", "Robot", "PWM Servo",
                  "Reference"},
                 "Hardware type of axis - Mostly Servo or Stepper");
  (void)f.number({"Step Pulse (uS) ", &w.step_pulse, false, 1, 50, 0, "Stepper pulse length in micro seconds (uS)", true});
  (void)f.number({"Temperature Limit ", &w.temp_limit, false, 0, 9999, 0,
                  "Vesk Axis Temp limit 0-255. Zero overrides limit and is dangerous!"});
  (void)f.number({"Current Limit (Amps)", &w.current_limit, false, 0, 9999, 0,
                  "Vesk Axis Current Limit 0-25.5 Amps. Zero overrides limit and is dangerous!"});
  (void)f.number({"Trip Limit (Enc. Edges) ", &w.trip_limit, false, 0, 9999, 0,
                  "Trip when out of position by this many Encoder edges. Zero overrides limit and is dangerous!"});
  (void)f.choice("PWM Type: ", &w.pwm_type, {"Unipolar", "Bipolar"}, "Amplifier Type. Contact Zolt if in doubt ");
  (void)f.heading("CAMERA MOTOR TUNING");

  // The three gain sliders side by side in the "Camera Tunings" panel.
  const ui::Rect area = f.take_rows(3);
  d->panel.create(d, area, d->NextControlId(), "Camera Tunings");
  d->panel.show();
  static constexpr std::array<const char*, 3> kGainNames{"Signal Gain", "Tacho Gain", "Integral Gain"};
  static constexpr std::array<const char*, 3> kGainTips{"Camera Tuning Signal Gain - see Manual",
                                                        "Camera Tuning Tacho Gain - see Manual",
                                                        "Camera Tuning Integral Gain- see Manual"};
  const std::array<float*, 3> values{&w.signal_gain, &w.tacho_gain, &w.integral_gain};
  const int third = (area.right - area.left) / 3;
  for (std::size_t i = 0; i < 3; ++i) {
    // Relative to the panel, so the columns start at 0 and not at area.left. The 4 pixels taken
    // off each side keep neighbouring sliders apart.
    const int left = static_cast<int>(i) * third;
    d->gain_labels[i].create(&d->panel, ui::Rect{left + 4, 0, left + third - 4, row + 2}, 0xFFFF, kGainNames[i]);
    d->gain_labels[i].show();
    GainSlider& s = d->gains[i];
    s.gain = values[i];
    s.create(&d->panel, ui::Rect{left + 4, row + 4, left + third - 4, area.bottom - area.top - 2},
             100 + static_cast<int>(i));
    // The tacho gain in the middle may go down to 0; the signal and integral gains stop at 1.
    s.set_range(i == 1 ? 0 : 1, 100);
    s.set_steps(1, 10);
    // Slider positions are whole numbers, so a gain of 42.7 is shown at 42.
    s.set_position(static_cast<int>(*values[i]));
    s.show();
    (void)d->tool_tip().AddControlTip(s, kGainTips[i]);
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

// Spreads the wanted speed range over the encoder's lines. A range of 10 fps on 2000 lines gives
// 10 * 1000 / 2000 = 5. The factor 1000 matches the readout, which shows a position of 1.0 as 1000
// lines.
void calc_camera_speed_scaling(widgets::CDialogWindow*, int) {
  Camaxdat& w = camaxdat_work();
  const float lines = camera_page_state().ramp_encoder_lines;
  // With 0 lines the old scaling stays, which also avoids a division by zero.
  if (lines != 0.0f) w.mimic_scaling = w.ramp_range * 1000.0f / lines;
  if (CameraAxisPage* d = page()) d->form.refresh();
}

// The mimic input that trims the camera's speed, or -1.
int ramp_encoder_axis() {
  const int first = link::axis_table_state().first_mimic_input;
  const int controller = camaxdat_work().mimic_controller;
  if (first == -1 || controller <= 0) return -1;
  // Controllers count from 1, hence the minus one: a first input of 32 and controller 3 give 34.
  // "None" (0) and "No Controller" (-1) have already returned -1 above.
  return first + controller - 1;
}

void zero_ramp_encoder(widgets::CDialogWindow*, int) {
  const int axis = ramp_encoder_axis();
  const int soft = storage::main_settings().SoftAxes;
  // Only an axis from SoftAxes up to the end of the table is zeroed, so the position of a lower
  // axis is never overwritten from here. With SoftAxes at 0 or more this also drops the -1 for no
  // controller.
  if (axis < soft || axis >= link::kAxisTableSize) return;
  const int status = link::ctl_set_axis_position(axis, 0.0f);
  if (status != 0) shell::error_box("Could not zero ramp encoder - runstate? %d\n", status);
}

void calculator_help(widgets::CDialogWindow*, int) {
  shell::inform_box(
      "CALIBRATING A RAMP ENCODER\nUsed to set the range of camera ramp that can be adjusted during the move\nSet the "
      "number of lines that the encode pot has and also the amount of change\nthat should be allowed - +- 5 FPS would "
      "give a full 10FPS range.  Make sure that\nyou are not going to exceed the allowed range of travel on the iris "
      "when doing this.\n'Zero' allows you to zero the ramp pot which would be the not adjusted camera speed.\nThe "
      "output box shows you what the adjusted speed would be.\n");
}

void calculator_exit(widgets::CDialogWindow*, int) { close_camera_speed_calculator(); }

}  // namespace

widgets::CDialogWindow* camera_axis_setup_window() { return g_owner; }
widgets::CDialogWindow* camera_speed_calculator_window() { return g_calculator; }

ui::Window* camera_axis_control(std::string_view label) {
  CameraAxisPage* d = page();
  return d != nullptr ? d->form.control(label) : nullptr;
}

// Numbered as in build(): 0 signal, 1 tacho, 2 integral. Null for other numbers or while the page
// is closed.
ui::Window* camera_gain_slider(int which) {
  CameraAxisPage* d = page();
  if (d == nullptr || which < 0 || which > 2) return nullptr;
  return &d->gains[static_cast<std::size_t>(which)];
}

// An open page is only brought forward and keeps its unsaved edits, because the work record is
// refilled just on the path that builds the page. The job is marked modified in both cases.
void show_camera_axis_setup() {
  jobs::set_job_modified();
  if (g_owner != nullptr) {
    g_owner->show();
    g_owner->raise();
    g_owner->set_focus();
    return;
  }
  Camaxdat& record = storage::settings_state().config.camera_axis;
  // Corrects the configuration record itself, before the copy, so both records start with the same
  // value: a tension of 0 becomes 50. Without configured take-ups the value is left alone.
  if (take_up_configured() && (record.tension < 1 || record.tension > 100)) record.tension = 50;
  // Must precede build(), which reads the gains for the sliders from the work record.
  camaxdat_work() = record;
  build();
}

void close_camera_axis_setup() {
  // The calculator goes first, since its range field is bound to the same work record and its
  // timer has to stop too.
  close_camera_speed_calculator();
  if (g_owner != nullptr) g_owner->destroy();
  g_owner = nullptr;
}

void save_camera_axis_setup() {
  // A refusal leaves both the configuration in memory and the file as they were.
  if (!may_save()) return;
  // Has to come before the write: config_dbf_io is given only the section, not the record.
  storage::settings_state().config.camera_axis = camaxdat_work();
  (void)storage::config_dbf_io(storage::kSectionCameraAxis, storage::kConfigWrite);
}

void reset_camera_axis_setup() {
  // Writing the file is saving: only a privileged user's reload writes it.
  if (setup_page_state().privileged_user != 0) {
    (void)storage::config_dbf_io(storage::kSectionCameraAxis, storage::kConfigWrite);
  }
  // Discards the edits on the page. The write above comes before this copy and concerns the
  // configuration, so the discarded edits are not what it stores.
  camaxdat_work() = storage::settings_state().config.camera_axis;
  shell::inform_box("Reset the internal camera settings");
  if (CameraAxisPage* d = page()) {
    d->form.refresh();
    const std::array<float, 3> g{camaxdat_work().signal_gain, camaxdat_work().tacho_gain,
                                 camaxdat_work().integral_gain};
    // The sliders stand outside the form, so its refresh does not move them.
    for (std::size_t i = 0; i < 3; ++i) d->gains[i].set_position(static_cast<int>(g[i]));
    d->invalidate();
  }
}

// Codes 0 to 4 send and others are dropped, which is how a slider suppresses sending during a
// drag. A negative axis number also means nothing is sent.
void send_camera_gains(int scroll_code) {
  if (scroll_code < 0 || scroll_code > 4) return;
  const int axis = camera_axis_number();
  if (axis < 0) return;
  (void)link::tio_send_coefficients(&camaxdat_work().signal_gain, axis, 1);
}

void store_camera_zero_offset() {
  float position = 0.0f;
  (void)link::ctl_get_axis_position(1, camera_axis_number(), &position);
  Camaxdat& w = camaxdat_work();
  // The offset so far goes in along with the position just read, and the result replaces it in the
  // work record only; the configuration gets it on Save.
  w.zero_offset = zero_offset_trimmed(w.zero_offset, position);
  if (CameraAxisPage* d = page()) d->form.refresh();
}

void show_camera_speed_calculator() {
  // Set before the check for an open window, so calling this again also restarts the timer.
  if (shell::CMainWindow* main = shell::main_window()) main->set_timer(shell::TIMER_CAMERA_CALCULATOR, kCalculatorMs);
  if (g_calculator != nullptr) {
    g_calculator->raise();
    g_calculator->set_focus();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  // At least 320 wide: a 640 screen would give 280 and gets 320, a 1280 screen gives 560.
  const int width = std::max(screen * 280 / 640, 320);
  const int height = 8 * (row + 6);
  auto made = std::make_unique<Calculator>();
  Calculator* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Camera Speed Scaling Calculator", width, height,
                                           &g_calculator, 0, nullptr) == nullptr) {
    return;
  }
  d->SetApplyCallback(calc_camera_speed_scaling, 0);
  d->SetHelpCallback(calculator_help, 0);
  // Exit goes through the close function, so the timer is stopped together with the window.
  d->set_command(widgets::kCmdExit, calculator_exit, 0);
  d->SetExtra1Callback(zero_ramp_encoder, 0);
  static constexpr std::array<widgets::ButtonSpec, 4> kButtons{{
      {"Calc", widgets::kCmdApply, ""},
      {"Help", widgets::kCmdHelp, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
      {"Zero", widgets::kCmdExtra1, ""},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 4, 6);
  d->form.begin(*d, 12 + row * 2, width, row + 2);
  // The range is part of the camera record and is copied with it on Save, while the line count
  // below is kept in the page state.
  widgets::CNumericEdit& range =
      d->form.number({"Ramp range", &camaxdat_work().ramp_range, false, 0, 125, 2, ""});
  (void)d->form.number({"Encoder Lines", &camera_page_state().ramp_encoder_lines, false, 0, 10000000, 0, ""});
  // Two rows are reserved in the form, so the labels made by hand fall below the two fields.
  const ui::Rect r = d->form.take_rows(1);
  const ui::Rect v = d->form.take_rows(1);
  static constexpr std::array<const char*, 3> kHeads{"Scale", "Lines", "Speed (fps)"};
  static constexpr std::array<const char*, 3> kStart{"0.0", "0", "0.0"};
  const int third = (r.right - r.left) / 3;
  for (std::size_t i = 0; i < 3; ++i) {
    // These labels are children of the dialog itself, so r.left is added, unlike for the sliders
    // in their panel.
    const int left = r.left + static_cast<int>(i) * third;
    widgets::create_label(d->headings[i], *d, ui::Rect{left, r.top, left + third, r.bottom}, kHeads[i], ui::kAlignCentre);
    widgets::create_label(d->readouts[i], *d, ui::Rect{left, v.top, left + third, v.bottom}, kStart[i], ui::kAlignCentre);
  }
  d->show();
  d->raise();
  d->FinishBuild();
  range.set_focus();
}

// Does nothing while the calculator is closed or no mimic controller is chosen; in the second case
// the readouts keep their last text.
void refresh_camera_speed_calculator() {
  auto* d = static_cast<Calculator*>(g_calculator);
  const int axis = ramp_encoder_axis();
  if (d == nullptr || axis < 0) return;
  float position = 0.0f;
  // A failed read counts as position 0, so the speed readout shows the plain camera_fps().
  if (link::ctl_get_axis_position(1, axis, &position) != 0) position = 0.0f;
  const Camaxdat& w = camaxdat_work();
  char text[32];
  std::snprintf(text, sizeof text, "%5.3f", static_cast<double>(w.mimic_scaling));
  d->readouts[0].set_text(text);
  // A position of 1.25 reads as 1250 lines.
  std::snprintf(text, sizeof text, "%6d", static_cast<int>(position * 1000.0f));
  d->readouts[1].set_text(text);
  // The encoder's share is added to the camera speed: position 2 with scaling 5 adds 10, so 24 fps
  // reads as 34.000.
  std::snprintf(text, sizeof text, "%5.3f", static_cast<double>(position * w.mimic_scaling + camera_fps()));
  d->readouts[2].set_text(text);
}

// Also works when no calculator is open. Clearing the pointer lets the next call to show build a
// new window and makes a late refresh return early.
void close_camera_speed_calculator() {
  if (shell::CMainWindow* main = shell::main_window()) main->kill_timer(shell::TIMER_CAMERA_CALCULATOR);
  if (g_calculator != nullptr) g_calculator->destroy();
  g_calculator = nullptr;
}

}  // namespace tavix::setup
