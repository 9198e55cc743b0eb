#include "operator/exchange/cgi_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "operator/exchange/cgi_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::exchange {
namespace {

using test::MemoryMove;

// A move of `n` waypoints at frames start.. start + n - 1: the camera walks
// along X, the target stays 4 m ahead of it, the up point above it.
void fill_move(MemoryMove& m, int n, float start = 0.0f) {
  m.points.clear();
  for (int i = 0; i < n; ++i) {
    test::Point p;
    p.time = start + static_cast<float>(i);
    p.carts.fill(blank_float());
    const float x = 0.5f * static_cast<float>(i) - 1.0f;
    const float a = 0.3f * static_cast<float>(i);  // pan, radians
    const float tilt = -0.1f * static_cast<float>(i);
    p.carts[0] = x, p.carts[1] = 1.25f, p.carts[2] = 1.5f;
    p.carts[3] = x + 4 * std::cos(tilt) * std::cos(a);
    p.carts[4] = 1.25f + 4 * std::cos(tilt) * std::sin(a);
    p.carts[5] = 1.5f + 4 * std::sin(tilt);
    p.carts[kPan] = a * 57.29578f;
    p.carts[kTilt] = tilt * 57.29578f;
    p.roll = p.carts[kRoll] = 2.0f * static_cast<float>(i);
    p.carts[9] = x, p.carts[10] = 1.25f, p.carts[11] = 2.5f;
    p.lens = 35.0f + static_cast<float>(i);
    p.axes = {0.1f * static_cast<float>(i), 2.0f, -3.5f, static_cast<float>(i)};
    m.points.push_back(p);
  }
}

struct CgiExport : ::testing::Test {
  CgiExport() { fill_move(move, 5); }
  std::string exported(const char* name = "move.xyz") { return testing::read_file(dir.file(name)); }

  test::LogLines log;
  testing::TempDir dir;
  CGIdata cgi;
  MemoryMove move;
};

TEST_F(CgiExport, RowsMatchTheCFormats) {
  CartSlot s{};
  s.fill(0.0f);
  s[0] = 1, s[1] = -2.5f, s[2] = 3.14159265f, s[4] = 100000, s[5] = -0.000004f, s[kRoll] = 7.25f;
  cgi.set_i32(CGIdata::kTimeKind, 0);
  // Expected texts from Python's % operator (C printf).
  EXPECT_EQ(format_cart_row(cgi, kCartsRaw, 25, 3.5f, s),
            "   4,   1.00000,   -2.50000,    3.14159,    0.00000, 100000.00000,   -0.00000,    7.25000\n");
  CartSlot e{};
  e.fill(0.0f);
  e[0] = 1, e[1] = 2, e[2] = 3, e[kPan] = 10, e[kTilt] = -20, e[kRoll] = 30;
  cgi.set_i32(CGIdata::kTimeKind, 1);
  EXPECT_EQ(format_cart_row(cgi, kEulerRaw, 25, 1, e),
            "0.0400,   1.00000,    2.00000,    3.00000,   10.00000,  -20.00000,   30.00000,\n");
  cgi.set_i32(CGIdata::kTimeKind, 0);
  EXPECT_EQ(format_cart_row(cgi, kCartsRaw, 25, -2.5f, s).substr(0, 5), "  -3,");
}

TEST_F(CgiExport, BoundariesAndFramesRows) {
  fill_move(move, 101, 10);
  cgi.set_path("move.xyz");
  ASSERT_EQ(export_cgi_file(cgi, move, dir.path()), 0) << log.text;
  std::string text = exported();
  EXPECT_NE(text.find("POINTS 101 SPEED 25.00  TIME 4.00 \n"), std::string::npos);
  EXPECT_NE(text.find("\n  10,"), std::string::npos);
  EXPECT_NE(text.find("\n 110,"), std::string::npos);
  EXPECT_EQ(text.back(), '\x1A');

  cgi.set_i32(CGIdata::kOutputAtFrames, 1);
  ASSERT_EQ(export_cgi_file(cgi, move, dir.path()), 0);
  text = exported();
  EXPECT_NE(text.find("POINTS 100 "), std::string::npos);
  EXPECT_NE(text.find("\n  11,"), std::string::npos);
  EXPECT_NE(text.find("\n 110,"), std::string::npos);
  EXPECT_EQ(text.find("\n  10,"), std::string::npos);
}

TEST_F(CgiExport, FailedExportsLeaveTheEarlierFileWhole) {
  cgi.set_path("move.xyz");
  testing::write_file(dir.file("move.xyz"), "earlier contents\n");
  // A three-node export outside Roll Up is refused.
  cgi.set_i32(CGIdata::kExportType, k3NodeRaw);
  EXPECT_NE(export_cgi_file(cgi, move, dir.path()), 0);
  EXPECT_EQ(move.boxes.back(), "E:Can only export a 3 node camera when in Roll Up\n");
  EXPECT_EQ(exported(), "earlier contents\n");
  // A stop part-way.
  cgi.set_i32(CGIdata::kExportType, kCartsRaw);
  move.stop_after = 2;
  EXPECT_NE(export_cgi_file(cgi, move, dir.path()), 0);
  EXPECT_EQ(exported(), "earlier contents\n");
  // Appending adds the new file after the old contents.
  move.stop_after = -1;
  cgi.set_i32(CGIdata::kAppend, 1);
  ASSERT_EQ(export_cgi_file(cgi, move, dir.path()), 0);
  const std::string text = exported();
  EXPECT_EQ(text.rfind("earlier contents\n# Tavix Export file from Tavix  5.41 Tue Dec 15", 0), 0u);
}

TEST_F(CgiExport, LightwaveFilesLieBesideTheMainFile) {
  cgi.set_path("sub/move.mot");
  std::filesystem::create_directories(dir.file("sub"));
  cgi.set_i32(CGIdata::kExportType, kLightwave);
  cgi.set_i32(CGIdata::kExportFov, 1);
  move.flags[0] = 1;
  ASSERT_EQ(export_cgi_file(cgi, move, dir.path()), 0) << log.text;
  EXPECT_EQ(exported("sub/move.mot").rfind("LWMO\n1\n9\n5\n", 0), 0u);
  EXPECT_EQ(exported("sub/move.mot.targ.mot").rfind("LWMO\n1\n9\n5\n", 0), 0u);
  const std::string env = exported("sub/move.mot.env");
  EXPECT_EQ(env.rfind("{\tEnvelope\n\t5\n", 0), 0u);
  EXPECT_EQ(env.substr(env.size() - 17), "\tBehaviours 1 1\n}");
}

TEST_F(CgiExport, ExportingWhileRunningWritesNothing) {
  cgi.set_path("move.xyz");
  move.is_running = true;
  EXPECT_NE(export_cgi_file(cgi, move, dir.path()), 0);
  EXPECT_EQ(move.boxes.back(), "E:Invalid run state to export data \n Get out of run state and try again");
  EXPECT_FALSE(std::filesystem::exists(dir.file("move.xyz")));
}

// Each per-frame type, in every coordinate system the reader takes back and
// every unit the writer names, exported and imported again gives the same
// waypoints within the text's precision.
TEST(CgiRoundTrip, EveryTypeCoordinateSystemAndUnit) {
  test::LogLines log;
  testing::TempDir dir;
  for (int type : {0, 1, 2, 3, 4, 5, 6}) {
    for (int coords = 0; coords <= 7; ++coords) {
      for (int units = 0; units <= 3; ++units) {
        if (is_kuper_data_type(type) && (coords != 2 || units != 1)) continue;  // Kuper files: inches, Kuper axes
        if (type == kLightwave && (coords != 5 || units != 0)) continue;        // LightWave: metres, its own axes
        if (!is_cartesian_data_type(type) && (coords != 0 || units != 0)) continue;
        SCOPED_TRACE(::testing::Message() << "type " << type << " coords " << coords << " units " << units);
        MemoryMove a;
        fill_move(a, 5);
        a.flags[0] = 1;
        a.flags[10] = 3;  // Roll Up, for three-node files
        CGIdata cgi;
        cgi.set_path("rt.xyz");
        cgi.set_i32(CGIdata::kExportType, type);
        cgi.set_i32(CGIdata::kExportCoords, coords);
        cgi.set_i32(CGIdata::kUnits, units);
        ASSERT_EQ(export_cgi_file(cgi, a, dir.path()), 0) << log.text;

        MemoryMove b;
        b.flags[0] = 1;
        b.flags[10] = 3;
        cgi.set_i32(CGIdata::kReadGranularity, 1);
        ASSERT_EQ(import_cgi_file(cgi, b, dir.path()), 1) << log.text << testing::read_file(dir.file("rt.xyz"));
        ASSERT_EQ(b.points.size(), a.points.size());
        const bool counted = is_kuper_data_type(type) || type == kLightwave;
        for (std::size_t i = 0; i < a.points.size(); ++i) {
          const test::Point& pa = a.points[i];
          const test::Point& pb = b.points[i];
          EXPECT_EQ(pb.time, counted ? static_cast<float>(i + 1) : pa.time);
          if (!is_cartesian_data_type(type)) {
            for (std::size_t ax = 0; ax < pa.axes.size(); ++ax) EXPECT_NEAR(pb.axes[ax], pa.axes[ax], 1e-6) << ax;
            continue;
          }
          std::vector<int> slots = {0, 1, 2, 3, 4, 5};
          if (is_euler_data_type(type)) slots.insert(slots.end(), {kPan, kTilt, kRoll});
          if (is_3node_data_type(type)) slots.insert(slots.end(), {9, 10, 11});
          if (is_2node_data_type(type)) slots.push_back(kRoll);
          for (int s : slots) {
            const auto k = static_cast<std::size_t>(s);
            EXPECT_NEAR(pb.carts[k], pa.carts[k], s >= kPan && s <= kRoll ? 2e-3 : 2e-4) << "slot " << s << " point " << i;
          }
        }
      }
    }
  }
}

TEST_F(CgiExport, SmpteAndXferTimes) {
  cgi.set_path("move.xyz");
  EXPECT_EQ(timecode_text(25.0 * 3723 + 7, 25), "01:02:03:07");
  EXPECT_EQ(timecode_text(-4, 30), "00:00:00:00");
  // SMPTE: the move's start timecode plus its frames, at the timecode rate.
  cgi.set_i32(CGIdata::kTimeKind, 2);
  move.tc_start = 25.0f * 60 - 2;
  move.tc_rate = 24.0f;
  ASSERT_EQ(export_cgi_file(cgi, move, dir.path()), 0) << log.text;
  std::string text = exported();
  EXPECT_NE(text.find("\n00:01:02:10,"), std::string::npos) << text;
  EXPECT_NE(text.find("\n00:01:02:14,"), std::string::npos) << text;
  EXPECT_EQ(move.boxes.back(), "W:Exporting in SMPTE but the move speed and the\n timecode base don't match???");

  // Xfer: one row per real-time frame (here two to a move frame), numbered on.
  cgi.set_i32(CGIdata::kTimeKind, 4);
  move.xfer_scale = 2.0f;
  move.boxes.clear();
  ASSERT_EQ(export_cgi_file(cgi, move, dir.path()), 0) << log.text;
  text = exported();
  EXPECT_NE(text.find("POINTS 9 "), std::string::npos) << text;
  EXPECT_NE(text.find("\n   8,"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n   9,"), std::string::npos) << text;
  // Row 2 lies one move frame in: the camera's second waypoint.
  EXPECT_NE(text.find("\n   2,  -0.50000,"), std::string::npos) << text;
  EXPECT_TRUE(move.boxes.empty());
  // Waypoints only cannot take Xfer times: Frames instead, with a warning.
  cgi.set_i32(CGIdata::kWaypointsOnly, 1);
  ASSERT_EQ(export_cgi_file(cgi, move, dir.path()), 0);
  EXPECT_EQ(cgi.i32(CGIdata::kTimeKind), 0);
  EXPECT_EQ(move.boxes.back(), "W:Cannot export keyframes using Xfer speed - disabled Xfer time mode\n");
}

TEST_F(CgiExport, ReferencePointsBesideTheExport) {
  cgi.set_path("shot.xyz");
  cgi.set_i32(CGIdata::kExportRefs, 1);
  cgi.set_i32(CGIdata::kExportFov, 1);
  cgi.set_i32(CGIdata::kTimeKind, 1);
  cgi.set_i32(CGIdata::kAdditionalData, 2);  // a Lift column in the main file only
  // No point in use: a warning and no file.
  ASSERT_EQ(export_cgi_file(cgi, move, dir.path()), 0);
  EXPECT_EQ(move.boxes.back(), "W:No reference points selected for export\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("shot.ref")));

  // Points 2 and 3: rig axes in display units, then the target distance.
  for (std::size_t n : {1u, 2u}) {
    cgi.set_i32(CGIdata::kRefInUse + 4 * n, 1);
    const float v[5] = {static_cast<float>(n), 2.0f, 1.5f, 0.0f, 4.0f};
    for (std::size_t a = 0; a < 5; ++a) cgi.set_f32(CGIdata::kRefValues + 4 * (33 * n + a), v[a]);
  }
  std::memcpy(cgi.bytes.data() + CGIdata::kRefNames + 60, "Top Left Corner", 16);
  ASSERT_EQ(export_cgi_file(cgi, move, dir.path()), 0) << log.text;
  const std::string ref = exported("shot.ref");
  EXPECT_NE(ref.find("# Reference point 2 Top Left Corner\n# Reference point 3 \n"), std::string::npos) << ref;
  EXPECT_NE(ref.find("POINTS 2 "), std::string::npos) << ref;
  // Frames times, no lens and no extra columns: the column line follows the rows.
  EXPECT_NE(ref.find("\nFrame      XV          YV          ZV          XT          YT          ZT          ROLL \n"),
            std::string::npos)
      << ref;
  EXPECT_NE(ref.find("\n   2,   1.00000,    2.00000,    1.50000,    5.00000,    2.00000,    1.50000,    0.00000\n"
                     "   3,   2.00000,"),
            std::string::npos)
      << ref;
  EXPECT_EQ(ref.back(), '\x1A');
  // The export's own settings are as they were.
  EXPECT_EQ(cgi.i32(CGIdata::kExportFov), 1);
  EXPECT_EQ(cgi.i32(CGIdata::kTimeKind), 1);
  EXPECT_EQ(cgi.i32(CGIdata::kRefCount), 2);
  EXPECT_NE(exported("shot.xyz").find("        LENS        Lift \n"), std::string::npos) << exported("shot.xyz");

  // Kuper files carry no reference points.
  cgi.set_i32(CGIdata::kExportType, kKuperVirtual);
  ASSERT_EQ(export_cgi_file(cgi, move, dir.path()), 0);
  EXPECT_EQ(move.boxes.back(), "E:Invalid export format to export ref points - only Zolt formats suppported\n");
}

TEST_F(CgiExport, TheArchiverExportIsAxesFiftyTimesASecond) {
  cgi.set_path("archive.xyz");
  cgi.set_i32(CGIdata::kExportType, kCartsRaw);
  cgi.set_i32(CGIdata::kTimeKind, 0);
  const CGIdata before = cgi;
  ASSERT_EQ(export_axes_for_archiver(cgi, move, dir.path()), 0) << log.text;
  const std::string text = exported("archive.xyz");
  EXPECT_NE(text.find("DATA_TYPE AXES_RAW "), std::string::npos) << text;
  // Four frames at 25 a second: 8 samples, and the boundary.
  EXPECT_NE(text.find("POINTS 9 "), std::string::npos) << text;
  EXPECT_NE(text.find("\n0.0200 ,"), std::string::npos) << text;
  EXPECT_NE(text.find("\n0.1600 ,"), std::string::npos) << text;
  EXPECT_EQ(cgi.bytes, before.bytes);
}

}  // namespace
}  // namespace tavix::exchange
