#include "operator/editing/mimic_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <algorithm>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "operator/editing/editor_test_support.h"
#include "operator/link/axis_records.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_send.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_setup.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/transports.h"
#include "operator/shell/axis_tables.h"
#include "operator/widgets/numeric_view.h"
#include "root/core/state/run_vars_core.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::editing {
namespace {

using tavix::testing::centre_of;
using tavix::testing::mouse_click;

using link::testing::TcpPeer;

// A controller that takes everything and writes what it got as lines:
// "state <axis> <state>" and "record <axis> scaling <s> controller <c> type <t>".
struct MimicController {
  // Guards lines, which the peer's handler fills while the test body empties it through take().
  std::mutex mutex;
  std::vector<std::string> lines;
  // Decodes one request into at most one line. The size is checked before each memcpy, so a short
  // request adds nothing instead of being read past its end.
  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    const int axis = req[kHostOffParam] & link::kMaxSmallArg;
    std::string line;
    if (req[kHostOffCommand] == CMD_SET_AXIS_MIMIC_STATE && req.size() >= kHostOffData + 2) {
      std::int16_t s = 0;
      std::memcpy(&s, req.data() + kHostOffData, 2);
      line = "state " + std::to_string(axis) + " " + std::to_string(s);
    } else if (req[kHostOffCommand] == CMD_SET_CART_MIMIC_STATE && req.size() >= kHostOffData + 2) {
      std::int16_t s = 0;
      std::memcpy(&s, req.data() + kHostOffData, 2);
      line = "cart state " + std::to_string(axis) + " " + std::to_string(s);
    } else if (req[kHostOffCommand] == CMD_SET_CART_DATA && req.size() >= kHostOffData + sizeof(Cartdata)) {
      Cartdata r;
      std::memcpy(&r, req.data() + kHostOffData, sizeof r);
      char text[160];
      // The Cartesian record holds the scaling in millionths of the typed value: 0.25 is stored as
      // 2.5e-7 and multiplied back here, so both kinds of record print the same figure. %g keeps
      // six digits, which hides the rounding of the float.
      std::snprintf(text, sizeof text, "cart %d scaling %g controller %d type %d", axis,
                    static_cast<double>(r.handwheel_scaling * 1.0e6f), r.mimic_controller, r.mimic_type);
      line = text;
    } else if (req[kHostOffCommand] == CMD_SET_AXIS_DATA && req.size() >= kHostOffData + sizeof(Axisdata)) {
      Axisdata r;
      std::memcpy(&r, req.data() + kHostOffData, sizeof r);
      char text[160];
      std::snprintf(text, sizeof text, "record %d scaling %g controller %d type %d", axis,
                    static_cast<double>(r.mimic_scaling), r.mimic_controller, r.mimic_type);
      line = text;
    }
    // Requests of other kinds leave no line but still get the reply below, so the expected lists
    // hold only state and record traffic.
    if (!line.empty()) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    }
    // The reply is sent after the line is stored. By the time a call in the test has its answer,
    // take() already finds the line.
    const auto reply = TcpPeer::reply(req[kHostOffCommand], 0, 0);
    c.send_all(reply.data(), reply.size(), 1000);
  }
  // Swaps the list out under the lock, so each call returns only what arrived since the one
  // before.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }
};

// An axis the link's checks pass: travel 200 (limits 100 and -100) at a
// display scale of 1.
Axisdata mimic_axis(const char* name, int motor_type) {
  Axisdata r;
  std::strncpy(r.name.data(), name, r.name.size() - 1);
  r.display_scale = 1.0f;
  r.internal_scale = 1.0f;
  r.board = 1;
  r.port = 1;
  r.max_limit = 100.0f;
  r.min_limit = -100.0f;
  r.trip_limit = 100;
  r.current_limit = 20.0f;
  r.temp_limit = 80.0f;
  r.motor_size = 1;
  r.motor_type = motor_type;
  r.step_pulse = 10;
  r.goto_acceleration = 0.5f;
  r.goto_velocity = 0.5f;
  r.coeffdata[0] = 1.0f;
  // -1 is no controller, which is why records sent before a controller is chosen print "controller
  // -1".
  r.mimic_controller = -1;
  return r;
}

class MimicWindowTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    link::reset_link_state();
    link::reset_axis_table();
    // The former host is kept so that TearDown can put it back before link_host is destroyed.
    previous_host = link::set_link_host(&link_host);
    shell::reset_axis_tables();
    auto& recs = shell::axis_tables().records;
    recs.assign(kAxes, Axisdata{});
    const char* names[kAxes] = {"Track", "Lift", "Focus", "Zoom"};
    // Only axis 3 gets motor type 3, whose display factor is 1000 instead of 1 000 000; the scale
    // calculator test relies on the difference.
    for (int a = 0; a < kAxes; ++a) recs[static_cast<std::size_t>(a)] = mimic_axis(names[a], a == 3 ? 3 : 0);
    link::LinkState& st = link::link_state();
    st.settings.controller_type = link::CT_INTIME;
    st.transport = link::tcp_connect(peer.port(), "127.0.0.1", false);
    ASSERT_NE(st.transport, nullptr);
    st.receive_timeout_ms = 5000;
    // The controller end gets the same records as the shell tables before any window exists.
    for (int a = 0; a < kAxes; ++a) ASSERT_EQ(link::tio_set_axis_record(a, &recs[static_cast<std::size_t>(a)], 1), 0);
    // Drops the record lines just sent, so a test's first take() starts with its own actions.
    ctl.take();
    build();
    // The window starts hidden, and hidden getters answer 0, so it has to be shown before columns
    // are used.
    show_mimic_window(true);
    ui::process_events();
  }
  void TearDown() override {
    // The window goes first, while the link and the tables its columns work on are still there.
    destroy_mimic_window();
    EditorTest::TearDown();
    link::reset_link_state();
    link::reset_axis_table();
    link::set_link_host(previous_host);
    shell::reset_axis_tables();
  }
  MimicColumn& column(int i) { return *mimic_window()->columns.at(static_cast<std::size_t>(i)); }
  void click(ui::Window& w) { mouse_click(w, ui::MouseButton::Left, centre_of(w)); }

  // Declared before peer, which holds a reference to it: members are destroyed in reverse order,
  // so the peer is gone before its handler.
  MimicController ctl;
  TcpPeer peer{std::ref(ctl)};
  link::testing::RecordingHost link_host;
  link::LinkHost* previous_host = nullptr;
};

// "Learn" clicked reaches the controller; a new scale typed while learning
// parks the axis at off for the record and puts it back.
TEST_F(MimicWindowTest, AScaleTypedWhileLearningParksTheAxisForTheRecord) {
  ASSERT_NE(mimic_window(), nullptr);
  EXPECT_TRUE(mimic_window()->shown());
  EXPECT_EQ(mimic_window()->text(), "Mimic Window");
  click(*column(1).state.button(kMimicLearn));
  EXPECT_EQ(link::get_axis_mimic_state(1), kMimicLearn);
  EXPECT_EQ(column(1).state.GetSelection(), kMimicLearn);
  EXPECT_EQ(ctl.take(), (std::vector<std::string>{"state 1 1"}));

  MimicColumn& c = column(1);
  c.scale.set_focus();
  c.scale.set_text("0.25");
  // 0x0D is the carriage return, so this commits the text as the Enter key would.
  c.scale.Commit(0x0D);
  EXPECT_EQ(ctl.take(), (std::vector<std::string>{"state 1 0", "record 1 scaling 0.25 controller -1 type 0", "state 1 1"}));
  EXPECT_FLOAT_EQ(shell::axis_tables().records[1].mimic_scaling, 0.25f);
  EXPECT_EQ(link::get_axis_mimic_state(1), kMimicLearn);

  // An axis at off or in playback is sent without parking.
  column(2).scale.set_focus();
  column(2).scale.set_text("0.5");
  column(2).scale.Commit(0x0D);
  EXPECT_EQ(ctl.take(), (std::vector<std::string>{"record 2 scaling 0.5 controller -1 type 0"}));

  // Right click on "Playback": every learning axis plays back; on " Off ": all off.
  mouse_click(*column(0).state.button(kMimicPlayback), ui::MouseButton::Right,
              centre_of(*column(0).state.button(kMimicPlayback)));
  // Axis 1 was the one learning, so it moves to playback although the click was on column 0.
  EXPECT_EQ(link::get_axis_mimic_state(1), kMimicPlayback);
  mouse_click(*column(3).state.button(kMimicOff), ui::MouseButton::Right, centre_of(*column(3).state.button(kMimicOff)));
  for (int a = 0; a < kAxes; ++a) EXPECT_EQ(link::get_axis_mimic_state(a), kMimicOff) << a;
}

// In the Cartesian display the columns are Cartesian axes: their states,
// records and names, with the same parking; " Off "'s right click turns all
// 24 off.
TEST_F(MimicWindowTest, TheCartesianDisplayWorksOnTheCartesianAxes) {
  for (int c = 0; c < link::kCartRecords; ++c) {
    Cartdata r;
    std::snprintf(r.name.data(), r.name.size(), "Cart%d", c);
    r.number = c;
    ASSERT_TRUE(link::store_cart_record(c, r));
  }
  // 3 selects the Cartesian display. The columns keep their old names until refresh() reads them
  // again.
  widgets::numeric_view().display_type = 3;
  mimic_window()->refresh();
  EXPECT_EQ(column(1).name.text(), "Cart1");

  click(*column(1).state.button(kMimicLearn));
  EXPECT_EQ(ctl.take(), (std::vector<std::string>{"cart state 1 1"}));
  EXPECT_EQ(get_mimic_state(1), kMimicLearn);
  // Cartesian axis 1 and motor axis 1 share an index but not a state.
  EXPECT_EQ(link::get_axis_mimic_state(1), kMimicOff);
  column(1).scale.set_focus();
  column(1).scale.set_text("0.25");
  column(1).scale.Commit(0x0D);
  EXPECT_EQ(ctl.take(), (std::vector<std::string>{"cart state 1 0", "cart 1 scaling 0.25 controller 0 type 0",
                                                  "cart state 1 1"}));
  EXPECT_NEAR(get_mimic_scaling(1), 0.25f, 1e-6f);
  // Column 2 is off, so its record goes out alone, without the state lines around it.
  column(2).mode.SelectAndApply(2);  // "Enc Vel"
  EXPECT_EQ(ctl.take(), (std::vector<std::string>{"cart 2 scaling 0 controller 0 type 2"}));
  EXPECT_EQ(get_mimic_type(2), 2);

  mouse_click(*column(0).state.button(kMimicOff), ui::MouseButton::Right, centre_of(*column(0).state.button(kMimicOff)));
  const std::vector<std::string> sent = ctl.take();
  // One line per Cartesian record, including those already off and those with no column; counting
  // from 0, the last is 23.
  EXPECT_EQ(sent.size(), static_cast<std::size_t>(link::kCartRecords));
  EXPECT_EQ(sent.back(), "cart state 23 0");
  EXPECT_EQ(get_mimic_state(1), kMimicOff);
  widgets::numeric_view().display_type = 0;
}

// "Auto" sets the mode to "Enc Pos" and makes the axis its own input; with
// no mimic board every "Mimic n" is no controller.
TEST_F(MimicWindowTest, ControllerChoicesReadBackAsTheControllerHoldsThem) {
  MimicColumn& c = column(2);
  c.controller.SelectAndApply(1);  // "Auto"
  // The getter gives 0 for "Auto" although the record holds the axis's own index, 2, as the line
  // below shows.
  EXPECT_EQ(get_mimic_controller(2), 0);
  EXPECT_EQ(get_mimic_type(2), 1);
  const std::vector<std::string> sent = ctl.take();
  ASSERT_FALSE(sent.empty());
  // Only the last line is compared, as the choice changes both input and mode and may send more
  // than one record.
  EXPECT_EQ(sent.back(), "record 2 scaling 0 controller 2 type 1");  // the axis's own index
  EXPECT_EQ(c.controller.current_index(), 1);
  EXPECT_EQ(c.mode.current_index(), 1);

  // Choice index is the controller value plus one: "No Controller" is 0 for -1, "Auto" 1 for 0,
  // "Mimic 3" 4 for 3.
  c.controller.SelectAndApply(4);  // "Mimic 3"
  EXPECT_EQ(get_mimic_controller(2), -1);
  EXPECT_EQ(c.controller.current_index(), 0);  // "No Controller"

  // Hidden, the window's getters say 0.
  show_mimic_window(false);
  EXPECT_FALSE(mimic_window()->shown());
  EXPECT_EQ(get_mimic_type(2), 0);
  EXPECT_EQ(get_mimic_scaling(2), 0.0f);
}

// One turn of a 2000-line pot over 200 units of travel at a display scale of
// 1: the same scaling at every use, a thousand times more on motor types 3
// and 4; 0 lines are refused with a box.
TEST_F(MimicWindowTest, ScaleCalculatorGivesTheSameScalingAtEveryUse) {
  struct Case {
    int column;
    float expected;
  };
  // The two results differ by 1.5625 / 0.0015625 = 1000, the ratio of the motor type factors: the
  // scaling grows as the counts per unit shrink.
  for (const Case k : {Case{0, 0.0015625f}, Case{3, 1.5625f}}) {
    // The second use would show a result that built on the scaling left by the first.
    for (int use = 0; use < 2; ++use) {
      SCOPED_TRACE(std::to_string(k.column) + " use " + std::to_string(use));
      click(column(k.column).calc);
      MimicScaleCalculator* calc = mimic_scale_calculator();
      ASSERT_NE(calc, nullptr);
      EXPECT_EQ(calc->text(), std::string(k.column == 0 ? "Track" : "Zoom") + " Mimic Scale Calculator");
      // Cleared once the calculator is open, so the value checked below can only come from this
      // click on "Calc".
      shell::axis_tables().records[static_cast<std::size_t>(k.column)].mimic_scaling = 0;
      click(calc->calc);
      ui::process_events();
      EXPECT_EQ(mimic_scale_calculator(), nullptr);
      EXPECT_NEAR(shell::axis_tables().records[static_cast<std::size_t>(k.column)].mimic_scaling, k.expected,
                  k.expected * 1e-5f);
    }
  }
  // The line count is kept between openings, so the 0 set here is what the next opening works
  // with; the default of 2000 is put back at the end.
  mimic_encoder_lines() = 0;
  click(column(0).calc);
  click(mimic_scale_calculator()->calc);
  EXPECT_GE(log.count_with("The encoder must have lines to calculate the mimic scaling"), 1);
  ASSERT_NE(mimic_scale_calculator(), nullptr);  // left open for another number
  mimic_encoder_lines() = 2000;
}

// On the controller core built into the program: "Learn" clicked, then a
// scale typed, leave the core's axis learning with the new record.
class MimicWindowOnTheCore : public EditorTest {};

TEST_F(MimicWindowOnTheCore, LearnThenAScaleReachTheCore) {
  // Declared first, so the directory outlives the core that is opened on its path.
  tavix::testing::TempDir dir;
  link::reset_link_state();
  link::reset_axis_table();
  shell::reset_axis_tables();
  auto& recs = shell::axis_tables().records;
  recs.assign(kAxes, Axisdata{});
  const char* names[kAxes] = {"Track", "Lift", "Focus", "Zoom"};
  for (int a = 0; a < kAxes; ++a) recs[static_cast<std::size_t>(a)] = mimic_axis(names[a], 0);
  // A fatal failure inside a helper ends only the helper; this wrapper makes it end the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir.path()));
  ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
  for (int a = 0; a < kAxes; ++a) ASSERT_EQ(link::tio_set_axis_record(a, &recs[static_cast<std::size_t>(a)], 1), 0);
  build();
  show_mimic_window(true);
  ui::process_events();
  MimicColumn& c = *mimic_window()->columns.at(1);
  mouse_click(*c.state.button(kMimicLearn), ui::MouseButton::Left, centre_of(*c.state.button(kMimicLearn)));
  // A reference, not a copy, so the checks after each action see the core's tables as they are
  // then.
  const root::AxisTables& core = root::core_state().axes;
  EXPECT_EQ(core.mimic_state.at(1), kMimicLearn);
  EXPECT_EQ(link::get_axis_mimic_state(1), kMimicLearn);
  c.scale.set_focus();
  c.scale.set_text("0.25");
  c.scale.Commit(0x0D);
  EXPECT_FLOAT_EQ(core.axis.at(1).mimic_scaling, 0.25f);
  // Learning again after the record was taken: the parking at off has been undone in the core, not
  // just in the operator's copy.
  EXPECT_EQ(core.mimic_state.at(1), kMimicLearn);
  EXPECT_EQ(core.mimic_state.at(2), kMimicOff);
  // Taken down from the outside in: the window, then the link to the core, then the core's state
  // and the operator's tables.
  destroy_mimic_window();
  link::testing::close_builtin_road();
  root::testing::reset_whole_core();
  link::reset_link_state();
  link::reset_axis_table();
  shell::reset_axis_tables();
}

}  // namespace
}  // namespace tavix::editing
