/*
 * Shows the external camera setup page and the sync test window, and moves the camera settings
 * between the program's record, the working copy and the controller. Opening the page copies the
 * record into the working copy, whose fields the form's controls edit in place. Save puts the copy
 * back and writes the config file, Apply sends it to the controller, and the reset drops the
 * edits. The sync test uses a third copy, g.test, which is sent with cleared statistics and then
 * refilled with measured words at each show_sync_status call.
 */
#include "operator/setup/camera/external_camera_page.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/lens_records.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/camera/camera_setup_env.h"
#include "operator/setup/camera/external_camera.h"
#include "operator/setup/common/setup_form.h"
#include "operator/setup/camera/trigger_port.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

constexpr int kSyncTestMs = 100;

// The Phase Shift slider: positions -50 .. 50 are -0.5 .. 0.5 frames.
class PhaseSlider : public ui::Slider {
 protected:
  // Writes straight to the working copy: position 25 stores 0.25 of a frame.
  void on_slide(int position) override { cameradata_work().phase_shift = static_cast<float>(position) / 100.0f; }
};

struct ExternalPage : widgets::CDialogWindow {
  ui::Button reload;
  ui::Label title;
  std::array<ui::Button, 4> buttons;
  SetupForm form;
  ui::Window panel;
  ui::Label phase_label;
  PhaseSlider phase;
};

struct SyncTest : widgets::CDialogWindow {
  std::array<ui::Button, 2> buttons;
  ui::Label status;
  std::array<ui::Label, 9> labels;
  std::array<ui::Edit, 9> fields;
  std::array<ui::Label, 2> bar_labels;
  std::array<ui::Slider, 2> bars;
};

// State of both windows, kept outside them because it is used before they exist and after they are
// gone. `test` is separate from the working copy so that measured values do not end up among the
// edited settings, and `shown` remembers the value last written to each sync field.
struct PageState {
  widgets::CDialogWindow* owner = nullptr;
  widgets::CDialogWindow* sync = nullptr;
  TriggerPortList ports;
  std::vector<const char*> port_names;
  int port_choice = 0;
  int kind_when_built = 0;
  Cameradata test{};
  SyncWatch watch;
  std::array<float, 9> shown{};
  std::string status = "No Sync Pulse";
};
PageState g;

ExternalPage* page() { return static_cast<ExternalPage*>(g.owner); }

// Gives a control an int pointer to a word that has no named member. It stays valid for the whole
// run, because loading a record overwrites the working copy in place.
int* word(std::size_t offset) {
  return reinterpret_cast<int*>(reinterpret_cast<unsigned char*>(&cameradata_work()) + offset);
}

// port_names points into the strings of g.ports, so it is rebuilt as soon as g.ports is replaced,
// and the Connection list gets the new array before Reload. When no port is selected, a negative
// index, entry 0 is chosen.
void fill_trigger_port_list() {
  const Cameradata& w = cameradata_work();
  g.ports = trigger_port_list(find_serial_ports(), camera_i32(w, camword::kTriggerPort),
                              page_trigger_port().is_open());
  g.port_names.clear();
  for (const std::string& n : g.ports.names) g.port_names.push_back(n.c_str());
  g.port_choice = g.ports.selected >= 0 ? g.ports.selected : 0;
  if (ExternalPage* d = page()) {
    if (widgets::ToggleDesc* t = d->form.toggle("Connection:  ")) {
      t->names = g.port_names.data();
      t->count = static_cast<std::int32_t>(g.port_names.size());
      if (auto* list = dynamic_cast<widgets::CMultiSelect*>(d->form.control("Connection:  "))) list->Reload();
    }
    // Kind 3 is "DSLR on Com", the one kind the com port's trigger sense applies to. The test uses
    // the kind the record had when the page was built.
    if (ui::Window* sense = d->form.control("Com Port Triggers")) sense->enable(g.kind_when_built == 3);
  }
}

std::int16_t on_connection(int index, int) { return static_cast<std::int16_t>(open_trigger_port(g.ports, index)); }
std::int16_t accept_choice(int, int) { return 0; }
// Ignores its argument and takes both values from the working copy. The form is refreshed because
// the check recomputes Off Phase and may also cut the angle.
void on_phase_or_angle(float) {
  (void)check_shutter_angle(cameradata_work());
  if (ExternalPage* d = page()) d->form.refresh();
}

void on_save(widgets::CDialogWindow*, int) { save_external_camera_setup(); }
void on_apply(widgets::CDialogWindow*, int) { (void)download_external_camera(true); }
void on_reset(widgets::CDialogWindow*, int) { reset_external_camera_setup(); }
void on_exit(widgets::CDialogWindow*, int) { exit_external_camera_setup(); }
void on_test(widgets::CDialogWindow*, int) { show_sync_test(); }
// Tells the network side that the page opened (1) or closed (0), and does nothing unless
// NetworkDirect is set.
void nwd_page_flag(int open) {
  if (storage::main_settings().NetworkDirect == 0) return;
  seam::run(camera_setup_env().nwd_external_camera_page, "CameraSetupEnv::nwd_external_camera_page", open);
}

void on_destroyed(int) {
  close_unapplied_trigger_port();
  nwd_page_flag(0);
}

void build() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  const int width = std::max(screen * 7 / 10, 600);
  const int height = 17 * (row + 6) + 4 * row;
  auto made = std::make_unique<ExternalPage>();
  // Taken before the move, which passes on ownership but leaves the page at the same address.
  ExternalPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "External Camera Setup", width, height, &g.owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 0);
  d->SetExtra1Callback(on_reset, 0);
  d->SetCalcCallback(on_test, 0);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  // Closed by its close box as by Exit: a port chosen and not applied is let go.
  d->SetDestroyCallback(on_destroyed, 0);
  static constexpr std::array<widgets::ButtonSpec, 4> kButtons{{
      {"Save", widgets::kCmdSave, "Save External Camera Setups"},
      {"Apply", widgets::kCmdApply, "Accept External Camera Setups"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
      {"Test", widgets::kCmdCalc, "Inspect incoming sync pulse test window"},
  }};
  create_page_top(*d, d->reload, d->title, "External Camera Setup", d->buttons, kButtons, width, row);
  const int u = row * 2;

  Cameradata& w = cameradata_work();
  g.kind_when_built = w.connected;
  // A choice stores its position in the list, so the order of the texts is part of the record's
  // meaning: Pulsed is 2 and One Pulse 3, as in kControlPulsed and kControlOnePulse, and Per Frame
  // is 1, as in kTriggerPerFrame. New texts belong at the end of a list.
  SetupForm& f = d->form;
  f.begin(*d, 18 + 2 * u, width, row + 2);
  (void)f.choice("External Camera:  ", &w.connected, {"None", "Any", "DSLR on Drusket", "DSLR on Com", "DSLR on Zezira"},
                 "Select External Camera None/Any");
  // "Not Connected" only fills the list until fill_trigger_port_list puts in the ports found. That
  // function finds the control by this exact label, trailing spaces included.
  f.choice("Connection:  ", &g.port_choice, {"Not Connected"}, "").SetOnSelect(on_connection);
  (void)f.choice("Com Port Triggers", word(camword::kTriggerSense), {"Hi", "Lo"},
                 "Invert sense on com port connected camera");
  (void)f.choice("External Control:  ", &w.word_36, {"None", "Continuous High", "Pulsed", "One Pulse"},
                 "External Camera start trigger mode");
  (void)f.choice("Synch Input:  ", &w.sync_type, {"Off", "Film&Video Sync"}, "Sync Mode Film/VTR/Tape");
  f.choice("Trigger Cam:  ", &w.pwm_type, {"Per Move", "Per Frame"}, "Trigger Camera per frame or per move")
      .SetOnSelect(accept_choice);
  (void)f.choice("Synch Source:  ", &w.sync_source,
                 {"Plenvar", "Board 1", "Board 2", "Board 3", "Board 4", "Board 5", "Board 6", "Board 7", "Board 8"}, "");
  f.number({"On Phase", &w.on_phase, false, 0, 1, 3, "Fraction of the frame where the camera should turn on  0.25?",
            true})
      .SetOnChange(on_phase_or_angle);
  f.number({"Shutter Angle", &w.arri_start_angle, false, 1, 360, 3, "Camera Shutter Angle", true})
      .SetOnChange(on_phase_or_angle);
  (void)f.number({"Off Phase", &w.off_phase, false, 0, 1, 3,
                  "Fraction of the frame where the camera should turn off Set by On Phase and Shutter Angle", true});
  (void)f.check("Uses Shutter?", &w.uses_shutter,
                "Use shutter angle when converting FPS to Exposure - Internal Cam. has priority");
  (void)f.number({"Ramp Frames", &w.ramp_frames, false, 0, 999, 0, "Frames to film exposed getting up to speed"});
  (void)f.number({"Sync  Frames", &w.sync_frames, false, 0, 999, 0, "Frames required to stablize at speed- usually just 1"});
  (void)f.number({"Ext Cam Board", &w.output_board, false, 0, 32, 0, "Board to which the aux camera start trigger is attached"});
  (void)f.number({"Ext Cam Port", &w.output_port, false, 0, 4, 0, "Port to which the aux camera start trigger is attached"});
  (void)f.number({"Pulse Length (1/50s)", &w.pulse_length, false, 1, 99, 0,
                  "Camera Start/Stop Pulse Length for Pulsed Control (in 1/50s)", true});
  (void)f.check("Linked Triggers?", word(camword::kLinkedTriggers), "Nikon camera. Link shutter and focus");
  (void)f.number({"Synch Window", &w.sync_window, false, 0, 10, 0, "Window to apply to the sync window"});
  (void)f.check("One Shot Sync?", &w.one_shot_syncing, "Do a one shot phase shift and then don't sync");
  // The slider is no form control, so it takes two rows from the form and sits in a panel of its
  // own, with coordinates counted from the panel's corner.
  const ui::Rect area = f.take_rows(2);
  d->panel.create(d, area, d->NextControlId(), "Phase Shift");
  d->panel.show();
  d->phase_label.create(&d->panel, ui::Rect{4, 0, area.right - area.left - 4, row + 2}, 0xFFFF, "Phase Shift");
  d->phase_label.show();
  d->phase.create(&d->panel, ui::Rect{4, row + 4, area.right - area.left - 4, area.bottom - area.top - 2}, 200);
  d->phase.set_range(-50, 50);
  d->phase.set_steps(1, 5);
  // Rounds to the nearest position: -0.126 becomes -13, where a plain cast would give -12.
  d->phase.set_position(static_cast<int>(std::lround(w.phase_shift * 100.0f)));
  d->phase.show();
  (void)d->tool_tip().AddControlTip(d->phase, "Phase relationship between sync pulse and system");
  // Has to follow the form's rows, because it looks up the Connection and sense controls that they
  // create.
  fill_trigger_port_list();
  d->show();
  d->raise();
  d->FinishBuild();
  // Brings Off Phase in line with the angle from the start, even where the stored record held
  // something else: On Phase 0.25 and 180 degrees show 0.75.
  on_phase_or_angle(0.0f);
}

constexpr std::array<const char*, 9> kSyncLabels{"Frequency", "Max Hz",    "Min Hz",    "Max Inc Hz", "Max Dec Hz",
                                                 "Max % Inc", "Max % Dec", "% Jitter", "Phase"};
// Runs parallel to kSyncLabels: entry i is the word behind label i. Jitter and phase must stay at
// 7 and 8, since show_sync_status treats the first seven as one group and writes those two by
// index.
constexpr std::array<std::size_t, 9> kSyncWords{camword::kFrequency,     camword::kMaxHz,          camword::kMinHz,
                                                camword::kMaxIncHz,      camword::kMaxDecHz,       camword::kMaxIncPercent,
                                                camword::kMaxDecPercent, camword::kJitter,         camword::kPhase};

// Stores the value as well as its text, so that a later poll can leave an unchanged field alone.
void show_value(SyncTest& t, std::size_t i, float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
  t.fields[i].set_text(text);
  g.shown[i] = v;
}

void on_zero(widgets::CDialogWindow*, int) { zero_sync_test(); }
void on_abort(widgets::CDialogWindow*, int) { close_sync_test(); }

}  // namespace

widgets::CDialogWindow* external_camera_setup_window() { return g.owner; }
widgets::CDialogWindow* sync_test_window() { return g.sync; }

// The slider is answered here because the form does not know it; other labels are looked up in the
// form. Null when the page is closed.
ui::Window* external_camera_control(std::string_view label) {
  ExternalPage* d = page();
  if (d == nullptr) return nullptr;
  if (label == "Phase Shift") return &d->phase;
  return d->form.control(label);
}

// A page already open is only brought forward, so its unsaved edits stay. Otherwise the copy is
// loaded and its ranges put right before build() binds the controls to it.
void show_external_camera_setup() {
  if (g.owner != nullptr) {
    g.owner->raise();
    g.owner->set_focus();
    return;
  }
  cameradata_work() = storage::settings_state().config.camera;
  prepare_external_camera(cameradata_work());
  build();
  if (g.owner != nullptr) nwd_page_flag(1);
}

// Updates the program's record and the config file but sends nothing to the controller; that is
// left to Apply. Without the right to save, neither is touched.
void save_external_camera_setup() {
  if (!may_save()) return;
  storage::settings_state().config.camera = cameradata_work();
  (void)storage::config_dbf_io(storage::kSectionCamera, storage::kConfigWrite);
}

void reset_external_camera_setup() {
  // Writing the file is saving: only a privileged user's reload writes it.
  if (setup_page_state().privileged_user != 0) {
    (void)storage::config_dbf_io(storage::kSectionCamera, storage::kConfigWrite);
  }
  shell::inform_box("Reset the external camera settings");
  // The port is let go before the list is filled again, since fill_trigger_port_list asks whether
  // it is open. The working copy then takes the program's record, which drops edits that were
  // neither saved nor applied.
  close_unapplied_trigger_port();
  cameradata_work() = storage::settings_state().config.camera;
  if (ExternalPage* d = page()) {
    fill_trigger_port_list();
    d->form.refresh();
    // Set by hand because refreshing the form does not reach the slider.
    d->phase.set_position(static_cast<int>(std::lround(cameradata_work().phase_shift * 100.0f)));
    d->invalidate();
  }
}

// Lets the port go before destroying the window, whose destroy callback asks for the same again,
// so close_unapplied_trigger_port has to bear a repeated call.
void exit_external_camera_setup() {
  close_unapplied_trigger_port();
  if (g.owner != nullptr) g.owner->destroy();
  g.owner = nullptr;
}

// Starts the measurement afresh by sending a cleared copy. That copy comes from the working copy,
// so the test runs with edits not yet applied, while the program's record stays as it was.
void zero_sync_test() {
  g.test = cameradata_work();
  clear_sync_statistics(g.test);
  const std::int16_t status = link::tio_download_camera(&g.test);
  if (status != 0) shell::error_box("External camera setup was not downloaded, controller status %d\n", status);
}

// Statistics are cleared and the timer is set even when the window is already open, so pressing
// Test again restarts the measurement and brings the window forward.
void show_sync_test() {
  zero_sync_test();
  if (shell::CMainWindow* main = shell::main_window()) main->set_timer(shell::TIMER_SYNC_TEST, kSyncTestMs);
  if (g.sync != nullptr) {
    g.sync->raise();
    g.sync->set_focus();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  const int width = std::max(screen * 4 / 10, 400);
  const int height = 10 * (row + 8) + 2 * row;
  auto made = std::make_unique<SyncTest>();
  SyncTest* t = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Sync Test", width, height, &g.sync, 0, nullptr) ==
      nullptr) {
    return;
  }
  t->SetCalcCallback(on_zero, 0);
  t->set_command(widgets::kCmdExit, on_abort, 0);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Zero", widgets::kCmdCalc, ""},
      {"Abort", widgets::kCmdExit, ""},
  }};
  widgets::create_button_row(t->buttons, kButtons, *t, width, width / 3, 6);
  const int step = row + 6;
  int top = 12 + row * 2;
  g.status = "No Sync Pulse";
  // A fresh watch, so misses counted in an earlier test do not carry over.
  g.watch = SyncWatch{};
  widgets::create_label(t->status, *t, ui::Rect{10, top, width - 10, top + row + 2}, g.status, ui::kAlignCentre);
  top += step;
  const int column = (width - 30) / 2;
  for (std::size_t i = 0; i < kSyncLabels.size(); ++i) {
    // Fills two columns row by row. At a width of 400 a column is 185 wide, so i = 3 starts at 10
    // + 195 = 205 in the second row. Nine fields take five rows, hence the 5 * step below.
    const int left = 10 + static_cast<int>(i % 2) * (column + 10);
    const int y = top + static_cast<int>(i / 2) * step;
    widgets::create_label(t->labels[i], *t, ui::Rect{left, y, left + column / 2, y + row + 2}, kSyncLabels[i],
                          ui::kAlignRight);
    t->fields[i].create(t, ui::Rect{left + column / 2 + 4, y, left + column, y + row + 2}, t->NextControlId());
    t->fields[i].set_read_only(true);
    t->fields[i].show();
    show_value(*t, i, camera_f32(g.test, kSyncWords[i]));
  }
  top += 5 * step;
  static constexpr std::array<const char*, 2> kBars{"Jitter", "Phase"};
  for (std::size_t i = 0; i < 2; ++i) {
    const int left = 10 + static_cast<int>(i) * (column + 10);
    widgets::create_label(t->bar_labels[i], *t, ui::Rect{left, top, left + column / 3, top + row + 2}, kBars[i],
                          ui::kAlignRight);
    t->bars[i].create(t, ui::Rect{left + column / 3 + 4, top, left + column, top + row + 2}, t->NextControlId());
    t->bars[i].set_range(0, 100);
    // The Phase bar rests at 50 because phase 0 is its middle; Jitter starts from 0. Both bars
    // only display and are disabled.
    t->bars[i].set_position(i == 1 ? 50 : 0);
    t->bars[i].enable(false);
    t->bars[i].show();
  }
  t->show();
  t->raise();
  t->FinishBuild();
}

void show_sync_status() {
  auto* t = static_cast<SyncTest*>(g.sync);
  // A failed read counts as a poll without a pulse.
  Cameradata held{};
  if (link::ctl_get_camera_data(&held) == 0) {
    // Takes over the measured words alone and leaves the settings in g.test as they were sent.
    // After a failed read the old statistics stay and only the seen flag is cleared.
    g.test.controller_word_52 = held.controller_word_52;
    g.test.controller_56 = held.controller_56;
    g.test.controller_88 = held.controller_88;
  } else {
    set_camera_i32(g.test, camword::kSyncSeen, 0);
  }
  if (t == nullptr) return;
  for (std::size_t i = 0; i < 7; ++i) {
    const float v = camera_f32(g.test, kSyncWords[i]);
    // Rewrites a field only when its value moved, so that a steady signal does not redraw seven
    // fields at each poll.
    if (v != g.shown[i]) show_value(*t, i, v);
  }
  const char* status = g.watch.poll(camera_i32(g.test, camword::kSyncSeen), camera_fps());
  // Compares the characters, as g.status is a std::string, so the label is set only when the text
  // changes.
  if (g.status != status) {
    g.status = status;
    t->status.set_text(g.status);
  }
  const float jitter = camera_f32(g.test, camword::kJitter);
  const float phase = camera_f32(g.test, camword::kPhase);
  show_value(*t, 7, jitter);
  show_value(*t, 8, phase);
  // Scales to the bars' range of 0 to 100: jitter 2.0 is full scale, and phases of -0.5, 0 and 0.5
  // land on 0, 50 and 100.
  t->bars[0].set_position(static_cast<int>(jitter * 50.0f));
  t->bars[1].set_position(static_cast<int>(phase * 100.0f + 50.0f));
}

// Stops the timer before the window goes, so no further polls are asked for.
void close_sync_test() {
  if (shell::CMainWindow* main = shell::main_window()) main->kill_timer(shell::TIMER_SYNC_TEST);
  if (g.sync != nullptr) g.sync->destroy();
  g.sync = nullptr;
}

std::string sync_status_text() { return g.sync != nullptr ? static_cast<SyncTest*>(g.sync)->status.text() : ""; }

// Needs the label exactly as in kSyncLabels; an unknown one, or a closed window, gives an empty
// text.
std::string sync_field_text(std::string_view label) {
  auto* t = static_cast<SyncTest*>(g.sync);
  if (t == nullptr) return "";
  for (std::size_t i = 0; i < kSyncLabels.size(); ++i) {
    if (label == kSyncLabels[i]) return t->fields[i].text();
  }
  return "";
}

}  // namespace tavix::setup
