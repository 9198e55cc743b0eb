// The "FBX Import Selection" dialog under the offscreen platform: the open
// scene's cameras and takes listed as the operator reads them, the choices
// written into the CGI settings, Import asking for the import, and Exit
// closing the scene with the window.

#include "operator/exchange/dialogs/fbx_import_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "operator/exchange/dialogs/cgi_import_dialog.h"
#include "operator/exchange/fbx_import.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::exchange {
namespace {

// Points the services at a record and counters inside the fixture, so the dialog runs without a
// real scene or importer. The lambdas capture the fixture, so TearDown must put the saved services
// back before it goes away.
class FbxSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    widgets::reset_widget_state();
    saved_import = cgi_import_services();
    saved = fbx_import_services();
    cgi_import_services().cgi = [this]() -> CGIdata& { return cgi; };
    fbx_import_services().import_move = [this] {
      // Camera and take are packed into one number: camera 1 with take 0 is recorded as 10, and
      // camera 0 with take 1 as 1.
      chosen.push_back(cgi.i32(CGIdata::kFbxCamera) * 10 + cgi.i32(CGIdata::kFbxTake));
      return 1;
    };
    fbx_import_services().close_scene = [this] { ++closed; };
    FbxSceneTables& t = fbx_scene_tables();
    t = FbxSceneTables{};
    t.camera_count = 2;
    std::strcpy(t.camera_names[0].data(), "Producer Perspective");
    std::strcpy(t.camera_names[1].data(), "CraneCam");
    // The list shows each kind plus one, so 0 and 2 are expected as "Nodes 1" and "Nodes 3".
    t.camera_kinds = {0, 2};
    t.take_count = 2;
    std::strcpy(t.take_names[0].data(), "Take 001");
    std::strcpy(t.take_names[1].data(), "Rehearsal");
    cgi.set_i32(CGIdata::kFbxTake, 1);  // the choices stay from the last import
    // Starting from 0 lets the test prove that showing the dialog itself writes 1.
    cgi.set_i32(CGIdata::kFbxEveryFrame, 0);
  }
  void TearDown() override {
    // The dialog goes first, while the fixture's record and services are still in place behind it.
    if (widgets::CDialogWindow* d = fbx_import_selection()) d->destroy();
    ui::process_events();
    fbx_import_services() = saved;
    cgi_import_services() = saved_import;
    fbx_scene_tables() = FbxSceneTables{};
  }
  // Results keep the order of children(), and the test relies on the camera list coming before the
  // take list.
  template <class T>
  static std::vector<T*> all(widgets::CDialogWindow& d) {
    std::vector<T*> out;
    for (ui::Window* w : d.children()) {
      if (auto* c = dynamic_cast<T*>(w)) out.push_back(c);
    }
    return out;
  }
  static ui::Window* button(widgets::CDialogWindow& d, const std::string& text) {
    for (ui::Window* w : d.children()) {
      if (w->text() == text) return w;
    }
    return nullptr;
  }
  // A failed ASSERT here returns from click only; the calling test goes on, with the failure
  // recorded.
  static void click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    testing::mouse_click(*w, ui::MouseButton::Left, testing::centre_of(*w));
    ui::process_events();
  }

  CGIdata cgi{};
  CgiImportServices saved_import;
  FbxImportServices saved;
  std::vector<int> chosen;
  int closed = 0;
};

TEST_F(FbxSelection, CamerasAndTakesAreChosenAndImportedThenExitClosesTheScene) {
  show_fbx_import_selection();
  ui::process_events();
  widgets::CDialogWindow* d = fbx_import_selection();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "FBX Import Selection");
  // A picture of the dialog is written only when the environment variable names a file.
  if (const char* png = std::getenv("TAVIX_GRAB_PNG")) {
    EXPECT_TRUE(d->grab_png(png));
  }
  const auto lists = all<widgets::CMultiSelect>(*d);
  ASSERT_EQ(lists.size(), 2u);
  ASSERT_EQ(lists[0]->count(), 2);
  EXPECT_EQ(lists[0]->item(0), " Producer Perspective - Nodes 1");
  EXPECT_EQ(lists[0]->item(1), " CraneCam - Nodes 3");
  EXPECT_EQ(lists[1]->item(1), " Rehearsal ");
  EXPECT_EQ(lists[1]->current_index(), 1) << "the last import's take";
  // Every frame is sampled, and the box says so without letting it change.
  EXPECT_EQ(cgi.i32(CGIdata::kFbxEveryFrame), 1);
  const auto radios = all<widgets::CRadioBox>(*d);
  ASSERT_EQ(radios.size(), 1u);
  // The radio box is disabled, so the click must leave the record at 1.
  click(button(*d, "Only Keys"));
  EXPECT_EQ(cgi.i32(CGIdata::kFbxEveryFrame), 1);

  lists[0]->SelectAndApply(1);
  lists[1]->SelectAndApply(0);
  EXPECT_EQ(cgi.i32(CGIdata::kFbxCamera), 1);
  click(button(*d, "Import"));
  EXPECT_EQ(chosen, (std::vector<int>{10}));
  EXPECT_EQ(closed, 0) << "the scene stays for another choice";
  EXPECT_EQ(fbx_import_selection(), d);

  // A new scene rebuilds the dialog, keeping the choices.
  show_fbx_import_selection();
  ui::process_events();
  // The rebuild destroys the earlier dialog, so the old pointer is stale and must be fetched
  // again.
  d = fbx_import_selection();
  ASSERT_NE(d, nullptr);
  // Index 1 comes from the record, where the first dialog stored it, since the new dialog starts
  // with its own camera at 0.
  EXPECT_EQ(all<widgets::CMultiSelect>(*d)[0]->current_index(), 1);
  click(button(*d, "Exit"));
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(fbx_import_selection(), nullptr);
}

}  // namespace
}  // namespace tavix::exchange
