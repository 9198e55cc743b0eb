// The controllers' input against a recording of what it sends: the
// normalising of each kind of axis, the deadband, logarithmic response,
// box speed and encoder steps, the buttons through the profile's banks,
// and the stop of everything a controller held when it goes.

#include "operator/hid/hid_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/seam.h"
#include "operator/shell/hhb_buttons.h"
#include "testing/hid_devices.h"

namespace tavix::hid {
namespace {

using tavix::testing::Bytes;

struct Move {
  int mode, axis;
  float value;
};

class HidInput : public ::testing::Test {
 protected:
  void SetUp() override { reset(); install(); }
  void TearDown() override { reset(); }
  static void reset() {
    reset_hid_state();
    reset_hid_services();
    shell::reset_hhb_state();
    seam::reset_reports();
  }
  void install() {
    HidServices& s = hid_services();
    s.move_axis_mode = [this](int mode, int axis, float v) {
      moves.push_back({mode, axis, v});
      return 0;
    };
    s.hhb_button = [this](int f, bool pressed) { buttons.push_back(pressed ? f : -f); };
    s.set_hhb_speed = [this](float v) { speeds.push_back(v); };
    s.axis_count = [] { return 8; };
    s.axis_limits = [](int axis, float* lo, float* hi) {
      if (axis > 3) return false;
      *lo = -100.0f;
      *hi = 100.0f;
      return true;
    };
    s.axis_position = [this](int, int, float* p) {
      *p = position;
      return true;
    };
    s.profile = [this] { return map; };
    s.estop = [] { return false; };
    s.master_head = [this] { return head; };
    s.select_head_axes = [this](int h) { head = h; };
    s.kine_model = [] { return std::string("DEFAULT"); };
    s.multicam_positions_mode = [] { return false; };
    s.board_test_running = [] { return false; };
    s.now_ms = [] { return 0LL; };
  }
  // A device in the table from a descriptor (no node behind it), its
  // settling reports already past.
  void add_device(const Bytes& descriptor) {
    HidDevice d;
    d.caps = devices::hid_parse_descriptor(descriptor).caps.value();
    hid_state().devices.push_back(std::move(d));
    hid_state().reports = kHidReportsIgnored;
  }
  std::vector<Move> of_mode(int mode) const {
    std::vector<Move> out;
    for (const Move& m : moves) {
      if (m.mode == mode) out.push_back(m);
    }
    return out;
  }

  JoystickMap map{};
  std::vector<Move> moves;
  std::vector<int> buttons;
  std::vector<float> speeds;
  float position = 10.0f;
  int head = 0;
};

TEST_F(HidInput, NormalisingTakesEachRangeToThousands) {
  struct Case {
    const char* what;
    std::int32_t lo, hi, v;
    bool multi;
    float n;
    bool usable;
  };
  const std::vector<Case> cases{
      {"0..255 at 128 is near the centre", 0, 255, 128, false, 3, true},
      {"0..255 flat out", 0, 255, 255, false, 1000, true},
      {"a signed stick at rest", -127, 127, 0, false, 0, true},
      {"a signed stick full left", -127, 127, -127, false, -1000, true},
      {"a signed 16-bit axis", -32768, 32767, 32767, false, 1000, true},
      {"an empty range is not used", 5, 5, 5, false, 0, false},
      {"a six-axis controller flat out", -350, 350, 350, true, 1000, true},
      {"a six-axis controller half back", -350, 350, -175, true, -500, true},
      {"the wide unsigned range of old devices", 0, -1, 32896, false, 0, true},
  };
  for (const Case& c : cases) {
    devices::HidValueCap cap;
    cap.logical_min = c.lo;
    cap.logical_max = c.hi;
    cap.physical_min = c.lo;
    cap.physical_max = c.hi;
    float n = -7;
    EXPECT_EQ(hid_normalise(c.v, cap, c.multi, n), c.usable) << c.what;
    if (c.usable) {
      EXPECT_EQ(n, c.n) << c.what;
    }
  }
}

TEST_F(HidInput, AStickNearItsCentreStopsTheAxisOnce) {
  add_device(tavix::testing::gamepad_descriptor());
  map.drives[0] = JoystickMap::kDrivesFirstAxis + 2;  // X drives axis 2
  hid_parse_report(0, Bytes{0, 255, 128, 0, 0});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].mode, 1);
  EXPECT_EQ(moves[0].axis, 2);
  EXPECT_FLOAT_EQ(moves[0].value, 1.0f);
  moves.clear();
  for (int i = 0; i < 3; ++i) hid_parse_report(0, Bytes{0, 128, 128, 0, 0});
  EXPECT_EQ(hid_state().merged.x, 3);
  ASSERT_EQ(moves.size(), 1u) << "one stop, however many reports inside the deadband";
  EXPECT_EQ(moves[0].mode, 0);
  // After a rebuild's marks a stick at rest sends nothing either.
  hid_state().stopped.fill(true);
  moves.clear();
  hid_parse_report(0, Bytes{0, 128, 128, 0, 0});
  EXPECT_TRUE(moves.empty());
}

TEST_F(HidInput, DeadbandLogResponseAndInversionShapeTheSpeed) {
  struct Case {
    const char* what;
    float a;
    int deadband;
    bool log, invert;
    float r;
  };
  const std::vector<Case> cases{
      {"deadband 200: 550 is half speed", 550, 200, false, false, 0.5f},
      {"log response: 0.5 becomes 0.26", 550, 200, true, false, 1.0f - std::log10(5.5f)},
      {"inverted", 550, 200, false, true, -0.5f},
      {"default deadband, full negative", -1000, 0, false, false, -1.0f},
  };
  for (const Case& c : cases) {
    moves.clear();
    hid_state().stopped.fill(true);
    HidAssignment as{JoystickMap::kDrivesFirstAxis, c.invert, false, c.log, c.deadband, 0};
    hid_apply_axis_input(c.a, as, false, false);
    ASSERT_EQ(moves.size(), 1u) << c.what;
    EXPECT_EQ(moves[0].mode, 1) << c.what;
    EXPECT_NEAR(moves[0].value, c.r, 1e-5f) << c.what;
  }
  EXPECT_NEAR(1.0f - std::log10(5.5f), 0.26f, 0.005f);
  // Exactly on the deadband's edge: nothing at all.
  moves.clear();
  hid_apply_axis_input(100, HidAssignment{JoystickMap::kDrivesFirstAxis, false, false, false, 200, 0}, false, false);
  EXPECT_TRUE(moves.empty());
  // An axis the rig does not have: nothing.
  hid_apply_axis_input(900, HidAssignment{JoystickMap::kDrivesFirstAxis + 8, false, false, false, 0, 0}, false, false);
  EXPECT_TRUE(moves.empty());
}

TEST_F(HidInput, TheBoxSpeedFollowsItsInputWithTheSpeedSteps) {
  struct Case {
    const char* what;
    float a;
    bool invert, creep;
    float speed;
    int step;
  };
  const std::vector<Case> cases{
      {"the centre is half speed", 0, false, false, 0.5f, 6},
      {"flat out", 1000, false, false, 1.0f, 8},
      {"inverted flat out is stopped, step 1 without creep", 1000, true, false, 0.0f, 1},
      {"with creep the bottom is the creep speed", -1000, false, true, shell::hhb_speed_steps[0], 0},
  };
  for (const Case& c : cases) {
    speeds.clear();
    hid_state().last_speed = -1.0f;
    hid_apply_axis_input(c.a, HidAssignment{JoystickMap::kDrivesSpeed, c.invert, false, false, 0, 0}, c.creep, false);
    ASSERT_EQ(speeds.size(), 1u) << c.what;
    EXPECT_FLOAT_EQ(speeds[0], c.speed) << c.what;
    EXPECT_EQ(shell::hhb_state().hhb_speed_step, c.step) << c.what;
  }
  // The same speed again is not sent again.
  speeds.clear();
  hid_apply_axis_input(-1000, HidAssignment{JoystickMap::kDrivesSpeed, false, false, false, 0, 0}, true, false);
  EXPECT_TRUE(speeds.empty());
}

TEST_F(HidInput, EncodersStepAcrossTheWrapAndHeadsStayInRange) {
  map.drives[8] = JoystickMap::kDrivesFirstAxis + 1;  // dial 0 drives axis 1
  map.dial_scaling[0] = 1.0f;
  HidMerged& m = hid_state().merged;
  m.previous[kCounterDial] = 65530;
  m.counter[kCounterDial] = 4;
  hid_apply_inputs();
  auto targets = of_mode(3);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].axis, 1);
  EXPECT_FLOAT_EQ(targets[0].value, position + 10.0f);
  // Clamped to the limits.
  moves.clear();
  position = 95.0f;
  hid_apply_inputs();
  targets = of_mode(3);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_FLOAT_EQ(targets[0].value, 100.0f);
  // An axis without both limits is not moved.
  moves.clear();
  map.drives[8] = JoystickMap::kDrivesFirstAxis + 5;
  hid_apply_inputs();
  EXPECT_TRUE(of_mode(3).empty());

  // Head select: steps of one, never below 0 or beyond head 7.
  const HidAssignment heads{JoystickMap::kDrivesHeadSelect, false, false, false, 0, 0};
  hid_apply_axis_input(-1, heads, false, true);
  EXPECT_EQ(head, 0);
  head = 7;
  hid_apply_axis_input(1, heads, false, true);
  EXPECT_EQ(head, 7);
  hid_apply_axis_input(1, HidAssignment{JoystickMap::kDrivesHeadSelect, true, false, false, 0, 0}, false, true);
  EXPECT_EQ(head, 6);
}

TEST_F(HidInput, PositionModeMapsTheStickOntoTheLimits) {
  const HidAssignment as{JoystickMap::kDrivesFirstAxis, false, true, false, 0, 0};
  hid_apply_axis_input(-1000, as, false, false);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].mode, 3);
  EXPECT_FLOAT_EQ(moves[0].value, 100.0f);  // (2000 - 0) / 2000 of the way up
  // The mean of the kept samples moves the target step by step.
  for (int i = 0; i < 16; ++i) hid_apply_axis_input(1000, as, false, false);
  EXPECT_FLOAT_EQ(moves.back().value, -100.0f);
  EXPECT_EQ(hid_state().samples.size(), 16u);
}

TEST_F(HidInput, ButtonsPressOnceAndReleaseWhatTheyPressed) {
  add_device(tavix::testing::gamepad_descriptor());
  // Buttons 1 and 2 both run function 36; button 3 is the shift; button 4
  // jogs (68) normally and browses (89) shifted.
  map.buttons[1] = 36 + 1;
  map.buttons[2] = 36 + 1;
  map.buttons[3] = kFnShift + 1;
  map.buttons[4] = 68 + 1;
  map.shift_buttons[4] = 89 + 1;
  auto report = [](std::uint8_t low) { return Bytes{0, 128, 128, low, 0}; };
  // Usage u sets button u: usage 1 is bit 0.
  hid_parse_report(0, report(0x01));
  hid_parse_report(0, report(0x03));
  EXPECT_EQ(buttons, (std::vector<int>{36})) << "two buttons of one function: one press";
  hid_parse_report(0, report(0x02));
  EXPECT_EQ(buttons, (std::vector<int>{36})) << "still held by the other";
  hid_parse_report(0, report(0x00));
  EXPECT_EQ(buttons, (std::vector<int>{36, -36}));
  buttons.clear();
  // Jog pressed unshifted, shift pressed meanwhile: the release still ends the jog.
  hid_parse_report(0, report(0x08));
  hid_parse_report(0, report(0x0C));
  hid_parse_report(0, report(0x04));
  EXPECT_EQ(buttons, (std::vector<int>{68, -68}));
  buttons.clear();
  // Shifted, the same button browses.
  hid_parse_report(0, report(0x04));
  hid_parse_report(0, report(0x0C));
  EXPECT_EQ(buttons, (std::vector<int>{89}));
}

TEST_F(HidInput, TheFirstFiveReportsDoNothingAndABoardTestIgnoresThemAll) {
  add_device(tavix::testing::gamepad_descriptor());
  hid_state().reports = 0;
  map.drives[0] = JoystickMap::kDrivesFirstAxis;
  for (int i = 0; i < kHidReportsIgnored; ++i) hid_parse_report(0, Bytes{0, 255, 128, 0, 0});
  EXPECT_TRUE(moves.empty());
  // The sixth applies, even from a device not in the table.
  hid_parse_report(-1, Bytes{});
  EXPECT_EQ(hid_state().reports, kHidReportsIgnored + 1);
  EXPECT_EQ(moves.size(), 1u);
  hid_services().board_test_running = [] { return true; };
  hid_parse_report(0, Bytes{0, 0, 128, 0, 0});
  EXPECT_EQ(moves.size(), 1u);
  EXPECT_EQ(hid_state().merged.x, 1000) << "the report during the board test was not read";
}

TEST_F(HidInput, EnableButtonsGateTheirInputs) {
  add_device(tavix::testing::gamepad_descriptor());
  map.drives[0] = JoystickMap::kDrivesFirstAxis;
  map.buttons[1] = kFnEnableX + 1 + 1;  // the second X enable: inverts
  map.buttons[2] = kFnEnableAll + 1;
  hid_parse_report(0, Bytes{0, 255, 128, 0, 0});
  // The general enable released: every axis gets modes 1 and 2 with 0, once.
  EXPECT_EQ(of_mode(1).size(), 8u);
  EXPECT_EQ(of_mode(2).size(), 8u);
  moves.clear();
  hid_parse_report(0, Bytes{0, 255, 128, 0x02, 0});  // general enable only: X gated off
  EXPECT_TRUE(of_mode(1).empty());
  hid_parse_report(0, Bytes{0, 255, 128, 0x03, 0});
  ASSERT_EQ(of_mode(1).size(), 1u);
  EXPECT_FLOAT_EQ(of_mode(1)[0].value, -1.0f);
}

TEST_F(HidInput, AControllerThatGoesStopsEveryAxisAndFunctionItHeld) {
  add_device(tavix::testing::gamepad_descriptor());
  map.drives[0] = JoystickMap::kDrivesFirstAxis + 1;
  map.drives[1] = JoystickMap::kDrivesFirstAxis + 3;
  map.buttons[1] = 70 + 1;
  hid_parse_report(0, Bytes{0, 255, 0, 0x01, 0});
  EXPECT_TRUE(hid_motion_running());
  moves.clear();
  buttons.clear();
  EXPECT_EQ(hid_stop_held(), 3);
  EXPECT_EQ(buttons, (std::vector<int>{-70}));
  ASSERT_EQ(moves.size(), 4u);
  for (const Move& m : moves) EXPECT_EQ(m.value, 0.0f);
  EXPECT_EQ(of_mode(1).size(), 2u);
  EXPECT_EQ(of_mode(2).size(), 2u);
  EXPECT_FALSE(hid_motion_running());
  // Nothing to stop a second time.
  EXPECT_EQ(hid_stop_held(), 0);
}

}  // namespace
}  // namespace tavix::hid
