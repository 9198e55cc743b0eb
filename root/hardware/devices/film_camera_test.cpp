// The film camera's framed commands and status block, and the frame and
// text display's texts, on a scripted slot line.

#include "root/hardware/devices/film_camera.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "root/core/state/controller_log.h"

namespace tavix::hw {
namespace {

// A slot line in memory. Each write is kept as its own entry, so a test can check the bytes and
// also that nothing was sent, and input holds what the device is taken to have answered. The slot
// number is ignored throughout, so these tests do not show which slot was used.
struct ScriptedLine final : DeviceLine {
  bool is_open = true;
  std::vector<std::string> writes;
  std::string input;
  int flushes = 0;
  bool open(int) override { return is_open; }
  void write(int, const std::string& bytes) override { writes.push_back(bytes); }
  int read(int, std::uint8_t* data, int n) override {
    // Hands out at most what is there and removes it, so each byte is read once.
    const int k = std::min(n, static_cast<int>(input.size()));
    std::copy_n(input.begin(), k, data);
    input.erase(0, static_cast<std::size_t>(k));
    return k;
  }
  int waiting(int) override { return static_cast<int>(input.size()); }
  void flush(int) override {
    ++flushes;
    // Because a flush empties the input, a test has to set the camera's answer after arri_stop,
    // not before it.
    input.clear();
  }
};

// The checksum is passed in as text, so arri_frame is compared with a fixed value and not with its
// own arithmetic.
std::string stx(const std::string& data, const char* sum) { return "\x02" + data + sum + "\x03"; }

TEST(FilmCameraText, NumbersAndFramesAsTheCameraReadsThem) {
  EXPECT_EQ(arri_frame("00F"), stx("00F", "44"));
  EXPECT_EQ(arri_number(25.0, 3, 3), "025000");
  EXPECT_EQ(arri_number(23.976, 3, 3), "023976");
  EXPECT_EQ(arri_number(172.8, 3, 1), "1728");
  EXPECT_EQ(arri_number(24.9996, 3, 3), "025000") << "0.0005 is added before the digits are cut";
}

class FilmCameraTest : public ::testing::Test {
 protected:
  // The log ring outlives a single test, so it is emptied on both sides to keep one test's
  // messages out of the next.
  void SetUp() override { root::msgring().reset(); }
  void TearDown() override { root::msgring().reset(); }
  ScriptedLine line;
  int mode = 2;
  // The lambda reads mode on each call, so a test can change the kind midway. The line is declared
  // above the camera because members are built in that order and the camera holds a reference to
  // it.
  FilmCameraLink camera{line, [this] { return mode; }};
};

TEST_F(FilmCameraTest, SpeedAndShutterGoFramedAndValuesOf1000AreRefused) {
  camera.arri_setspeed(-25.0f);
  camera.arri_setangle(172.8f);
  ASSERT_EQ(line.writes.size(), 2u);
  // Leaves out the STX: 07a, then 1 for a speed that is not above zero, then 25.000 without its
  // point.
  EXPECT_EQ(line.writes[0].substr(1, 10), "07a1025000");
  EXPECT_EQ(line.writes[0], arri_frame("07a1025000"));
  EXPECT_EQ(line.writes[1], arri_frame("04b1728"));
  EXPECT_FLOAT_EQ(camera.last_speed(), -25.0f);

  // 999.9999 would round up to a four-digit 1000.
  for (float v : {1000.0f, -1000.0f, 2500.0f, 999.9999f}) camera.arri_setspeed(v);
  camera.arri_setangle(1000.0f);
  EXPECT_EQ(line.writes.size(), 2u) << "refused, never cut to three digits";
  // A refused speed returns before it is stored, so the last one sent still stands.
  EXPECT_FLOAT_EQ(camera.last_speed(), -25.0f);

  // A camera that is not configured, or a slot without a port, hears nothing.
  mode = 0;
  camera.arri_setspeed(24.0f);
  // The mode goes back to 2 so that the closed slot alone accounts for the silence.
  mode = 2;
  line.is_open = false;
  camera.arri_setspeed(24.0f);
  EXPECT_EQ(line.writes.size(), 2u);
}

TEST_F(FilmCameraTest, DebugLinesGoPlainInTheirBase) {
  struct Case {
    long value;
    int base;
    const char* sent;
  };
  // Base 99 lies outside 2 to 36, so the last case is written in base 10.
  for (const Case& k : {Case{255, 16, "Debug info :ff\n\r"}, Case{-12, 10, "Debug info :-12\n\r"},
                        Case{5, 2, "Debug info :101\n\r"}, Case{7, 99, "Debug info :7\n\r"}}) {
    line.writes.clear();
    camera.arri_debug(k.value, k.base);
    EXPECT_EQ(line.writes, (std::vector<std::string>{k.sent})) << k.value << " base " << k.base;
  }
}

TEST_F(FilmCameraTest, TheStatusBlockGivesTheStatusAndIsAcknowledged) {
  EXPECT_EQ(camera.arri_stop(), 1);
  EXPECT_EQ(line.writes.back(), arri_frame("00F"));
  EXPECT_EQ(line.flushes, 1);

  line.input = std::string(40, 'x');
  EXPECT_EQ(camera.arri_status(), 0) << "fewer than 41 bytes: nothing yet";
  // The literal is split after the STX because a hexadecimal escape would take in the digits that
  // follow. F lands at index 4 and 1 at index 5, and the 42 bytes are enough for a block.
  line.input = "\x02" "00 F1" + std::string(36, '.');
  EXPECT_EQ(camera.arri_status(), '1');
  EXPECT_EQ(line.writes.back(), "\x06");
  EXPECT_TRUE(camera.arri_ready());

  // As long as the block before, so it is the X at index 4 that gets it refused, not its size.
  line.input = "\x02" "00 X1" + std::string(36, '.');
  EXPECT_EQ(camera.arri_status(), -1);

  camera.arri_request();
  EXPECT_EQ(line.writes.back(), arri_frame("00J"));
  mode = 1;
  const std::size_t before = line.writes.size();
  camera.arri_request();
  EXPECT_EQ(line.writes.size(), before) << "only kind 2 takes the start command";
}

class DisplayTest : public ::testing::Test {
 protected:
  ScriptedLine line;
  int kind = 1;
  FrameDisplay display{line, [this] { return kind; }};
  // The empty answer avoids calling back() on an empty vector, which is undefined.
  std::string last() { return line.writes.empty() ? "" : line.writes.back(); }
};

TEST_F(DisplayTest, FramesAndTextsByDisplayKind) {
  struct Case {
    int kind;
    std::int32_t frame;
    std::string text;
  };
  const Case cases[] = {
      {1, 12, "   12     \n\r"},
      {3, -1, "\x1b" "0125\n\r"},
      {2, 1510, "1:00:10\n\r"},  // 25 frames a second
      {2, 60, " 2:10\n\r"},
      {2, -1, "          \n\r"},
      {6, 7, "SF1T\"7\"\n\rSF1D\n\r"},
      {6, -1, "SF1H\n\r"},
  };
  // One display serves all the cases. A case that sent nothing would be compared with the text of
  // the case before it, and since neighbouring texts differ, it would fail.
  for (const Case& c : cases) {
    kind = c.kind;
    display.display_frame(c.frame);
    EXPECT_EQ(last(), c.text) << c.kind << " " << c.frame;
  }
  kind = 5;
  display.display_frame(42);
  // Joined from two strings because the hexadecimal escape would otherwise take in the digits. The
  // first 0 belongs to the command; the frame is 42 and four spaces.
  EXPECT_EQ(last(), std::string("\x80") + "042    ");

  kind = 6;
  display.display_text("Take 3");
  EXPECT_EQ(last(), "S1T\"Take 3\"\n\rSU\n\r");
  display.display_text("");
  EXPECT_EQ(last(), "S1H\n\r");
  // Both the long text and kind 4 below are held against this count, as neither may write.
  const std::size_t before = line.writes.size();
  display.display_text("A text of more than thirty characters");
  EXPECT_EQ(line.writes.size(), before) << "too long: not shown";

  kind = 4;
  display.display_frame(5);
  EXPECT_EQ(line.writes.size(), before) << "other kinds send nothing";
}

// A host text cannot close the overlay's quotes or start a command of its
// own: quotes and control characters are dropped, the rest goes out.
TEST_F(DisplayTest, HostTextLosesQuotesAndControlCharacters) {
  // In the second case the quote and line ends go but the letters stay, so SZ ends up as plain
  // text inside the quotes. In the fourth the ESC goes and its digits 0125 remain as text, after
  // the display's own ESC and 0100.
  const struct {
    int kind;
    const char* text;
    std::string out;
  } cases[] = {
      {6, "Say \"P\"", "S1T\"Say P\"\n\rSU\n\r"},
      {6, "A\"\n\rSZ\n\r", "S1T\"ASZ\"\n\rSU\n\r"},
      {6, "\"\x1b\x7f", "S1H\n\r"},  // nothing left: the overlay's blank
      {1, "P\x1b" "0125", std::string(1, '\x1b') + "0100P0125"},
      {3, "x\ty", std::string(1, '\x1b') + "0100xy"},
  };
  for (const auto& c : cases) {
    kind = c.kind;
    display.display_text(c.text);
    EXPECT_EQ(last(), c.out) << c.kind << " " << c.text;
  }
}

TEST_F(DisplayTest, FieldsOfTheEscapeCodeDisplayAndTheOverlay) {
  kind = 1;
  display.display_field(2, 0, 1);
  EXPECT_EQ(last(), "\x1b" "0115");
  display.display_field(2, 0, 0);
  EXPECT_EQ(last(), "\x1b" "0116");
  display.display_field(3, 0, 7);
  EXPECT_EQ(last(), "\x1b" "014407");
  kind = 6;
  display.display_field(3, 2, 120);
  EXPECT_EQ(last(), "S2X0120\n\rSU\n\r");
  display.display_field(3, 0, 120);
  EXPECT_EQ(last(), "SF1X0120\n\r");
  display.display_field(6, 1, 1);
  EXPECT_EQ(last(), "S1R000\n\rS1G000\n\rS1B000\n\r");
  display.display_field(14, 0, 40);
  EXPECT_EQ(last(), "M5\n\rA040\n\r");
  // Field 78 is only stored and field 4 has no command for this kind, so the count must stay the
  // same through both.
  const std::size_t before = line.writes.size();
  display.display_field(78, 0, 99);
  EXPECT_EQ(display.stored_frame_field(), 99);
  display.display_field(4, 0, 1);
  EXPECT_EQ(line.writes.size(), before);
}

}  // namespace
}  // namespace tavix::hw
