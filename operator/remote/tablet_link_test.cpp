// The tablet link's frames and schema, and the demands of its controls.

#include "operator/remote/tablet_link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "message.pb.h"
#include "operator/remote/multicam.h"

namespace tavix::remote {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts an 8-byte header before the message: its length as a little-endian 32-bit word, then four
// zero bytes. The 6 bytes of kPlayOn become a 14-byte frame.
Bytes frame_of(const Bytes& message) {
  Bytes f(8 + message.size(), 0);
  store_u32le(f.data(), static_cast<std::uint32_t>(message.size()));
  std::copy(message.begin(), message.end(), f.begin() + 8);
  return f;
}

// An update of one element: id 6, state 1 (tag 1 varint, tag 2 varint).
const Bytes kPlayOn{0x0A, 0x04, 0x08, 0x06, 0x10, 0x01};

TEST(TabletFrames, SplitJoinedSeveralPerReadAndTooLongBreaks) {
  std::vector<Bytes> got;
  // Copies each message out, so the checks do not depend on the pointer staying valid after feed
  // returns.
  auto take = [&](const std::uint8_t* m, std::size_t n) { got.emplace_back(m, m + n); };
  TabletFramer f;
  const Bytes one = frame_of(kPlayOn);
  // Byte by byte.
  for (const std::uint8_t b : one) ASSERT_TRUE(f.feed(&b, 1, take));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], kPlayOn);
  // Three in one read, the third cut in two.
  Bytes three = one;
  three.insert(three.end(), one.begin(), one.end());
  // The read is 14 + 14 + 5 = 33 bytes. The last 5 end inside the third header, so not even its
  // length word and padding are complete.
  three.insert(three.end(), one.begin(), one.begin() + 5);
  ASSERT_TRUE(f.feed(three.data(), three.size(), take));
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(f.held(), 5u);
  // The other 9 bytes finish the header and bring the 6-byte message. The count includes the
  // message from the byte-by-byte part.
  ASSERT_TRUE(f.feed(one.data() + 5, one.size() - 5, take));
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(f.held(), 0u);
  // 4088 bytes is the largest message; 4089 closes the link.
  Bytes len(8, 0);
  store_u32le(len.data(), 4088);
  EXPECT_TRUE(f.feed(len.data(), len.size(), take));
  // f now waits for a 4088-byte body and would take further bytes as part of it, so each refused
  // header needs a new framer.
  TabletFramer g;
  store_u32le(len.data(), 4089);
  EXPECT_FALSE(g.feed(len.data(), len.size(), take));
  Bytes high(8, 0);
  // The length word stays 0 here, so the refusal comes from the second word alone: it must be
  // zero.
  high[4] = 1;
  TabletFramer h;
  EXPECT_FALSE(h.feed(high.data(), high.size(), take));
}

TEST(TabletSchema, ElementsParseAndAnUnknownColourSurvives) {
  const auto play = tablet_parse_update(kPlayOn.data(), kPlayOn.size());
  ASSERT_TRUE(play.has_value());
  ASSERT_EQ(play->size(), 1u);
  EXPECT_EQ((*play)[0].id, 6);
  EXPECT_EQ((*play)[0].state, 1);
  // An empty update is valid.
  const auto empty = tablet_parse_update(nullptr, 0);
  // An empty list and no value mean different things: the first is an update that changes nothing,
  // the second a refused message.
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // An element without its id drops the whole update.
  const Bytes no_id{0x0A, 0x04, 0x08, 0x06, 0x10, 0x01, 0x0A, 0x02, 0x10, 0x01};
  // The first element is whole and only the second lacks its id, so keeping the good ones and
  // skipping the bad would fail here.
  EXPECT_FALSE(tablet_parse_update(no_id.data(), no_id.size()).has_value());
  const Bytes junk{0xFF, 0xFF, 0xFF};
  // Every byte has its continuation bit set, so the first tag never ends.
  EXPECT_FALSE(tablet_parse_update(junk.data(), junk.size()).has_value());
  // Colour 7: read as WHITE, written back among the unknown fields.
  const Bytes seven{0x0A, 0x04, 0x08, 0x02, 0x28, 0x07};
  MSUIElemensUpdate u;
  ASSERT_TRUE(u.ParseFromArray(seven.data(), static_cast<int>(seven.size())));
  EXPECT_EQ(u.uielement(0).color(), MSUIElement::WHITE);
  // Tag 0x28 is field 5 as a varint. Protobuf keeps an undeclared value of a closed enum as an
  // unknown field, so the parse succeeds, the field counts as unset and the getter gives the
  // default.
  EXPECT_FALSE(u.uielement(0).has_color());
  const std::string back = u.SerializeAsString();
  EXPECT_EQ(Bytes(back.begin(), back.end()), seven);
  const auto parsed = tablet_parse_update(seven.data(), seven.size());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ((*parsed)[0].color, kWhite);
}

TEST(TabletSchema, SentFramesCarryOneElement) {
  const Bytes f = tablet_element_frame(12, 1, "MOVE 3", kGreen);
  ASSERT_GT(f.size(), 8u);
  // The length word counts the message only, without the 8 header bytes.
  EXPECT_EQ(load_u32le(f.data()), f.size() - 8);
  EXPECT_EQ(load_u32le(f.data() + 4), 0u);
  MSUIElemensUpdate u;
  ASSERT_TRUE(u.ParseFromArray(f.data() + 8, static_cast<int>(f.size() - 8)));
  ASSERT_EQ(u.uielement_size(), 1);
  EXPECT_EQ(u.uielement(0).id(), 12);
  EXPECT_EQ(u.uielement(0).brightness(), 1);
  EXPECT_EQ(u.uielement(0).text(), "MOVE 3");
  EXPECT_EQ(u.uielement(0).color(), MSUIElement::GREEN);
  EXPECT_FALSE(u.uielement(0).has_state());
  // Too long for one frame: nothing is sent.
  EXPECT_TRUE(tablet_element_frame(12, 1, std::string(5000, 'x'), kRed).empty());
}

TEST(TabletControls, ZoomFocusJoystickAndCameras) {
  // State 249 already gives the upper limit, and larger states are held there.
  EXPECT_FLOAT_EQ(tablet_zoom_target(249, -10.0f, 30.0f), 30.0f);
  EXPECT_FLOAT_EQ(tablet_zoom_target(400, -10.0f, 30.0f), 30.0f);
  EXPECT_FLOAT_EQ(tablet_zoom_target(0, -10.0f, 30.0f), -10.0f);
  // The dial wraps at 3600, so 3590 to 10 is +20, not -3580. The demand is the delta over 60: 20 /
  // 60 = 0.333, capped at 1 for a move of 600.
  const FocusMove up = tablet_focus_move(3590, 10);
  EXPECT_EQ(up.delta, 20);
  EXPECT_NEAR(up.demand, 0.333f, 1e-3);
  EXPECT_EQ(tablet_focus_move(10, 3590).delta, -20);
  EXPECT_EQ(tablet_focus_move(0, 600).demand, 1.0f);
  // 100 to 148 is a dead zone of 24 either side of the centre, 124.
  for (const int x : {100, 124, 148}) EXPECT_EQ(tablet_joystick_demand(x), 0.0f) << x;
  EXPECT_EQ(tablet_joystick_demand(0), -1.0f);
  EXPECT_EQ(tablet_joystick_demand(255), 1.0f);
  // Just outside the dead zone the demand is still measured from the centre, so it jumps from 0 to
  // about -0.2. At 255 it would be 131 / 124 and is capped at 1.
  EXPECT_NEAR(tablet_joystick_demand(99), -25.0f / 124.0f, 1e-6);
  EXPECT_EQ(tablet_camera_of(24), 0);
  EXPECT_EQ(tablet_camera_of(29), 4);
  EXPECT_EQ(tablet_camera_of(30), 4);
}

// A tablet on camera 0 (pan 0, tilt 1, focus 2, zoom 3): what it sends back
// and what reaches the axes.
class TabletElements : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_multicam_state();
    reset_tablet_state();
    multicam_state().positions_mode = kMovesMode;
    MulticamServices& m = multicam_services();
    m = MulticamServices{};
    m.master_head = [] { return 0; };
    // On head 0 the axis number equals the role, so the axis in a recorded call also names the
    // role.
    m.head_axis = [](int role, int head) { return head == 0 && role < 4 ? role : -1; };
    m.process_job = [](int, const std::string&) { return kSlotAbsent; };
    m.folder = [] { return std::string("mc/"); };
    m.run_move = [this](int) { calls.push_back("run_move"); };
    m.make_still_move = [this](int) { calls.push_back("still"); };
    m.stop_and_wait = [] { return true; };
    m.tio_stop = [this] { calls.push_back("tio_stop"); };
    m.get_axis_mimic_state = [](int) { return 0; };
    m.has_learnt_curve = [](int) { return false; };
    m.mimic_exclusion = [](int) { return 0; };
    m.ctl_set_axis_mimic_state = [](int, int) {};
    m.set_mimic_selection = [](int, int) {};
    m.axis_count = [] { return 4; };
    TabletServices& t = tablet_services();
    t.send = [this](const Bytes& f) {
      MSUIElemensUpdate u;
      ASSERT_TRUE(u.ParseFromArray(f.data() + 8, static_cast<int>(f.size() - 8)));
      // Keeping the first element loses nothing, as a sent frame carries just one.
      sent.push_back(u.uielement(0));
    };
    t.move_axis_mode = [this](int mode, int axis, float v) {
      char b[64];
      std::snprintf(b, sizeof b, "axis %d %d %.3f", mode, axis, static_cast<double>(v));
      calls.push_back(b);
      return 0;
    };
    t.axis_limits = [](int) { return std::optional<std::pair<float, float>>({-5.0f, 45.0f}); };
    // The services must be set and the camera chosen before connecting, because connecting sends
    // the lights at once and shows the chosen camera in RED.
    multicam_select_camera(0);
    tablet_connected();
  }
  // The service lambdas capture this fixture, so they must be dropped before it is destroyed.
  void TearDown() override {
    multicam_services() = MulticamServices{};
    tablet_services() = TabletServices{};
    reset_tablet_state();
    reset_multicam_state();
  }
  // Enters behind the framer and the parser, so these tests cover only what a report does.
  void report(int id, int state) { tablet_handle({TabletElement{id, state, 0, "", 0}}); }
  std::vector<std::string> calls;
  std::vector<MSUIElement> sent;
};

TEST_F(TabletElements, ConnectingLightsEveryButtonAndFirstReportsOnlyRecord) {
  // 14 moves, 6 cameras (camera 1 RED), then the transport with Stop lit.
  ASSERT_EQ(sent.size(), 23u);
  EXPECT_EQ(sent[0].id(), 10);
  EXPECT_EQ(sent[0].text(), "MOVE 1");
  EXPECT_EQ(sent[14].text(), "CAMERA 1");
  EXPECT_EQ(sent[14].color(), MSUIElement::RED);
  EXPECT_EQ(sent[15].color(), MSUIElement::WHITE);
  EXPECT_EQ(sent[22].id(), 8);
  EXPECT_EQ(sent[22].brightness(), 1);
  EXPECT_EQ(sent[20].brightness(), 0);
  EXPECT_EQ(multicam_state().current_slot, -1);
  // The first report of each of these buttons only stores its state; a later change from that
  // state is the press.
  for (const int id : {6, 7, 10, 24}) report(id, 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(multicam_state().transport, kTransportIdle);
  // The second Record is a press: a still move is run, record ready.
  report(7, 0);
  // The change from 1 to 0 counts as a press, so either direction of a toggle works.
  EXPECT_EQ(calls, (std::vector<std::string>{"still", "run_move"}));
  EXPECT_EQ(multicam_state().transport, kTransportRecordReady);
  // Stop acts on any change.
  calls.clear();
  // This is the first report for id 8, yet it acts, unlike the buttons above.
  report(8, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"tio_stop"}));
  EXPECT_EQ(multicam_state().transport, kTransportIdle);
}

TEST_F(TabletElements, ZoomFocusJoystickAndAClosedLink) {
  report(2, 249);
  report(3, 3590);  // from 0: back over the wrap, -10
  report(3, 10);    // +20
  // An unchanged dial gives a delta of 0, and that zero demand is still sent to the focus axis.
  report(3, 10);
  // The high byte is pan and the low byte tilt. Both values lie on the edges of the dead zone, so
  // both demands are 0.
  report(4, (100 << 8) | 148);
  report(4, (255 << 8) | 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"axis 3 3 45.000", "axis 1 2 -0.167", "axis 1 2 0.333", "axis 1 2 0.000",
                                             "axis 1 0 0.000", "axis 1 1 0.000", "axis 1 0 1.000",
                                             "axis 1 1 -1.000"}));
  // Closing mid-joystick stops pan and tilt at once.
  calls.clear();
  tablet_closed();
  EXPECT_EQ(calls, (std::vector<std::string>{"axis 1 0 0.000", "axis 1 1 0.000"}));
  // Nothing is sent without a connection.
  sent.clear();
  // The send service is still set, so the silence comes from the closed link.
  tablet_light_transport(6);
  EXPECT_TRUE(sent.empty());
}

TEST_F(TabletElements, CameraButtonsBeyondTheFifthAreTheFifth) {
  sent.clear();
  // Only recorded; the change to 1 on the next report is the press.
  report(29, 0);
  report(29, 1);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[4].id(), 28);
  EXPECT_EQ(sent[4].color(), MSUIElement::RED);
  EXPECT_EQ(multicam_state().current_camera, 4);
  // Button 30 shares the fifth camera's memory: its report is a press.
  sent.clear();
  // Button 29 left the shared state at 1, so 0 is a change although button 30 never reported
  // before.
  report(30, 0);
  EXPECT_EQ(sent.size(), 5u);
}

}  // namespace
}  // namespace tavix::remote
