// The display rows' texts and their centring on a display of fixed width.

#include "operator/hid/hid_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavix::hid {
namespace {

// The cases cover uneven padding (9 characters on 20 columns leave 5 and 6 blanks), an empty text,
// 27 letters that lose their leading spaces and then their end, an exact fit, and a width of zero.
TEST(HidDisplayRows, TextsAreCentredAndLongOnesLoseTheirLeadingSpaces) {
  struct Case {
    std::string text;
    int width;
    std::string row;
  };
  const std::vector<Case> cases{
      {"Frame:125", 20, "     Frame:125      "},
      {"", 20, std::string(20, ' ')},
      {"   " + std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0"), 20, "ABCDEFGHIJKLMNOPQRST"},
      {"exactly twenty chars", 20, "exactly twenty chars"},
      {"odd", 4, "odd "},
      {"x", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hid_centred_row(c.text, c.width), c.row) << '"' << c.text << '"';
}

// The same values object is changed step by step, so each expectation builds on the settings
// before it; the stop latch set for one check still shows in the next.
TEST(HidDisplayRows, RowsZeroAndThreeSayWhatIsInForce) {
  HidDisplayValues v;
  v.slot = 3;
  v.master_head = 0;
  EXPECT_EQ(hid_row0_text(v), "MOVE: 3    CAMERA: 1");
  v.positions_mode = true;
  v.slot = 12;
  EXPECT_EQ(hid_row0_text(v), "POS :12    CAMERA: 1");
  v.remote_robot = true;
  v.robot_engaged = true;
  EXPECT_EQ(hid_row0_text(v), "ROBOT: ON       SLOW");

  v.speed_percent = 100;
  v.cart_kind = 2;
  EXPECT_EQ(hid_row3_text(v), "100%   Locked World");
  v.stop_latch = true;
  EXPECT_EQ(hid_row3_text(v).rfind("ESTOP", 0), 0u);
  v.multihead_rig = true;
  v.locked_target = true;
  EXPECT_EQ(hid_row3_text(v), "ESTOP VESQUIN: ON");
  v.multihead_rig = false;
  // Ten is the first index past the last name.
  v.cart_kind = 10;
  EXPECT_EQ(hid_row3_text(v), "") << "a kind without a name leaves the row empty";
}

}  // namespace
}  // namespace tavix::hid
