// Axis records between the operator's form and the controller's, as a
// controller on TCP receives them and as the table reads back.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "common/axis_types.h"
#include "common/host_packet.h"
#include "operator/link/axis_records.h"
#include "operator/link/link_test_support.h"
#include "operator/storage/config_keys.h"

namespace tavix::link {
namespace {

using testing::TcpPeer;

// Keeps the axis records it receives; answers with `status`.
struct AxisController {
  std::uint8_t status = 0;
  // Held wherever the handler appends to the two vectors and wherever the tests read them, so a
  // read cannot meet a vector that is being grown.
  std::mutex mutex;
  std::vector<Axisdata> received;
  // 23 floats of 4 bytes make up the 92-byte coefficient block.
  std::vector<std::array<float, 23>> coefficients;
  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    // The size check keeps the copy inside the request; a shorter request is not kept but is still
    // answered below.
    if (req[2] == CMD_SET_COEFFICIENTS && req.size() >= kHostOffData + 92) {
      std::array<float, 23> k{};
      std::memcpy(k.data(), req.data() + kHostOffData, 92);
      std::lock_guard<std::mutex> lock(mutex);
      coefficients.push_back(k);
    }
    if (req[2] == CMD_SET_AXIS_DATA && req.size() >= kHostOffData + sizeof(Axisdata)) {
      Axisdata r;
      std::memcpy(&r, req.data() + kHostOffData, sizeof r);
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(r);
    }
    // The record is stored before the answer goes out, so a test that has its send's status can
    // read last() at once. Only axis data gets the chosen status; every other command is answered
    // with 0.
    const auto reply = TcpPeer::reply(req[2], req[2] == CMD_SET_AXIS_DATA ? status : 0, 0);
    c.send_all(reply.data(), reply.size(), 1000);
  }
  // Returns a copy taken under the lock, and a blank record when nothing has arrived, since back()
  // on an empty vector is undefined.
  Axisdata last() {
    std::lock_guard<std::mutex> lock(mutex);
    return received.empty() ? Axisdata{} : received.back();
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return received.size();
  }
};

// A record that passes every safety check.
Axisdata sound_axis() {
  Axisdata r;
  std::strcpy(r.name.data(), "Track");
  r.type = 0;
  r.display_scale = 1000.0f;
  r.internal_scale = 1000.0f;
  r.board = 1;
  // The operator's first port, which goes out as the controller's port 0.
  r.port = 1;
  r.max_limit = 5.0f;
  r.min_limit = -5.0f;
  // This limit, the current limit and the temperature limit must not be 0, or the record is
  // refused before it is sent.
  r.trip_limit = 100;
  r.current_limit = 20.0f;
  r.temp_limit = 80.0f;
  r.motor_size = 1;
  r.step_pulse = 10;
  r.goto_acceleration = 0.5f;
  r.goto_velocity = 0.5f;
  r.coeffdata[0] = 1.0f;
  return r;
}

// The axis table and the main settings are program-wide, so both are cleared before and after each
// test. The reset also drops the environment's hooks, so a camera or mimic hook set in one test
// cannot reach the next.
class AxisRecordsTest : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    reset_axis_table();
    storage::main_settings() = storage::MainSettings{};
  }
  void TearDown() override {
    reset_axis_table();
    storage::main_settings() = storage::MainSettings{};
    LinkTest::TearDown();
  }
};

TEST_F(AxisRecordsTest, TypesScalesPortsAndLimitsGoInTheControllersTermsAndComeBack) {
  AxisController ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);

  // Type 4: flag 32 and the program's focus axis; back to type 4.
  Axisdata focus = sound_axis();
  focus.type = 4;
  ASSERT_EQ(tio_set_axis_record(2, &focus, 1), 0);
  EXPECT_EQ(ctl.last().type, kTypeFocus);
  EXPECT_EQ(axis_table_state().focus_axis, 2);
  EXPECT_EQ(axis_table_state().focus[0], 2);
  Axisdata back;
  ASSERT_EQ(tio_download_axis(2, &back), 0);
  EXPECT_EQ(back.type, 4);

  // Direction 1, internal scale 2000, motor type 0: sent as -0.002.
  Axisdata reversed = sound_axis();
  reversed.direction = 1;
  reversed.internal_scale = 2000.0f;
  reversed.display_scale = 50.0f;
  ASSERT_EQ(tio_set_axis_record(0, &reversed, 1), 0);
  EXPECT_FLOAT_EQ(ctl.last().internal_scale, -0.002f);
  // 50 times one millionth is 0.00005, and it takes the same minus sign that direction 1 gives the
  // internal scale.
  EXPECT_FLOAT_EQ(ctl.last().display_scale, -0.00005f);
  // A fresh record keeps values of the earlier read from passing for this one, and its motor type
  // picks the scale factor for the way back.
  back = Axisdata{};
  ASSERT_EQ(tio_download_axis(0, &back), 0);
  EXPECT_FLOAT_EQ(back.internal_scale, 2000.0f);
  EXPECT_EQ(back.direction, 1);
  EXPECT_FLOAT_EQ(back.display_scale, 50.0f);  // the sign the direction took, given back

  // Port 5: sent as 0, the caller's record corrected to 1. Temperature 300: 255.
  Axisdata odd = sound_axis();
  odd.port = 5;
  odd.temp_limit = 300.0f;
  ASSERT_EQ(tio_set_axis_record(1, &odd, 1), 0);
  EXPECT_EQ(ctl.last().port, 0);
  EXPECT_EQ(odd.port, 1);
  EXPECT_EQ(ctl.last().temp_limit, 255.0f);
  EXPECT_TRUE(log.contains("Axis 1 has an invalid port number 5, only 1 to 4 allowed"));
  back = Axisdata{};
  ASSERT_EQ(tio_download_axis(1, &back), 0);
  EXPECT_EQ(back.port, 1);
}

TEST_F(AxisRecordsTest, BoardNumbersSkipMimicBoardsAndFollowModelBoards) {
  storage::MainSettings& s = storage::main_settings();
  s.MimicBoard1 = 2;
  s.MimicBoard2 = s.MimicBoard3 = s.MimicBoard4 = -1;
  s.ModelBoards = 0;
  // The mimic board at 2 takes a place in the chain that the operator's numbering skips: board 3
  // becomes the controller's 4, while board 1, ahead of it, keeps its number.
  EXPECT_EQ(board_to_controller(3, kTypeIndependent, 0), 4);
  EXPECT_EQ(board_from_controller(4, kTypeIndependent, 0), 3);
  EXPECT_EQ(board_to_controller(1, kTypeIndependent, 0), 1);
  EXPECT_EQ(board_from_controller(1, kTypeIndependent, 0), 1);
  EXPECT_EQ(board_to_controller(3, kTypeMimicInput, 0), 3);  // a mimic input board is not shifted

  // s refers to the program-wide settings, so this assignment clears the mimic case before the
  // model case is set up.
  s = storage::MainSettings{};
  s.MimicBoard1 = s.MimicBoard2 = s.MimicBoard3 = s.MimicBoard4 = -1;
  s.ModelBoards = 1;
  s.ModelBoard1 = 3;
  s.ModelBoard2 = s.ModelBoard3 = -1;
  // Model board 3 comes first in the controller's chain, so 3 becomes 1 and the ordinary board 1
  // moves up to 2.
  EXPECT_EQ(board_to_controller(3, kTypeIndependent, 0), 1);
  EXPECT_EQ(board_to_controller(1, kTypeIndependent, 0), 2);
  EXPECT_EQ(board_from_controller(1, kTypeIndependent, 0), 3);
  EXPECT_EQ(board_from_controller(2, kTypeIndependent, 0), 1);

  s = storage::MainSettings{};
  s.AuxMimicBoard1 = 1;
  s.AuxMimicBoard2 = -1;
  // A nonzero last argument selects the auxiliary pipe, which has mimic settings of its own: with
  // one at 1, board 2 becomes 3.
  EXPECT_EQ(board_to_controller(2, kTypeIndependent, 1), 3);
  EXPECT_EQ(board_from_controller(3, kTypeIndependent, 1), 2);
}

TEST_F(AxisRecordsTest, ZeroSafetyLimitsAreWarnedAboutAndNeverSent) {
  AxisController ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  Axisdata good = sound_axis();
  ASSERT_EQ(tio_set_axis_record(0, &good, 1), 0);
  // Copied after a good send, so the byte comparison below shows up a refused record that changed
  // the table in any field.
  const Axisdata held = axis_table_state().table[0];

  struct Case {
    const char* what;
    void (*zero)(Axisdata&);
  };
  const Case cases[] = {
      {"The trip limit on axis 1 - Track has been set to 0", [](Axisdata& r) { r.trip_limit = 0; }},
      {"The current limit on axis 1 - Track has been set to 0", [](Axisdata& r) { r.current_limit = 0; }},
      {"The temperature limit on axis 1 - Track has been set to 0", [](Axisdata& r) { r.temp_limit = 0; }},
  };
  for (const Case& c : cases) {
    // Each case expects exactly one event, so those of the case before must go first.
    host.events.clear();
    Axisdata r = sound_axis();
    r.display_scale = 7.0f;
    c.zero(r);
    // Axis 0 is called axis 1 in the warning, whereas the port and download messages in the log
    // give the number unshifted.
    EXPECT_NE(tio_set_axis_record(0, &r, 1), 0) << c.what;
    // Still 1 from the good send above: the refused record never reached the controller.
    EXPECT_EQ(ctl.count(), 1u) << c.what;
    ASSERT_EQ(host.events.size(), 1u) << c.what;
    EXPECT_EQ(host.events[0].rfind(std::string("warning:") + c.what, 0), 0u) << host.events[0];
    // The table still holds what the controller holds.
    EXPECT_EQ(std::memcmp(&axis_table_state().table[0], &held, sizeof held), 0) << c.what;
  }
}

TEST_F(AxisRecordsTest, TheTableChangesOnlyWhenTheSendSucceeds) {
  AxisController ctl;
  ctl.status = 14;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  Axisdata r = sound_axis();
  EXPECT_EQ(tio_set_axis_record(4, &r, 1), 14);
  // The record carries a trip limit of 100, so 0 is the reset table's own value.
  EXPECT_EQ(axis_table_state().table[4].trip_limit, 0);  // untouched
  EXPECT_TRUE(log.contains("Error downloading axis 4 code 14"));
  // Stored without sending: the table takes it.
  EXPECT_EQ(tio_set_axis_record(4, &r, 0), 14);  // the last status is still the failed send's
  EXPECT_EQ(axis_table_state().table[4].trip_limit, 100);
}

TEST_F(AxisRecordsTest, AnalogueOutputsTakeFixedGainsAndMilliScales) {
  AxisController ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  Axisdata r = sound_axis();
  r.motor_type = 3;
  r.motor_size = 5;
  r.internal_scale = 2.0f;
  r.display_scale = 2.0f;
  ASSERT_EQ(tio_set_axis_record(0, &r, 1), 0);
  EXPECT_EQ(r.motor_size, 1);  // the caller's record too
  EXPECT_FLOAT_EQ(r.coeffdata[0], 2.0f);
  const Axisdata sent = ctl.last();
  EXPECT_FLOAT_EQ(sent.internal_scale, 0.002f);
  // The gain of 2 is multiplied by 2.55 and divided by the motor size, now 1, which gives 5.1.
  EXPECT_FLOAT_EQ(sent.coeffdata[0], 2.0f * 2.55f);
  EXPECT_FLOAT_EQ(sent.coeffdata[1], 0.0f);
  Axisdata back;
  // Must be set before the read: type 3 scales by a thousandth, so 0.002 reads as 2; type 0's
  // millionth would make it 2000.
  back.motor_type = 3;
  ASSERT_EQ(tio_download_axis(0, &back), 0);
  EXPECT_FLOAT_EQ(back.internal_scale, 2.0f);
  EXPECT_FLOAT_EQ(back.coeffdata[0], 2.0f);
}

TEST_F(AxisRecordsTest, MimicControllersCountFromTheFirstMimicInputAndCoefficientsScaleByMotorSize) {
  AxisController ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  link_state().settings.configured_axes = 8;
  struct Case {
    int first_input, given, sent, back;
  };
  // 0: the axis itself; a positive value counts from the first mimic input;
  // no mimic board: none.
  const Case cases[] = {{10, 0, 3, 0}, {10, 2, 11, 2}, {-1, 2, -1, -1}, {10, 9, -1, -1}, {10, -5, -1, -1}};
  // Given 2 with the first mimic input at 10, the axis sent is 10 + 2 - 1 = 11. With eight axes
  // configured, 9 goes out as -1, as does -5, and the send itself still succeeds.
  for (const Case& c : cases) {
    axis_table_state().first_mimic_input = c.first_input;
    Axisdata r = sound_axis();
    r.mimic_controller = c.given;
    ASSERT_EQ(tio_set_axis_record(3, &r, 1), 0);
    EXPECT_EQ(ctl.last().mimic_controller, c.sent) << c.given;
    Axisdata back;
    ASSERT_EQ(tio_download_axis(3, &back), 0);
    EXPECT_EQ(back.mimic_controller, c.back) << c.given;
  }

  std::array<float, 23> block{};
  block[0] = 1.0f, block[1] = 2.0f, block[2] = 4.0f, block[3] = 9.0f;
  ASSERT_EQ(tio_send_coefficients(block.data(), 1, 5), 0);
  ASSERT_EQ(tio_send_coefficients(block.data(), 1, 7), 0);  // counts as 1
  // Held to the end of the test, so last() and count() must not be called below: they lock the
  // same mutex, which is not recursive.
  std::lock_guard<std::mutex> lock(ctl.mutex);
  ASSERT_EQ(ctl.coefficients.size(), 2u);
  // With divisor 5 the third gain is 4 * 2.55 / 5 = 2.04.
  EXPECT_FLOAT_EQ(ctl.coefficients[0][2], 4.0f * 2.55f / 5.0f);
  EXPECT_FLOAT_EQ(ctl.coefficients[1][1], 2.0f * 2.55f);
  EXPECT_EQ(ctl.coefficients[1][3], 9.0f);  // only the three gains scale
  EXPECT_EQ(block[0], 1.0f);               // the caller's block is untouched
}


// Type 8 is the camera's and "Shutter": the camera set-up names the camera
// axis, and every other axis of type 8 is a shutter.
TEST_F(AxisRecordsTest, TypeEightIsTheCameraOnlyOnTheAxisTheCameraSetUpNames) {
  AxisController ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  axis_table_state().env.camera_axis = [] { return 4; };
  struct Row {
    int axis;
    std::int32_t sent;
    int camera, shutter;
  };
  // The order matters: axis 4 takes the camera role first, and the second row then checks that a
  // shutter on axis 2 leaves that role in place.
  for (const Row& r : {Row{4, kTypeCamera, 4, -1}, Row{2, kTypeShutter, 4, 2}}) {
    Axisdata a = sound_axis();
    a.type = 8;
    ASSERT_EQ(tio_set_axis_record(r.axis, &a, 1), 0);
    EXPECT_EQ(ctl.last().type, r.sent) << r.axis;
    EXPECT_EQ(axis_table_state().camera_axis, r.camera) << r.axis;
    EXPECT_EQ(axis_table_state().shutter_axis, r.shutter) << r.axis;
    Axisdata back;
    ASSERT_EQ(tio_download_axis(r.axis, &back), 0);
    EXPECT_EQ(back.type, 8) << "both read back as type 8";
  }
  // Without a camera set-up, type 8 is a shutter everywhere.
  axis_table_state().env.camera_axis = nullptr;
  Axisdata a = sound_axis();
  a.type = 8;
  ASSERT_EQ(tio_set_axis_record(6, &a, 1), 0);
  EXPECT_EQ(ctl.last().type, kTypeShutter);
  // The start-up's first mimic input, as the program works it out.
  axis_table_state().env.first_mimic_input = [] { return 12; };
  link_state().settings.configured_axes = 8;
  a = sound_axis();
  a.mimic_controller = 2;
  ASSERT_EQ(tio_set_axis_record(1, &a, 1), 0);
  // 12 + 2 - 1 = 13. The state's own first mimic input is -1 after the reset, which would have
  // given -1, so the hook's value is the one used.
  EXPECT_EQ(ctl.last().mimic_controller, 13);
}

}  // namespace
}  // namespace tavix::link
