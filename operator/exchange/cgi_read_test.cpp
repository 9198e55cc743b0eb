/*
 * Feeds small CGI move files, held as strings, to the reader and compares the header, line values
 * and refusal texts that come back. Lower-level steps are checked on their own: splitting and
 * parsing fields, turning coordinates between systems, applying the import transforms and fitting
 * cubics. The file tests go through one fixed context, so axis names and frame rate are the same
 * throughout. Converters work in place on a slot array or line, which is why the tests keep a
 * source copy or refill the slots. Blank slots run through most of it, since a missing value has
 * to stay missing instead of turning into a number.
 */
#include "operator/exchange/cgi_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/angles.h"
#include "common/blank.h"
#include "operator/exchange/cgi_fit.h"
#include "operator/exchange/cgi_test_support.h"
#include "testing/corruption_sweep.h"

namespace tavix::exchange {
namespace {

// The order of the names matters: "Lift" is axis 1, which the column tests index directly.
// keep_short and preset keep their defaults, so a file with fewer lines than POINTS is refused and
// a header is expected.
CgiReadContext ctx() { return {{"Track", "Lift", "Pan", "Tilt"}, 25.0f}; }

bool read(const std::string& text, CgiFile& f, CgiReadError& e) { return read_cgi_text(text, ctx(), f, e); }

// A well-formed file for the damage sweep, so its parts must agree: POINTS 3 matches three data
// lines, and TIME 0.08 is the two frame steps between them at 25 a second. It ends with the 0x1A
// mark.
constexpr const char* kCarts =
    "# comment\n"
    "DATA_TYPE CARTS_RAW ZOLT_COORDS IN_METRES  LENS35mm \n"
    "POINTS 3 SPEED 25.00  TIME 0.08 \n"
    "Frame      XV          YV          ZV          XT          YT          ZT          ROLL \n"
    "   0,   1.00000,    2.00000,    3.00000,    4.00000,    5.00000,    6.00000,    0.50000\n"
    "   1,   1.10000,    2.00000,    3.00000,    4.00000,    5.00000,    6.00000,    0.50000\n"
    "   2,   1.20000,    2.00000,    3.00000,    4.00000,    5.00000,    6.00000,    0.50000\n\x1A";

TEST(CgiFields, NumberFieldsFollowTheFileRules) {
  struct Case {
    const char* text;
    bool refused;
    float value;  // NaN: blank
  };
  // NaN only marks "expect a blank" in this table. The parsed result is tested with
  // is_blank_value, not compared with NaN.
  const float blank = std::nanf("");
  // A leading point or plus sign gives a blank, while letters give 0. The limits sit around the
  // largest float, about 3.4e38: 3e38 passes, 1e39 is too big for a float and 1e400 even for a
  // double.
  for (const Case& c : {Case{".5", false, blank}, Case{"+1.5", false, blank}, Case{"-0.5", false, -0.5f},
                        Case{"", false, blank}, Case{"   ", false, blank}, Case{"abc", false, 0.0f},
                        Case{"12.25", false, 12.25f}, Case{"nan", true, 0}, Case{"inf", true, 0},
                        Case{"1e39", true, 0}, Case{"-1e39", true, 0}, Case{"1e400", true, 0}, Case{"3e38", false, 3e38f}}) {
    SCOPED_TRACE(c.text);
    const std::optional<float> v = parse_checked_field(c.text);
    ASSERT_EQ(!v.has_value(), c.refused);
    if (c.refused) {
      // The unchecked parser has no way to refuse, so the same text comes back from it as a blank.
      EXPECT_TRUE(is_blank_value(parse_float_field(c.text)));
      continue;
    }
    if (std::isnan(c.value)) {
      EXPECT_TRUE(is_blank_value(*v));
    } else {
      EXPECT_EQ(*v, c.value);
    }
  }
  // Runs of separators count as one, so ",, " holds no place for a missing value and later fields
  // move left. Quotes, '?', '!', '=' and ':' separate just as commas do.
  const auto f = split_fields("  1.0,, 2;3:4!5=6\t\"7\"?8 ");
  EXPECT_EQ(f, (std::vector<std::string_view>{"1.0", "2", "3", "4", "5", "6", "7", "8"}));
}

TEST(CgiHeader, HeaderVariantsSetTheirFields) {
  struct Case {
    std::string first_line;
    int type, coords, units, lens_form, head_mode;
  };
  // The expected values belong to the whole line, not to single words. IN_FEET gives units 2
  // beside SOFT_COORDS but 1 beside KUPER_COORDS, and KEEP_HEAD_LEVEL sets head_mode in the
  // AXES_RAW row but not in the RAW_DATA row. Keep the spacing in these strings when editing them.
  for (const Case& c : {
           Case{"DATA_TYPE CARTS_RAW", 0, 0, 0, 0, 0},
           Case{"DATA_TYPE POSNS_DATA", 3, 0, 0, 0, 0},
           Case{"DATA_TYPE RAW_DATA SOFT_COORDS IN_FEET FOCAL_LENGTH KEEP_HEAD_LEVEL", 14, 1, 2, 0, 0},
           Case{"DATA_TYPE EULER_RAW MAYAZ_COORDS IN_CENTIMETRES  FIELD_OF_VIEW  KEEP_HEAD_NINETY ", 2, 3, 3, 3, 2},
           Case{"DATA_TYPE 3NODE_RAW KUPER_COORDS IN_FEET", 1, 2, 1, 0, 0},
           Case{"DATA_TYPE CARTS_RAWX BLACKBOX_COORDS IN_YARDS", 0, 8, 6, 0, 0},
           Case{"DATA_TYPE AXES_RAW  LENS35mm  KEEP_HEAD_LEVEL ", 3, 0, 0, 0, 1},
       }) {
    SCOPED_TRACE(c.first_line);
    CgiFile f;
    CgiReadError e;
    ASSERT_TRUE(read(c.first_line + "\nPOINTS 1\nFrame XV\n0 1\n", f, e)) << e.message;
    EXPECT_EQ(f.header.data_type, c.type);
    EXPECT_EQ(f.header.coords, c.coords);
    EXPECT_EQ(f.header.units, c.units);
    EXPECT_EQ(f.header.lens_form, c.lens_form);
    EXPECT_EQ(f.header.head_mode, c.head_mode);
  }
}

TEST(CgiHeader, ColumnLinesMapSlotsAxesAndTarget) {
  CgiFile f;
  CgiReadError e;
  // Column numbers start after the Frame column: Target is 0, XV is 1 and lift is 4. The
  // lower-case "lift" still finds the axis "Lift". The second line is short on purpose, with a
  // frame and one value.
  ASSERT_TRUE(read("DATA_TYPE CARTS_RAW\nPOINTS 2 SPEED 24 TIME 2 APERTURE 24.0 18.0\nFrame Target XV YV ZV lift\n"
                   "5 7.5 1 2 3 9\n6 8\n",
                   f, e))
      << e.message;
  const CgiHeader& h = f.header;
  EXPECT_EQ(h.time_kind, 0);
  EXPECT_EQ(h.has_target_column, 1);
  EXPECT_EQ(h.cart_column_map[0], 1);
  EXPECT_EQ(h.axis_column_map[1], 4);
  EXPECT_EQ(h.speed, 24.0f);
  EXPECT_EQ(h.has_aperture, 1);
  EXPECT_EQ(h.aperture[1], 18.0f);
  ASSERT_EQ(f.lines.size(), 2u);
  EXPECT_EQ(f.lines[0].time, 5.0f);
  EXPECT_EQ(f.lines[0].target_distance, 7.5f);
  EXPECT_EQ(f.lines[0].carts[2], 3.0f);
  EXPECT_EQ(f.lines[0].axes[1], 9.0f);
  // A short line leaves its missing fields blank.
  EXPECT_EQ(f.lines[1].target_distance, 8.0f);
  EXPECT_TRUE(is_blank_value(f.lines[1].carts[0]));
  EXPECT_EQ(h.first_time, 5.0f);
  EXPECT_EQ(h.last_time, 6.0f);

  // Without a time column every field is a column and lines count from 1.
  ASSERT_TRUE(read("DATA_TYPE CARTS_RAW\nPOINTS 2\nXV YV ZV\n1 2 3\n4 5 6\n", f, e));
  EXPECT_EQ(f.header.time_kind, 3);
  EXPECT_EQ(f.lines[1].time, 2.0f);
  EXPECT_EQ(f.lines[1].carts[0], 4.0f);
  // Seconds are read as frames at the file's speed.
  ASSERT_TRUE(read("DATA_TYPE CARTS_RAW\nPOINTS 1 SPEED 24 TIME 1\nTime XV\n0.5 1\n", f, e));
  EXPECT_EQ(f.lines[0].time, 12.0f);
}

TEST(CgiHeader, KuperAndLightwaveFiles) {
  CgiFile f;
  CgiReadError e;
  // There is no POINTS field here, so the count of 2 comes from the data lines themselves. Units
  // and coordinates are also set without being named in the text.
  ASSERT_TRUE(read("Axes = VEW,VTRACK,VNS\n1 2 3\n4 5 6\n", f, e)) << e.message;
  EXPECT_EQ(f.header.data_type, kKuperAxes);
  EXPECT_EQ(f.header.points, 2);
  EXPECT_EQ(f.header.units, 1);
  EXPECT_EQ(f.header.coords, 2);
  ASSERT_TRUE(read("Axes = VTrack,VEW,VNS,VPan,VTilt,VRoll\n1 2 3 4 5 6\n", f, e));
  EXPECT_EQ(f.header.data_type, kKuperVirtual);
  EXPECT_EQ(f.lines[0].carts[kPan], 4.0f);
  // The fourth line gives the number of keys, and each key takes two lines: nine values, then five
  // more. The second key therefore starts at "7 8 9", with its roll, 3, in sixth place.
  ASSERT_TRUE(read("LWMO\n1\n9\n2\n1 2 3 4 5 6 1 1 1\n0 0 0 0 0\n7 8 9 1 2 3 1 1 1\n1 0 0 0 0\n", f, e));
  EXPECT_EQ(f.header.data_type, kLightwave);
  ASSERT_EQ(f.lines.size(), 2u);
  EXPECT_EQ(f.lines[1].carts[0], 7.0f);
  EXPECT_EQ(f.lines[1].carts[kRoll], 3.0f);
  EXPECT_FALSE(read("LWMO\n1\n9\n0\n", f, e));
  EXPECT_EQ(e.message, "No points read in from Lightwave file\n");
}

TEST(CgiLines, LineEndsLongLinesAndTheEndMark) {
  CgiFile f;
  CgiReadError e;
  // Mixes the three line endings with an empty line and a comment, none of which may count as
  // data. The last line ends at 0x1A with no line break and must still be read. The 'j' of "junk"
  // also ends the hex escape; a word starting with a to f would become part of it.
  ASSERT_TRUE(read("DATA_TYPE CARTS_RAW\r\nPOINTS 3\rFrame XV\n\n0 1\r\n# note\n1 2\r2 3\x1Ajunk 9 9\n", f, e))
      << e.message;
  ASSERT_EQ(f.lines.size(), 3u);
  EXPECT_EQ(f.lines[2].carts[0], 3.0f);

  const std::string head = "DATA_TYPE CARTS_RAW\nPOINTS 1\nFrame XV\n";
  std::string ok = "0 1";
  // Trailing spaces count towards the length: 299 characters pass here, and one more space below
  // is refused.
  ok.resize(299, ' ');
  EXPECT_TRUE(read(head + ok + "\n", f, e)) << e.message;
  // One '#' and 299 letters make 300 characters, so the limit holds for comment lines too,
  // although their text is not used.
  std::string comment = "#" + std::string(299, 'x');
  EXPECT_FALSE(read(head + comment + "\n0 1\n", f, e));
  EXPECT_NE(e.detail.find("longer than 299"), std::string::npos);
  EXPECT_FALSE(read(head + ok + " \n", f, e));
  EXPECT_EQ(e.message, "File Read Error, file is incomplete or corrupted\n we expected 1 lines, but only read in to 0\n");
}

// A frame column of timecodes (an export with SMPTE times): the frames at
// the file's speed, counted from the first line's timecode, the values in
// the columns after it.
TEST(CgiLines, TimecodesInTheFrameColumnCountFromTheFirstLine) {
  CgiFile f;
  CgiReadError e;
  const std::string head = "DATA_TYPE CARTS_RAW\nPOINTS 3 SPEED 25\nFrame XV YV\n";
  // At 25 frames a second, 10:00:00:24 to 10:00:01:00 is one frame and 10:00:01:07 is seven more,
  // giving 0, 1 and 8. Since ':' is a field separator, a timecode split like other text would fill
  // four fields and push XV and YV out of their columns.
  ASSERT_TRUE(read(head + "10:00:00:24, 1.5, 2\n10:00:01:00, 1.6, 2\n  10:00:01:07,1.7,2\n", f, e)) << e.message;
  ASSERT_EQ(f.lines.size(), 3u);
  EXPECT_EQ(f.lines[0].time, 0.0f);
  EXPECT_EQ(f.lines[1].time, 1.0f);
  EXPECT_EQ(f.lines[2].time, 8.0f);
  EXPECT_EQ(f.lines[2].carts[0], 1.7f);
  EXPECT_EQ(f.lines[2].carts[1], 2.0f);
  // Not a timecode: a plain frame number, read as before.
  ASSERT_TRUE(read(head + "3, 1.5, 2\n4 1.6 2\n5 1.7 2\n", f, e)) << e.message;
  // Plain numbers are not counted from the first line: the time stays 3 and does not become 0.
  EXPECT_EQ(f.lines[0].time, 3.0f);
  EXPECT_EQ(f.lines[0].carts[0], 1.5f);
}

TEST(CgiLines, BadFilesAreRefusedWithTheirTexts) {
  test::LogLines log;
  struct Case {
    std::string text;
    std::string message;
    std::string detail;  // part of the log line
  };
  // The second number counts the lines read before the bad one, so a damaged second line and a
  // missing one give the same message. The log detail tells them apart.
  const std::string expected2 = "File Read Error, file is incomplete or corrupted\n we expected 2 lines, but only read in to 1\n";
  for (const Case& c : {
           Case{"", "Input file has invalid header ", "ends in its header"},
           Case{std::string("\x01\x02\xff\xfe\x00\x80", 6), "This file appears to be an unrecognised format", ""},
           Case{std::string("\x01\x02 \xff\xfe\x00\x80", 7), "Invalid Curve form - check input file ", ""},
           Case{",,,\n", "Unrecognised/Unsupported file format\n", ""},
           Case{"DATA_TYPE\n", "This file appears to be an unrecognised format", ""},
           Case{"DATA_TYPE CARTS_RAW\nPOINTS 0\nFrame XV\n", " Invalid number of\n points in file ", "POINTS"},
           Case{"DATA_TYPE CARTS_RAW\nPOINTS 1 SPEED nan\nFrame XV\n0 1\n", "Input file has invalid header ", "SPEED"},
           Case{"DATA_TYPE CARTS_RAW\nPOINTS 2\nFrame XV\n0 1\n1 nan\n", expected2, "line 5 field 2"},
           Case{"DATA_TYPE CARTS_RAW\nPOINTS 2\nFrame XV\n0 1\n1 1e39\n", expected2, "line 5 field 2"},
           Case{"DATA_TYPE CARTS_RAW\nPOINTS 2\nFrame XV\n0 1\n", expected2, "End of File"},
           Case{"DATA_TYPE CARTS_RAW\nPOINTS 2147483647\nFrame XV\n0 1\n",
                "File Read Error, file is incomplete or corrupted\n we expected 2147483647 lines, but only read in to 1\n",
                "End of File"},
           Case{"DATA_TYPE CARTS_RAW\nPOINTS 99999999999\nFrame XV\n0 1\n", " Invalid number of\n points in file ", ""},
           Case{"DATA_TYPE CARTS_RAW\nPOINTS 1\nFrame XV\n" + std::string(10u << 20, '1') + "\n",
                "File Read Error, file is incomplete or corrupted\n we expected 1 lines, but only read in to 0\n",
                "longer than 299"},
       }) {
    // Cuts the trace to 60 characters, because one case holds a line of ten million digits.
    SCOPED_TRACE(c.text.substr(0, 60));
    CgiFile f;
    CgiReadError e;
    ASSERT_FALSE(read(c.text, f, e));
    EXPECT_EQ(e.message, c.message);
    EXPECT_NE(e.detail.find(c.detail), std::string::npos) << e.detail;
  }
}

TEST(CgiLines, DamagedFilesNeverCrashTheReader) {
  test::LogLines log;
  const std::string file = kCarts;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  int read_ok = 0;
  const auto check = [&](std::span<const std::uint8_t> b, const std::string&) {
    CgiFile f;
    CgiReadError e;
    const bool ok = read_cgi_text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), ctx(), f, e);
    if (ok) {
      ++read_ok;
      // With keep_short off, an accepted file must hold exactly the number of lines its header
      // states, even when the damage hit the POINTS field itself.
      EXPECT_EQ(f.lines.size(), static_cast<std::size_t>(f.header.points));
      for (const CgiLine& l : f.lines) {
        for (float v : l.carts) EXPECT_FALSE(std::isnan(v));
      }
    } else {
      EXPECT_FALSE(e.message.empty());
    }
  };
  testing::for_each_cut(bytes, check);
  // The patch bytes aim at the reader's own rules: 0x1A ends the text early, a line break splits a
  // line, and a '9' can turn a count or value into a larger one.
  testing::for_each_patch(bytes, 0, bytes.size(), check, {0x00, 0x1A, '\n', 'n', '9', 0xFF});
  // Without at least one accepted file, the checks on lines and NaN above would pass without
  // having run.
  EXPECT_GT(read_ok, 0);
}

TEST(CgiConvert, CoordinateSystemsRoundTripAndKeepBlanks) {
  CartSlot s{};
  // Steps of 1.5 from -4 give every slot a different value, so two swapped slots or a lost sign
  // show up.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i) * 1.5f - 4.0f;
  for (int coords = 1; coords <= 7; ++coords) {
    SCOPED_TRACE(coords);
    CartSlot c = s;
    convert_coordinates(export_mode(coords), c);
    convert_coordinates(import_mode(coords), c);
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_FLOAT_EQ(c[i], s[i]) << "slot " << i;
  }
  {
    // Blackbox: the writer's target and up point relative to the camera
    // and its radians come back through the reader.
    CartSlot c = s;
    convert_coordinates(export_mode(8), c);
    // Uses the untouched copy s as reference: camera slot 1 is -2.5 and target slot 4 is 2.0, so
    // the written value is -4.5.
    EXPECT_FLOAT_EQ(c[kTgtX], s[kCamX + 1] - s[kTgtX + 1]);
    EXPECT_FLOAT_EQ(c[kPan], s[kPan] / kDegPerRad);
    convert_coordinates(import_mode(8), c);
    // Subtracting the camera and going through radians both round, so the tolerance grows with the
    // value but does not fall below 1e-5.
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(c[i], s[i], 1e-5f * std::max(1.0f, std::fabs(s[i]))) << "slot " << i;
  }
  for (int mode = 0; mode < 16; ++mode) {
    CartSlot b{};
    b.fill(blank_float());
    convert_coordinates(mode, b);
    for (float v : b) EXPECT_TRUE(is_blank_value(v)) << "mode " << mode;
  }
  CartSlot bb{};
  bb.fill(blank_float());
  // The camera (1, 2, 3) becomes (z, -x, -y) = (3, -1, -2). The relative target (1, 1, 1) turns
  // the same way into (1, -1, -1) and is added to the camera, giving (4, -2, -3).
  bb[0] = 1, bb[1] = 2, bb[2] = 3, bb[3] = 1, bb[4] = 1, bb[5] = 1;
  convert_coordinates(import_mode(8), bb);
  EXPECT_EQ((std::array<float, 6>{bb[0], bb[1], bb[2], bb[3], bb[4], bb[5]}),
            (std::array<float, 6>{3, -1, -2, 4, -2, -3}));
}

TEST(CgiConvert, UnitsScaleMatchHeadAndTransforms) {
  test::LogLines log;
  CgiHeader h;
  h.data_type = kCartsRaw;
  h.units = 1;
  h.units_factor = units_factor_of(1);
  CgiLine l;
  l.carts.fill(blank_float());
  l.carts[0] = 39.370079f;
  l.carts[kLens] = 50.0f;
  ImportTransforms t;
  t.import_scale = 2.0f;
  // 39.370079 in units 1 comes to 1, and import_scale doubles it to 2. The lens goes from 50 to
  // 0.05 and takes no part in that scale.
  convert_cart_line(h, t, l, true, false);
  EXPECT_NEAR(l.carts[0], 2.0f, 1e-6f);
  EXPECT_TRUE(is_blank_value(l.carts[3]));
  EXPECT_FLOAT_EQ(l.carts[kLens], 0.05f);

  // units_factor still holds the value for units 1. The whole numbers expected below show that
  // units 0 leaves it unused.
  h.units = 0;
  l.carts.fill(blank_float());
  l.carts[0] = 1, l.carts[1] = 2, l.carts[2] = 3, l.carts[3] = 4, l.carts[4] = 6, l.carts[5] = 8;
  ImportTransforms m;
  m.match_head = 1;
  // Match Head moves the camera to the origin and takes the target along: (4, 6, 8) minus (1, 2,
  // 3) is (3, 4, 5).
  convert_cart_line(h, m, l, true, false);
  EXPECT_EQ((std::array<float, 6>{l.carts[0], l.carts[1], l.carts[2], l.carts[3], l.carts[4], l.carts[5]}),
            (std::array<float, 6>{0, 0, 0, 3, 4, 5}));

  // Translate to the current camera: the first line lands on it, later lines keep their offsets.
  ImportTransforms tr;
  tr.translate = 2;
  tr.offsets = {10, 20, 30};
  CgiLine a;
  a.carts.fill(blank_float());
  a.carts[0] = 1, a.carts[1] = 1, a.carts[2] = 1;
  CgiLine b = a;
  b.carts[0] = 2;
  // The first line must go first, with the same tr. It turns the offsets from the current position
  // (10, 20, 30) into the difference (9, 19, 29), which the second line then adds: 2 + 9 = 11 and
  // 1 + 29 = 30.
  convert_cart_line(h, tr, a, true, false);
  convert_cart_line(h, tr, b, false, false);
  EXPECT_EQ(a.carts[0], 10.0f);
  EXPECT_EQ(b.carts[0], 11.0f);
  EXPECT_EQ(b.carts[2], 30.0f);
  EXPECT_TRUE(is_blank_value(b.carts[3]));
}

TEST(CgiFit, CubicsAndSlopes) {
  CubicSegment s;
  // The points lie on t cubed, so only the last coefficient is 1, and the segment ends at the last
  // time, 3.
  ASSERT_TRUE(fit_cubic_four_points(s, {0, 1, 2, 3}, {0, 1, 8, 27}));
  EXPECT_NEAR(s.c[0], 0, 1e-5);
  EXPECT_NEAR(s.c[1], 0, 1e-5);
  EXPECT_NEAR(s.c[2], 0, 1e-5);
  EXPECT_NEAR(s.c[3], 1, 1e-5);
  EXPECT_EQ(s.end, 3.0f);
  CubicSegment g;
  // Here a starting slope of 0 replaces the fourth point. It gives the same cubic, whose slope at
  // 2 is 3 * 2 * 2 = 12.
  ASSERT_TRUE(fit_cubic_from_gradient(g, {0, 1, 2}, {0, 1, 8}, 0));
  EXPECT_NEAR(g.c[2], 0, 1e-5);
  EXPECT_NEAR(g.c[3], 1, 1e-5);
  EXPECT_NEAR(segment_slope(g.c, 2.0f), 12.0f, 1e-4);
  // Coincident times are refused, never divided by.
  CubicSegment untouched;
  EXPECT_FALSE(fit_cubic_four_points(untouched, {1, 1, 1, 1}, {0, 1, 2, 3}));
  EXPECT_FALSE(fit_cubic_from_gradient(untouched, {0, 0, 2}, {0, 1, 2}, 0));
  EXPECT_FALSE(fit_cubic_from_gradient(untouched, {0, 1, 1}, {0, 1, 2}, 0));
  // A refused fit must leave the coefficients as they were, here still zero.
  EXPECT_EQ(untouched.c, (std::array<float, 6>{}));
  EXPECT_EQ(round_frame(3.5f), 4.0f);
  // Halves round away from zero. The -2.5 case settles it, since 3.5 would also give 4 when
  // rounding to even.
  EXPECT_EQ(round_frame(-2.5f), -3.0f);
  EXPECT_EQ(round_frame(2.49f), 2.0f);
}

}  // namespace
}  // namespace tavix::exchange
