/*
 * Builds a window that lists the cameras and takes in the scene tables and keeps the user's
 * choices in the CGI settings record. A show call destroys an open dialog, creates a new one,
 * fills its label strings and then lays out the controls, which are bound to integers in the
 * dialog. A change in either list runs store_choice, and store_open copies those integers to the
 * record. Import stores them once more and then asks the import service to run, while Exit closes
 * the scene and destroys the window.
 */
#include "operator/exchange/dialogs/fbx_import_dialog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/seam.h"
#include "operator/exchange/dialogs/cgi_dialog_parts.h"
#include "operator/exchange/fbx_import.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::exchange {

namespace {

constexpr const char* kNoTip = "Tooltip has not been written for this yet";

// The name vectors hold pointers into the text vectors, and each ToggleDesc points at a name
// vector's data and at one of the integers. Changing a text or name vector after its list is made
// would leave those pointers dangling.
struct SelectionDialog : widgets::CDialogWindow {
  int camera = 0, take = 0, every_frame = 1;
  std::vector<std::string> camera_texts, take_texts;
  std::vector<const char*> camera_names, take_names;
  widgets::ToggleDesc camera_desc, take_desc;
  widgets::CMultiSelect cameras, takes;
  widgets::CRadioBox keys;
  ui::Label keys_label;
  std::array<ui::Button, 2> top;
};

widgets::CDialogWindow* g_owner = nullptr;

// The cast relies on g_owner being handed to OpenCentered only together with a SelectionDialog.
SelectionDialog* open_dialog() { return static_cast<SelectionDialog*>(g_owner); }

// The choices into the settings record, as each one changes.
void store_open() {
  SelectionDialog* d = open_dialog();
  CGIdata* c = dialog_parts::cgi_record();
  if (d == nullptr || c == nullptr) return;
  c->set_i32(CGIdata::kFbxCamera, d->camera);
  c->set_i32(CGIdata::kFbxTake, d->take);
  c->set_i32(CGIdata::kFbxEveryFrame, d->every_frame);
}
// Both arguments are ignored, because the controls have the dialog's integers as their value
// targets and store_open reads them from there.
int store_choice(int, int) {
  store_open();
  return 0;
}

// Long names are cut twice: snprintf stops at 127 characters and substr at 120. The take format
// has no %d, so the extra argument n is simply ignored there.
std::string text(const char* f, const std::string& name, int n = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, f, name.c_str(), n);
  return std::string(buf).substr(0, 120);
}

void import_pressed(widgets::CDialogWindow* d, int) { import_fbx_move(d); }
void exit_pressed(widgets::CDialogWindow* d, int) { close_fbx_import_selection(d); }

// The names must be complete before this call, since the description takes their data pointer and
// count as they stand now.
void list(SelectionDialog& d, widgets::CMultiSelect& l, widgets::ToggleDesc& desc, std::vector<const char*>& names,
          int* value, const char* label, const ui::Rect& r) {
  desc = widgets::ToggleDesc{};
  desc.value = value;
  desc.names = names.data();
  desc.count = static_cast<std::int32_t>(names.size());
  desc.active_at_run_time = 1;
  l.CreateInDialog(label, r, d, &desc, -1, 0, value, false);
  l.SetOnChange(store_choice);
  d.tool_tip().AddControlTip(l, kNoTip);
}

}  // namespace

FbxImportServices& fbx_import_services() {
  static FbxImportServices s;
  return s;
}

widgets::CDialogWindow* fbx_import_selection() { return g_owner; }

// Storing first makes the service see the choices on screen, even if no list was touched since the
// dialog opened.
void import_fbx_move(widgets::CDialogWindow*) {
  store_open();
  (void)seam::ask(fbx_import_services().import_move, "FbxImportServices::import_move", 0);
}

void close_fbx_import_selection(widgets::CDialogWindow* dialog) {
  seam::run(fbx_import_services().close_scene, "FbxImportServices::close_scene");
  if (dialog != nullptr) dialog->destroy();
}

void show_fbx_import_selection() {
  CGIdata* c = dialog_parts::cgi_record();
  if (c == nullptr) return seam::not_built("CgiImportServices::cgi");
  // The dialog is built anew for the scene just opened (which stays open).
  if (SelectionDialog* open = open_dialog()) open->destroy();
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int rh = std::max(m.row_height, 14);
  const int screen = storage::main_settings().ScreenWidth > 0 ? storage::main_settings().ScreenWidth : m.screen_width;
  // With a row height of 14 the width is at least 504, so a screen 1920 wide gives 960 and one 800
  // wide gives 504.
  const int width = std::max(screen / 2, 36 * rh);
  const int height = 8 * rh;
  auto made = std::make_unique<SelectionDialog>();
  // The raw pointer is taken before the move, which leaves made empty.
  SelectionDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "FBX Import Selection", width, height, &g_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->SetApplyCallback(import_pressed, 0);
  d->SetExitCallback(exit_pressed);
  const FbxSceneTables& t = fbx_scene_tables();
  for (int i = 0; i < t.camera_count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    d->camera_texts.push_back(text(" %s - Nodes %d", FbxSceneTables::text(t.camera_names[k]), t.camera_kinds[k] + 1));
  }
  for (int i = 0; i < t.take_count; ++i)
    d->take_texts.push_back(text(" %s ", FbxSceneTables::text(t.take_names[static_cast<std::size_t>(i)])));
  // Pointers are collected after all strings are in place, because a growing vector moves its
  // strings and would invalidate earlier c_str() results.
  for (const std::string& s : d->camera_texts) d->camera_names.push_back(s.c_str());
  for (const std::string& s : d->take_texts) d->take_names.push_back(s.c_str());
  // The choices stay from one import to the next.
  d->camera = c->i32(CGIdata::kFbxCamera);
  d->take = c->i32(CGIdata::kFbxTake);
  d->every_frame = 1;
  c->set_i32(CGIdata::kFbxEveryFrame, 1);

  // A row height of 16 gives a margin of 8 and puts the buttons at y 4, the cameras at 28, the
  // takes at 60 and the key choice at 92, within a height of 128.
  const int margin = rh / 2;
  const int inner = width - 2 * margin;
  int y = rh / 4;
  auto row = [&](int l, int r) { return ui::Rect{margin + l, y, margin + r, y + rh}; };
  static constexpr std::array<widgets::ButtonSpec, 2> kTop{{
      {"Import", widgets::kCmdApply, "Import CGI Data"},
      {"Exit", widgets::kCmdExit, "Cancel Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->top.data(), d->top.size()), kTop, *d, width, 6 * rh, y);
  y += rh + rh / 2;
  list(*d, d->cameras, d->camera_desc, d->camera_names, &d->camera, "Select Camera to Import ", row(0, inner));
  y += 2 * rh;
  list(*d, d->takes, d->take_desc, d->take_names, &d->take, "Select Take to Import ", row(0, inner));
  y += 2 * rh;
  static const char* const kKeys[] = {"Only Keys", "Every Frame"};
  dialog_parts::labelled_radio(*d, d->keys_label, inner * 2 / 5, d->keys, "Import Keys?  ", 2, kKeys, &d->every_frame,
                               row(0, inner), kNoTip, nullptr);
  // Every import samples every frame.
  d->keys.Enable(false);
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace tavix::exchange
