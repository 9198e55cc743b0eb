#include "operator/exchange/cgi_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "operator/exchange/cgi_read.h"
#include "operator/exchange/cgi_test_support.h"
#include "testing/corruption_sweep.h"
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

// A blank value in the middle of a row is written so that the reader takes
// it back as blank (a bare "inf" would be refused as beyond float range).
TEST_F(CgiExport, ABlankValueReadsBackBlank) {
  CartSlot s{};
  s.fill(0.0f);
  s[1] = s[kRoll] = blank_float();
  EXPECT_EQ(format_cart_row(cgi, kCartsRaw, 25, 2, s),
            "   2,   0.00000,       +inf,    0.00000,    0.00000,    0.00000,    0.00000,       +inf\n");
  move.points[2].carts[4] = blank_float();
  move.points[3].roll = blank_float();
  cgi.set_path("move.xyz");
  ASSERT_EQ(export_cgi_file(cgi, move, dir.path()), 0) << log.text;
  const std::string text = exported();
  CgiReadContext ctx;
  CgiFile f;
  CgiReadError e;
  ASSERT_TRUE(read_cgi_text(text, ctx, f, e)) << e.message << e.detail << text;
  ASSERT_EQ(f.lines.size(), 5u);
  for (std::size_t i = 0; i < f.lines.size(); ++i) {
    EXPECT_EQ(is_blank_value(f.lines[i].carts[4]), i == 2) << i << "\n" << text;
    EXPECT_EQ(is_blank_value(f.lines[i].carts[kRoll]), i == 3) << i << "\n" << text;
    EXPECT_FLOAT_EQ(f.lines[i].carts[0], move.points[i].carts[0]);
  }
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

// Axis names as a configuration holds them (a blank inside, a default's
// line feed at the end) give one column line, and every file written of
// them reads back: a blank goes out as "_", which the reader matches.
TEST(CgiRoundTrip, AxisNamesWithBlanksAndLineFeedsReadBack) {
  test::LogLines log;
  testing::TempDir dir;
  const std::vector<std::string> names = {"Axis 1", "Lift", "Pan Tilt", "Axis 9\n"};
  for (int type : {kAxesRaw, kKuperAxes}) {
    SCOPED_TRACE(type);
    MemoryMove a(names);
    fill_move(a, 5);
    CGIdata cgi;
    cgi.set_path("names.xyz");
    cgi.set_i32(CGIdata::kExportType, type);
    cgi.set_i32(CGIdata::kExportCoords, type == kKuperAxes ? 2 : 0);
    cgi.set_i32(CGIdata::kUnits, type == kKuperAxes ? 1 : 0);
    ASSERT_EQ(export_cgi_file(cgi, a, dir.path()), 0) << log.text;
    const std::string text = testing::read_file(dir.file("names.xyz"));
    EXPECT_NE(text.find("Axis_1"), std::string::npos) << text;
    EXPECT_NE(text.find("Pan_Tilt"), std::string::npos) << text;
    EXPECT_EQ(text.find("Axis 9\n"), std::string::npos) << text;

    MemoryMove b(names);
    cgi.set_i32(CGIdata::kReadGranularity, 1);
    ASSERT_EQ(import_cgi_file(cgi, b, dir.path()), 1) << log.text << text;
    ASSERT_EQ(b.points.size(), a.points.size());
    for (std::size_t i = 0; i < a.points.size(); ++i) {
      for (std::size_t ax = 0; ax < a.points[i].axes.size(); ++ax) {
        EXPECT_NEAR(b.points[i].axes[ax], a.points[i].axes[ax], 1e-6) << "point " << i << " axis " << ax;
      }
    }
  }
}

// A curve move: waypoints four frames apart with their curve velocities,
// the camera and target bezier paths through the waypoints' points, a
// master axis (Lift) and a roll axis, and both velocity profiles.
void fill_curve_move(MemoryMove& m, int kind) {
  fill_move(m, 5);
  m.flags[0] = 1;
  m.flags[10] = 3;
  m.flags[17] = kind;
  m.flags[22] = 1;
  m.roll = 3;
  m.masters = {1};
  for (std::size_t i = 0; i < m.points.size(); ++i) {
    test::Point& p = m.points[i];
    p.time = 4.0f * static_cast<float>(i);
    p.axes[3] = p.roll;
    for (int c = 0; c < 6; ++c) p.velocity[c] = 0.25f * static_cast<float>(c) - 0.1f * static_cast<float>(i);
    p.gradient[1] = 0.05f * static_cast<float>(i);
    p.gradient[3] = -0.5f;
    for (int path = 0; path < 3; ++path) {
      MemoryMove::Control c{};
      for (int which = 0; which < 3; ++which) {
        for (std::size_t k = 0; k < 3; ++k) {
          const float v = path == 2 ? 0.0f : p.carts[3 * static_cast<std::size_t>(path) + k];
          c[static_cast<std::size_t>(which)][k] = v + 0.125f * static_cast<float>(which - 1) * static_cast<float>(k + 1);
        }
      }
      m.bezier[static_cast<std::size_t>(path)].push_back(c);
    }
  }
  m.profiles[0] = {{0.0f, 0.0f, 0.0f}, {0.5f, 0.4f, 0.2f}, {1.0f, 1.0f, -0.1f}};
  m.profiles[1] = {{0.0f, 0.0f, 0.1f}, {1.0f, 1.0f, 0.1f}};
}

// Each curve type, as BEZIERS and as CUBICS, in every coordinate system the
// reader takes back and every unit the writer names, exported and imported
// again gives the same waypoints, control points, velocities, master-axis
// keys and velocity profiles.
TEST(CgiRoundTrip, CurveTypesInEveryCoordinateSystemAndUnit) {
  test::LogLines log;
  testing::TempDir dir;
  const std::vector<std::string> names = {"Track", "Lift", "Pan", "Roll"};
  for (int type : {7, 8, 9}) {
    for (int kind : {1, 4}) {
      for (int coords = 0; coords <= 7; ++coords) {
        for (int units = 0; units <= 3; ++units) {
          SCOPED_TRACE(::testing::Message() << "type " << type << " kind " << kind << " coords " << coords << " units " << units);
          MemoryMove a(names);
          fill_curve_move(a, kind);
          CGIdata cgi;
          cgi.set_path("curve.xyz");
          cgi.set_i32(CGIdata::kExportType, type);
          cgi.set_i32(CGIdata::kExportCoords, coords);
          cgi.set_i32(CGIdata::kUnits, units);
          ASSERT_EQ(export_cgi_file(cgi, a, dir.path()), 0) << log.text;
          const std::string text = testing::read_file(dir.file("curve.xyz"));
          ASSERT_NE(text.find(kind == 1 ? " BEZIERS " : " CUBICS "), std::string::npos) << text;

          MemoryMove b(names);
          b.flags[0] = 1;
          b.roll = 3;
          b.masters = {1};
          ASSERT_EQ(import_cgi_file(cgi, b, dir.path()), 1) << log.text << text;
          ASSERT_EQ(b.points.size(), a.points.size()) << text;
          EXPECT_EQ(b.flags[22], 1);
          EXPECT_EQ(b.flags[17], kind == 1 ? 1 : 0);
          EXPECT_TRUE(b.cart_control);
          for (std::size_t i = 0; i < a.points.size(); ++i) {
            const test::Point& pa = a.points[i];
            const test::Point& pb = b.points[i];
            EXPECT_FLOAT_EQ(pb.time, pa.time) << i;
            std::vector<int> slots = {0, 1, 2};
            if (kind == 1 || !is_euler_data_type(type)) slots.insert(slots.end(), {3, 4, 5});
            if (kind == 4 && is_euler_data_type(type)) slots.insert(slots.end(), {kPan, kTilt, kRoll});
            if (kind == 4 && is_3node_data_type(type)) slots.insert(slots.end(), {9, 10, 11});
            if (kind == 4 && is_2node_data_type(type)) slots.push_back(kRoll);
            for (int s : slots) {
              const auto k = static_cast<std::size_t>(s);
              EXPECT_NEAR(pb.carts[k], pa.carts[k], s >= kPan && s <= kRoll ? 2e-3 : 2e-4) << "slot " << s << " point " << i;
            }
            // The master axis's keys, with their gradients.
            EXPECT_NEAR(pb.axes[1], pa.axes[1], 1e-6) << i;
            EXPECT_NEAR(pb.gradient.at(1), pa.gradient.at(1), 1e-6) << i;
            if (kind == 4) {
              for (int c = 0; c < 6; ++c) EXPECT_NEAR(pb.velocity.at(c), pa.velocity.at(c), 1e-6) << "curve " << c;
            } else {
              // The roll block gives the horizon roll and the roll axis.
              EXPECT_NEAR(pb.roll, pa.roll, 1e-5) << i;
              EXPECT_NEAR(pb.axes[3], pa.roll, 1e-5) << i;
              for (int path = 0; path < 2; ++path) {
                for (int which = 0; which < 3; ++which) {
                  for (std::size_t k = 0; k < 3; ++k) {
                    EXPECT_NEAR(b.bezier[static_cast<std::size_t>(path)][i][static_cast<std::size_t>(which)][k],
                                a.bezier[static_cast<std::size_t>(path)][i][static_cast<std::size_t>(which)][k], 2e-5)
                        << "path " << path << " which " << which;
                  }
                }
              }
            }
          }
          for (std::size_t kindp = 0; kindp < 2; ++kindp) {
            ASSERT_EQ(b.profiles[kindp].size(), a.profiles[kindp].size());
            for (std::size_t n = 0; n < a.profiles[kindp].size(); ++n) {
              for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(b.profiles[kindp][n][k], a.profiles[kindp][n][k], 1e-6);
            }
          }
        }
      }
    }
  }
}

// A BEZIERS and a CUBICS file cut at every length and patched at every
// byte: the reader refuses with a message or reads every row, its curve
// lines and no NaN, and never crashes.
TEST(CgiRoundTrip, DamagedCurveFilesNeverCrashTheReader) {
  test::LogLines log;
  testing::TempDir dir;
  for (int kind : {1, 4}) {
    MemoryMove a({"Track", "Lift", "Pan", "Roll"});
    fill_curve_move(a, kind);
    a.points.resize(3);
    for (auto& p : a.bezier) p.resize(3);
    CGIdata cgi;
    cgi.set_path("curve.xyz");
    cgi.set_i32(CGIdata::kExportType, 7);
    ASSERT_EQ(export_cgi_file(cgi, a, dir.path()), 0) << log.text;
    const std::string file = testing::read_file(dir.file("curve.xyz"));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    int read_ok = 0;
    const CgiReadContext ctx{{"Track", "Lift", "Pan", "Roll"}, 25.0f};
    const auto check = [&](std::span<const std::uint8_t> b, const std::string&) {
      CgiFile f;
      CgiReadError e;
      if (read_cgi_text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), ctx, f, e)) {
        ++read_ok;
        EXPECT_EQ(f.lines.size(), static_cast<std::size_t>(f.header.points));
        if (is_curve_file_type(f.header.data_type)) {
          EXPECT_EQ(f.header.curve_kind == 1 ? f.curves.controls.size() : f.curves.gradients.size(), f.lines.size());
        }
        for (const CgiLine& l : f.lines) {
          for (float v : l.carts) EXPECT_FALSE(std::isnan(v));
        }
      } else {
        EXPECT_FALSE(e.message.empty());
      }
    };
    testing::for_each_cut(bytes, check);
    testing::for_each_patch(bytes, 0, bytes.size(), check, {0x00, 0x1A, '\n', 'n', '9', 0xFF});
    EXPECT_GT(read_ok, 0);
  }
}

// The roll block is written as "Roll" and read back onto the rig's roll
// axis whatever that axis is called.
TEST_F(CgiExport, TheRollBlockReachesARollAxisOfAnyName) {
  const std::vector<std::string> names = {"Track", "Lift", "Pan", "Dutch"};
  MemoryMove a(names);
  fill_curve_move(a, 1);
  cgi.set_path("curve.xyz");
  cgi.set_i32(CGIdata::kExportType, 7);
  ASSERT_EQ(export_cgi_file(cgi, a, dir.path()), 0) << log.text;
  EXPECT_NE(exported("curve.xyz").find("\nCUBIC_MOTION Roll \nPOINTS 5 \n"), std::string::npos);
  MemoryMove b(names);
  b.roll = 3;
  b.masters = {1};
  ASSERT_EQ(import_cgi_file(cgi, b, dir.path()), 1) << log.text;
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    EXPECT_NEAR(b.points[i].axes[3], a.points[i].roll, 1e-5) << i;
    EXPECT_NEAR(b.points[i].roll, a.points[i].roll, 1e-5) << i;
  }
}

// The curve exports a job's curve and speed profile settings refuse, and
// the curve files the reader and importer refuse or end early.
TEST_F(CgiExport, CurveRefusalsAndShortCurveFiles) {
  MemoryMove a({"Track", "Lift", "Pan", "Roll"});
  fill_curve_move(a, 1);
  cgi.set_path("curve.xyz");
  cgi.set_i32(CGIdata::kExportType, 7);
  testing::write_file(dir.file("curve.xyz"), "earlier");
  a.flags[22] = 0;
  EXPECT_NE(export_cgi_file(cgi, a, dir.path()), 0);
  EXPECT_EQ(a.boxes.back(), "E:Can only print curve data when\n you are in Cubic Speed profiling\n");
  a.flags[22] = 1;
  a.flags[17] = 2;
  EXPECT_NE(export_cgi_file(cgi, a, dir.path()), 0);
  EXPECT_EQ(a.boxes.back(), "E:Can only print curve data when you\n are in Bezier or Cubic curve type\n");
  EXPECT_EQ(exported("curve.xyz"), "earlier");

  // A CUBIC_MOTION block of an axis that is not a master ends the blocks;
  // the velocity profiles are still read.
  a.flags[17] = 4;
  a.masters = {1, 2};
  ASSERT_EQ(export_cgi_file(cgi, a, dir.path()), 0) << log.text;
  const std::string text = exported("curve.xyz");
  MemoryMove b({"Track", "Lift", "Pan", "Roll"});
  b.roll = 3;
  b.masters = {2};
  ASSERT_EQ(import_cgi_file(cgi, b, dir.path()), 1) << log.text;
  EXPECT_NE(log.text.find("Oh Dear, axis 1 is not a master\n"), std::string::npos) << log.text;
  EXPECT_TRUE(is_blank_value(b.points[2].axes[2]));
  EXPECT_EQ(b.profiles[0].size(), 3u);
  EXPECT_EQ(b.profiles[1].size(), 2u);

  // A file cut before its CAMERA line, or whose block counts more keys than
  // it holds, is refused and the move stays as it was.
  const std::size_t camera = text.find("\nCAMERA");
  ASSERT_NE(camera, std::string::npos);
  const std::size_t block = text.find("POINTS 5 \n");
  ASSERT_NE(block, std::string::npos) << text;
  for (const std::string& bad : {text.substr(0, camera), text.substr(0, block) + "POINTS 2147483647 \n" + text.substr(block + 11)}) {
    testing::write_file(dir.file("curve.xyz"), bad);
    MemoryMove c({"Track", "Lift", "Pan", "Roll"});
    fill_move(c, 3);
    EXPECT_EQ(import_cgi_file(cgi, c, dir.path()), 0);
    EXPECT_EQ(c.points.size(), 3u);
    ASSERT_FALSE(c.boxes.empty());
    EXPECT_EQ(c.boxes.back().rfind("E:File Read Error, file is incomplete or corrupted\n we expected 5 lines", 0), 0u)
        << c.boxes.back();
  }

  // A head mode needs the rig gone to first.
  testing::write_file(dir.file("curve.xyz"), text);
  std::string level = text;
  level.replace(level.find(" CUBICS "), 8, " CUBICS  KEEP_HEAD_LEVEL ");
  testing::write_file(dir.file("curve.xyz"), level);
  MemoryMove d({"Track", "Lift", "Pan", "Roll"});
  fill_move(d, 3);
  d.run_state_value = 0;
  EXPECT_EQ(import_cgi_file(cgi, d, dir.path()), 0);
  EXPECT_EQ(d.boxes.back(), "E: Need to do a goto to Keep Head Level\n Execute and read move in again\n");
  EXPECT_EQ(d.points.size(), 3u);
  EXPECT_EQ(d.flags[9], 0);
}

TEST_F(CgiExport, SmpteAndXferTimes) {
  cgi.set_path("move.xyz");
  EXPECT_EQ(timecode_text(25.0 * 3723 + 7, 25), "01:02:03:07");
  EXPECT_EQ(timecode_text(-4, 30), "00:00:00:00");
  // A frame a float's hair short of its whole number is that frame.
  EXPECT_EQ(timecode_text(static_cast<double>(7.0f / 40.0f) * 40.0, 25), "00:00:00:07");
  EXPECT_EQ(timecode_text(6.9, 25), "00:00:00:06");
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
