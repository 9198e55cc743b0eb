// The command API's majors 1..8 through the dispatcher, against a recording
// fake of the services: guards, argument checks, the walks over several
// values, the jog dead-man and a closing connection's jogs, the axis
// parameter working copy and the go-tos.

#include "operator/remote/api_handlers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/seam.h"
#include "operator/remote/api_commands.h"
#include "operator/tools/spinrig.h"

namespace tavix::remote {
namespace {

std::string str(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

// Every service records its call; the rig has four axes.
struct Fake {
  // Calls in the order they were made, so comparing the whole list also checks the order of steps
  // and that nothing extra was called.
  std::vector<std::string> calls;
  // The run state the handlers' guards see; a test sets it before running a packet.
  int rs = 0;
  int tracking = 0;
  std::vector<float> positions{1.0f, 2.0f, 3.0f, 4.0f};
  std::map<int, float> settings;
  // Stands in for the stored axis records: download_axis copies out of it and store_axis writes
  // back, so a change that stays in the API's working copy does not show here.
  std::vector<Axisdata> axes = std::vector<Axisdata>(4);
  bool recording = false;
  std::optional<nwd::Record> nwd;

  void note(const std::string& s) { calls.push_back(s); }

  // The resets come first so that no state from an earlier test remains. The lambdas capture this
  // Fake by pointer, so it must outlive their stay in api_services(); the fixture's TearDown
  // removes them.
  void install() {
    reset_api_services();
    reset_api_state();
    reset_api_commands();
    install_api_handlers();
    ApiServices& s = api_services();
    s.run_state = [this] { return rs; };
    s.axis_count = [] { return 4; };
    s.job_status = [] { return 1; };
    s.last_engine_status = [] { return 18; };
    s.operator_stop = [this] { note("stop"); };
    s.shoot = [this] { note("shoot"); };
    s.run_forward = [this] { note("forward"); };
    s.run_backward = [this] { note("backward"); };
    s.run_part = [this] { note("part"); };
    s.run_goto = [this] { note("run_goto"); };
    s.browse_goto = [this] { note("browse_goto"); };
    s.do_step = [this](int d) { note("step " + std::to_string(d)); };
    // Records the flag as it stands during the call, which shows that recording is switched on
    // before the turnover starts.
    s.camera_turnover = [this] { note(std::string("turnover rec=") + (recording ? "1" : "0")); };
    s.recording = [this] { return recording; };
    s.set_recording = [this](bool on) { recording = on; };
    s.back_to_one = [this] { note("back_to_one"); };
    s.close_program = [this] { note("close"); };
    s.set_test_bit = [this](int bit, int on) { note("test_bit " + std::to_string(bit) + " " + std::to_string(on)); };
    s.goto_frame = [this](float f) { note("goto_frame " + str(f)); };
    s.goto_position = [this](float f) { note("goto_position " + str(f)); };
    s.set_goto_target = [this](int a, float v) {
      note("target " + std::to_string(a) + " " + str(v));
      return 0;
    };
    s.goto_positions = [this](int m) {
      note("goto_positions " + std::to_string(m));
      return 0;
    };
    s.goto_time = [](int, int* st) {
      *st = 0;
      return 2.5f;
    };
    s.goto_started = [this] { note("goto_started"); };
    s.tracking_mode = [this] { return tracking; };
    // Unequal scales make a missed conversion visible: a display value of 1 is 0.5 internally.
    s.axis_scale = [](int) { return ApiAxisScale{2.0f, 1.0f}; };
    s.position = [this](int a) { return positions[static_cast<std::size_t>(a)]; };
    // Only axis 3 answers 1, and the Cartesian go-to then sends no target for it.
    s.active = [](int a) { return std::optional<int>(a == 3 ? 1 : 0); };
    // On entry the span holds the start solution, on return the solved axes. Noting the first
    // value before it is overwritten lets a test check what the handler passed in.
    s.invkine = [this](const ApiCart& c, std::span<float> solved) {
      note("invkine start " + str(solved[0]));
      for (std::size_t i = 0; i < solved.size(); ++i) solved[i] = c[0] + static_cast<float>(i);
      return 0;
    };
    s.spin_rig_on = [] { return true; };
    s.target_tracking_on = [] { return true; };
    s.cart_values = [](ApiCart& c) {
      for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<float>(i) / 2;
      return true;
    };
    s.current_frame = [] { return 12.0f; };
    s.move_position = [] { return 0.25f; };
    s.cart_live_kind = [] { return 2; };
    s.nwd_record = [this] { return nwd; };
    s.delete_job = [this] { note("delete_job"); };
    // Waypoints from 5 up fail with 3, a value unlike the handler's own answer of 4, so the two
    // can be told apart.
    s.select_waypoint = [this](int w) {
      note("waypoint " + std::to_string(w));
      return w < 5 ? 0 : 3;
    };
    s.add_line = [this] { note("add_line"); };
    s.insert_line = [this] { note("insert_line"); };
    s.read_setting = [this](ApiSetting k) { return settings[k]; };
    s.write_setting = [this](ApiSetting k, float v) {
      settings[k] = v;
      note("set " + std::to_string(k) + " " + str(v));
      return 0;
    };
    s.read_stereo = [] { return std::array<float, 3>{1, 6.5f, 300}; };
    s.write_stereo = [this](const std::array<float, 3>& v) { note("stereo " + str(v[0]) + " " + str(v[1]) + " " + str(v[2])); };
    s.download_axis = [this](int a, Axisdata& r) {
      r = axes[static_cast<std::size_t>(a)];
      return 0;
    };
    s.store_axis = [this](int a, const Axisdata& r) {
      axes[static_cast<std::size_t>(a)] = r;
      note("store_axis " + std::to_string(a));
      return 0;
    };
    s.move_axis_mode = [this](int m, int a, float v) {
      note("move " + std::to_string(m) + " " + std::to_string(a) + " " + str(v));
      return 0;
    };
    s.arm_jog_timer = [this](int ms) { note("arm " + std::to_string(ms)); };
    s.kill_jog_timer = [this] { note("kill"); };
    s.set_hhb_speed = [this](float v) { note("hhb_speed " + str(v)); };
    s.hhb_button = [this](int b) { note("hhb_button " + std::to_string(b)); };
    s.hhb_speed = [] { return 0.75f; };
    s.browse_axis = [] { return 2; };
    s.load_job = [this](int i) {
      note("load " + std::to_string(i));
      return 0;
    };
    s.axis_state = [](int a) { return a == 1 ? 1 : 0; };
    s.read_positions = [this](int a) { note("read_positions " + std::to_string(a)); };
    // Axis 2 always fails here, to exercise the path where an axis cannot be switched.
    s.enable_axis = [this](int a, bool on) {
      note(std::string(on ? "enable " : "disable ") + std::to_string(a));
      return a == 2 ? 5 : 0;
    };
    s.mark_enabled = [this](int a, bool on) { note("mark " + std::to_string(a) + (on ? " on" : " off")); };
    s.show_axis_headings = [this] { note("headings"); };
    s.enable_all_axes = [this](bool on) { note(on ? "enable all" : "disable all"); };
    s.set_axis_position = [this](int a, float v) {
      note("position " + std::to_string(a) + " " + str(v));
      return 0;
    };
    s.home_axes = [this](int f, int c) { note("home " + std::to_string(f) + " " + std::to_string(c)); };
  }
};

class ApiHandlers : public ::testing::Test {
 protected:
  void SetUp() override { fake.install(); }
  // The installed lambdas point into this fixture, and the spin rig's may refer to a test's
  // locals, so both sets of services are emptied before those objects go away.
  void TearDown() override {
    reset_api_services();
    reset_api_state();
    reset_api_commands();
    tools::spin_rig_services() = tools::SpinRigServices{};
    tools::reset_spin_rig();
  }
  // Runs a packet; answers its result code.
  std::int16_t run(int major, int minor, std::vector<float> data = {}, int index = 0, int write = 0, int count = -1,
                   std::int32_t socket = 1) {
    // A fresh packet for each run keeps values from an earlier reply out of the next one; what a
    // test reads from `last` was put there by its latest command.
    last = stApiPacket{};
    last.major = static_cast<std::uint16_t>(major);
    last.minor = static_cast<std::uint16_t>(minor);
    last.index = static_cast<std::int16_t>(index);
    last.write_flag = static_cast<std::uint8_t>(write);
    // A negative count means the size of `data`. An explicit count may exceed the values given,
    // which is how tests ask for several values on a read or send a count beyond the packet's
    // capacity.
    last.count = static_cast<std::uint16_t>(count < 0 ? static_cast<int>(data.size()) : count);
    last.socket = socket;
    for (std::size_t i = 0; i < data.size() && i < kApiDataValues; ++i) last.data[i] = data[i];
    api_execute_packet(last);
    return last.error;
  }
  // Swapping empties the log, so each check covers only the calls made since the previous take().
  std::vector<std::string> take() {
    std::vector<std::string> c;
    c.swap(fake.calls);
    return c;
  }
  Fake fake;
  stApiPacket last;
};

using Calls = std::vector<std::string>;

// Each row runs one minor in one run state and compares both the code and the calls. A refused
// command (3) or an unsupported one (9) must leave the call list empty.
TEST_F(ApiHandlers, RunControlGuardsByRunState) {
  struct Case {
    int minor;
    int rs;
    int code;
    Calls calls;
  };
  // Paired rows sit on either side of a guard: a step passes in state 22 and is refused in 23,
  // while a stop passes even in state 7.
  const Case cases[] = {
      {0, 7, 0, {"stop"}},          {1, 4, 0, {"shoot"}},       {1, 3, 3, {}},
      {2, 2, 0, {"forward"}},       {2, 3, 3, {}},              {3, 0, 0, {"backward"}},
      {4, 1, 0, {"part"}},          {5, 3, 0, {"run_goto"}},    {5, 0, 3, {}},
      {6, 0, 0, {"browse_goto"}},   {7, 22, 0, {"step 0"}},     {7, 23, 3, {}},
      {8, 7, 0, {"step 1"}},        {8, 23, 3, {}},             {9, 2, 0, {"turnover rec=1"}},
      {9, 0, 3, {}},                {10, 0, 9, {}},             {11, 0, 9, {}},
      {12, 5, 3, {}},               {13, 0, 0, {"back_to_one"}}, {14, 7, 0, {"close"}},
      {17, 0, 9, {}},
  };
  for (const Case& c : cases) {
    fake.rs = c.rs;
    EXPECT_EQ(run(1, c.minor), c.code) << "minor " << c.minor << " state " << c.rs;
    EXPECT_EQ(take(), c.calls) << "minor " << c.minor;
  }
  EXPECT_FALSE(fake.recording);  // restored after the turnover
  // Minor 15 sets and minor 16 clears the test bit named by the index. Bits 10 and 0 are accepted,
  // 11 and -1 answer 4 without reaching the service.
  EXPECT_EQ(run(1, 15, {}, 10), 0);
  EXPECT_EQ(run(1, 16, {}, 0), 0);
  EXPECT_EQ(run(1, 15, {}, 11), 4);
  EXPECT_EQ(run(1, 16, {}, -1), 4);
  EXPECT_EQ(take(), (Calls{"test_bit 10 1", "test_bit 0 0"}));
}

TEST_F(ApiHandlers, JogDeadManRepeatsZeroSpeedAndClosingConnection) {
  // A jog arms the dead-man; its end stops the axes.
  EXPECT_EQ(run(6, 0, {0.5f}, 0), 0);
  // The timer is armed before the axis moves, so no jog starts without its dead-man running.
  EXPECT_EQ(take(), (Calls{"arm 500", "move 1 0 0.5"}));
  api_jog_timeout();
  EXPECT_EQ(take(), (Calls{"move 0 0 0", "kill"}));
  // Repeats and keep-alives re-arm it; speed 0 stops at once.
  EXPECT_EQ(run(6, 2, {-0.25f}, 1), 0);
  // Minor 10 is the keep-alive: it arms the timer again without sending a move.
  EXPECT_EQ(run(6, 10), 0);
  EXPECT_EQ(run(6, 0, {0.0f}, 1), 0);
  // For speed 0 the timer is killed first and the axis is then sent a zero move, the reverse of
  // starting, where arming comes first.
  EXPECT_EQ(take(), (Calls{"arm 500", "move 1 1 -0.25", "arm 500", "kill", "move 1 1 0"}));
  // Out of range: axis, speed, not a number. Nothing moves.
  for (const auto& [index, speed] : std::vector<std::pair<int, float>>{
           {4, 0.5f}, {-1, 0.5f}, {0, 1.01f}, {0, -2.0f}, {0, std::numeric_limits<float>::quiet_NaN()},
           {0, std::numeric_limits<float>::infinity()}}) {
    EXPECT_EQ(run(6, 0, {speed}, index), 4) << index << " " << speed;
  }
  // All six were rejected before the timer was armed as well as before any move.
  EXPECT_TRUE(take().empty());
  // A connection that closes stops its jog at once; another's close does not.
  EXPECT_EQ(run(6, 0, {0.5f}, 0, 0, -1, 7), 0);
  // Drops the calls of the jog itself, so that the next check sees only what the closing
  // connections cause.
  take();
  api_connection_closed(8);
  EXPECT_TRUE(take().empty());
  api_connection_closed(7);
  EXPECT_EQ(take(), (Calls{"move 0 0 0", "kill"}));
  // The first close removed connection 7 from the jogging set, so a second one finds nothing to
  // stop.
  api_connection_closed(7);
  EXPECT_TRUE(take().empty());
}

TEST_F(ApiHandlers, JogOtherMinorsHandHeldSpeedAndBrowse) {
  // The values go out one by one as the walk proceeds, and the error at the third does not undo
  // the first two.
  EXPECT_EQ(run(6, 1, {0.1f, 0.2f, 0.3f}, 2), 4);  // axis 4 does not exist: 2 and 3 kept
  EXPECT_EQ(take(), (Calls{"move 3 2 0.1", "move 3 3 0.2"}));
  // An excessive hand-held speed is limited rather than refused: 1.5 is sent on as 1.
  EXPECT_EQ(run(6, 5, {1.5f}, 0), 0);
  EXPECT_EQ(run(6, 5, {}, 1), 0);
  // Index 1 reads the speed back, so it adds nothing to the call list.
  EXPECT_EQ(last.data[0], 0.75f);
  EXPECT_EQ(run(6, 5, {}, -1), 0);
  EXPECT_EQ(run(6, 5, {}, 3), 0);
  EXPECT_EQ(take(), (Calls{"hhb_speed 1", "hhb_button 11", "hhb_button 12"}));
  // Browse: moves only in the browse states.
  fake.rs = 0;
  // In state 0 the command still answers 0 and arms the timer but sends no move, which accounts
  // for the first of the two "arm 500" entries below.
  EXPECT_EQ(run(6, 6, {0.5f}), 0);
  fake.rs = 40;
  EXPECT_EQ(run(6, 6, {0.5f}), 0);
  EXPECT_EQ(run(6, 6, {0.0f}), 0);
  EXPECT_EQ(take(), (Calls{"arm 500", "arm 500", "move 1 2 0.5", "kill", "move 0 0 0"}));
  // Three kinds of answer: minor 3 is accepted, minor 11 is unknown (2), and the others are known
  // but not supported (9).
  for (const int m : {3, 4, 7, 8, 9, 11}) EXPECT_EQ(run(6, m), m == 3 ? 0 : (m == 11 ? 2 : 9)) << m;
}

TEST_F(ApiHandlers, ParametersGuardsReadOnlyAndRanges) {
  fake.settings[kSetMoveStart] = 25.0f;
  // The move's start and end can be read but not written; a write answers 8 and leaves the value
  // at 25.
  EXPECT_EQ(run(5, 12, {99.0f}, 0, 1), 8);
  EXPECT_EQ(run(5, 12, {}, 0, 0), 0);
  EXPECT_EQ(last.data[0], 25.0f);
  EXPECT_EQ(run(5, 13, {1.0f}, 0, 1), 8);
  // Writes of the idle-guarded settings are refused while running; others not.
  fake.rs = 7;
  EXPECT_EQ(run(5, 0, {25.0f}, 0, 1), 3);
  EXPECT_EQ(run(5, 4, {2.0f}, 0, 1), 0);
  EXPECT_EQ(run(5, 0, {}, 0, 0), 0);  // reading is always allowed
  fake.rs = 0;
  EXPECT_EQ(run(5, 3, {3.0f}, 0, 1), 4);
  // Cutting -0.5 to a whole number would give 0, a valid mode, so the range has to be checked
  // before the conversion.
  EXPECT_EQ(run(5, 3, {-0.5f}, 0, 1), 4);
  EXPECT_EQ(run(5, 3, {2.0f}, 0, 1), 0);
  EXPECT_EQ(run(5, 19, {8.0f}, 0, 1), 4);
  EXPECT_EQ(run(5, 5, {std::numeric_limits<float>::quiet_NaN()}, 0, 1), 4);
  // 3e9 is finite but above 2147483647, the largest 32-bit int, so converting it unchecked would
  // be undefined.
  EXPECT_EQ(run(5, 5, {3e9f}, 0, 1), 4);
  EXPECT_EQ(run(5, 10), 2);
  EXPECT_EQ(run(5, 21), 2);
  // The first stereo value is cut to a whole number, 1.7 to 1, while the other two pass unchanged.
  EXPECT_EQ(run(5, 2, {1.7f, 6.5f, 250.0f}, 0, 1), 0);
  EXPECT_EQ(run(5, 2, {}, 0, 0), 0);
  EXPECT_EQ(last.data[1], 6.5f);
  // Only the accepted writes appear; the refused ones never reached write_setting.
  EXPECT_EQ(take(), (Calls{"set 4 2", "set 3 2", "stereo 1 6.5 250"}));
}

// Index 0 carries an axis number: a read selects that axis and loads its record into the working
// copy, a write stores the copy. Other indexes address fields of the copy, here 1 for max_velocity
// and 4 for min_limit.
TEST_F(ApiHandlers, AxisParametersWorkOnACopyUntilStored) {
  fake.axes[2].max_velocity = 10.0f;
  fake.axes[2].max_limit = 100.0f;
  EXPECT_EQ(run(5, 20, {2.0f}, 0, 0), 0);  // select axis 2
  // The write must name the selected axis again, which keeps a copy of axis 2 from being stored to
  // axis 3.
  EXPECT_EQ(run(5, 20, {3.0f}, 0, 1), 10);  // not the selected axis
  EXPECT_EQ(run(5, 20, {9.0f}, 0, 0), 10);
  EXPECT_EQ(run(5, 20, {}, 1, 0), 0);
  EXPECT_EQ(last.data[0], 10.0f);
  EXPECT_EQ(run(5, 20, {12.5f}, 1, 1), 0);
  EXPECT_EQ(fake.axes[2].max_velocity, 10.0f);  // only the copy so far
  EXPECT_EQ(run(5, 20, {}, 12, 0), 11);
  // A minimum limit above the maximum is never stored.
  EXPECT_EQ(run(5, 20, {150.0f}, 4, 1), 0);
  EXPECT_EQ(run(5, 20, {2.0f}, 0, 1), 4);
  EXPECT_EQ(fake.axes[2].max_velocity, 10.0f);
  // The refused store kept the copy, so correcting the one field is enough and the 12.5 set
  // earlier is stored with it.
  EXPECT_EQ(run(5, 20, {-5.0f}, 4, 1), 0);
  EXPECT_EQ(run(5, 20, {2.0f}, 0, 1), 0);
  EXPECT_EQ(fake.axes[2].max_velocity, 12.5f);
  EXPECT_EQ(fake.axes[2].min_limit, -5.0f);
  fake.rs = 5;
  // Storing needs an idle rig: in state 5 it answers 3, and the call list still shows a single
  // store.
  EXPECT_EQ(run(5, 20, {2.0f}, 0, 1), 3);
  EXPECT_EQ(take(), (Calls{"store_axis 2"}));
}

TEST_F(ApiHandlers, GoToTargetsWalksAndStarts) {
  // count 20 uses 16; the fifth axis (4) is out of range: 0..3 kept.
  std::vector<float> many(16, 1.5f);
  EXPECT_EQ(run(2, 3, many, 0, 0, 20), 4);
  EXPECT_EQ(take(), (Calls{"target 0 1.5", "target 1 1.5", "target 2 1.5", "target 3 1.5"}));
  EXPECT_EQ(run(2, 4, many, 0, 0, 20), 0);
  // The Cartesian set has indexes 0 to 15, so 16 is the first one outside it.
  EXPECT_EQ(run(2, 4, {1.0f}, 16), 4);
  // The spin set has five values: index 4 takes the first, and the second would land on 5.
  EXPECT_EQ(run(2, 5, {1.0f, 2.0f}, 4), 4);
  EXPECT_EQ(run(2, 6), 0);
  // A planned go-to answers its duration in the first data value.
  EXPECT_EQ(last.data[0], 2.5f);
  EXPECT_EQ(take(), (Calls{"goto_positions 0", "goto_started"}));
  fake.rs = 3;
  EXPECT_EQ(run(2, 6), 3);
  EXPECT_EQ(run(2, 9), 0);
  EXPECT_EQ(run(2, 0, {10.0f}), 3);
  fake.rs = 0;
  EXPECT_EQ(run(2, 0, {10.0f}), 0);
  EXPECT_EQ(run(2, 1, {std::numeric_limits<float>::infinity()}), 4);
  EXPECT_EQ(run(2, 10), 0);
  // Minor 10 only reports the time; the calls below show that it plans nothing.
  EXPECT_EQ(last.data[0], 2.5f);
  EXPECT_EQ(take(), (Calls{"run_goto", "goto_frame 10"}));
  // A failed plan passes its status through and starts nothing.
  api_services().goto_positions = [](int) { return 18; };
  EXPECT_EQ(run(2, 6), 18);
  EXPECT_TRUE(take().empty());
}

TEST_F(ApiHandlers, CartesianGoToNeedsItsValuesByTrackingMode) {
  std::vector<float> cart(16, 0.5f);
  cart[3] = blank_float();
  // Blank values can only come from 2/2: set all, blank all, set all but 3.
  EXPECT_EQ(run(2, 4, std::vector<float>(16, 0.5f)), 0);
  EXPECT_EQ(run(2, 2), 0);
  std::vector<float> but3(16, 0.5f);
  // Indexes 0 to 2, then 4 to 15, are filled, leaving index 3 as the only blank value.
  EXPECT_EQ(run(2, 4, std::vector<float>(but3.begin(), but3.begin() + 3), 0), 0);
  EXPECT_EQ(run(2, 4, std::vector<float>(but3.begin() + 4, but3.end()), 4), 0);
  fake.tracking = 1;
  // With tracking on, value 3 is required, so the blank answers 6 before any kinematics run. With
  // tracking off the same set is enough.
  EXPECT_EQ(run(2, 7), 6);
  EXPECT_TRUE(take().empty());
  fake.tracking = 0;
  EXPECT_EQ(run(2, 7), 0);
  // Start solution: position 1 display = 0.5 internal; solved c0 + i internal
  // = (0.5 + i) * 2 display; axis 3 is not active.
  EXPECT_EQ(take(), (Calls{"invkine start 0.5", "target 0 1", "target 1 3", "target 2 5", "goto_positions 0",
                           "goto_started"}));
  // The solver's status becomes the command's code, and no target is sent from a failed solution.
  api_services().invkine = [](const ApiCart&, std::span<float>) { return 22; };
  EXPECT_EQ(run(2, 7), 22);
  EXPECT_TRUE(take().empty());
}

TEST_F(ApiHandlers, SpinRigGoToUsesTheRigsOrientation) {
  tools::SpinRigServices& rig = tools::spin_rig_services();
  rig.axis_count = [] { return 4; };
  rig.axis = [](int) { return tools::SpinRigAxis{}; };
  rig.position = [](int) { return 0.0f; };
  rig.fwdkine = [](std::span<const float>, tools::SpinRigCart& c) {
    c[0] = c[1] = c[2] = 0.0f;
    return 0;
  };
  // The invkine lambda holds this by reference, so the rig's services must not be used once the
  // test body has ended.
  tools::SpinRigCart seen{};
  rig.invkine = [&](const tools::SpinRigCart& c, std::span<float> a) {
    seen = c;
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = c[i];
    return 0;
  };
  rig.spin_axis = [] { return 3; };
  rig.set_model_mover_origin = [](float, float, float) {};
  tools::spin_rig().settings.Orientation = tools::kLeft;
  // Spin 45, lift 30, height 0.2 m, distance 100.9 cm (100).
  EXPECT_EQ(run(2, 5, {45.0f, 30.0f, 0.2f, 100.9f}), 0);
  EXPECT_EQ(run(2, 8), 0);
  // The distance is cut from 100.9 to 100 cm, so the offset is cos 30° × 1.0 = 0.8660254. Uncut it
  // would be about 0.8738, well outside the tolerance.
  EXPECT_NEAR(seen[1], -0.8660254f, 1e-5);
  EXPECT_NEAR(seen[6], 1.5707964f, 1e-6);
  const Calls calls = take();
  ASSERT_EQ(calls.size(), 6u);
  // Axis 3 is the rig's spin axis, and its target is the requested spin of 45.
  EXPECT_EQ(calls[3], "target 3 45");
  EXPECT_EQ(calls[4], "goto_positions 0");
  // Distance 0 or below, and the spin rig off.
  EXPECT_EQ(run(2, 5, {0.5f}, 3), 0);
  EXPECT_EQ(run(2, 8), 4);
  api_services().spin_rig_on = [] { return false; };
  EXPECT_EQ(run(2, 8), 7);
}

TEST_F(ApiHandlers, StatusReadsAndTheLastErrorOnce) {
  EXPECT_EQ(run(3, 0), 0);
  EXPECT_EQ(last.index, 1);
  fake.rs = 23;
  EXPECT_EQ(run(3, 1), 0);
  EXPECT_EQ(last.index, 23);
  // Fails on purpose: the 3 it answers is what 3/3 reports next. Reading it clears it, so the
  // second read gives 0.
  EXPECT_EQ(run(1, 7), 3);
  EXPECT_EQ(run(3, 3), 0);
  EXPECT_EQ(last.index, 3);
  EXPECT_EQ(run(3, 3), 0);
  EXPECT_EQ(last.index, 0);
  EXPECT_EQ(run(3, 4, {}, 1, 0, 2), 0);
  EXPECT_EQ(last.data[0], 2.0f);
  EXPECT_EQ(last.data[1], 3.0f);
  EXPECT_EQ(run(3, 5, {}, 14, 0, 3), 4);  // 14, 15 read, 16 out of range
  // Index 15 holds 15 / 2 = 7.5; the values read before the walk ran out of range stay in the
  // reply.
  EXPECT_EQ(last.data[1], 7.5f);
  EXPECT_EQ(run(3, 11), 0);
  EXPECT_EQ((std::vector<float>(last.data.begin(), last.data.begin() + 4)), (std::vector<float>{0.25f, 23, 12, 2}));

  // Node states: 0 not required, 1 link lost, 2 up; network-direct off: 3.
  EXPECT_EQ(run(3, 10, {}, 0, 0, 3), 3);
  nwd::Record r{};
  // Writes a 16-bit field low byte first at a byte offset, which is why the second node's field
  // lies at + 2.
  auto put = [&](std::size_t at, std::int16_t v) {
    r[at] = static_cast<std::uint8_t>(v & 0xFF);
    r[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  };
  put(nwd::vyq_required, 1);
  put(nwd::node_required, 1);
  put(nwd::node_link_lost, 1);
  put(nwd::node_required + 2, 1);
  fake.nwd = r;
  EXPECT_EQ(run(3, 10, {9, 9, 9, 9}, 0, 0, 4), 0);
  // The first entry is required with its link up (2), the next has lost its link (1), the third is
  // up (2) and the fourth is not required (0). The 9s sent in show that this 0 was written.
  EXPECT_EQ((std::vector<float>(last.data.begin(), last.data.begin() + 5)), (std::vector<float>{2, 1, 2, 0, 0}));
  EXPECT_EQ(run(3, 10, {}, 8, 0, 2), 4);
}

TEST_F(ApiHandlers, JobEditStoreAndAxisSelection) {
  fake.rs = 3;
  for (const int major : {4, 7, 8}) EXPECT_EQ(run(major, 0), 3) << major;
  fake.rs = 0;
  EXPECT_EQ(run(4, 0), 0);
  EXPECT_EQ(run(4, 1, {}, 2), 0);
  // The service's own 3 is not passed on; a waypoint that cannot be selected answers 4.
  EXPECT_EQ(run(4, 1, {}, 7), 4);
  EXPECT_EQ(run(4, 4), 9);
  EXPECT_EQ(run(4, 5), 2);
  EXPECT_EQ(run(7, 0, {}, 3), 0);
  EXPECT_EQ(run(7, 0, {}, -3), 4);
  EXPECT_EQ(run(7, 1), 0);
  EXPECT_EQ(take(), (Calls{"delete_job", "waypoint 2", "waypoint 7", "load 3"}));

  EXPECT_EQ(run(8, 0, {}, 1), 0);
  // The reply is 0 even though the service failed with 5, so a client cannot tell from the code;
  // only the missing "mark 2" shows it.
  EXPECT_EQ(run(8, 1, {}, 2), 0);  // fails: logged, not marked
  // Index 255 addresses all axes through a single service call.
  EXPECT_EQ(run(8, 0, {}, 255), 0);
  EXPECT_EQ(run(8, 0, {}, 4), 4);
  EXPECT_EQ(run(8, 0, {}, -1), 4);
  EXPECT_EQ(take(), (Calls{"read_positions 1", "enable 1", "mark 1 on", "headings", "disable 2", "headings",
                           "enable all"}));
  // Positions of axes 1, 2 and 3; a start past the axes sets nothing.
  EXPECT_EQ(run(8, 4, {5, 6, 7}, 1), 0);
  // Unlike the go-to targets, values past the last axis are dropped without an error: 5 goes to
  // axis 3 and 6 is ignored.
  EXPECT_EQ(run(8, 4, {5, 6}, 3), 0);
  EXPECT_EQ(run(8, 4, {5}, -1), 4);
  // The count is cut to the axes that remain, so 5 from axis 2 homes axes 2 and 3.
  EXPECT_EQ(run(8, 5, {}, 2, 0, 5), 0);
  EXPECT_EQ(run(8, 5, {}, 4, 0, 1), 4);
  EXPECT_EQ(run(8, 2), 9);
  EXPECT_EQ(take(), (Calls{"position 1 5", "position 2 6", "position 3 7", "position 3 5", "home 2 2"}));
}

TEST_F(ApiHandlers, AnEmptyServiceAnswersNotSupportedAndReportsItself) {
  reset_api_services();
  // The run state is put back so that the guard passes and the command gets as far as the empty
  // run_forward.
  api_services().run_state = [] { return 0; };
  EXPECT_EQ(run(1, 2), 9);
  // The axis check comes before the move service is needed, so the answer is 4 and not 9.
  EXPECT_EQ(run(6, 0, {0.5f}, 0), 4);  // no axes without the axis count
}

}  // namespace
}  // namespace tavix::remote
