// The "CGI Data Export" dialog driven by real clicks: its choices reach the
// record at once, the lists offer what the configuration allows, the
// transform buttons undo an import, and Export and Save Setup reach their
// actions.

#include "operator/exchange/dialogs/cgi_export_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/exchange/dialogs/cgi_import_dialog.h"
#include "operator/shell/messages.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::exchange {
namespace {

// Drives the real dialog against a record the fixture owns. The services are process-wide, so
// SetUp saves them and installs stand-alone ones that count calls or read the fixture's flags, and
// TearDown puts the old ones back.
class CgiExportDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    widgets::reset_widget_state();
    saved_import = cgi_import_services();
    saved_export = cgi_export_services();
    cgi_import_services() = CgiImportServices{};
    // The explicit reference return makes the dialog write to the fixture's record; without it the
    // lambda would return a copy.
    cgi_import_services().cgi = [this]() -> CGIdata& { return cgi; };
    CgiExportServices& s = cgi_export_services();
    s = CgiExportServices{};
    s.export_file = [this] {
      ++exports;
      return 0;
    };
    s.save_settings = [this] {
      ++saves;
      return true;
    };
    // Read through `this` at each call, so a test can change the flag and reopen the dialog.
    s.fbx_support = [this] { return fbx; };
    s.external_camera = [] { return false; };
    s.tracking_mode = [this] { return tracking; };
    s.axis_names = [] { return std::vector<std::string>{"Track", "Lift", "Pan"}; };
    s.aperture = [](float& w, float& h, bool& inches) {
      w = 0.024f;
      h = 0.018f;
      inches = false;
      return true;
    };
    cgi.set_path("/cg/out.xyz");
    cgi.set_f32(CGIdata::kExportScale, 1.0f);
  }
  void TearDown() override {
    // The dialog goes, and pending events are run, before the services are restored, so that
    // nothing still at work meets another record.
    if (widgets::CDialogWindow* d = cgi_export_dialog()) d->destroy();
    ui::process_events();
    cgi_import_services() = saved_import;
    cgi_export_services() = saved_export;
  }
  // Opens the dialog, or raises the one already open, and runs the events so that it is ready for
  // clicks.
  widgets::CDialogWindow& dialog() {
    show_cgi_export_dialog();
    widgets::CDialogWindow* d = cgi_export_dialog();
    EXPECT_NE(d, nullptr);
    ui::process_events();
    return *d;
  }
  // The first child showing `text` after the child showing `after`.
  static ui::Window* child(widgets::CDialogWindow& d, const std::string& text, const std::string& after = {}) {
    // `after` picks the right one of several equal texts, such as "Frames", which both "Output at"
    // and "Time Units" offer. Texts must match exactly, trailing spaces included; if `after` is
    // never met, the result is null.
    bool past = after.empty();
    for (ui::Window* w : d.children()) {
      if (!past) {
        past = w->text() == after;
        continue;
      }
      if (w->text() == text) return w;
    }
    return nullptr;
  }
  template <class T>
  static std::vector<T*> all(widgets::CDialogWindow& d) {
    // Keeps the order of children(), which the tests count on when they index lists and check
    // boxes.
    std::vector<T*> out;
    for (ui::Window* w : d.children()) {
      if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    }
    return out;
  }
  static void click(ui::Window* w) {
    // A fatal assertion leaves only this helper: the test is marked failed but carries on after
    // the click.
    ASSERT_NE(w, nullptr);
    testing::mouse_click(*w, ui::MouseButton::Left, testing::centre_of(*w));
    ui::process_events();
  }

  CGIdata cgi{};
  CgiImportServices saved_import;
  CgiExportServices saved_export;
  bool fbx = false;
  int tracking = 0;
  int exports = 0, saves = 0;
};

TEST_F(CgiExportDialog, ChoicesReachTheRecordAndTheListsFollowTheConfiguration) {
  widgets::CDialogWindow& d = dialog();
  EXPECT_EQ(d.text(), "CGI Data Export");
  ASSERT_NE(child(d, "Current Aperture is 24.00 by 18.00 mm"), nullptr);
  click(child(d, "Append", "O/R or Append  "));
  EXPECT_EQ(cgi.i32(CGIdata::kAppend), 1);
  click(child(d, "SMPTE", "Time Units  "));
  EXPECT_EQ(cgi.i32(CGIdata::kTimeKind), 2);
  click(child(d, "Feet", "Units  "));
  EXPECT_EQ(cgi.i32(CGIdata::kUnits), 2);
  const auto lists = all<widgets::CMultiSelect>(d);
  ASSERT_EQ(lists.size(), 9u);  // format, coordinates, bloop, six additional data
  EXPECT_EQ(lists[0]->count(), 10) << "no FBX formats without FBX support";
  // Position 0 plus the list's base of -1.
  lists[2]->SelectAndApply(0);  // "No Bloop"
  EXPECT_EQ(cgi.i32(CGIdata::kBloopOutput), -1);
  // The first additional list offers the axis after the soft ones too.
  EXPECT_EQ(lists[3]->count(), 4);
  // Blank, "Track" and "Lift": the last of the four entries is left to the first list.
  EXPECT_EQ(lists[4]->count(), 3);
  // Position 2 is "Lift", after the blank entry and "Track". This is the second additional list,
  // hence the offset of 4 in the record.
  lists[4]->SelectAndApply(2);  // "Lift"
  EXPECT_EQ(cgi.i32(CGIdata::kAdditionalData + 4), 2);
  click(child(d, "Export"));
  EXPECT_EQ(exports, 1);
  click(child(d, "Save Setup"));
  EXPECT_EQ(saves, 1);
  // Destroyed first, because showing an open dialog would not rebuild it with the new
  // configuration.
  d.destroy();
  ui::process_events();

  fbx = true;
  tracking = 1;
  // Set to 1 so that the clearing done on opening can be seen.
  cgi.set_i32(CGIdata::kFocusDefinesTarget, 1);
  widgets::CDialogWindow& again = dialog();
  EXPECT_EQ(all<widgets::CMultiSelect>(again)[0]->count(), 13);
  EXPECT_EQ(cgi.i32(CGIdata::kFocusDefinesTarget), 0) << "under target tracking the target is the tracked one";
  const auto checks = all<widgets::CCheckBox>(again);
  ASSERT_EQ(checks.size(), 3u);
  // Check boxes are created in the order refs, focus target, use transforms, so index 1 is the
  // focus one.
  EXPECT_FALSE(checks[1]->enabled());
}

// Answers every yes/no question with `yes` and keeps the questions.
struct Answers : shell::HeadlessMessages {
  bool yes = false;
  std::vector<std::string> asked;
  bool ask_yes_no(const std::string&, const std::string& text) override {
    asked.push_back(text);
    return yes;
  }
};

TEST_F(CgiExportDialog, TheExtensionFollowsTheFormatAndAnExistingFileIsOnlyOverwrittenWhenAllowed) {
  tavix::testing::TempDir dir;
  // Only the .fbx exists at first, so the first export, which goes to scene.xyz, finds nothing to
  // overwrite.
  tavix::testing::write_file(dir.file("scene.fbx"), "imported");
  cgi.set_path(dir.file("scene.fbx").string());
  cgi.set_i32(CGIdata::kExportType, 0);
  Answers answers;
  shell::MessageWindows* previous = shell::install_message_windows(&answers);
  widgets::CDialogWindow& d = dialog();
  EXPECT_EQ(cgi.path(), dir.file("scene.xyz").string()) << "the imported scene is never offered for a text export";
  click(child(d, "Export"));
  EXPECT_EQ(exports, 1);
  EXPECT_TRUE(answers.asked.empty()) << "a new file needs no question";

  // Now the target exists, and the same click has to ask.
  tavix::testing::write_file(dir.file("scene.xyz"), "earlier export");
  click(child(d, "Export"));
  EXPECT_EQ(exports, 1) << "No keeps the file";
  ASSERT_EQ(answers.asked.size(), 1u);
  EXPECT_NE(answers.asked[0].find("scene.xyz"), std::string::npos);
  answers.yes = true;
  click(child(d, "Export"));
  EXPECT_EQ(exports, 2);
  // `answers` is a local, so the previous handler must be back before it goes out of scope.
  shell::install_message_windows(previous);

  struct Case {
    const char* name;
    int type;
    const char* out;
  };
  // Covers a change in each direction, an upper-case extension, names left alone for a text and an
  // FBX format, and the empty name.
  for (const Case& c : {Case{"a.xyz", 10, "a.fbx"}, Case{"a.FBX", 3, "a.xyz"}, Case{"a.dat", 0, "a.dat"},
                        Case{"a.fbx", 12, "a.fbx"}, Case{"", 10, ""}}) {
    EXPECT_EQ(export_file_for_type(c.name, c.type), c.out) << c.name << " " << c.type;
  }
}

TEST_F(CgiExportDialog, ZeroAndTransferUndoTheImportTransforms) {
  // Distinct values 1, 2, 3 would reveal swapped axes; offset + 8 below is the third, -3.
  for (std::size_t k = 0; k < 3; ++k) cgi.set_f32(CGIdata::kAdjust + 4 * k, static_cast<float>(k + 1));
  cgi.set_f32(CGIdata::kRotateMove, 30.0f);
  cgi.set_f32(CGIdata::kImportScale, 4.0f);
  widgets::CDialogWindow& d = dialog();
  click(child(d, "Transfer"));
  EXPECT_EQ(cgi.f32(CGIdata::kExportOffset), -1.0f);
  EXPECT_EQ(cgi.f32(CGIdata::kExportOffset + 8), -3.0f);
  EXPECT_EQ(cgi.f32(CGIdata::kExportRotation), -30.0f);
  EXPECT_EQ(cgi.f32(CGIdata::kExportScale), 0.25f);
  // Changed directly in the record while the dialog is open; this survives the store before
  // Transfer because the dialog does not edit the import scale.
  cgi.set_f32(CGIdata::kImportScale, 0.0f);  // "Scale Movement" off
  click(child(d, "Transfer"));
  EXPECT_EQ(cgi.f32(CGIdata::kExportScale), 1.0f);
  click(child(d, "Zero"));
  EXPECT_EQ(cgi.f32(CGIdata::kExportOffset + 4), 0.0f);
  EXPECT_EQ(cgi.f32(CGIdata::kExportRotation), 0.0f);
  EXPECT_EQ(cgi.f32(CGIdata::kExportScale), 1.0f);
  EXPECT_EQ(aperture_line(0.0254f, 0.0127f, true), "Current Aperture is 1.000\" by 0.500\" inches");
}

}  // namespace
}  // namespace tavix::exchange
