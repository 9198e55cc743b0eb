// The tablet link's frames and schema, and the demands of its controls.

#include "operator/remote/tablet_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "message.pb.h"

namespace tavix::remote {
namespace {

using Bytes = std::vector<std::uint8_t>;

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
  three.insert(three.end(), one.begin(), one.begin() + 5);
  ASSERT_TRUE(f.feed(three.data(), three.size(), take));
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(f.held(), 5u);
  ASSERT_TRUE(f.feed(one.data() + 5, one.size() - 5, take));
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(f.held(), 0u);
  // 4088 bytes is the largest message; 4089 closes the link.
  Bytes len(8, 0);
  store_u32le(len.data(), 4088);
  EXPECT_TRUE(f.feed(len.data(), len.size(), take));
  TabletFramer g;
  store_u32le(len.data(), 4089);
  EXPECT_FALSE(g.feed(len.data(), len.size(), take));
  Bytes high(8, 0);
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
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // An element without its id drops the whole update.
  const Bytes no_id{0x0A, 0x04, 0x08, 0x06, 0x10, 0x01, 0x0A, 0x02, 0x10, 0x01};
  EXPECT_FALSE(tablet_parse_update(no_id.data(), no_id.size()).has_value());
  const Bytes junk{0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(tablet_parse_update(junk.data(), junk.size()).has_value());
  // Colour 7: read as WHITE, written back among the unknown fields.
  const Bytes seven{0x0A, 0x04, 0x08, 0x02, 0x28, 0x07};
  MSUIElemensUpdate u;
  ASSERT_TRUE(u.ParseFromArray(seven.data(), static_cast<int>(seven.size())));
  EXPECT_EQ(u.uielement(0).color(), MSUIElement::WHITE);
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
  EXPECT_FLOAT_EQ(tablet_zoom_target(249, -10.0f, 30.0f), 30.0f);
  EXPECT_FLOAT_EQ(tablet_zoom_target(400, -10.0f, 30.0f), 30.0f);
  EXPECT_FLOAT_EQ(tablet_zoom_target(0, -10.0f, 30.0f), -10.0f);
  const FocusMove up = tablet_focus_move(3590, 10);
  EXPECT_EQ(up.delta, 20);
  EXPECT_NEAR(up.demand, 0.333f, 1e-3);
  EXPECT_EQ(tablet_focus_move(10, 3590).delta, -20);
  EXPECT_EQ(tablet_focus_move(0, 600).demand, 1.0f);
  for (const int x : {100, 124, 148}) EXPECT_EQ(tablet_joystick_demand(x), 0.0f) << x;
  EXPECT_EQ(tablet_joystick_demand(0), -1.0f);
  EXPECT_EQ(tablet_joystick_demand(255), 1.0f);
  EXPECT_NEAR(tablet_joystick_demand(99), -25.0f / 124.0f, 1e-6);
  EXPECT_EQ(tablet_camera_of(24), 0);
  EXPECT_EQ(tablet_camera_of(29), 4);
  EXPECT_EQ(tablet_camera_of(30), 4);
}

}  // namespace
}  // namespace tavix::remote
