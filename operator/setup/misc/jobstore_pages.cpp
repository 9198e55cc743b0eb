/*
 * Builds two dialogs that edit the job store's options, sending each edit either straight into the
 * program's state or into a copy held until Apply. Opening a page loads the shared copies from the
 * job record, the job store and the main settings, and the boxes are bound to those copies.
 * Changes to the program's options pass through one handler that writes them back at once, while
 * the job's three flags reach the record when Apply runs. Folder fields write to the job store
 * when they lose the focus, and Apply also takes the settings page's field itself.
 */
#include "operator/setup/misc/jobstore_pages.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "operator/jobs/job_record.h"
#include "operator/jobs/job_request.h"
#include "operator/link/run_state_vars.h"
#include "operator/setup/common/setup_form.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

namespace tavix::setup {

namespace {

// An empty folder stays empty: adding the separator there would turn "no folder" into "/", the
// root. "/tmp/takes" becomes "/tmp/takes/", and a path that already ends in a separator is left
// alone.
std::string with_separator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The longest folder the pages' fields take.
constexpr int kFolderChars = 260;
constexpr int kCmdBrowse = widgets::kCmdExtra1;

// A folder typed into a page's field is taken when the field loses the
// focus (Tab, a click elsewhere, the page closing).
struct FolderEdit : ui::Edit {
  // Where the text goes; while this is null take() does nothing, so the field can be created and
  // filled before it is connected.
  std::string* target = nullptr;
  bool separator = false;
  // Cuts the text to 260 characters before any separator is added, then overwrites the target,
  // even with empty text. Taking the same text twice stores the same folder, so a focus loss after
  // Apply's own call changes nothing.
  void take() {
    if (target == nullptr) return;
    std::string text = this->text();
    if (text.size() > static_cast<std::size_t>(kFolderChars)) text.resize(static_cast<std::size_t>(kFolderChars));
    *target = separator ? with_separator(text) : text;
  }
  void on_focus(bool gained) override {
    ui::Edit::on_focus(gained);
    if (!gained) take();
  }
};

struct SettingsPage : widgets::CDialogWindow {
  ui::Label title;
  // The order matters: Apply, Help, Exit, as in kButtons; jobstore_settings_control picks Apply
  // and Exit by index 0 and 2.
  std::array<ui::Button, 3> buttons;
  ui::Button browse;
  FolderEdit folder;
  SetupForm form;
};

struct BackupPage : widgets::CDialogWindow {
  ui::Button exit, browse;
  FolderEdit folder;
  widgets::CCheckBox auto_backup;
};

// The page's copies: the job's three flags until Apply, and the program
// flags and setting the boxes write at once.
struct Copies {
  int auto_store = 0, auto_export = 0, read_cgi = 0;
  int read_gotos = 0, save_size = 0, details = 0, vista = 0;
  int auto_backup = 0;
};

// The addresses of the two window pointers are handed to OpenCentered, and null means that the
// page is closed. The copies outlive the pages, and both pages share them.
struct Pages {
  widgets::CDialogWindow* settings = nullptr;
  widgets::CDialogWindow* backup = nullptr;
  Copies copies;
};
Pages g;

SettingsPage* settings() { return static_cast<SettingsPage*>(g.settings); }
BackupPage* backup() { return static_cast<BackupPage*>(g.backup); }

int row_height() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  return m.row_height > 0 ? m.row_height : 14;
}
int screen_width() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  return m.screen_width > 0 ? m.screen_width : 640;
}

// The box writes the program flags and the setting at once; the job's flags
// wait for Apply.
void on_check(int) {
  // Both pages' boxes come here, and all five values are written whichever box changed. The copies
  // must therefore have been loaded by copies_from_state first, or a click on one box would
  // overwrite the other four options with stale values.
  jobs::JobStore& js = jobs::job_store();
  storage::main_settings().ReadGotoPositions = g.copies.read_gotos;
  js.save_dialog_size = g.copies.save_size != 0;
  js.details_mode = g.copies.details != 0;
  js.vista_explorer = g.copies.vista != 0;
  storage::main_settings().AutoBackup = g.copies.auto_backup;
}

// Runs each time a page is opened or brought forward, so ticks for the job's flags that were not
// applied go back to what the job holds. Non-zero words from the job come in as 1.
void copies_from_state() {
  const jobs::JobStore& js = jobs::job_store();
  g.copies.auto_store = link::job_i32(jobs::jobf::kAutoStore) != 0;
  g.copies.auto_export = link::job_i32(jobs::jobf::kAutoExport) != 0;
  g.copies.read_cgi = link::job_i32(jobs::jobf::kReadCgi) != 0;
  g.copies.read_gotos = storage::main_settings().ReadGotoPositions != 0;
  g.copies.save_size = js.save_dialog_size;
  g.copies.details = js.details_mode;
  g.copies.vista = js.vista_explorer;
  g.copies.auto_backup = storage::main_settings().AutoBackup != 0;
}

std::optional<std::string> choose_folder(ui::Window* owner, const std::string& start) {
  return ui::choose_folder_dialog(owner, "Choose a folder", start);
}

void on_apply(widgets::CDialogWindow*, int) { apply_jobstore_settings(); }
void on_browse(widgets::CDialogWindow*, int) { browse_auto_store_folder(); }
void on_backup_browse(widgets::CDialogWindow*, int) { browse_backup_folder(); }

}  // namespace

widgets::CDialogWindow* jobstore_settings_page() { return g.settings; }
widgets::CDialogWindow* jobstore_backup_page() { return g.backup; }

void show_jobstore_settings() {
  copies_from_state();
  if (SettingsPage* d = settings()) {
    d->form.refresh();
    d->folder.set_text(jobs::job_store().auto_store_folder);
    d->show();
    d->raise();
    return;
  }
  const int row = row_height();
  const int width = std::max(screen_width() / 2, SetupForm::width_for(420, {"Read CGI Import/Export settings from job  ",
                                                                          "Open File Dialog in Details mode  "}));
  // With a row height of 20 a step is 24, so the page is 13 * 24 = 312 high, the buttons start at
  // 34 and the form at 62.
  const int step = row + 4;
  const int height = 13 * step;
  auto made = std::make_unique<SettingsPage>();
  SettingsPage* d = made.get();
  // Ownership of the page moves into OpenCentered, so the raw pointer is taken beforehand and is
  // not touched when null comes back.
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Jobstore Settings", width, height, &g.settings, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->help_topic = "CHAPTER 9 - JOB STORAGE";
  d->SetApplyCallback(on_apply, 0);
  d->set_command(kCmdBrowse, on_browse, 0);
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  widgets::create_label(d->title, *d, ui::Rect{10, 6, width - 10, 6 + row}, "Jobstore Settings", ui::kAlignCentre);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Apply", widgets::kCmdApply, "Accept Jobstore Settings"},
      {"Help", widgets::kCmdManual, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 4, 10 + step);
  SetupForm& f = d->form;
  f.begin(*d, 14 + 2 * step, width, row);
  // These three boxes have no change handler: their ticks stay in the copies until
  // apply_jobstore_settings writes them, and Exit leaves the job as it was.
  f.check("Auto Store after Run  ", &g.copies.auto_store, "Auto Store a job after running");
  f.check("Auto Export with Store  ", &g.copies.auto_export, "Auto Export a job when saving");
  f.check("Read CGI Import/Export settings from job  ", &g.copies.read_cgi, "Read CGI Setting with job");
  f.check("Read Goto Positions from job  ", &g.copies.read_gotos, "Read CGI Setting with job")
      .SetOnChange(on_check);
  f.check("Save Job Store Dialog Size  ", &g.copies.save_size,
          "Save the size of the Job Store Dialog when it closes")
      .SetOnChange(on_check);
  f.check("Open File Dialog in Details mode  ", &g.copies.details, "Open the Job Store Dialog in file details mode")
      .SetOnChange(on_check);
  f.check("Use Vista Style Explorer  ", &g.copies.vista, "Use a Vista Style Explorer window for job storage")
      .SetOnChange(on_check);
  f.new_row();
  f.heading("Auto Store Job Path");
  const ui::Rect r = f.take_rows(1);
  const int browse_w = widgets::button_width_for("Browse") + 16;
  widgets::create_button(d->browse, *d, ui::Rect{r.left, r.top, r.left + browse_w, r.bottom}, "Browse", kCmdBrowse,
                         "Path for auto export file");
  d->folder.create(d, ui::Rect{r.left + browse_w + 8, r.top, r.right, r.bottom}, d->NextControlId());
  d->folder.set_max_length(kFolderChars);
  d->folder.set_text(jobs::job_store().auto_store_folder);
  d->folder.target = &jobs::job_store().auto_store_folder;
  d->folder.separator = true;
  (void)d->tool_tip().AddControlTip(d->folder, "Path for auto export file");
  d->folder.show();
  d->show();
  d->raise();
  d->FinishBuild();
}

void apply_jobstore_settings() {
  // The field is read here because the focus can still be in it, with its text not yet taken. With
  // no page open the flags are still written from the copies, so an earlier show must have loaded
  // them.
  if (SettingsPage* d = settings()) d->folder.take();
  link::set_job_i32(jobs::jobf::kAutoStore, g.copies.auto_store != 0 ? 1 : 0);
  link::set_job_i32(jobs::jobf::kAutoExport, g.copies.auto_export != 0 ? 1 : 0);
  link::set_job_i32(jobs::jobf::kReadCgi, g.copies.read_cgi != 0 ? 1 : 0);
  if (g.settings != nullptr) g.settings->destroy();
}

void browse_auto_store_folder() {
  jobs::JobStore& js = jobs::job_store();
  const std::optional<std::string> chosen = choose_folder(g.settings, js.auto_store_folder);
  if (!chosen || chosen->empty()) return;
  js.auto_store_folder = with_separator(*chosen);
  // The field must follow, or its old text would be stored over the chosen folder at the next
  // focus loss or Apply.
  if (SettingsPage* d = settings()) d->folder.set_text(js.auto_store_folder);
}

void show_jobstore_backup() {
  copies_from_state();
  if (BackupPage* d = backup()) {
    d->auto_backup.invalidate();
    d->folder.set_text(jobs::job_store().backup_folder);
    d->show();
    d->raise();
    return;
  }
  const int row = row_height();
  const int step = row + 6;
  // Three eighths of the screen width, but at least 320: 1280 gives 480, while 640 would give 240
  // and is raised to 320.
  const int width = std::max(screen_width() * 240 / 640, 320);
  const int height = 5 * step;
  auto made = std::make_unique<BackupPage>();
  BackupPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Job Storage Backup", width, height, &g.backup, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->set_command(kCmdBrowse, on_backup_browse, 0);
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  const int bw = widgets::button_width_for("Browse") + 16;
  widgets::create_button(d->exit, *d, ui::Rect{(width - bw) / 2, 6, (width + bw) / 2, 6 + row}, "Exit",
                         widgets::kCmdExit, "");
  d->auto_backup.Create("Auto Backup Stored Jobs?", ui::Rect{10, 6 + step, width - 10, 6 + step + row}, d,
                        &g.copies.auto_backup, d->NextControlId(), false);
  d->auto_backup.SetOnChange(on_check);
  widgets::create_button(d->browse, *d, ui::Rect{10, 6 + 2 * step, 10 + bw, 6 + 2 * step + row}, "Browse",
                         kCmdBrowse, "No Help available yet");
  d->folder.create(d, ui::Rect{10, 6 + 3 * step, width - 10, 6 + 3 * step + row}, d->NextControlId());
  d->folder.set_max_length(kFolderChars);
  d->folder.set_text(jobs::job_store().backup_folder);
  // The separator flag stays false here, so the backup folder is stored as typed, without an added
  // "/".
  d->folder.target = &jobs::job_store().backup_folder;
  (void)d->tool_tip().AddControlTip(d->folder, "No Help available yet");
  d->folder.show();
  d->show();
  d->raise();
  d->FinishBuild();
}

void browse_backup_folder() {
  jobs::JobStore& js = jobs::job_store();
  const std::optional<std::string> chosen = choose_folder(g.backup, js.backup_folder);
  if (!chosen || chosen->empty()) return;
  js.backup_folder = *chosen;
  if (BackupPage* d = backup()) d->folder.set_text(js.backup_folder);
}

void backup_job_now() { (void)jobs::backup_job(false); }

// Labels are compared exactly, so a box's trailing spaces are part of its name. The pointer leads
// into the page and must not be kept once the page is closed.
ui::Window* jobstore_settings_control(std::string_view label) {
  SettingsPage* d = settings();
  if (d == nullptr) return nullptr;
  if (label == "Apply") return &d->buttons[0];
  if (label == "Exit") return &d->buttons[2];
  if (label == "Browse") return &d->browse;
  if (label == "Auto Store Job Path") return &d->folder;
  return d->form.control(label);
}

// Does not go through Apply, so job flags ticked but not applied are dropped.
void close_jobstore_pages() {
  if (g.settings != nullptr) g.settings->destroy();
  if (g.backup != nullptr) g.backup->destroy();
}

}  // namespace tavix::setup
