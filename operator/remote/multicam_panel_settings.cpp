// "Multicam Control - Settings": the camera names, each camera's fourteen
// position names and the full-screen choice of the multi-camera panel,
// edited in a modal dialog and kept in the names file by Save.

#include <array>
#include <memory>
#include <string>

#include "operator/remote/multicam_names.h"
#include "operator/remote/multicam_panel.h"
#include "operator/shell/messages.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/wizard_sheet.h"

namespace tavix::remote {

namespace {

constexpr ui::Colour kGround = ui::rgb(90, 90, 90);
constexpr ui::Colour kWhite = ui::rgb(255, 255, 255);
constexpr int kSettingsTemplate = 7021;
// Rows count up from the two edit base ids: the third camera's name edit is 2500 + 2 = 2502 and
// the second position's is 2000 + 1 = 2001. The tests reach the edits by these sums.
constexpr int kCameraEditId = 2500;
constexpr int kPositionEditId = 2000;
constexpr int kCameraListId = 7364;
constexpr int kSaveId = 7365;
constexpr int kCloseId = 2;
constexpr int kFullscreenId = 7447;
constexpr int kWidth = 900;
constexpr int kHeight = 560;

// Hands a choice on to whoever set chosen. While chosen is empty the choice is dropped, which lets
// the list be filled and preset before the dialog listens.
class CameraList : public ui::ComboBox {
 public:
  std::function<void(int)> chosen;

 protected:
  void on_choice(int index) override {
    if (chosen) chosen(index);
  }
};

// Edits working copies of the names, so Close, Escape and the window's own close button drop
// whatever was not saved. One row of position edits serves all cameras: its texts belong to
// shown_camera and move to position_names when another camera is chosen or Save runs.
class CMulticamControlSettingsDlg : public ui::Window {
 public:
  // Not owned. Set before the window is created and written to only by on_save.
  MulticamNames* panel = nullptr;
  std::array<std::string, kFiledCameras> camera_names;
  std::array<std::array<std::string, kNamedPositions>, kFiledCameras> position_names;
  int shown_camera = 0;
  // Ends the modal loop once true. Handlers only set it; the window is destroyed after the loop
  // has returned.
  bool done = false;
  std::array<ui::Label, kFiledCameras> camera_labels;
  std::array<ui::Edit, kFiledCameras> camera_edits;
  std::array<ui::Label, kNamedPositions> position_labels;
  std::array<ui::Edit, kNamedPositions> position_edits;
  CameraList cameras;
  ui::Button save, close_button;
  ui::CheckBox full;

  // Reads the edits into the row of shown_camera, so it has to run before shown_camera changes.
  void store_positions() {
    for (std::size_t j = 0; j < position_edits.size(); ++j) {
      position_names[static_cast<std::size_t>(shown_camera)][j] = position_edits[j].text();
    }
  }
  void show_positions() {
    for (std::size_t j = 0; j < position_edits.size(); ++j) {
      position_edits[j].set_text(position_names[static_cast<std::size_t>(shown_camera)][j]);
    }
  }
  // The order matters. Going from camera index 0 to 2 first keeps the edits in position_names[0],
  // then moves the index, then fills the edits from position_names[2]; moving the index first
  // would put the first camera's texts into the third's row. An index outside the filed cameras,
  // such as -1 for no selection, changes nothing.
  void choose(int camera) {
    if (camera < 0 || camera >= kFiledCameras) return;
    store_positions();
    shown_camera = camera;
    show_positions();
  }
  // A name with a character that ends a name in the file would come back
  // cut: it is refused with the edit that holds it named.
  bool names_keep(std::string& what) const {
    for (std::size_t i = 0; i < camera_edits.size(); ++i) {
      // A result of '\0' means the name holds no stopping character. With "Left|Right" in the
      // third edit the message reads "Camera 3: a name cannot hold the character |", as the shown
      // number counts from 1.
      if (const char c = name_stopper(camera_edits[i].text()); c != '\0') {
        what = "Camera " + std::to_string(i + 1) + std::string(": a name cannot hold the character ") + c;
        return false;
      }
    }
    for (std::size_t j = 0; j < position_edits.size(); ++j) {
      if (const char c = name_stopper(position_edits[j].text()); c != '\0') {
        what = "Position " + std::to_string(j + 1) + std::string(": a name cannot hold the character ") + c;
        return false;
      }
    }
    return true;
  }
  // Checks first and copies afterwards, so a refused name leaves both the panel's names and the
  // file as they were. The dialog stays open after every outcome, and the user can correct and
  // save again.
  void on_save() {
    std::string why;
    if (!names_keep(why)) {
      shell::message_box("Multicam Control - Settings", why, shell::BoxIcon::Error);
      return;
    }
    for (std::size_t i = 0; i < camera_edits.size(); ++i) camera_names[i] = camera_edits[i].text();
    // The edits of the shown camera are not in position_names until now, since only a change of
    // camera stores them otherwise.
    store_positions();
    // Copied one by one over this dialog's own count, so any further entries in the panel's array
    // keep their values.
    for (std::size_t i = 0; i < camera_names.size(); ++i) panel->camera_names[i] = camera_names[i];
    panel->position_names = position_names;
    panel->fullscreen = full.checked();
    // The file is written from *panel, which is why the new names are copied there beforehand.
    if (!write_multicam_names(multicam_names_path(), *panel)) {
      shell::message_box("Multicam Control - Settings",
                         "Cannot open " + multicam_names_path().string() + " for writing", shell::BoxIcon::Error);
    }
  }

 protected:
  void on_paint(ui::Painter& p) override {
    const ui::Size s = client_size();
    p.fill_rect(ui::Rect{0, 0, s.width, s.height}, kGround);
  }
  void on_command(int id) override {
    if (id == kSaveId) on_save();
    else if (id == kCloseId) done = true;
  }
  void on_key(const ui::KeyEvent& e) override {
    if (e.down && e.key == ui::kKeyEscape) {
      done = true;
      e.consumed = true;
    }
  }
  // Returning false refuses the immediate close; the modal loop sees done and
  // run_multicam_settings destroys the window itself.
  bool on_close() override {
    done = true;
    return false;
  }
};

// Points at the dialog on the stack of run_multicam_settings, so it is set only while the modal
// loop runs and is null otherwise.
CMulticamControlSettingsDlg* g_settings = nullptr;

// Gives a control the same ground colour the dialog paints, so that it blends in.
void white_text(ui::Window& w) {
  w.set_background(kGround);
  w.set_text_colour(kWhite);
}

}  // namespace

ui::Window* multicam_settings_window() { return g_settings; }

// Blocks until the dialog is done. The dialog and its controls live on this stack frame, so
// nothing may keep a pointer to them after the return. If the window cannot be created, the names
// stay untouched.
void run_multicam_settings(MulticamNames& names) {
  CMulticamControlSettingsDlg d;
  d.panel = &names;
  for (std::size_t i = 0; i < d.camera_names.size(); ++i) d.camera_names[i] = names.camera_names[i];
  d.position_names = names.position_names;
  const ui::Size screen = ui::screen_size();
  // Centres the window: on a 1920 by 1080 screen it spans 510 to 1410 across and 260 to 820 down,
  // before it is maximised below.
  const ui::Rect at{(screen.width - kWidth) / 2, (screen.height - kHeight) / 2, (screen.width + kWidth) / 2,
                    (screen.height + kHeight) / 2};
  if (!d.create(nullptr, at, kSettingsTemplate, "Multicam Control - Settings", ui::WindowKind::TopMost)) return;
  for (int i = 0; i < kFiledCameras; ++i) {
    const int y = 100 + 30 * i;
    const auto k = static_cast<std::size_t>(i);
    d.camera_labels[k].create(&d, ui::Rect{50, y, 150, y + 20}, 0, "Camera " + std::to_string(i + 1) + ":");
    white_text(d.camera_labels[k]);
    d.camera_edits[k].create(&d, ui::Rect{200, y, 300, y + 20}, kCameraEditId + i, d.camera_names[k]);
  }
  d.cameras.create(&d, ui::Rect{550, 60, 650, 90}, kCameraListId);
  for (int i = 1; i <= kFiledCameras; ++i) d.cameras.add_item("Camera " + std::to_string(i));
  d.cameras.set_current(0);
  // Connected only after the first camera has been preset, because choose stores from the position
  // edits and those are created further down.
  d.cameras.chosen = [&d](int index) { d.choose(index); };
  for (int j = 0; j < kNamedPositions; ++j) {
    const int y = 100 + 30 * j;
    const auto k = static_cast<std::size_t>(j);
    d.position_labels[k].create(&d, ui::Rect{400, y, 500, y + 20}, 0, "Position " + std::to_string(j + 1) + ":");
    white_text(d.position_labels[k]);
    d.position_edits[k].create(&d, ui::Rect{550, y, 650, y + 20}, kPositionEditId + j, "");
  }
  // Fills the edits, created empty, from the first camera's names; shown_camera is still 0 and
  // matches the preset list entry.
  d.show_positions();
  d.save.create(&d, ui::Rect{750, 100, 850, 140}, kSaveId, "Save");
  d.close_button.create(&d, ui::Rect{750, 160, 850, 200}, kCloseId, "Close");
  d.full.create(&d, ui::Rect{50, 370, 300, 390}, kFullscreenId, "Fullscreen?");
  white_text(d.full);
  d.full.set_checked(names.fullscreen);
  for (ui::Window* c : d.children()) c->show();
  d.show_maximised();
  d.raise();
  g_settings = &d;
  ui::run_modal(d, [&d] { return d.done; });
  g_settings = nullptr;
  if (d.created()) d.destroy();
}

}  // namespace tavix::remote
