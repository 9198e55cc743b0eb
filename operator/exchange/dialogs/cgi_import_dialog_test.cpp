// The "CGI Data Import" dialog driven by real clicks and keys: the import
// range's fields, the transform buttons, the scaling transforms and the
// import action's refusal and success.

#include "operator/exchange/dialogs/cgi_import_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/shell/messages.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "testing/ui/input_glue.h"

namespace tavix::exchange {
namespace {

// Collects the error texts in order in place of showing them, so the tests can compare the exact
// messages.
class ErrorsSeen : public shell::HeadlessMessages {
 public:
  int show_error(const std::string& text) override {
    errors.push_back(text);
    return static_cast<int>(text.size());
  }
  std::vector<std::string> errors;
};

// Runs the dialog against a record and services held in the fixture. A test changes the plain
// members to steer the service answers, and the counters show which services were called.
class CgiImportDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    widgets::reset_widget_state();
    shell::install_message_windows(&seen);
    // The services are shared by the whole program, so the earlier set is kept and put back in
    // TearDown. The lambdas below capture this and must not outlive the fixture.
    saved = cgi_import_services();
    CgiImportServices& s = cgi_import_services();
    s = CgiImportServices{};
    s.cgi = [this]() -> CGIdata& { return cgi; };
    s.rig_type = [] { return 0; };
    s.running = [this] { return running; };
    s.stop_live_control = [this] { ++live_stops; };
    s.import_file = [this] {
      ++imports;
      return import_answer;
    };
    s.imported = [this](const std::string& path) { imported.push_back(path); };
    s.scaling_flag = [this] { return scaling_flag; };
    s.scaling_setup = [this](ScalingTransform& t) {
      t = scaling;
      return true;
    };
    // Below the allowed minimum on purpose, so the first test can see that opening the dialog
    // raises it to 1.
    cgi.set_i32(CGIdata::kMimicGranularity, 0);
    cgi.set_path("/cg/shot.xyz");
  }
  void TearDown() override {
    // The dialog goes first, and its events are processed, while the services and the message
    // window it may use are still in place.
    if (widgets::CDialogWindow* d = cgi_import_dialog()) d->destroy();
    ui::process_events();
    cgi_import_services() = saved;
    shell::install_message_windows(nullptr);
  }
  widgets::CDialogWindow& dialog() {
    show_cgi_import_dialog();
    widgets::CDialogWindow* d = cgi_import_dialog();
    EXPECT_NE(d, nullptr);
    ui::process_events();
    return *d;
  }
  // The first child showing `text` after the child showing `after` (in the
  // order the dialog made them).
  static ui::Window* child(widgets::CDialogWindow& d, const std::string& text, const std::string& after = {}) {
    // Several radio boxes have a Yes and a No, so the text alone is not enough; the label before
    // the box narrows the search. An empty after searches from the first child, and the child
    // matching after is itself passed over.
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
  // Returns the fields in child order, which the Field numbers rely on. Adding or moving a numeric
  // field in the dialog shifts these indexes.
  static std::vector<widgets::CNumericEdit*> numbers(widgets::CDialogWindow& d) {
    std::vector<widgets::CNumericEdit*> out;
    for (ui::Window* w : d.children()) {
      if (auto* n = dynamic_cast<widgets::CNumericEdit*>(w)) out.push_back(n);
    }
    return out;
  }
  static void click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    testing::mouse_click(*w, ui::MouseButton::Left, testing::centre_of(*w));
    ui::process_events();
  }

  CGIdata cgi{};
  CgiImportServices saved;
  ErrorsSeen seen;
  bool running = false;
  int live_stops = 0, imports = 0, import_answer = 1, scaling_flag = 0;
  ScalingTransform scaling;
  std::vector<std::string> imported;
};

// Numbered in the order the dialog makes them.
enum Field { kGranularity, kScale, kStart, kEnd, kMimicGranularity, kAdjustX };

TEST_F(CgiImportDialog, TheImportRangeOpensItsFieldsAndTypedValuesReachTheRecord) {
  widgets::CDialogWindow& d = dialog();
  EXPECT_EQ(d.text(), "CGI Data Import");
  EXPECT_EQ(cgi.i32(CGIdata::kMimicGranularity), 1) << "a granularity below 1 becomes 1";
  std::vector<widgets::CNumericEdit*> n = numbers(d);
  ASSERT_GT(n.size(), static_cast<std::size_t>(kAdjustX));
  // The record starts zeroed, so Import Range is No and both fields begin locked.
  EXPECT_TRUE(n[kStart]->is_read_only());
  EXPECT_TRUE(n[kEnd]->is_read_only());
  click(child(d, "Yes", "Import Range?  "));
  EXPECT_EQ(cgi.i32(CGIdata::kImportRange), 1);
  EXPECT_FALSE(n[kStart]->is_read_only());
  EXPECT_FALSE(n[kEnd]->is_read_only());

  ASSERT_TRUE(testing::give_focus(*n[kStart]));
  testing::type_text(*n[kStart], "120");
  // Return commits the typed text; the store callback then writes it into the record.
  testing::key_click(*n[kStart], ui::kKeyReturn);
  ui::process_events();
  EXPECT_EQ(cgi.f32(CGIdata::kImportStart), 120.0f);

  click(child(d, "No", "Import Range?  "));
  EXPECT_TRUE(n[kStart]->is_read_only());
  click(child(d, "Camera", "Translate to current"));
  // Camera is the third choice, so its index is 2. The box is there because the fixture's rig type
  // is 0 and not 4.
  EXPECT_EQ(cgi.i32(CGIdata::kTranslate), 2);
}

TEST_F(CgiImportDialog, ResetTransferAndTheScalingTransforms) {
  for (std::size_t k = 0; k < 3; ++k) {
    cgi.set_f32(CGIdata::kAdjust + 4 * k, 5.0f);
    // The last offsets become 1, 2 and 3, which differ from the adjustment of 5 and from each
    // other, so a mixed-up axis would show.
    cgi.set_f32(CGIdata::kLastOffsets + 4 * k, static_cast<float>(k + 1));
  }
  cgi.set_f32(CGIdata::kRotateMove, 10.0f);
  cgi.set_f32(CGIdata::kLastRotation, 30.0f);
  cgi.set_i32(CGIdata::kTranslate, 1);
  cgi.set_i32(CGIdata::kRotateToCamera, 1);
  widgets::CDialogWindow& d = dialog();

  click(child(d, "Reset"));
  EXPECT_EQ(cgi.f32(CGIdata::kAdjust), 0.0f);
  EXPECT_EQ(cgi.f32(CGIdata::kAdjust + 8), 0.0f);
  EXPECT_EQ(cgi.f32(CGIdata::kRotateMove), 0.0f);
  EXPECT_EQ(cgi.i32(CGIdata::kTranslate), 1) << "Reset keeps the choices";

  click(child(d, "Transfer"));
  // The offset of 4 bytes is the Y axis, whose last offset was 2.
  EXPECT_EQ(cgi.f32(CGIdata::kAdjust + 4), 2.0f);
  EXPECT_EQ(cgi.f32(CGIdata::kRotateMove), 30.0f);
  EXPECT_EQ(cgi.i32(CGIdata::kTranslate), 0);
  EXPECT_EQ(cgi.i32(CGIdata::kRotateToCamera), 0);
  EXPECT_EQ(numbers(d)[kAdjustX]->text().find("1.000") != std::string::npos, true) << "the field shows it";

  // Add: a slave move scaled to the origin only.
  click(child(d, "Add"));
  // The first click failed on the flag. With the flag set, the second gets as far as the scale_to
  // check and fails there.
  scaling_flag = 1;
  scaling.scale_to = 1.0f;
  click(child(d, "Add"));
  EXPECT_EQ(seen.errors, (std::vector<std::string>{"Needs to be slave move to import offsets\n",
                                                   "Needs to be scaled to the origin to import offsets\n"}));
  scaling.scale_to = 2.0f;
  scaling.azimuth = 90.0f;
  // Adjust (1, 0, 0) and no rotation, as the dialog opens again on them.
  d.destroy();
  ui::process_events();
  for (std::size_t k = 0; k < 3; ++k) cgi.set_f32(CGIdata::kAdjust + 4 * k, k == 0 ? 1.0f : 0.0f);
  cgi.set_f32(CGIdata::kRotateMove, 0.0f);
  widgets::CDialogWindow& again = dialog();
  click(child(again, "Add"));
  // The cosine of 90 degrees is not exactly 0 in float, so X and Y are compared with a tolerance.
  // The rotation is a plain 0 + 90 and is compared exactly.
  EXPECT_NEAR(cgi.f32(CGIdata::kAdjust), 0.0f, 1e-6f);
  EXPECT_NEAR(cgi.f32(CGIdata::kAdjust + 4), 1.0f, 1e-6f);
  EXPECT_EQ(cgi.f32(CGIdata::kRotateMove), 90.0f);
}

TEST_F(CgiImportDialog, ImportIsRefusedDuringARunAndClosesTheDialogWhenItSucceeds) {
  widgets::CDialogWindow& d = dialog();
  running = true;
  click(child(d, "Import"));
  EXPECT_EQ(seen.errors, (std::vector<std::string>{"Invalid run state to import data\n Get out of run state and try again"}));
  EXPECT_EQ(imports, 0);
  EXPECT_NE(cgi_import_dialog(), nullptr);

  running = false;
  import_answer = 0;  // the importer refused the file (and said so)
  click(child(d, "Import"));
  EXPECT_EQ(imports, 1);
  // One stop after two clicks: the click during the run was refused before live control was
  // touched.
  EXPECT_EQ(live_stops, 1);
  EXPECT_TRUE(imported.empty());
  EXPECT_NE(cgi_import_dialog(), nullptr);

  import_answer = 1;
  click(child(d, "Import"));
  ui::process_events();
  // A single entry shows that neither the refused click nor the failed import reported a file.
  EXPECT_EQ(imported, (std::vector<std::string>{"/cg/shot.xyz"}));
  EXPECT_EQ(cgi_import_dialog(), nullptr) << "a successful import closes the dialog";
}

}  // namespace
}  // namespace tavix::exchange
