/*
 * Checks the job and gate readers and writers against real files in a temporary folder, with the
 * message boxes caught in a list. The fixture installs the recorder before each test and puts the
 * former one back afterwards, so a test can compare the exact caption and text of a box. Text-only
 * tests call Read and Write directly, while the file tests write their input first and then go
 * through the loading and saving methods. Many checks compare with the default values of a fresh
 * CDrovaneData, so changing a default in the class can break them.
 */
#include "operator/tools/pantile/drovane_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "operator/shell/messages.h"
#include "testing/corruption_sweep.h"
#include "testing/temp_dir.h"

namespace tavix::tools {
namespace {

// Stands in for the message windows and keeps each box as one string, so a single comparison
// covers caption and text. The icon is not recorded.
class Boxes : public shell::HeadlessMessages {
 public:
  std::vector<std::string> boxes;  // "<caption>|<text>"
  void message_box(const std::string& caption, const std::string& text, shell::BoxIcon) override {
    boxes.push_back(caption + "|" + text);
  }
};

class DrovaneFiles : public ::testing::Test {
 protected:
  // The former windows are kept and put back in TearDown, so no later call reaches boxes_ once the
  // fixture is gone.
  void SetUp() override { previous_ = shell::install_message_windows(&boxes_); }
  void TearDown() override { shell::install_message_windows(previous_); }
  // The slash is needed because the code under test joins folder and file name directly.
  std::string folder() const { return dir_.path().string() + "/"; }
  void write(const std::string& name, const std::string& text) const {
    // Binary mode keeps CR LF as given. The temporary stream closes at the end of the statement,
    // so the file is complete when the test reads it.
    std::ofstream(dir_.file(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_.file(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  Boxes boxes_;
  shell::MessageWindows* previous_ = nullptr;
  testing::TempDir dir_;
};

// The fractions chosen, such as -45.25 and -10.125, are exact in binary, so the six written
// decimals lose nothing.
TEST_F(DrovaneFiles, AJobReadsBackAsWrittenWithNegativesAndCrLf) {
  CDrovaneData d;
  d.total_area_pan = 120.5f;
  d.total_area_pan_origin = -45.25f;
  d.total_area_pan_end = -10.125f;
  d.total_area_tilt = 30.0f;
  d.total_area_tilt_origin = -12.5f;
  d.total_area_tilt_end = 17.5f;
  d.field_size_pan = 11.0f;
  d.field_size_tilt = 9.5f;
  d.focal_length = 35.0f;
  d.num_tiles_pan = 12;
  d.num_tiles_tilt = 4;
  d.custom_gate_pan = 7.5f;
  d.custom_gate_tilt = 5.25f;
  d.gate = "Academy";
  d.overlap = 25.0f;
  d.origin_position = 3;
  const std::string text = d.Write();
  // rfind with position 0 can match only at the start, which makes this a test of the first two
  // lines.
  EXPECT_EQ(text.rfind("Total Area Pan,\f\t120.500000\r\nTotal Area Pan Origin,\f\t-45.250000\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\nGate,\t\tAcademy\r\nOverlap,\t\t25.000000\r\nOrigin Position,\t\t3\r\n"),
            std::string::npos);
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 16u);

  CDrovaneData back;
  EXPECT_TRUE(back.Read(text).empty());
  // Comparing the two texts checks all sixteen written fields at once.
  EXPECT_EQ(back.Write(), text);
}

// Each line is read alone into a fresh job, so a refused value shows as the untouched default and
// the line number is 1.
TEST_F(DrovaneFiles, LinesAreCleanedCheckedAndNamed) {
  struct Case {
    const char* line;
    const char* problem;  // "" none
    std::function<bool(const CDrovaneData&)> holds;
  };
  // "1e2" is refused for the focal length, which takes digits and points only, but gives 100 for
  // the total area. "Super 35" is cut at the blank after the comma. "abc" has no leading number
  // and counts as 0 without a problem, whereas 99999999999 does not fit an int and 1e999 does not
  // fit a float. A line with no comma is skipped silently.
  const Case cases[] = {
      {"Overlap, 25.0 ; set by hand", "", [](const CDrovaneData& d) { return d.overlap == 25.0f; }},
      {"Focal Length,\t\t1e2", "Unrecognised characters in number at line 1",
       [](const CDrovaneData& d) { return d.focal_length == 17.3f; }},
      {"Total Area Pan,\t\t1e2", "", [](const CDrovaneData& d) { return d.total_area_pan == 100.0f; }},
      {"Gate,\t\tSuper 35", "", [](const CDrovaneData& d) { return d.gate == "Super"; }},
      {"Foo,1", "Unrecognised parameter at line 1\n in Drovane Job File",
       [](const CDrovaneData& d) { return d.overlap == 10.0f; }},
      {"num tiles pan,7 # a comment", "", [](const CDrovaneData& d) { return d.num_tiles_pan == 7; }},
      {"Num Tiles Tilt,abc", "", [](const CDrovaneData& d) { return d.num_tiles_tilt == 0; }},
      {"Num Tiles Pan,99999999999", "Unrecognised characters in number at line 1",
       [](const CDrovaneData& d) { return d.num_tiles_pan == 9; }},
      {"Total Area Tilt,1e999", "Unrecognised characters in number at line 1",
       [](const CDrovaneData& d) { return d.total_area_tilt == 168.94f; }},
      {"no comma here", "", [](const CDrovaneData& d) { return d.overlap == 10.0f; }},
  };
  for (const Case& c : cases) {
    CDrovaneData d;
    const ReadProblems p = d.Read(c.line);
    EXPECT_EQ(p.text(), c.problem) << c.line;
    EXPECT_TRUE(c.holds(d)) << c.line;
  }
}

TEST_F(DrovaneFiles, LongLinesAreReadWholeAndTheLastLineCountsWithoutLf) {
  // A gate name long enough to make a written line of 99 characters.
  CDrovaneData d;
  // "Gate," and two tabs are 7 characters; with 90 letters and CR LF that makes 99.
  d.gate = std::string(90, 'G');
  d.overlap = 33.0f;
  std::string text = d.Write();
  text.resize(text.size() - 2);  // the last line loses its CR LF
  CDrovaneData back;
  const ReadProblems p = back.Read(text);
  EXPECT_TRUE(p.empty()) << p.text();
  EXPECT_EQ(back.gate, d.gate);
  EXPECT_EQ(back.origin_position, d.origin_position);
  // 4 is neither the default nor the value in the text, so the 2 expected below can only come from
  // the unfinished last line.
  back.origin_position = 4;
  EXPECT_TRUE(back.Read("Overlap,1\nOrigin Position,2").empty());
  EXPECT_EQ(back.origin_position, 2);
}

TEST_F(DrovaneFiles, OneBoxAFileListsEveryBadLine) {
  // Bad lines stand between good ones to show that reading goes on after them. "12a" fails because
  // the field sizes take only digits and points.
  write("bad.dvj", "Overlap,20\r\nFoo,1\r\nField Size Pan,12a\r\nNum Tiles Pan,5\r\n");
  CDrovaneData d;
  ASSERT_TRUE(d.Load(folder() + "bad.dvj"));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  // The first problem holds a line break of its own, so two problems make three lines of text.
  EXPECT_EQ(boxes_.boxes[0],
            "Load Error|Unrecognised parameter at line 2\n in Drovane Job File\n"
            "Unrecognised characters in number at line 3");
  EXPECT_EQ(d.overlap, 20.0f);
  EXPECT_EQ(d.num_tiles_pan, 5);
  EXPECT_EQ(d.job_name, folder() + "bad.dvj");

  EXPECT_FALSE(d.Load(folder() + "missing.dvj"));
  EXPECT_EQ(boxes_.boxes.back(), "File Error|Failed to open Drovane Job\n File:  " + folder() + "missing.dvj");
}

// The same method is tried with a mixed file, an empty file and no file, each time on a fresh
// object so that the custom sizes start from their defaults.
TEST_F(DrovaneFiles, GateDefinitions) {
  write(kGateDefsName,
        "; gates\r\nAcademy, 22.0, 16.0\r\nSuper 35, 24.89, 18.66\r\nBad,22.0,16,0\r\nOnlyTilt,5.5\r\n# end");
  CDrovaneData d;
  ASSERT_TRUE(d.ReadGateDefs(folder()));
  // Of six lines, two are comments and the fourth has a comma too many, which leaves three gates.
  ASSERT_EQ(d.gates.size(), 3u);
  EXPECT_EQ(d.gates[0].name, "Academy");
  EXPECT_EQ(d.gates[0].pan, 22.0f);
  EXPECT_EQ(d.gates[0].tilt, 16.0f);
  // The blank in the name survives because the line is cut only at a blank after its first comma.
  EXPECT_EQ(d.gates[1].name, "Super 35");
  EXPECT_EQ(d.gates[2].name, "OnlyTilt");
  EXPECT_EQ(d.gates[2].pan, 0.0f);
  EXPECT_EQ(d.gates[2].tilt, 5.5f);
  // The custom sizes follow the first gate in the list.
  EXPECT_EQ(d.custom_gate_pan, 22.0f);
  EXPECT_EQ(d.custom_gate_tilt, 16.0f);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0], "Load Gate Error|Unrecognised characters in number at line 4 \n in Gate Definition file " +
                                 folder() + kGateDefsName);

  // An empty file: no gates, the custom sizes stay.
  write(kGateDefsName, "");
  CDrovaneData e;
  ASSERT_TRUE(e.ReadGateDefs(folder()));
  EXPECT_TRUE(e.gates.empty());
  EXPECT_EQ(e.custom_gate_pan, 8.3f);

  // No file: the one gate "Custom".
  CDrovaneData f;
  ASSERT_TRUE(f.ReadGateDefs(folder() + "nowhere/"));
  ASSERT_EQ(f.gates.size(), 1u);
  EXPECT_EQ(f.gates[0].name, "Custom");
  EXPECT_EQ(f.custom_gate_pan, 4.0f);
  EXPECT_EQ(f.custom_gate_tilt, 3.0f);
  EXPECT_EQ(boxes_.boxes.back(), "File Error|Failed to open Gate Definition\n File:  " + folder() +
                                     "nowhere/" + kGateDefsName);
}

TEST_F(DrovaneFiles, TheLastJobIsKeptAndASaveThatFailsLeavesTheOldFile) {
  CDrovaneData d;
  EXPECT_FALSE(d.LoadLastJob(folder()));
  EXPECT_EQ(d.job_name, "No Job Loaded");
  d.num_tiles_pan = 3;
  d.total_area_pan_origin = -20.0f;
  ASSERT_TRUE(d.SaveLastJob(folder()));
  CDrovaneData back;
  ASSERT_TRUE(back.LoadLastJob(folder()));
  // The job name is the bare file name here, while Load stores the whole path.
  EXPECT_EQ(back.job_name, kLastJobName);
  EXPECT_EQ(back.num_tiles_pan, 3);
  EXPECT_EQ(back.total_area_pan_origin, -20.0f);

  // A save whose file cannot be made says so and keeps the good file.
  const std::string good = read(kLastJobName);
  // A folder with the target's name lets the temporary file be written but makes the rename fail,
  // so the checks below cover the clean-up of "job.dvj.tmp".
  std::filesystem::create_directory(dir_.file("job.dvj"));
  EXPECT_FALSE(d.Save(folder() + "job.dvj"));
  EXPECT_EQ(boxes_.boxes.back(), "File Error|Failed to Save Drovane Job\n File:  " + folder() + "job.dvj");
  EXPECT_EQ(read(kLastJobName), good);
  EXPECT_FALSE(std::filesystem::exists(folder() + "job.dvj.tmp"));
  // A new name may be chosen.
  EXPECT_TRUE(d.Save(folder() + "new.dvj"));
  EXPECT_EQ(d.job_name, folder() + "new.dvj");
}

// Damaged text may give wrong values or problems, but no float field may end up infinite or not a
// number.
TEST_F(DrovaneFiles, DamagedJobsReadWithoutHarm) {
  CDrovaneData d;
  d.total_area_pan_origin = -45.0f;
  d.gate = "Academy";
  const std::string text = d.Write();
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto check = [](std::span<const std::uint8_t> b, const std::string& what) {
    CDrovaneData r;
    (void)r.Read(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    for (float v : {r.total_area_pan, r.total_area_pan_origin, r.total_area_pan_end, r.total_area_tilt,
                    r.total_area_tilt_origin, r.total_area_tilt_end, r.field_size_pan, r.field_size_tilt,
                    r.focal_length, r.overlap, r.custom_gate_pan, r.custom_gate_tilt}) {
      // ASSERT_TRUE leaves only this lambda, not the whole test; `what` names the damaged input in
      // the failure text.
      ASSERT_TRUE(std::isfinite(v)) << what;
    }
  };
  testing::for_each_cut(bytes, check);
  // LF, comma, semicolon and blank steer how a line is split and cut. An 'e' in place of the point
  // turns 168.940002 into 168e940002, which overflows and has to be refused.
  testing::for_each_patch(bytes, 0, bytes.size(), check, {0x00, '\n', ',', ';', 'e', '9', ' '});
}

}  // namespace
}  // namespace tavix::tools
