#include "operator/exchange/cgi_check.h"

#include <gtest/gtest.h>

#include "common/blank.h"
#include "operator/exchange/cgi_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::exchange {
namespace {

using test::MemoryMove;

struct CgiCheck : ::testing::Test {
  CgiCheck() {
    // A rig whose camera X spans 5 m, Y and Z 20 m.
    rig.limits = {{{-2.5f, 2.5f}, {-10.0f, 10.0f}, {0.0f, 20.0f}}};
    cgi.set_f32(CGIdata::kImportStart, 77.0f);
    cgi.set_f32(CGIdata::kImportEnd, 88.0f);
  }
  CgiTestResult check(const std::string& text, const char* name = "move.xyz") {
    testing::write_file(dir.file(name), text);
    cgi.set_path(name);
    move.boxes.clear();
    return test_cgi_file(cgi, move, rig, dir.path());
  }
  // Camera X walks from x0 by dx a frame; Y, Z and the target stay inside.
  static std::string walk(int lines, float x0, float dx, int points = -1) {
    std::string s = "DATA_TYPE CARTS_RAW MAYAZ_COORDS IN_CENTIMETRES LENS35mm\n";
    s += "POINTS " + std::to_string(points < 0 ? lines : points) + " SPEED 25 TIME 1\n";
    s += "Frame XV YV ZV XT YT ZT ROLL Lift\n";
    for (int i = 0; i < lines; ++i) {
      char buf[160];
      // Maya Z up: the file's (x, y, z) is the system's (y, -x, z).
      std::snprintf(buf, sizeof buf, "%d, %g, %g, 150, 0, 0, 100, 0, 12\n", i + 1, -100.0,
                    static_cast<double>(x0 + dx * static_cast<float>(i)) * 100.0);
      s += buf;
    }
    return s;
  }

  test::LogLines log;
  testing::TempDir dir;
  CGIdata cgi;
  MemoryMove move;
  CgiTestRig rig;
};

TEST_F(CgiCheck, AMoveTooLongForTheRigIsScaledAndShifted) {
  // Camera X from 10 to 20 m: 10 m of travel on a rig that has 5.
  const CgiTestResult r = check(walk(11, 10.0f, 1.0f));
  ASSERT_TRUE(r.read) << log.text;
  EXPECT_FLOAT_EQ(r.min[0], 10.0f);
  EXPECT_FLOAT_EQ(r.max[0], 20.0f);
  EXPECT_FLOAT_EQ(r.speed[0], 1.0f);  // metres a frame
  EXPECT_FLOAT_EQ(r.scale, 0.5f);
  EXPECT_NE(log.text.find("Move should be scaled down by at least 50 percent \n"), std::string::npos) << log.text;
  // Centred on the rig: 0 - 0.5 x 15.
  EXPECT_FLOAT_EQ(r.best_shift[0], -7.5f);
  EXPECT_FLOAT_EQ(r.shift[0], -7.5f);
  // Y (1 m) lies inside once scaled: no shift used, the best one still given.
  EXPECT_FLOAT_EQ(r.shift[1], 0.0f);
  EXPECT_FLOAT_EQ(r.best_shift[1], -0.5f);
  EXPECT_NE(log.text.find("But best shift is X: -7.500 Y: -0.500 Z:  9.250 \n"), std::string::npos) << log.text;
  EXPECT_EQ(cgi.f32(CGIdata::kImportStart), 1.0f);
  EXPECT_EQ(cgi.f32(CGIdata::kImportEnd), 11.0f);
  ASSERT_EQ(move.boxes.size(), 1u);
  EXPECT_EQ(move.boxes[0],
            "I:File is Raw data Carts Maya Z Up coordinates  and has 11 points.\n"
            "The units are in centimetres, the move speed is 25.000\n"
            "The Lens is a Prime \n"
            "Input Carts: X Camera, Y Camera, Z Camera, X Target, Y Target, Z Target, Roll, \n"
            "Input Axes:Lift, \n"
            " First frame/time: 1.000 : Last frame/time 11.000\n");
  EXPECT_TRUE(move.points.empty());  // no move was made
}

TEST_F(CgiCheck, AMoveThatFitsIsLeftWhereItIs) {
  const CgiTestResult r = check(walk(3, -1.0f, 1.0f));
  EXPECT_FLOAT_EQ(r.scale, 1.0f);
  EXPECT_EQ(r.shift, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  EXPECT_FLOAT_EQ(r.best_shift[2], 10.0f - 1.5f);
  EXPECT_EQ(log.text.find("percent"), std::string::npos);
  // A coordinate without limits is never scaled or shifted.
  rig.limits[0] = {blank_float(), blank_float()};
  const CgiTestResult wide = check(walk(11, 10.0f, 1.0f));
  EXPECT_FLOAT_EQ(wide.scale, 1.0f);
  EXPECT_FLOAT_EQ(wide.best_shift[0], 0.0f);
}

TEST_F(CgiCheck, EqualTimesAddNoSpeedAndAShortFileIsReported) {
  std::string two = "DATA_TYPE CARTS_RAW\nPOINTS 5\nFrame XV YV ZV XT YT ZT\n4 0 0 0 1 1 1\n4 3 0 0 1 1 1\n";
  const CgiTestResult r = check(two);
  EXPECT_EQ(r.lines_read, 2);
  EXPECT_FLOAT_EQ(r.speed[0], 0.0f);
  EXPECT_FLOAT_EQ(r.max[0], 3.0f);
  EXPECT_NE(log.text.find("Got an unexpected end in the file at line 2 of 5\n"), std::string::npos);
  EXPECT_NE(move.boxes.back().find(" Ended unexpectedly at point 2  First frame/time: 4.000 : Last frame/time 4.000\n"),
            std::string::npos)
      << move.boxes.back();
}

TEST_F(CgiCheck, AxisFilesKuperFilesAndApertures) {
  rig.aperture_m = {0.024f, 0.018f};
  const CgiTestResult axes =
      check("DATA_TYPE AXES_RAW\nPOINTS 1 SPEED 24 TIME 1 APERTURE 36 24\nFrame Track Lift Pan Tilt\n0, 1, 2, 3, 4\n");
  EXPECT_TRUE(axes.read);
  // No data pass: the import range stays as it was.
  EXPECT_EQ(move.boxes.back(),
            "I:File is Raw axes positions data  and has 1 points.\n"
            "The units are in metres, the move speed is 24.000\n"
            "The Lens is a Prime the aperture is 24.000 by 18.000 \n"
            "Input Axes:Track, Lift, Pan, Tilt, \n"
            " First frame/time: 77.000 : Last frame/time 88.000\n");
  cgi.set_i32(CGIdata::kImportAperture, 1);
  check("DATA_TYPE AXES_RAW\nPOINTS 1 SPEED 24 TIME 1 APERTURE 36 24\nFrame Track\n0, 1\n");
  EXPECT_NE(move.boxes.back().find("the aperture is 36.000 by 24.000 \n"), std::string::npos) << move.boxes.back();

  check("Axes = VTRACK,VEW,VNS,VPAN\n1 2 3 4\n5 6 7 8\n");
  EXPECT_NE(move.boxes.back().find("File is Kuper virtual Format Kuper coordinates  and has 2 points.\n"
                                   "The units are in inches"),
            std::string::npos)
      << move.boxes.back();
  EXPECT_NE(move.boxes.back().find("Input Kuper Axes:VTRACK, VEW, VNS, VPAN, \n"
                                   "Only 4 carts recognised. Need 6 for optimum results\n"),
            std::string::npos)
      << move.boxes.back();
}

TEST_F(CgiCheck, RefusedFilesAndUnknownHeaders) {
  struct Case {
    std::string text;
    const char* name;
    bool fbx;
    std::string box;
  };
  const Case cases[] = {
      {"DATA_TYPE CARTS_RAW\n", "scene.FBX", true, "E:Test function not available for FBX files yet"},
      {"", "", false, "E:Could not open the designated input file"},
      {"# nothing but comments\n\n", "empty.xyz", false,
       "I: File header is not recognised  First frame/time: 77.000 : Last frame/time 88.000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.fbx_support = c.fbx;
    if (*c.name != 0) {
      check(c.text, c.name);
    } else {
      cgi.set_path("");
      move.boxes.clear();
      test_cgi_file(cgi, move, rig, dir.path());
    }
    ASSERT_EQ(move.boxes.size(), 1u);
    EXPECT_EQ(move.boxes[0], c.box);
  }
  // A value no float holds: the header is described, the refusal follows.
  rig.fbx_support = false;
  check("DATA_TYPE CARTS_RAW\nPOINTS 2\nFrame XV YV ZV\n0 1 2 3\n1 nan 2 3\n");
  EXPECT_NE(move.boxes.back().find("Input Carts: X Camera, Y Camera, Z Camera, \n"
                                   "Missing a vital data element - Target Translation \n"),
            std::string::npos)
      << move.boxes.back();
  EXPECT_NE(move.boxes.back().find("File Read Error, file is incomplete or corrupted\n"), std::string::npos);
}

}  // namespace
}  // namespace tavix::exchange
