/*
 * Builds and runs the Multicam Control window, in a compact or a full-screen layout. Button
 * presses arrive in on_command, go to the shared multi-camera state through the multicam
 * functions, and are followed or preceded by an Update method that redraws images and captions
 * from that state. Held controls act through press and release callbacks that reach the rig by the
 * panel's services. One panel at most is open, held in g_panel; the free functions at the end let
 * other inputs press its buttons and do nothing when it is closed. The names must be read before
 * the window is made, because they choose the layout.
 */
#include "operator/remote/multicam_panel.h"

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/log.h"
#include "operator/remote/multicam.h"
#include "operator/widgets/bound_slider.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/direction_pad.h"
#include "operator/widgets/image_button.h"
#include "operator/widgets/panel_images.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"

namespace tavix::remote {

namespace {

constexpr ui::Colour kWhite = ui::rgb(255, 255, 255);
constexpr ui::Colour kBlack = ui::rgb(0, 0, 0);
constexpr ui::Colour kGround = ui::rgb(90, 90, 90);
// The compact panel's client area; its controls end at 321 x 759.
constexpr int kCompactWidth = 330;
constexpr int kCompactHeight = 770;
constexpr int kPanelTemplate = 153;

// Kept outside the window, so the AF choice outlasts a closed panel and the AF button is drawn to
// match when the compact panel is built again.
bool& af_flag() {
  static bool af = false;
  return af;
}

}  // namespace

MulticamPanelServices& multicam_panel_services() {
  static MulticamPanelServices s;
  return s;
}

// Exactly one of the three is lit; an id that is neither play nor record lights stop.
TransportImages transport_images(int button) {
  switch (button) {
    case kPlayButton: return {kBmpPlayLit, kBmpRecord, kBmpStop};
    case kRecordButton: return {kBmpPlay, kBmpRecordLit, kBmpStop};
    default: return {kBmpPlay, kBmpRecord, kBmpStopLit};
  }
}

// The current slot is red whether or not its file exists. Otherwise the job store's code decides:
// 0 gives lime, and any other code, such as kSlotAbsent, gives white.
int slot_image(int slot, int current_slot, int presence) {
  if (slot == current_slot) return kBmpRed;
  return presence != 0 ? kBmpWhite : kBmpLime;
}

// Being the current camera outranks the status, so a current camera with status 2 is red, not
// green.
ButtonLook camera_look(int camera, int current_camera, int status) {
  if (camera == current_camera) return {kBmpRed, kBlack};
  if (status == 2) return {kBmpGreen, kWhite};
  if (status == 1 || status == 3) return {kBmpLime, kBlack};
  return {kBmpWhite, kBlack};
}

// Slots count from 0 and captions from 1: slot 0 reads "POS 1" or "MOVE 1".
std::string slot_caption(int mode, int slot) {
  char buf[32];
  std::snprintf(buf, sizeof buf, mode == kMovesMode ? "MOVE %d" : "POS %d", slot + 1);
  return buf;
}

// The full-screen slots fill two rows of seven, the compact ones three rows of four.
int panel_slot_buttons(bool fullscreen) { return fullscreen ? 14 : 12; }
int panel_camera_buttons(bool fullscreen) { return fullscreen ? 7 : 8; }

// Steps run from 0 to 8: at 8 a step up is refused and at 0 a step down is.
bool hhb_speed_can_step(int step, int delta) { return delta > 0 ? step < 8 : step > 0; }

bool multicam_af_flag() { return af_flag(); }

// ---- The panel window ----

namespace {

using widgets::CTavixImageButton;

struct Box {
  int x, y, w, h;
  ui::Rect rect() const { return ui::Rect{x, y, x + w, y + h}; }
};

class CVesquinKeyboardDlg : public widgets::CDialogWindow {
 public:
  // True while the settings dialog runs inside OnSettingsButton; cancel, on_close and the toggle
  // refuse to close the panel meanwhile.
  bool settings_open = false;
  // The layout in use, copied from the names once in open_panel. A later change to
  // names.fullscreen shows when the panel is next opened.
  bool fullscreen = false;
  bool topmost = false;
  MulticamNames names;
  // Held by pointer so that a button's address stays the same when the vector grows;
  // multicam_panel_button hands these addresses out.
  std::vector<std::unique_ptr<CTavixImageButton>> slot_buttons;
  std::vector<std::unique_ptr<CTavixImageButton>> camera_buttons;
  // In full screen af is never created, so nothing may hand it out or draw on it there.
  CTavixImageButton mode, settings, play, stop, record, trigger, trigger3, af, faster, slower;
  widgets::CTavixDirectionPad pad;
  widgets::CTavixSlider zoom, roll;
  ui::Label zoom_label, roll_label;

  void build();
  void release_held();
  void OnSlotButton(int id);
  void OnCameraButton(int id);
  void OnTransportButton(int id);
  void OnModeButton();
  void OnAfButton();
  void OnSettingsButton();
  void UpdateTransportImages(int button);
  void UpdateSlotImages(int slot);
  void UpdateCameraImages(int camera);
  void RefreshSlotButtons();
  void UpdateCaptions();
  void BindSliders();

 protected:
  void on_paint(ui::Painter& p) override;
  void on_command(int id) override;
  void on_key(const ui::KeyEvent& e) override;
  bool on_close() override;
  void on_destroy() override;
  // The release of a held button may go to another window once focus is lost, which would leave a
  // trigger's test bit at 1.
  void on_focus(bool gained) override {
    if (!gained) release_held();
  }

 private:
  void cancel();
};

// Open receives its address, and null means that no panel is open.
widgets::CDialogWindow* g_panel = nullptr;

// The cast holds because open_panel is the one place that passes g_panel to Open, and it makes
// this class.
CVesquinKeyboardDlg* panel() { return static_cast<CVesquinKeyboardDlg*>(g_panel); }

// Clamped because the result indexes the presence tables and the position names: -1 gives 0 and 9
// gives 7. Without the service it is 0.
int master() {
  const MulticamServices& s = multicam_services();
  return s.master_head ? std::clamp(s.master_head(), 0, kMulticamCameras - 1) : 0;
}

// Returns a reference into the shared state, so what RefreshSlotButtons stores through it is seen
// by other users of that state.
std::array<std::array<int, kMulticamSlots>, kMulticamScanHeads>& presence() {
  MulticamState& s = multicam_state();
  return s.positions_mode == kMovesMode ? s.moves_present : s.positions_present;
}

// A name, or the button's own caption where none was given.
std::string position_name(const MulticamNames& n, int camera, int slot, int mode) {
  // The eighth camera has no position list, so its slots take the plain caption.
  if (camera >= 0 && camera < kFiledCameras && slot < kNamedPositions) {
    const std::string& name = n.position_names[static_cast<std::size_t>(camera)][static_cast<std::size_t>(slot)];
    if (!name.empty()) return name;
  }
  return slot_caption(mode, slot);
}

// The camera must be 0 to 7, as no check is made here; callers pass the index of a camera button.
std::string camera_name(const MulticamNames& n, int camera) {
  const std::string& name = n.camera_names[static_cast<std::size_t>(camera)];
  return name.empty() ? "CAMERA " + std::to_string(camera + 1) : name;
}

// Does nothing while the service is unset. The panel uses bit 0 for TRIGGER, 1 for AF and 3 for
// TRIGGER3.
void set_test_bit(int bit, int value) {
  if (const auto& f = multicam_panel_services().set_test_bit) f(bit, value);
}

void step_speed(int delta) {
  const MulticamPanelServices& s = multicam_panel_services();
  // Both are needed: the first tells where the speed stands, the second changes it.
  if (!s.hhb_speed_step || !s.step_hhb_speed) return;
  // At the ends of the table nothing happens.
  if (hhb_speed_can_step(s.hhb_speed_step(), delta)) s.step_hhb_speed(delta);
}

// A held camera button: the selected head's axes are declared at 0.
void multicam_zero_camera_axes(int id) {
  const int camera = id - kCameraButtonId;
  const MulticamState& st = multicam_state();
  // Holding a camera that is not the current one does nothing, because head_axes belongs to the
  // head in use, not to the button held. The eighth button is left out too.
  if (camera != st.current_camera || camera < 0 || camera > 6) return;
  const auto& f = multicam_panel_services().set_axis_position;
  for (const int axis : st.head_axes) {
    if (axis != -1 && f) f(axis, 0.0f);
  }
}

// Must run while the controls still exist, so each way of closing calls it before the window goes.
void CVesquinKeyboardDlg::release_held() {
  pad.Release();
  for (CTavixImageButton* b : {&trigger, &trigger3, &faster, &slower, &af, &mode, &settings, &play, &stop, &record}) {
    b->Release();
  }
  for (auto& b : slot_buttons) b->Release();
  for (auto& b : camera_buttons) b->Release();
}

void CVesquinKeyboardDlg::on_paint(ui::Painter& p) {
  widgets::CDialogWindow::on_paint(p);
  if (fullscreen) {
    const ui::Image& ground = widgets::panel_bitmap(kBmpGround);
    // Drawn after the base class has painted, so the picture covers the plain ground; without a
    // picture the ground colour stays.
    if (!ground.empty()) p.draw_image(ui::Point{0, 0}, ground);
  }
}

void CVesquinKeyboardDlg::cancel() {
  // Destroying the panel now would pull it from under OnSettingsButton, which is still waiting for
  // the dialog.
  if (settings_open) return;
  release_held();
  destroy();
}

void CVesquinKeyboardDlg::on_key(const ui::KeyEvent& e) {
  // Keys do nothing on the panel but Escape, its cancel.
  if (e.down && e.key == ui::kKeyEscape) cancel();
  e.consumed = true;
}

bool CVesquinKeyboardDlg::on_close() {
  if (settings_open) return false;
  release_held();
  return true;
}

void CVesquinKeyboardDlg::on_destroy() {
  // Also covers close_multicam_panel, which destroys the window without passing through cancel or
  // on_close.
  release_held();
  widgets::CDialogWindow::on_destroy();
}

void CVesquinKeyboardDlg::on_command(int id) {
  // The ranges cover the larger layout of each kind, 14 slots and 8 cameras; the ids a layout
  // lacks have no button to send them.
  if (id >= kSlotButtonId && id < kSlotButtonId + 14) {
    OnSlotButton(id);
  } else if (id >= kCameraButtonId && id < kCameraButtonId + 8) {
    OnCameraButton(id);
  } else if (id >= kPlayButton && id <= kStopButton) {
    OnTransportButton(id);
  } else if (id == kModeButtonId) {
    OnModeButton();
  } else if (id == kAfButtonId) {
    OnAfButton();
  } else if (id == kSettingsButtonId) {
    OnSettingsButton();
  } else if (id == kTriggerButtonId || id == kFasterButtonId || id == kSlowerButtonId) {
    // These act through their press and release.
  } else {
    widgets::CDialogWindow::on_command(id);
  }
}

void CVesquinKeyboardDlg::OnSlotButton(int id) {
  const int slot = id - kSlotButtonId;
  // The press acts first, so the redraw that follows shows the state it leaves behind.
  multicam_slot_pressed(slot);
  UpdateSlotImages(slot);
}

void CVesquinKeyboardDlg::OnCameraButton(int id) {
  const int camera = id - kCameraButtonId;
  multicam_camera_pressed(camera);
  UpdateCameraImages(camera);
}

void CVesquinKeyboardDlg::OnTransportButton(int id) {
  // Here the images come first, so an image update made while the transport acts is the later one
  // and stands.
  UpdateTransportImages(id);
  multicam_transport_button(id);
}

void CVesquinKeyboardDlg::OnModeButton() {
  MulticamState& s = multicam_state();
  if (s.positions_mode == kMovesMode) {
    s.positions_mode = kPositionsMode;
    mode.SetText("POSITIONS");
  } else {
    s.positions_mode = kMovesMode;
    mode.SetText("MOVES");
  }
  // Must follow the switch: both the presence table and the captions are chosen by the new mode.
  RefreshSlotButtons();
  invalidate();
}

void CVesquinKeyboardDlg::OnAfButton() {
  // The flag turns first and the rest follows it: test bit 1, the bar image and a caption colour
  // readable on it.
  af_flag() = !af_flag();
  if (af_flag()) {
    set_test_bit(1, 1);
    af.SetImages(kBmpBarLit, -1);
    af.SetTextColour(kBlack);
  } else {
    set_test_bit(1, 0);
    af.SetImages(kBmpBar, -1);
    af.SetTextColour(kWhite);
  }
}

void CVesquinKeyboardDlg::OnSettingsButton() {
  // Set before the dialog starts, since the panel can still receive events while it runs.
  settings_open = true;
  release_held();
  run_multicam_settings(names);
  // The panel may have gone while the dialog ran (the program closing).
  if (panel() != this) return;
  UpdateCaptions();
  settings_open = false;
}

// Entries 3 and 4 of head_axes are zoom and roll. The sliders keep the axis they were given, so
// the Update methods bind again in case another head was loaded.
void CVesquinKeyboardDlg::BindSliders() {
  const MulticamState& s = multicam_state();
  zoom.BindAxis(s.head_axes[3]);
  roll.BindAxis(s.head_axes[4]);
}

void CVesquinKeyboardDlg::UpdateTransportImages(int button) {
  BindSliders();
  const TransportImages t = transport_images(button);
  play.SetImages(t.play, -1);
  record.SetImages(t.record, -1);
  stop.SetImages(t.stop, -1);
}

void CVesquinKeyboardDlg::UpdateSlotImages(int slot) {
  BindSliders();
  const MulticamState& s = multicam_state();
  if (s.positions_mode == kMovesMode || s.transport != kTransportIdle) {
    // Uses the codes of the last test, without asking the job store again.
    const auto& table = presence()[static_cast<std::size_t>(master())];
    for (std::size_t i = 0; i < slot_buttons.size(); ++i) {
      slot_buttons[i]->SetImages(slot_image(static_cast<int>(i), slot, table[i]), -1);
    }
  }
  UpdateCameraImages(s.current_camera);
}

void CVesquinKeyboardDlg::UpdateCameraImages(int camera) {
  BindSliders();
  // Tests the slot files again, so each slot or camera press costs one job-store call per slot
  // button, 12 or 14 in all.
  RefreshSlotButtons();
  const MulticamState& s = multicam_state();
  // Seven cameras carry a status.
  for (std::size_t j = 0; j < camera_buttons.size() && j < 7; ++j) {
    // The camera passed in is the one marked as current, whatever current_camera says.
    const ButtonLook look = camera_look(static_cast<int>(j), camera, s.camera_status[j]);
    camera_buttons[j]->SetImages(look.image, -1);
    camera_buttons[j]->SetTextColour(look.text);
  }
  invalidate();
}

void CVesquinKeyboardDlg::RefreshSlotButtons() {
  MulticamState& s = multicam_state();
  const int head = master();
  auto& table = presence()[static_cast<std::size_t>(head)];
  for (std::size_t i = 0; i < slot_buttons.size(); ++i) {
    const int slot = static_cast<int>(i);
    // Asks about the master head (-1), the same head whose table row receives the code. A file
    // made or removed elsewhere therefore shows at the next refresh.
    const int code = multicam_job_store(slot, kSlotTest, -1);
    table[i] = code;
    slot_buttons[i]->SetImages(slot_image(slot, s.current_slot, code), -1);
    const int named = s.positions_mode == kPositionsMode ? head : 0;
    slot_buttons[i]->SetText(position_name(names, named, slot, s.positions_mode));
  }
}

// Changes texts alone and tests no files, which is enough after the settings dialog.
void CVesquinKeyboardDlg::UpdateCaptions() {
  const MulticamState& s = multicam_state();
  const int head = master();
  for (std::size_t i = 0; i < slot_buttons.size(); ++i) {
    slot_buttons[i]->SetText(position_name(names, head, static_cast<int>(i), s.positions_mode));
  }
  for (std::size_t j = 0; j < camera_buttons.size(); ++j) {
    camera_buttons[j]->SetText(camera_name(names, static_cast<int>(j)));
  }
  invalidate();
}

// A lit button: its rectangle, id, images, caption and caption colour.
void make_button(CVesquinKeyboardDlg& d, CTavixImageButton& b, const Box& box, int id, int image, int pressed,
                 const std::string& text, ui::Colour colour) {
  b.Create(&d, box.rect(), id);
  // Buttons that act while held pass a second image to show when pressed; the others pass -1.
  b.SetImages(image, pressed);
  b.SetTextColour(colour);
  b.SetText(text);
}

// Needs an open window, since the controls are created as its children. The images and slot
// captions set here are provisional: open_panel redraws them from the state straight afterwards.
void CVesquinKeyboardDlg::build() {
  MulticamState& s = multicam_state();
  const bool full = fullscreen;
  const int slots = panel_slot_buttons(full);
  const int cameras = panel_camera_buttons(full);
  for (int i = 0; i < cameras; ++i) {
    // Compact, camera 5 is in column 1 of row 1, at 15 + 72 = 87 across and 10 + 72 = 82 down. In
    // full screen camera 6 starts at 316 + 462 = 778 and ends at 850, short of the roll slider at
    // 878.
    const Box box = full ? Box{316 + 77 * i, 561, 72, 71} : Box{15 + 72 * (i % 4), 10 + 72 * (i / 4), 72, 72};
    auto b = std::make_unique<CTavixImageButton>();
    make_button(*this, *b, box, kCameraButtonId + i, kBmpWhite, -1, camera_name(names, i), kBlack);
    b->SetOnHold(multicam_zero_camera_axes);
    camera_buttons.push_back(std::move(b));
  }
  for (int i = 0; i < slots; ++i) {
    // Full screen, slot 9 is in column 2 of the lower row, at 316 + 154 = 470 across and 359 down.
    // The three compact rows end at 174 + 216 = 390, where the transport buttons begin.
    const Box box = full ? Box{316 + 77 * (i % 7), i < 7 ? 261 : 359, 72, 71}
                         : Box{15 + 72 * (i % 4), 174 + 72 * (i / 4), 72, 72};
    auto b = std::make_unique<CTavixImageButton>();
    make_button(*this, *b, box, kSlotButtonId + i, kBmpWhite, -1, slot_caption(s.positions_mode, i), kBlack);
    slot_buttons.push_back(std::move(b));
  }
  const std::string mode_text = s.positions_mode == kMovesMode ? "MOVES" : "POSITIONS";
  // The positions are fixed pixels in both layouts; they do not stretch with the screen.
  if (full) {
    make_button(*this, play, {420, 90, 107, 107}, kPlayButton, kBmpPlayLit, -1, "", kWhite);
    make_button(*this, record, {530, 90, 107, 107}, kRecordButton, kBmpRecord, -1, "", kWhite);
    make_button(*this, stop, {640, 90, 107, 107}, kStopButton, kBmpStop, -1, "", kWhite);
    make_button(*this, mode, {50, 110, 72, 71}, kModeButtonId, kBmpGreen, -1, mode_text, kWhite);
    make_button(*this, settings, {196, 110, 72, 71}, kSettingsButtonId, kBmpGreen, -1, "SETTINGS", kWhite);
    make_button(*this, faster, {50, 491, 72, 71}, kFasterButtonId, kBmpGreen, kBmpLime, "FASTER", kWhite);
    make_button(*this, slower, {50, 561, 72, 71}, kSlowerButtonId, kBmpGreen, kBmpLime, "SLOWER", kWhite);
    make_button(*this, trigger, {138, 561, 72, 71}, kTriggerButtonId, kBmpGreen, kBmpLime, "TRIGGER", kWhite);
    // Shares its id with TRIGGER. on_command ignores that id and the two differ by their
    // callbacks, so multicam_panel_trigger is the way to tell them apart.
    make_button(*this, trigger3, {226, 561, 72, 71}, kTriggerButtonId, kBmpGreen, kBmpLime, "TRIGGER3", kWhite);
  } else {
    make_button(*this, play, {0, 390, 107, 107}, kPlayButton, kBmpPlayLit, -1, "", kWhite);
    make_button(*this, record, {107, 390, 107, 107}, kRecordButton, kBmpRecord, -1, "", kWhite);
    make_button(*this, stop, {214, 390, 107, 107}, kStopButton, kBmpStop, -1, "", kWhite);
    // Three columns of small bars, 71 wide, so that neighbours meet
    // without overlapping.
    make_button(*this, mode, {15, 688, 71, 33}, kModeButtonId, kBmpBar, -1, mode_text, kWhite);
    make_button(*this, settings, {15, 721, 71, 33}, kSettingsButtonId, kBmpBar, -1, "SETTINGS", kWhite);
    make_button(*this, faster, {86, 688, 71, 33}, kFasterButtonId, kBmpBar, kBmpBarLit, "FASTER", kWhite);
    make_button(*this, slower, {86, 721, 71, 33}, kSlowerButtonId, kBmpBar, kBmpBarLit, "SLOWER", kWhite);
    // Drawn from the flag, which may still be on from an earlier panel.
    make_button(*this, af, {157, 688, 71, 33}, kAfButtonId, af_flag() ? kBmpBarLit : kBmpBar, -1, "AF",
                af_flag() ? kBlack : kWhite);
    make_button(*this, trigger3, {157, 721, 71, 33}, kTriggerButtonId, kBmpBar, kBmpBarLit, "TRIGGER3", kWhite);
    make_button(*this, trigger, {228, 688, 72, 71}, kTriggerButtonId, kBmpGreen, kBmpLime, "TRIGGER", kWhite);
    roll_label.create(this, Box{196, 497, 40, 15}.rect(), 0, "Roll");
    zoom_label.create(this, Box{256, 497, 40, 15}.rect(), 0, "Zoom");
    ui::Font small;
    small.pixel_height = 11;
    for (ui::Label* l : {&roll_label, &zoom_label}) {
      l->set_font(small);
      l->set_alignment(ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
      l->set_background(kGround);
      l->set_text_colour(kWhite);
      l->show();
    }
  }
  // The test bit is 1 for as long as the button is held, so each press needs its release.
  trigger.SetOnPress([] { set_test_bit(0, 1); });
  trigger.SetOnRelease([] { set_test_bit(0, 0); });
  trigger3.SetOnPress([] { set_test_bit(3, 1); });
  trigger3.SetOnRelease([] { set_test_bit(3, 0); });
  // The speed steps on release, not on press.
  faster.SetOnRelease([] { step_speed(+1); });
  slower.SetOnRelease([] { step_speed(-1); });

  const MulticamPanelServices& ps = multicam_panel_services();
  pad.Create(this, (full ? Box{37, 252, 171, 171} : Box{15, 497, 171, 171}).rect(), kPadId, kBmpPad);
  // The axes are looked up when the pad asks, so it follows a change of head without being bound
  // again, unlike the sliders.
  pad.SetAxes([] {
    const MulticamState& st = multicam_state();
    return std::array<int, 2>{st.head_axes[0], st.head_axes[1]};
  });
  pad.SetMoveAxis(ps.move_axis_mode);
  // The services are handed on here, once per panel, so they should be filled in before it opens.
  const widgets::SliderAxis links{ps.axis_limits, ps.axis_position, ps.move_axis_mode};
  roll.Create(this, (full ? Box{878, 262, 40, 368} : Box{196, 512, 40, 156}).rect(), kRollSliderId, links);
  zoom.Create(this, (full ? Box{935, 262, 40, 368} : Box{256, 512, 40, 156}).rect(), kZoomSliderId, links);
}

void open_panel() {
  auto made = std::make_unique<CVesquinKeyboardDlg>();
  CVesquinKeyboardDlg* d = made.get();
  // Read before Open because the full-screen choice sets the window's size.
  read_multicam_names(multicam_names_path(), d->names);
  d->fullscreen = d->names.fullscreen;
  d->topmost = true;
  d->SetBackColour(kGround);
  const ui::Size screen = ui::screen_size();
  const int width = d->fullscreen ? screen.width : kCompactWidth;
  const int height = d->fullscreen ? screen.height : kCompactHeight;
  if (widgets::CDialogWindow::Open(std::move(made), "Multicam Control", 0, 0, width, height, &g_panel, 1, nullptr) ==
      nullptr) {
    log_error("The Multicam Control panel could not be made (template %d)\n", kPanelTemplate);
    // Ownership went to Open, so d must not be used after a failure.
    return;
  }
  MulticamState& s = multicam_state();
  // Matches the lit play button that the next steps draw; opening a panel thus sets the transport,
  // while showing an open one leaves it alone.
  s.transport = kTransportPlayReady;
  d->build();
  d->UpdateTransportImages(kPlayButton);
  d->RefreshSlotButtons();
  const MulticamServices& ms = multicam_services();
  // From here the order matters: the camera is taken from the rig's master head before its status
  // is drawn, and the head is loaded before the sliders are bound.
  s.current_camera = master();
  multicam_refresh_status();
  d->UpdateCameraImages(s.current_camera);
  if (ms.set_master_head) ms.set_master_head(s.current_camera);
  multicam_load_master_head();
  // Bound again because the earlier redraws ran before the load and may have used another head's
  // axes.
  d->BindSliders();
  d->UpdateCaptions();
  log_level(5, "Multicam Control: head %d, pan axis %d, tilt axis %d, zoom axis %d, roll axis %d\n", s.current_camera,
            s.head_axes[0], s.head_axes[1], s.head_axes[3], s.head_axes[4]);
  // Shown last, once its controls are built and drawn.
  if (d->fullscreen) d->show_maximised();
  else d->show();
  d->raise();
  d->invalidate();
}

}  // namespace

// An open panel is brought to the front as it is, with no names read again and no state reset.
void show_multicam_panel() {
  if (CVesquinKeyboardDlg* d = panel()) {
    d->show();
    d->raise();
    return;
  }
  open_panel();
}

void toggle_multicam_panel() {
  if (CVesquinKeyboardDlg* d = panel()) {
    // While the settings dialog is open the toggle does nothing.
    if (!d->settings_open) {
      d->release_held();
      d->destroy();
    }
    return;
  }
  open_panel();
}

// Unlike the toggle, closes even while the settings dialog runs; OnSettingsButton checks for that
// when the dialog returns.
void close_multicam_panel() {
  if (g_panel != nullptr) g_panel->destroy();
}

bool multicam_panel_open() { return panel() != nullptr; }

// Stands for two presses on the panel, the transport first so that the slot press meets the
// transport just chosen.
void multicam_panel_press_slot(int slot, bool record) {
  if (CVesquinKeyboardDlg* d = panel()) {
    d->OnTransportButton(record ? kRecordButton : kPlayButton);
    d->OnSlotButton(slot + kSlotButtonId);
  }
}

void multicam_panel_press_camera(int camera) {
  if (CVesquinKeyboardDlg* d = panel()) d->OnCameraButton(camera + kCameraButtonId);
}

// With no panel open the mode stays as it is.
void multicam_panel_toggle_mode() {
  if (CVesquinKeyboardDlg* d = panel()) d->OnModeButton();
}

void multicam_panel_update_transport_images(int button) {
  if (CVesquinKeyboardDlg* d = panel()) d->UpdateTransportImages(button);
}

void multicam_panel_update_slot_images(int slot) {
  if (CVesquinKeyboardDlg* d = panel()) d->UpdateSlotImages(slot);
}

void reset_multicam_panel() {
  // Closed before the services are cleared, because letting go of a held trigger sets its test bit
  // through them.
  close_multicam_panel();
  af_flag() = false;
  multicam_panel_services() = MulticamPanelServices{};
}

ui::Window* multicam_panel_window() { return panel(); }

// The pointer is good only while the panel is open. Ids beyond the layout's buttons give null, and
// so does the id the two triggers share.
widgets::CTavixImageButton* multicam_panel_button(int id) {
  CVesquinKeyboardDlg* d = panel();
  if (d == nullptr) return nullptr;
  if (id >= kSlotButtonId && id - kSlotButtonId < static_cast<int>(d->slot_buttons.size())) {
    return d->slot_buttons[static_cast<std::size_t>(id - kSlotButtonId)].get();
  }
  if (id >= kCameraButtonId && id - kCameraButtonId < static_cast<int>(d->camera_buttons.size())) {
    return d->camera_buttons[static_cast<std::size_t>(id - kCameraButtonId)].get();
  }
  switch (id) {
    case kPlayButton: return &d->play;
    case kRecordButton: return &d->record;
    case kStopButton: return &d->stop;
    case kModeButtonId: return &d->mode;
    case kSettingsButtonId: return &d->settings;
    case kFasterButtonId: return &d->faster;
    case kSlowerButtonId: return &d->slower;
    // Null in full screen, where the AF button is never created.
    case kAfButtonId: return d->fullscreen ? nullptr : &d->af;
    default: return nullptr;
  }
}

widgets::CTavixImageButton* multicam_panel_trigger(bool trigger3) {
  CVesquinKeyboardDlg* d = panel();
  if (d == nullptr) return nullptr;
  return trigger3 ? &d->trigger3 : &d->trigger;
}

widgets::CTavixDirectionPad* multicam_panel_pad() { return panel() != nullptr ? &panel()->pad : nullptr; }

// An id other than the zoom or roll slider's gives null.
widgets::CTavixSlider* multicam_panel_slider(int id) {
  CVesquinKeyboardDlg* d = panel();
  if (d == nullptr) return nullptr;
  return id == kZoomSliderId ? &d->zoom : id == kRollSliderId ? &d->roll : nullptr;
}

// Points into the panel itself, so it must not be kept after the panel closes.
const MulticamNames* multicam_panel_names() { return panel() != nullptr ? &panel()->names : nullptr; }

}  // namespace tavix::remote
