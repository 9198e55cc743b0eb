// The "Reference Points Setup" dialog driven by real clicks: Store takes the
// rig's pose into the working copy, Exit drops it, Apply writes back only the
// reference point fields and reports blanks, Goto sends one target per axis
// (the focus axis from the stored distance by the focus mode) and refuses a
// run.

#include "operator/exchange/dialogs/reference_points_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/exchange/dialogs/cgi_import_dialog.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::exchange {
namespace {

// Keeps the text of each error box in order, so tests can check both the wording and how many
// boxes came up. Only show_error is replaced; other messages keep the HeadlessMessages behaviour.
class Boxes : public shell::HeadlessMessages {
 public:
  std::vector<std::string> errors;
  int show_error(const std::string& t) override {
    errors.push_back(t);
    return 1;
  }
};

// Collects log lines without their class. Each line is copied into a string because the view
// passed in need not outlive the call.
class Lines : public LogSink {
 public:
  std::vector<std::string> lines;
  void write(LogClass, std::string_view line) override { lines.emplace_back(line); }
};

// Engine axes: Track, Lift, Pan, Focus, Spare (the last not kinematic).
constexpr int kEngineAxes = 5, kKinematic = 4, kFocus = 3;

// Swaps the process-wide services, axis tables, message windows and log sink for ones owned by the
// fixture. The installed callbacks capture this, so TearDown has to put the earlier ones back
// before the fixture goes away.
class ReferencePointsSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    widgets::reset_widget_state();
    shell::reset_messages();
    previous_boxes = shell::install_message_windows(&boxes);
    previous_sink = set_log_sink(&log);
    saved_import = cgi_import_services();
    saved_services = reference_point_services();
    saved_tables = shell::axis_tables();
    cgi_import_services() = CgiImportServices{};
    // Returned by reference, so what Apply writes lands in the fixture's own record, where the
    // tests read it back.
    cgi_import_services().cgi = [this]() -> CGIdata& { return cgi; };
    shell::AxisTables& t = shell::axis_tables();
    t.names = {"Track\n", "Lift\n", "Pan\n", "Focus\n", "Spare\n"};
    t.fields.assign(kEngineAxes, widgets::NumericDesc{});
    t.focus_axis = kFocus;
    ReferencePointServices& s = reference_point_services();
    // Starts from empty callbacks, so nothing from an earlier test is still installed when the
    // ones below are set.
    s = ReferencePointServices{};
    s.running = [this] { return running; };
    s.engine_axes = [] { return kEngineAxes; };
    s.kinematic_axes = [] { return kKinematic; };
    // Every axis reads a different value, 10 for axis 0 up to 50 for axis 4, so a position stored
    // under the wrong axis shows up. The counter tells how many axes a Store has read.
    s.axis_position = [this](int a, float& v) {
      v = 10.0f * static_cast<float>(a + 1);
      ++position_reads;
      return 0;
    };
    s.target_distance = [] { return 3.5f; };
    s.focus_mode = [this] { return focus_mode; };
    s.units_to_internal = [](float v) { return v * 0.01f; };  // display centimetres
    // The value is changed even when the status reports failure, so a caller that ignored the
    // status would send a plausible but wrong focus target. A stored 3.5 becomes 0.035 metres and
    // then 0.035 * 100 + 7 = 10.5.
    s.metres_to_focus = [this](float& v) {
      v = v * 100.0f + 7.0f;
      return focus_status;
    };
    s.stop_live_control = [this] { calls.push_back("stop live"); };
    s.goto_targets = [this](const std::vector<float>& sent, int n) {
      calls.push_back("goto " + std::to_string(n));
      targets = sent;
      return true;
    };
    s.set_job_modified = [this] { ++modified; };
    // Points 1 and 6 in use from before; an export setting beside them.
    for (int p = 0; p < kRefPoints; ++p) {
      // Values lie point after point, 33 floats of 4 bytes each: value 5 of point index 1 is float
      // 38, at byte 152 of the block. All start blank, so a value found later must have been
      // stored.
      for (int v = 0; v < kRefValues; ++v) {
        cgi.set_f32(CGIdata::kRefValues + 4 * static_cast<std::size_t>(p * kRefValues + v), blank_float());
      }
    }
    cgi.set_i32(CGIdata::kRefInUse, 0);
    // Flag index 5 is the sixth point, past the four the dialog edits. It starts set so that a
    // test can see Apply clear it.
    cgi.set_i32(CGIdata::kRefInUse + 4 * 5, 1);
    cgi.set_f32(CGIdata::kExportScale, 1.0f);
  }
  void TearDown() override {
    // The dialog goes first, and pending events are handled next, while the services and the
    // fixture members they capture are still in place.
    if (widgets::CDialogWindow* d = reference_points_dialog()) d->destroy();
    ui::process_events();
    cgi_import_services() = saved_import;
    reference_point_services() = saved_services;
    shell::axis_tables() = saved_tables;
    set_log_sink(previous_sink);
    shell::install_message_windows(previous_boxes);
    shell::reset_messages();
  }
  // Opens the dialog, or returns the one already open, and handles pending events before the test
  // starts clicking.
  widgets::CDialogWindow& dialog() {
    show_reference_points_setup(nullptr);
    widgets::CDialogWindow* d = reference_points_dialog();
    EXPECT_NE(d, nullptr);
    ui::process_events();
    return *d;
  }
  // The n-th child (from 0) showing `text`.
  static ui::Window* child(widgets::CDialogWindow& d, const std::string& text, int nth = 0) {
    for (ui::Window* w : d.children()) {
      // The count only goes down on a text match, because the right side of the && is skipped
      // otherwise. With nth 1, the first match lowers it to 0 and the second is returned.
      if (w->text() == text && nth-- == 0) return w;
    }
    return nullptr;
  }
  // Keeps the order of the dialog's children. The tests index into the result, so they depend on
  // the order in which the dialog holds its controls.
  template <class T>
  static std::vector<T*> all(widgets::CDialogWindow& d) {
    std::vector<T*> out;
    for (ui::Window* w : d.children()) {
      if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    }
    return out;
  }
  // A null window fails the test but only leaves this helper; the test body carries on with its
  // next line.
  static void click(ui::Window* w, unsigned mods = 0, ui::MouseButton b = ui::MouseButton::Left) {
    ASSERT_NE(w, nullptr);
    testing::mouse_click(*w, b, testing::centre_of(*w), mods);
    ui::process_events();
  }
  // Reads one float with the same point * 33 + value layout that SetUp fills.
  float value(int point, int v) const {
    return cgi.f32(CGIdata::kRefValues + 4 * static_cast<std::size_t>(point * kRefValues + v));
  }

  CGIdata cgi{};
  CgiImportServices saved_import;
  ReferencePointServices saved_services;
  shell::AxisTables saved_tables;
  Boxes boxes;
  shell::MessageWindows* previous_boxes = nullptr;
  Lines log;
  LogSink* previous_sink = nullptr;
  bool running = false;
  int focus_mode = 1, focus_status = 0;
  int position_reads = 0, modified = 0;
  std::vector<std::string> calls;
  std::vector<float> targets;
};

TEST_F(ReferencePointsSetup, ShowsOneRowPerKinematicAxisAndBringsTheOpenOneForward) {
  widgets::CDialogWindow& d = dialog();
  EXPECT_EQ(d.text(), "Reference Points Setup");
  EXPECT_NE(child(d, "Lift"), nullptr);
  EXPECT_NE(child(d, "Focus"), nullptr);
  EXPECT_EQ(child(d, "Spare"), nullptr) << "only the kinematic axes are shown";
  // Target and four axis rows, four points each.
  EXPECT_EQ(all<widgets::CNumericEdit>(d).size(), 20u);
  EXPECT_EQ(all<widgets::CCheckBox>(d).size(), 4u);
  EXPECT_EQ(all<widgets::CTextEdit>(d).size(), 4u);
  EXPECT_EQ(d.client_size().width % 5, 0);
  // Thirteen fixed rows plus one per kinematic axis, 17 here, each at least 14 high.
  EXPECT_EQ(d.client_size().height, (13 + kKinematic) * std::max(widgets::window_metrics().row_height, 14));
  // A second call must not build another dialog; the same object stays registered.
  show_reference_points_setup(nullptr);
  EXPECT_EQ(reference_points_dialog(), &d);
}

TEST_F(ReferencePointsSetup, StoreThenExitLeavesTheRecordAsItWas) {
  const CGIdata before = cgi;
  widgets::CDialogWindow& d = dialog();
  click(child(d, "Store", 1));
  // Store reads all five engine axes, including Spare, which has no row in the dialog.
  EXPECT_EQ(position_reads, kEngineAxes);
  click(child(d, "Exit"));
  EXPECT_EQ(reference_points_dialog(), nullptr);
  // Comparing the whole record catches a stray write anywhere in it, not just in the point fields.
  EXPECT_EQ(cgi.bytes, before.bytes);
}

TEST_F(ReferencePointsSetup, ApplyWritesOnlyThePointFieldsAndKeepsLaterExportSettings) {
  widgets::CDialogWindow& d = dialog();
  click(child(d, "Store", 1));  // point 2
  click(all<widgets::CCheckBox>(d)[1]);
  auto names = all<widgets::CTextEdit>(d);
  ASSERT_TRUE(testing::give_focus(*names[1]));
  testing::type_text(*names[1], "Top Left Corner");
  // Return ends the typing, so the name is in the working copy before Apply is clicked.
  testing::key_click(*names[1], ui::kKeyReturn);
  // The export dialog changes a setting while this one is open.
  cgi.set_f32(CGIdata::kExportScale, 2.5f);
  click(child(d, "Apply"));
  EXPECT_EQ(cgi.f32(CGIdata::kExportScale), 2.5f);
  EXPECT_EQ(modified, 1);
  for (int a = 0; a < kEngineAxes; ++a) EXPECT_EQ(value(1, a), 10.0f * static_cast<float>(a + 1)) << a;
  // The distance sits directly after the axes the engine drives, at index 5 here, not at the end
  // of the 33 values.
  EXPECT_EQ(value(1, kEngineAxes), 3.5f) << "the target distance after the last engine axis";
  // Point 1 was never stored, so Apply must carry its blanks through rather than turn them into
  // zeros.
  EXPECT_TRUE(is_blank_value(value(0, 0)));
  EXPECT_EQ(cgi.i32(CGIdata::kRefInUse + 4), 1);
  EXPECT_EQ(cgi.i32(CGIdata::kRefInUse + 4 * 5), 0) << "points 5 to 8 are cleared";
  // Each name has a slot of 60 bytes, so the second name starts 60 bytes into the block and is
  // read up to its terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cgi.bytes.data() + CGIdata::kRefNames + kRefNameBytes)),
            "Top Left Corner");
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_NE(reference_points_dialog(), nullptr) << "the dialog stays open";
}

TEST_F(ReferencePointsSetup, ApplyReportsBlanksButStoresAndDoesNothingDuringARun) {
  focus_mode = 0;  // Store leaves the target blank
  widgets::CDialogWindow& d = dialog();
  click(child(d, "Store", 1));
  click(all<widgets::CCheckBox>(d)[1]);
  click(all<widgets::CCheckBox>(d)[2]);  // point 3: nothing stored
  // Apply during a run must leave the record and the job's modified mark alone, and it does so
  // without a message.
  running = true;
  click(child(d, "Apply"));
  EXPECT_EQ(modified, 0);
  EXPECT_EQ(cgi.i32(CGIdata::kRefInUse + 4), 0);
  EXPECT_TRUE(boxes.errors.empty());
  running = false;
  click(child(d, "Apply"));
  // Point 2 has its axes but no target, which gives one message. Point 3 has nothing: only its
  // first blank axis, Track, is named, followed by its target, which makes three in all.
  ASSERT_EQ(boxes.errors.size(), 3u);
  EXPECT_EQ(boxes.errors[0], "Illegal blank target in reference point 2 \n");
  EXPECT_EQ(boxes.errors[1], "Illegal blank value in reference point 3 axis Track position\n");
  EXPECT_EQ(boxes.errors[2], "Illegal blank target in reference point 3 \n");
  EXPECT_EQ(value(1, 0), 10.0f) << "blanks are reported, not refused";
  EXPECT_EQ(cgi.i32(CGIdata::kRefInUse + 8), 1);
}

TEST_F(ReferencePointsSetup, ShiftRightClickStoresTheAxisOrTargetIntoTheField) {
  widgets::CDialogWindow& d = dialog();
  const auto fields = all<widgets::CNumericEdit>(d);
  click(fields[0], ui::kModShift, ui::MouseButton::Right);      // Target, point 1
  // Fields run row by row with four points to a row, and Target is the first row. Index 4 + 2 is
  // therefore the Track row, third point.
  click(fields[4 + 2], ui::kModShift, ui::MouseButton::Right);  // Track, point 3
  click(child(d, "Apply"));
  EXPECT_EQ(value(0, kEngineAxes), 3.5f);
  EXPECT_EQ(value(2, 0), 10.0f);
  // Only the clicked field is filled; the Lift value of the same point stays blank.
  EXPECT_TRUE(is_blank_value(value(2, 1)));
}

TEST_F(ReferencePointsSetup, GotoSendsAxisTargetsWithTheFocusByItsMode) {
  struct Case {
    int mode, status;
    float focus;  // the focus axis's target
  };
  // Point 1 holds 10, 20, 30, 40, 50 and target 3.5 (display centimetres).
  const Case cases[] = {
      {0, 0, 40.0f},                        // the stored focus value, like any axis
      {1, 0, 40.0f * 0.01f * 100.0f + 7},   // the focus value read as a distance
      {2, 0, 3.5f * 0.01f * 100.0f + 7},    // the stored target distance
      {2, 9, blank_float()},                // conversion failed
  };
  for (const Case& c : cases) {
    // The trace number joins mode and status, so the failed conversion case shows as 29.
    SCOPED_TRACE(c.mode * 10 + c.status);
    // Store runs under mode 1 in every case so that the target distance is stored; under mode 0 it
    // would stay blank. The mode under test is set afterwards and takes effect at Goto.
    focus_mode = 1;
    widgets::CDialogWindow& d = dialog();
    click(child(d, "Store", 0));
    focus_mode = c.mode;
    focus_status = c.status;
    calls.clear();
    log.lines.clear();
    click(child(d, "Goto", 0));
    // Live control has to be stopped before the go-to starts, so the order of the two calls is
    // checked as well.
    EXPECT_EQ(calls, (std::vector<std::string>{"stop live", "goto 0"}));
    // One target is sent for each engine axis, not just each kinematic one; the extra axis gets a
    // blank.
    ASSERT_EQ(targets.size(), static_cast<std::size_t>(kEngineAxes));
    EXPECT_EQ(targets[0], 10.0f);
    EXPECT_EQ(targets[2], 30.0f);
    EXPECT_TRUE(is_blank_value(targets[4])) << "an axis past the kinematic ones is not driven";
    if (is_blank_value(c.focus)) {
      EXPECT_TRUE(is_blank_value(targets[kFocus]));
      ASSERT_FALSE(log.lines.empty());
      // The message gives the distance in metres as it was before the conversion changed it: 3.5 *
      // 0.01 = 0.035.
      EXPECT_EQ(log.lines.back(), "Error converting target distance 0.035 to focus position code 9\n");
    } else {
      EXPECT_FLOAT_EQ(targets[kFocus], c.focus);
    }
    // Closing the dialog drops its working copy, so the next case begins from the record again.
    d.destroy();
    ui::process_events();
  }
}

TEST_F(ReferencePointsSetup, GotoRefusesARunState) {
  widgets::CDialogWindow& d = dialog();
  click(child(d, "Store", 0));
  // The run starts after the Store, so the refusal can only come from Goto itself.
  running = true;
  click(child(d, "Goto", 0));
  EXPECT_TRUE(calls.empty()) << "neither live control nor a go-to is touched";
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0], " Illegal runstate for going to a position ");
}

}  // namespace
}  // namespace tavix::exchange
