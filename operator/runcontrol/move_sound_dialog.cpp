// "Play Sound with Move": whether the job plays its sound, the frames the
// sound is shifted by, and the file, with buttons to browse for it, load,
// play, inspect, stop and unload it.
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "operator/jobs/job_state.h"
#include "operator/runcontrol/move_sound.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/messages.h"
#include "operator/storage/paths.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/file_ex_dialog.h"
#include "operator/widgets/numeric_edit.h"
#include "platform/ui/app.h"

namespace tavix::runcontrol {

namespace {

// Runs one dialog whose controls edit working copies in sound_dialog_state() rather than the job
// itself. show_sound_dialog() fills those copies from the job and move_sound(), then binds the
// controls to them by pointer. Apply copies the flag and the offset to the job and loads the typed
// path, while the tool buttons act on the sound and leave those job settings alone. g_owner ties
// it together: it decides whether to open or raise, parents the file browser and lets
// browse_sound_file() refresh the name field.
constexpr int kRow = 24, kGap = 6;
constexpr int kBrowse = widgets::kCmdExtra1;  // then Load, Play, Info, Stop, Close

struct SoundDialog : widgets::CDialogWindow {
  ui::Label heading;
  std::array<ui::Button, 2> closing;
  widgets::CCheckBox play_on;
  ui::Label delay_label;
  widgets::NumericDesc delay_desc;
  widgets::CNumericEdit delay;
  std::array<ui::Button, 6> tools;
  widgets::CTextEdit name;
};

// Null while no dialog is open. OpenCentered() is given its address, and the functions below test
// it before using the window.
widgets::CDialogWindow* g_owner = nullptr;

jobs::JobRecord& job() { return jobs::job_state().job; }

// The name field's text is the sound's path.
std::string field_path() {
  // The length is bounded by kSoundPathMax because set_field_path() can fill that many characters
  // and leave no room for a terminating zero.
  SoundDialogState& d = sound_dialog_state();
  return std::string(d.path, strnlen(d.path, kSoundPathMax));
}
void set_field_path(const std::string& path) {
  SoundDialogState& d = sound_dialog_state();
  // Clearing the whole buffer first means a shorter path leaves no tail of a longer one behind it.
  // The copy then stops at kSoundPathMax characters, so a longer path is cut.
  std::memset(d.path, 0, sizeof d.path);
  std::memcpy(d.path, path.data(), std::min(path.size(), kSoundPathMax));
}
void take_field_path() { move_sound().path = field_path(); }

// The flag and offset reach the job before the file is tried, so a refused file leaves both
// written. Only a file that loads closes the dialog; after a refusal it stays open with the typed
// path, ready to be corrected.
void apply(widgets::CDialogWindow* dialog, int) {
  SoundDialogState& d = sound_dialog_state();
  job().set_i32(jobf::kSoundOn, d.sound_on);
  job().set_i32(jobf::kSoundOffset, d.sound_offset);
  if (!sound_load(field_path())) {
    shell::error_box("Wave file not accepted \n Check by playing in Windows Media Player");
    return;
  }
  if (dialog != nullptr) dialog->destroy();
}

// Leaves the job's flag and offset as they were and silences a sound started with Play. A loaded
// file is not unloaded here.
void exit_dialog(widgets::CDialogWindow* dialog, int) {
  stop_sound();
  if (dialog != nullptr) dialog->destroy();
}

// `which` is the button's place in kTools, registered at the end of show_sound_dialog(). Info, for
// example, has command kBrowse + 3 and arrives as 3, so the cases and the table must keep the same
// order.
void tool(widgets::CDialogWindow*, int which) {
  switch (which) {
    case 0: browse_sound_file(0); break;
    // The result is dropped, so a failed Load raises no box from here; Apply is the button that
    // reports a refused file.
    case 1: (void)sound_load(field_path()); break;
    case 2:
      // sound_play() takes no path, so the typed one is stored in move_sound() first.
      take_field_path();
      sound_play();
      break;
    case 3: sound_info(); break;
    case 4: stop_sound(); break;
    case 5: sound_unload(); break;
    default: break;
  }
}

}  // namespace

widgets::CDialogWindow* sound_dialog() { return g_owner; }

void sound_info() {
  const std::string text = sound_info_text();
  // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  shell::inform_box("%s", text.c_str());
}

// Cancelling changes nothing. With flag 0 the open dialog's name field is refreshed as well; any
// other value updates just the stored path and the working copy.
void browse_sound_file(int flag) {
  widgets::CFileExDialog d(true, "wav", "*.wav", widgets::kFileExplorer | widgets::kFileMustExist,
                           "Sound files(*.wav)|*.wav|All Files (*.*)|*.*||", g_owner);
  d.folder = storage::home_folder();
  if (!d.DoModal()) return;
  // Cut to the length the working buffer takes, so both copies of the path stay equal.
  move_sound().path = d.GetPathName().substr(0, kSoundPathMax);
  set_field_path(move_sound().path);
  // The cast holds because show_sound_dialog() hands g_owner's address to OpenCentered() together
  // with a SoundDialog.
  if (flag == 0 && g_owner != nullptr) static_cast<SoundDialog*>(g_owner)->name.set_text(move_sound().path);
}

void show_sound_dialog() {
  // An open dialog is brought forward without refilling the working copies, so edits in progress
  // survive.
  if (g_owner != nullptr) {
    g_owner->show();
    g_owner->raise();
    return;
  }
  SoundDialogState& st = sound_dialog_state();
  // Read again at each fresh opening, so a flag or offset abandoned with Exit is replaced by the
  // job's value.
  st.sound_on = job().i32(jobf::kSoundOn);
  st.sound_offset = job().i32(jobf::kSoundOffset);
  set_field_path(move_sound().path);
  const int width = std::max(360, ui::screen_size().width / 2);
  auto made = std::make_unique<SoundDialog>();
  // Taken before the move below, which leaves `made` empty. The height passed there is five rows:
  // 5 * 30 + 6 = 156.
  SoundDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Play Sound with Move", width, 5 * (kRow + kGap) + kGap,
                                           &g_owner, 0, nullptr) == nullptr) {
    return;
  }
  int y = kGap;
  // Returns the top of the next row and steps past it: 6, 36, 66, 96, 126.
  const auto next_row = [&y] {
    const int top = y;
    y += kRow + kGap;
    return top;
  };
  int top = next_row();
  widgets::create_label(d->heading, *d, ui::Rect{kGap, top, width - kGap, top + kRow}, "Play Sound Settings",
                        ui::kAlignCentre);
  top = next_row();
  static constexpr std::array<widgets::ButtonSpec, 2> kClosing{{
      {"Apply", widgets::kCmdApply, "Set the File to play with the move"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->closing.data(), d->closing.size()), kClosing, *d, width, 90,
                             top);
  top = next_row();
  const int half = width / 2;
  d->play_on.Create("Play Sound with Move  ", ui::Rect{kGap, top, half - kGap, top + kRow}, d, &st.sound_on,
                    d->NextControlId(), false);
  d->tool_tip().AddControlTip(d->play_on, "Play the sound file or now?");
  widgets::create_label(d->delay_label, *d, ui::Rect{half, top, half + 100, top + kRow}, "Delay Frames",
                        ui::kAlignLeft);
  d->delay_desc.number_type = widgets::kNumInteger;
  d->delay_desc.digits = 4;
  d->delay_desc.decimals = 0;
  d->delay_desc.allow_negative = 1;
  d->delay_desc.has_minimum = d->delay_desc.has_maximum = 1;
  d->delay_desc.minimum = -99999;
  d->delay_desc.maximum = 99999;
  // Bound to the working copy, so typing or spinning does not touch the job before Apply.
  d->delay_desc.value = widgets::BoundNumber(&st.sound_offset);
  d->delay.CreateWithSpin(ui::Rect{half + 100, top, width - kGap, top + kRow}, *d, &d->delay_desc, false);
  d->tool_tip().AddControlTip(d->delay, "Frame offset for sound file");
  top = next_row();
  static constexpr std::array<widgets::ButtonSpec, 6> kTools{{
      {"Browse", kBrowse, "Browse for a sound file (*wav only)"},
      {"Load", kBrowse + 1, "Load File into memory"},
      {"Play", kBrowse + 2, "Play the file"},
      {"Info", kBrowse + 3, "File information"},
      {"Stop", kBrowse + 4, "Stop playing the file"},
      {"Close", kBrowse + 5, "Remove File from memory"},
  }};
  // Each button gives up one gap of its sixth: at width 960 that is 160 - 6 = 154, which leaves 36
  // pixels for spacing.
  widgets::create_button_row(std::span<ui::Button>(d->tools.data(), d->tools.size()), kTools, *d, width,
                             width / 6 - kGap, top);
  top = next_row();
  d->name.CreateInDialog("", ui::Rect{kGap, top, width - kGap, top + kRow}, *d, st.path, d->NextControlId(),
                         static_cast<int>(kSoundPathMax));
  d->tool_tip().AddControlTip(d->name, "Name of the sound file to be played");
  d->SetApplyCallback(apply, 0);
  d->SetExitCallback(exit_dialog);
  for (int i = 0; i < 6; ++i) d->set_command(kBrowse + i, tool, i);
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace tavix::runcontrol
