// The multi-camera panel's names file: what reading keeps and skips, the
// 106 lines written, and a failed write leaving the old file.

#include "operator/remote/multicam_names.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "operator/storage/atomic_file.h"
#include "testing/temp_dir.h"

namespace tavix::remote {
namespace {

// Runs the names file through real files in a temporary folder. The fixture's read writes a text,
// reads it into fresh names and returns them for comparison, while the writing tests go through
// write_multicam_names and look at the bytes on disk. The rename step of the atomic writer is a
// replaceable hook shared by the whole program, so the fixture resets it before and after each
// test to keep one test's forced failure out of the next.
class MulticamNamesFile : public ::testing::Test {
 protected:
  void SetUp() override { storage::set_atomic_rename({}); }
  void TearDown() override { storage::set_atomic_rename({}); }
  // The names start empty, so an empty string in a case's expectations means that no line set that
  // name.
  MulticamNames read(const std::string& text) {
    testing::write_file(dir.file(kNamesFileName), text);
    MulticamNames n;
    read_multicam_names(dir.file(kNamesFileName), n);
    return n;
  }
  testing::TempDir dir;
};

TEST_F(MulticamNamesFile, ReadsCamerasPositionsAndTheLayoutAsTheCasesSay) {
  struct Case {
    const char* name;
    const char* text;
    std::array<const char*, 3> cameras;     // camera names 0..2
    std::array<const char*, 3> positions0;  // camera 0's positions 0..2
    std::array<const char*, 2> positions1;  // camera 1's positions 0..1
    bool fullscreen;
  };
  // In the first case camera03 is refused because camera02 is due, so pos02 still goes to camera
  // 0; the last pos01 is refused because pos03 is due by then. In the 0xFF case the literal is
  // split in two, since the c of camera02 would otherwise be read as another hex digit.
  const Case cases[] = {
      {"a gap in the camera lines stops the camera names; positions go to the last camera taken",
       "camera01: A\r\npos01: a1\r\ncamera03: C\r\npos02: a2\r\npos01: late\r\n",
       {"A", "", ""}, {"a1", "a2", ""}, {"", ""}, false},
      {"two cameras in order, CR CR LF endings, blank lines between",
       "camera01: Wide\r\r\npos01:  Start \r\r\n\r\n\ncamera02: Tight\r\r\npos01: Close\r\r\npos02: Far\r\r\n",
       {"Wide", "Tight", ""}, {"Start", "", ""}, {"Close", "Far"}, false},
      {"a lower-case full-screen key with true selects full screen",
       "fullscreen: true\r\n", {"", "", ""}, {"", "", ""}, {"", ""}, true},
      {"any other value clears it", "FullScreen: TRUE\r\n", {"", "", ""}, {"", "", ""}, {"", ""}, false},
      {"positions before any camera line are dropped", "pos01: lost\r\ncamera01: A\r\n",
       {"A", "", ""}, {"", "", ""}, {"", ""}, false},
      {"an empty name reads back empty; a line without a value is skipped",
       "camera01: \r\ncamera02:\r\ncamera02: B\r\n", {"", "B", ""}, {"", "", ""}, {"", ""}, false},
      {"a value keeps colons and tabs and ends at ? ; \" ! |",
       "camera01: 10:30\tgo?rest\r\npos01: x|y\r\n", {"10:30\tgo", "", ""}, {"x", "", ""}, {"", ""}, false},
      {"keys compare case-insensitively over their first characters",
       "CAMERA01x: A\r\nPOS01y: p\r\n", {"A", "", ""}, {"p", "", ""}, {"", ""}, false},
      {"0xFF ends the file", "camera01: A\r\n\xff" "camera02: B\r\n", {"A", "", ""}, {"", "", ""}, {"", ""}, false},
  };
  for (const Case& c : cases) {
    const MulticamNames n = read(c.text);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(n.camera_names[i], c.cameras[i]) << c.name << " camera " << i;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(n.position_names[0][i], c.positions0[i]) << c.name << " pos " << i;
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(n.position_names[1][i], c.positions1[i]) << c.name << " pos " << i;
    EXPECT_EQ(n.fullscreen, c.fullscreen) << c.name;
  }
}

// Reading returns before it touches anything, so the name set beforehand survives and fullscreen
// keeps its default.
TEST_F(MulticamNamesFile, AMissingFileLeavesTheNamesAndTheCompactLayout) {
  MulticamNames n;
  n.camera_names[0] = "kept";
  read_multicam_names(dir.file("none.dat"), n);
  EXPECT_EQ(n.camera_names[0], "kept");
  EXPECT_FALSE(n.fullscreen);
}

TEST_F(MulticamNamesFile, WritesTheHundredAndSixLinesThatReadBackTheSame) {
  MulticamNames n;
  for (int c = 0; c < kFiledCameras; ++c) {
    n.camera_names[static_cast<std::size_t>(c)] = "Cam " + std::to_string(c + 1);
    // Position 3 is left empty to show that a blank name holds its place in the list, and the
    // others contain a colon to show that it survives in a value.
    for (int p = 0; p < kNamedPositions; ++p) {
      n.position_names[static_cast<std::size_t>(c)][static_cast<std::size_t>(p)] =
          p == 3 ? "" : "P" + std::to_string(c) + ":" + std::to_string(p);
    }
  }
  n.fullscreen = true;
  ASSERT_TRUE(write_multicam_names(dir.file(kNamesFileName), n));
  const std::string text = testing::read_file(dir.file(kNamesFileName));
  std::size_t lines = 0;
  // Steps by 3, the length of one CR CR LF, so that each line end is counted once.
  for (std::size_t at = text.find("\r\r\n"); at != std::string::npos; at = text.find("\r\r\n", at + 3)) ++lines;
  EXPECT_EQ(lines, 106u);
  // 28 characters: 15 for "camera01: Cam 1", 3 for the line end and 10 for "pos01: P0:".
  EXPECT_EQ(text.substr(0, 28), "camera01: Cam 1\r\r\npos01: P0:");
  EXPECT_NE(text.find("\r\r\npos04: \r\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 19), "FullScreen: true\r\r\n");
  MulticamNames back;
  read_multicam_names(dir.file(kNamesFileName), back);
  // The eighth camera name is not written, so the arrays match because it is empty on both sides.
  EXPECT_EQ(back.camera_names, n.camera_names);
  EXPECT_EQ(back.position_names, n.position_names);
  EXPECT_TRUE(back.fullscreen);
}

TEST_F(MulticamNamesFile, AFailedWriteLeavesTheOldFile) {
  testing::write_file(dir.file(kNamesFileName), "camera01: Old\r\r\n");
  // Makes the last step of the write fail, when the new text would take the old file's place.
  storage::set_atomic_rename([](const std::filesystem::path&, const std::filesystem::path&) {
    return std::make_error_code(std::errc::io_error);
  });
  MulticamNames n;
  n.camera_names[0] = "New";
  EXPECT_FALSE(write_multicam_names(dir.file(kNamesFileName), n));
  EXPECT_EQ(testing::read_file(dir.file(kNamesFileName)), "camera01: Old\r\r\n");
  // Fails on a path whose folder does not exist.
  EXPECT_FALSE(write_multicam_names(dir.file("no-such-folder") / kNamesFileName, n));
}

TEST(MulticamNames, TheCharactersThatEndANameOnReadingAreFound) {
  EXPECT_EQ(name_stopper("Wide shot"), '\0');
  EXPECT_EQ(name_stopper("10:30"), '\0');
  // A colon is no stopper in a name, as the 10:30 line shows; each of these five is, and the one
  // found is returned.
  for (const char c : std::string("?;\"!|")) EXPECT_EQ(name_stopper(std::string("a") + c + "b"), c);
}

}  // namespace
}  // namespace tavix::remote
