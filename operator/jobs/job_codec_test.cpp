/*
 * Checks the job file codec from four sides: the exact bytes it writes, files laid out by a
 * separate fixture, round trips of random images, and damaged input. The round trips fill an image
 * from a seeded generator, encode it, decode it and compare the result, first field by field where
 * a readable failure helps and then by encoding it again and comparing bytes. That second step
 * works because the tests pass one fixed writing time, so equal images give equal files. The
 * fixture files matter because a round trip alone cannot see an error that the writer and the
 * reader share.
 */
#include "operator/jobs/job_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "operator/jobs/job_layout_fixture.h"
#include "operator/jobs/job_test_support.h"
#include "testing/corruption_sweep.h"
#include "testing/seeded_random.h"

namespace tavix::jobs {
namespace {

using test::kWritten;
using test::random_float;
using test::random_int;
using test::random_record;
using test::random_value;
using test::same_bits;

std::vector<std::uint8_t> encode(const JobImage& im, int format = kFormat541) {
  return encode_job(im, format, kWritten);
}

// A wrong ending is reported with EXPECT, so the image still comes back, perhaps half filled, and
// the calling test goes on. A first failure that names a block and an offset is therefore the one
// to look at, and later mismatches in the same test may only follow from it.
JobImage decode(const std::vector<std::uint8_t>& bytes, DecodeEnd want = DecodeEnd::Ok, int hard = 0) {
  JobImage im;
  DecodeOptions opt;
  opt.system_hard_axes = hard;
  const DecodeResult r = decode_job(bytes, opt, im);
  EXPECT_EQ(r.end, want) << "ended in " << r.block << " at " << r.offset;
  return im;
}

// Builds an image whose parts agree with each other: vector sizes follow `axes` and `hard`, and
// optional blocks are filled only where the flags call for them. Draws come from one generator in
// a fixed order, so adding or moving a draw changes every later value for the same seed.
JobImage random_image(std::mt19937_64& rng, int axes, int hard) {
  JobImage im;
  im.axes = axes;
  im.hard_axes = hard;
  // Both ends are possible, so some images have no waypoints at all.
  const int n = random_int(rng, 0, 6);
  for (int k = 0; k < n; ++k) {
    JobWaypoint& w = im.waypoints.emplace_back();
    for (float* f : {&w.time, &w.target, &w.foc_target, &w.horizon, &w.focal, &w.fstop, &w.fdxlen, &w.holdframes,
                     &w.moveframes}) {
      *f = random_value(rng);
    }
    w.fdx_type = static_cast<std::uint8_t>(rng());
    w.active = static_cast<std::uint8_t>(rng() & 1);
    w.axes.resize(static_cast<std::size_t>(axes));
    for (JobAxisValues& a : w.axes) {
      // The values in a braced list are evaluated from left to right, so the draws keep their
      // order with every compiler. Function arguments would give no such guarantee.
      a = {random_value(rng), random_int(rng), random_int(rng), random_int(rng, 0, 3), random_value(rng),
           random_value(rng)};
    }
    for (std::size_t i = 0; i < kCarts; ++i) {
      w.cart[i] = random_value(rng);
      w.vel[i] = random_value(rng);
      w.wparam[i] = random_value(rng);
    }
    // Runs one past the virtual axes on purpose. The spare entry gets random values here so that
    // expect_same_waypoints can prove the writer puts 0 there instead of copying it.
    for (std::size_t i = 0; i <= kCarts; ++i) {
      w.vupfair[i] = random_int(rng);
      w.vdownfair[i] = random_int(rng);
      w.vfairflag[i] = random_int(rng, 0, 3);
    }
    w.poshold = random_int(rng, 0, 1);
  }
  im.mimic_flags.resize(static_cast<std::size_t>(hard));
  // Draws 0 to 4 and sets the flag on 3 or 4, so about two axes in five get a mimic flag. The
  // curves added below must match these flags one for one.
  for (auto& f : im.mimic_flags) f = random_int(rng, 0, 4) > 2 ? random_int(rng, 1, 4) : 0;
  im.mimic3d_flags.resize(kCarts);
  for (auto& f : im.mimic3d_flags) f = random_int(rng, 0, 6) == 0 ? random_int(rng, 1, 3) : 0;
  for (auto& b : im.job.bytes) b = static_cast<std::uint8_t>(rng());
  random_record(rng, im.keypad);
  random_record(rng, im.camera);
  random_record(rng, im.camera_axis);
  for (auto& t : im.fairings) random_record(rng, t);
  for (auto& t : im.vfairings) for (auto& v : t) v = random_int(rng);
  for (auto& t : im.exponentials) random_record(rng, t);
  for (auto& t : im.vexponentials) for (auto& v : t) v = random_int(rng);
  random_record(rng, im.jobflags);
  // These four flags decide which optional blocks exist and what shape they take, so they are set
  // after random_record has filled the whole record, which would overwrite them, and before the
  // blocks below read them.
  auto& flags = im.jobflags.flags;
  flags[6] = random_int(rng, 0, 1);
  flags[0] = random_int(rng, 0, 1);
  flags[17] = random_int(rng, 0, 1) == 1 ? 1 : 6;
  flags[2] = random_int(rng, 0, 2);
  random_record(rng, im.sync);
  random_record(rng, im.inputs);
  random_record(rng, im.triggers);
  random_record(rng, im.misc);
  im.axis_records.resize(static_cast<std::size_t>(axes));
  for (auto& a : im.axis_records) random_record(rng, a);
  random_record(rng, im.lens);
  for (auto& a : im.lens_axes) random_record(rng, a);
  // One curve for each flagged axis, in rising index order, with none for an unflagged one. A
  // segment count of 0 is allowed, so a flagged axis with an empty curve is covered too.
  for (int h = 0; h < hard; ++h) {
    if (im.mimic_flags[static_cast<std::size_t>(h)] == 0) continue;
    MimicCurve& c = im.axis_mimic.emplace_back();
    c.index = h;
    c.segments.resize(static_cast<std::size_t>(random_int(rng, 0, 3)));
    for (auto& s : c.segments) for (auto& v : s) v = random_float(rng);
  }
  for (int v = 0; v < kCarts; ++v) {
    if (im.mimic3d_flags[static_cast<std::size_t>(v)] == 0) continue;
    MimicCurve& c = im.virtual_mimic.emplace_back();
    c.index = v;
    c.segments.resize(static_cast<std::size_t>(random_int(rng, 0, 2)));
    for (auto& s : c.segments) for (auto& x : s) x = random_float(rng);
  }
  if (flags[6] != 0) {
    // May give no points although the flag is set, which is a valid profile and must survive the
    // round trip.
    im.speed_path.resize(static_cast<std::size_t>(random_int(rng, 0, 4)));
    for (auto& p : im.speed_path) p = {random_float(rng), random_float(rng), random_float(rng)};
  }
  // Both conditions hold in about one image in four. Flag 2 then sets how many extra values a
  // point carries: six when it is 2, otherwise four.
  if (flags[0] == 1 && flags[17] == 1) {
    for (auto& path : im.bezier) {
      path.resize(static_cast<std::size_t>(random_int(rng, 0, 4)));
      for (auto& p : path) {
        for (auto& v : p.cp1) v = random_float(rng);
        for (std::size_t i = 0; i < (flags[2] == 2 ? 6u : 4u); ++i) p.extra[i] = random_float(rng);
      }
    }
  }
  const int vpaths = random_int(rng, 0, 2);
  for (int k = 0; k < vpaths; ++k) {
    // The list of paths may be empty, but a path in it has at least one point.
    auto& path = im.velocity_paths.emplace_back(static_cast<std::size_t>(random_int(rng, 1, 4)));
    for (auto& p : path) for (auto& v : p.v) v = random_float(rng);
  }
  for (auto& s : im.scaling) for (auto& v : s) v = random_value(rng);
  for (auto& s : im.scaling_refs) for (auto& v : s) v = random_value(rng);
  im.has_kinematics = random_int(rng, 0, 1) == 1;
  // The rig record stays at its defaults when there are no kinematics, since nothing of it would
  // be written.
  if (im.has_kinematics) random_record(rng, im.rig);
  for (auto& c : im.carts_records) random_record(rng, c);
  random_record(rng, im.cgi);
  for (auto& a : im.active) a = static_cast<std::int16_t>(random_int(rng, 0, 1));
  for (auto& g : im.goto_positions) for (auto& v : g) v = random_value(rng);
  im.dmx.period_ms = random_int(rng, 1, 1000);
  im.dmx.channels.resize(static_cast<std::size_t>(random_int(rng, 0, 4)));
  for (auto& ch : im.dmx.channels) {
    ch.number = random_int(rng, 1, 512);
    ch.copy_axis = static_cast<std::uint8_t>(rng() & 1);
    ch.axis = random_int(rng, -1, 31);
    ch.repeat = random_int(rng, 0, 100);
    ch.keys.resize(static_cast<std::size_t>(random_int(rng, 0, 3)));
    for (auto& k : ch.keys) k = {random_int(rng), random_int(rng, 0, 255), static_cast<std::uint8_t>(rng() & 1)};
  }
  return im;
}

// Compares the original `a` with the decoded `b`, looking only at the first `carts` virtual axes
// because the older format holds fewer. The ASSERTs leave this function alone, so the calling test
// carries on after one fails.
void expect_same_waypoints(const JobImage& a, const JobImage& b, int carts) {
  ASSERT_EQ(a.waypoints.size(), b.waypoints.size());
  for (std::size_t k = 0; k < a.waypoints.size(); ++k) {
    const JobWaypoint& x = a.waypoints[k];
    const JobWaypoint& y = b.waypoints[k];
    SCOPED_TRACE("waypoint " + std::to_string(k));
    // Floats are compared by their bits, so a NaN matches itself and 0 does not match -0. The
    // checks are joined in one expectation, so a failure names the waypoint but not the field.
    EXPECT_TRUE(same_bits(x.time, y.time) && same_bits(x.target, y.target) && same_bits(x.foc_target, y.foc_target) &&
                same_bits(x.horizon, y.horizon) && same_bits(x.focal, y.focal) && same_bits(x.fstop, y.fstop) &&
                same_bits(x.fdxlen, y.fdxlen) && same_bits(x.holdframes, y.holdframes) &&
                same_bits(x.moveframes, y.moveframes));
    EXPECT_EQ(x.fdx_type, y.fdx_type);
    EXPECT_EQ(x.active, y.active);
    EXPECT_EQ(x.poshold, y.poshold);
    ASSERT_EQ(x.axes.size(), y.axes.size());
    for (std::size_t a2 = 0; a2 < x.axes.size(); ++a2) {
      const auto& p = x.axes[a2];
      const auto& q = y.axes[a2];
      EXPECT_TRUE(same_bits(p.pos, q.pos) && same_bits(p.tension, q.tension) && same_bits(p.gradient, q.gradient));
      EXPECT_TRUE(p.upfair == q.upfair && p.downfair == q.downfair && p.fairflag == q.fairflag);
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(carts); ++i) {
      EXPECT_TRUE(same_bits(x.cart[i], y.cart[i]) && same_bits(x.vel[i], y.vel[i])) << "virtual axis " << i;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(carts); ++i) {
      EXPECT_TRUE(x.vupfair[i] == y.vupfair[i] && x.vdownfair[i] == y.vdownfair[i] && x.vfairflag[i] == y.vfairflag[i]);
    }
    // The spare entry after them is written as 0.
    EXPECT_TRUE(y.vupfair[static_cast<std::size_t>(carts)] == 0 && y.vdownfair[static_cast<std::size_t>(carts)] == 0 &&
                y.vfairflag[static_cast<std::size_t>(carts)] == 0);
    // Not limited by `carts`: all 24 of these values are expected back from the older format too.
    for (std::size_t i = 0; i < 24; ++i) EXPECT_TRUE(same_bits(x.wparam[i], y.wparam[i]));
  }
}

// ---- golden layout ----

TEST(JobHeader, FilledWithHashesTextNulAndCtrlZ) {
  // The two header texts differ in their spacing as well as in the number, so each is spelled out
  // in full rather than built from the version.
  for (int format : {kFormat541, kFormat434}) {
    const auto h = job_header(format, kWritten);
    const std::string text = format == kFormat541
                                 ? std::string("#    5.41 Tavix Motion Control Job file version  5.41 \n\rWritten ") + kWritten
                                 : std::string("#   4.34 Tavix Motion Control Job file version   4.34 \n\rWritten ") + kWritten;
    ASSERT_EQ(std::memcmp(h.data(), text.data(), text.size()), 0);
    EXPECT_EQ(h[text.size()], 0);
    EXPECT_EQ(h[text.size() + 1], 0x1A);
    for (std::size_t i = text.size() + 2; i < h.size(); ++i) ASSERT_EQ(h[i], '#') << i;
    // The temporary vector lives until the end of the whole expression, so the span made from it
    // stays valid during the call. A bare header is enough to read the version.
    EXPECT_FLOAT_EQ(header_version(std::vector<std::uint8_t>(h.begin(), h.end())), format == kFormat541 ? 5.41f : 4.34f);
  }
}

TEST(JobLayout, ZeroWaypointMoveIsCodeCountAndTwoStamps) {
  JobImage im;
  im.axes = 6;
  im.hard_axes = 9;
  im.move_only = true;
  const auto b = encode(im);
  ASSERT_EQ(b.size(), kHeaderBytes + 2 + 4 + 2 + 4 + 4);
  // Sixteen bytes follow the header: two axis codes, a marker, the 16-bit waypoint count of 0, and
  // two more markers. The move-only bit shares the first byte with the axis count of 6.
  const std::vector<std::uint8_t> want = {6 | kMoveOnlyBit, 9, 0xB5, 0x69, 0x0F, 0, 0, 0, 0xB5, 0x69, 0x0F, 0,
                                          0xB5, 0x69, 0x0F, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + kHeaderBytes, b.end()), want);
  const JobImage back = decode(b);
  EXPECT_TRUE(back.move_only);
  EXPECT_TRUE(back.waypoints.empty());
}

TEST(JobLayout, EightAxesGive2282BytesPerWaypoint) {
  JobImage im;
  im.axes = 8;
  im.hard_axes = 8;
  im.move_only = true;
  // Taking the size of the same image without waypoints away cancels the header and the markers,
  // so the check sees only the waypoint records: 3 times 2282 is 6846 bytes.
  const auto none = encode(im);
  im.waypoints.resize(3);
  for (auto& w : im.waypoints) w.axes.resize(8);
  EXPECT_EQ(encode(im).size() - none.size(), 3u * 2282u);
}

// Every version the reader takes, each optional block present and absent.
struct VersionCase {
  test::LayoutSpec spec;
  float version;  // as the reader takes it
};
// The reader reports 4.34 and 4.5 alike as 4.2, which is why the expected version is kept apart
// from the text in the header.
std::vector<VersionCase> version_cases() {
  std::vector<VersionCase> cases;
  // `kine` is the size in bytes of the rig block for 5.x files. For the 4.x cases 1 only says that
  // the block is there, and its size is checked separately as 88 bytes.
  auto add = [&](const char* v, float as, int carts, bool v4, bool six, bool refs, std::size_t kine) {
    test::LayoutSpec s;
    s.version = v;
    s.carts = carts;
    s.v4 = v4;
    s.six_scaling_sets = six;
    s.scaling_refs = refs;
    s.kine = kine;
    cases.push_back({s, as});
  };
  add("5.41", 5.41f, 24, false, true, true, 1160);
  add("5.2", 5.2f, 24, false, true, true, 720);
  add("5.1", 5.1f, 24, false, false, false, 1160);  // 24 virtual axes, but the 5-set scaling form
  add("5.0", 5.0f, 13, false, false, false, 1160);
  add("4.34", 4.2f, 13, true, false, false, 1);
  add("4.5", 4.2f, 13, true, false, false, 1);
  return cases;
}

TEST(JobLayout, EveryVersionReadsWithEachOptionalBlockPresentAndAbsent) {
  for (const VersionCase& c : version_cases()) {
    for (int present = 0; present < 2; ++present) {
      // The case is copied first, so switching blocks off in the pass without them does not carry
      // over into another case.
      test::LayoutSpec spec = c.spec;
      spec.speed = spec.bezier = spec.mimic = present == 1;
      spec.velocity_paths = present == 1 ? 2 : 0;
      spec.dmx_channels = present;
      if (present == 0) spec.kine = 0;
      SCOPED_TRACE(std::string(spec.version) + (present == 1 ? " with" : " without") + " the optional blocks");
      const test::LayoutFile f = test::layout_file(spec);
      const JobImage im = decode(f.bytes);
      EXPECT_FLOAT_EQ(im.version, c.version);
      EXPECT_EQ(im.carts, spec.carts);
      EXPECT_EQ(im.axes, 5);
      EXPECT_EQ(im.hard_axes, 7);
      ASSERT_EQ(im.waypoints.size(), 3u);
      // These spot values lie deep inside their blocks. If an earlier block is read a few bytes
      // too short or too long, everything behind it shifts and one of them no longer matches.
      EXPECT_EQ(im.waypoints[2].time, 30.0f);
      EXPECT_EQ(im.job.f32(0), 25.0f);
      EXPECT_EQ(im.fairings[4].slots[32], 7);
      EXPECT_FALSE(im.damaged);
      // Nothing to say, but that a 5.2 rig record is the short one.
      EXPECT_EQ(im.notes.size(), spec.kine == 720 ? 1u : 0u);
      EXPECT_EQ(im.later_blocks_read, kLaterBlocks);
      // Every later block, present or not.
      EXPECT_EQ(im.axis_mimic.size(), present == 1 ? 1u : 0u);
      EXPECT_EQ(im.virtual_mimic.size(), present == 1 ? 1u : 0u);
      if (present == 1) {
        EXPECT_EQ(im.axis_mimic[0].index, 2);
        ASSERT_EQ(im.axis_mimic[0].segments.size(), 2u);
        EXPECT_EQ(im.axis_mimic[0].segments[1][7], 317.0f);
        EXPECT_EQ(im.virtual_mimic[0].index, 3);
        ASSERT_EQ(im.speed_path.size(), 2u);
        EXPECT_EQ(im.speed_path[1].param, test::kSpeedPoints[1][2]);
        // The sizes 1, 0 and 2 put an empty path between two filled ones, so a reader that stops
        // at the first empty path fails here.
        EXPECT_EQ(im.bezier[0].size(), 1u);
        EXPECT_EQ(im.bezier[1].size(), 0u);
        ASSERT_EQ(im.bezier[2].size(), 2u);
        EXPECT_EQ(im.bezier[2][1].extra[3], 713.0f);
        ASSERT_EQ(im.velocity_paths.size(), 2u);
        EXPECT_EQ(im.velocity_paths[1][1].v[3], 617.0f);
      } else {
        EXPECT_TRUE(im.speed_path.empty());
        EXPECT_TRUE(im.bezier[0].empty() && im.bezier[2].empty());
        EXPECT_TRUE(im.velocity_paths.empty());
      }
      // Set 4's last real entry is H (7); six sets of 32 only from 5.1 (as a double).
      EXPECT_EQ(im.scaling[4][7], 4.5f);
      EXPECT_EQ(im.scaling[5][0], spec.six_scaling_sets ? 5.5f : 0.0f);
      EXPECT_EQ(im.has_kinematics, spec.kine > 0);
      EXPECT_EQ(im.rig_720, spec.kine == 720);
      if (spec.v4 && spec.kine > 0) {
        // The block is kept as raw bytes: 8 bytes followed by 10 entries of 8, which is 88 in all.
        EXPECT_EQ(im.kine_v4.size(), 8u + 10u * 8u);
      }
      for (int k = 0; k < 9; ++k) EXPECT_EQ(im.carts_records[static_cast<std::size_t>(k)].number, k);
      EXPECT_EQ(im.active[0], 1);
      EXPECT_EQ(im.goto_positions[3][1], test::kGotoMark);
      EXPECT_EQ(im.dmx.period_ms, test::kDmxPeriod);
      EXPECT_EQ(im.dmx.channels.size(), static_cast<std::size_t>(present));
    }
  }
}

TEST(JobLayout, TheWriterWritesTheLayoutsOwnBytes) {
  // What the reader took, written again in the current format, is the
  // layout's file byte for byte after the header.
  for (int present = 0; present < 2; ++present) {
    test::LayoutSpec spec;
    spec.speed = spec.bezier = spec.mimic = present == 1;
    spec.velocity_paths = present == 1 ? 1 : 0;
    spec.kine = present == 1 ? 1160 : 0;
    const test::LayoutFile f = test::layout_file(spec);
    const auto again = encode(decode(f.bytes));
    // The sizes must match before std::equal runs, because it takes the second range to be at
    // least as long as the first. The header is left out of the comparison and only the bytes
    // after it have to agree.
    ASSERT_EQ(again.size(), f.bytes.size()) << "optional blocks " << present;
    EXPECT_TRUE(std::equal(f.bytes.begin() + kHeaderBytes, f.bytes.end(), again.begin() + kHeaderBytes))
        << "optional blocks " << present;
  }
}

TEST(JobLayout, SpeedPathMarkersWhateverFlagSixSaysAndTheBezierClosingMarkerAlways) {
  JobImage im;
  im.axes = 1;
  im.hard_axes = 1;
  im.mimic_flags = {0};
  const auto plain = encode(im);
  // Two mimic list markers, two speed path markers, the bezier closing
  // marker, then the empty velocity list (int16 0) and its marker.
  const std::size_t velocity_end = plain.size() - (6 * 128 + 4 + 6 * 128 + 4 + 4 + 9 * 868 + 4 + 2517 + 4 + 64 + 4 +
                                                   20 * 128 + 4 + 12);
  const std::uint8_t stamp[4] = {0xB5, 0x69, 0x0F, 0};
  // The list's count and marker take the last 6 bytes before velocity_end, and the five markers
  // stand directly in front of them. Marker 0 starts 26 bytes before velocity_end and marker 4
  // starts 10 before it.
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(std::memcmp(plain.data() + velocity_end - 6 - 4 * (5 - k), stamp, 4), 0) << "marker " << k;
  }
  EXPECT_EQ(plain[velocity_end - 6], 0);
  EXPECT_EQ(plain[velocity_end - 5], 0);
  // A speed profile with no points: the same bytes after the lens.
  im.jobflags.flags[6] = 1;
  const auto profiled = encode(im);
  ASSERT_EQ(profiled.size(), plain.size());
  // Runs from the first of the five markers to the end of the file, 14,529 + 26 = 14,555 bytes.
  // The files cannot be compared whole, because flag 6 itself is stored further forward.
  const std::size_t tail = plain.size() - (velocity_end - 6 - 20);
  EXPECT_TRUE(std::equal(plain.end() - static_cast<std::ptrdiff_t>(tail), plain.end(),
                         profiled.end() - static_cast<std::ptrdiff_t>(tail)));
  const JobImage back = decode(encode(im));
  EXPECT_FALSE(back.damaged);
  EXPECT_EQ(back.later_blocks_read, kLaterBlocks);
}

TEST(JobLayout, FilesOfEarlierBuildsWithoutThePathMarkersStillRead) {
  // Earlier builds wrote the speed path's markers only with a speed profile
  // and the bezier closing marker only with the paths.
  const test::LayoutFile f = test::layout_file({});
  // Rebuilds the file without three of its markers by copying the stretches between them. This
  // needs f.stamps to be in rising offset order, since `from` only moves forward.
  std::vector<std::uint8_t> earlier;
  std::size_t from = 0;
  for (const auto& [name, at] : f.stamps) {
    if (name != "variable camera speed path" && name != "variable camera speed path end" && name != "bezier 3D paths") {
      continue;
    }
    earlier.insert(earlier.end(), f.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   f.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    from = at + 4;
  }
  earlier.insert(earlier.end(), f.bytes.begin() + static_cast<std::ptrdiff_t>(from), f.bytes.end());
  // Three markers of 4 bytes make 12. This also proves that all three names were found, as a
  // renamed one would otherwise stay in the file and leave the test checking less than it claims.
  ASSERT_EQ(earlier.size(), f.bytes.size() - 12);
  const JobImage im = decode(earlier);
  // The missing markers must count neither as damage nor as something to note, and the blocks
  // behind them must still be found at the right place.
  EXPECT_FALSE(im.damaged);
  EXPECT_TRUE(im.notes.empty());
  EXPECT_EQ(im.later_blocks_read, kLaterBlocks);
  EXPECT_EQ(im.goto_positions[3][1], test::kGotoMark);
  EXPECT_EQ(im.dmx.channels.size(), 1u);
  // Written again, it has the markers.
  EXPECT_EQ(encode(im).size(), f.bytes.size());
}

TEST(JobLayout, ThreePointSixFilesAreRefused) {
  std::vector<std::uint8_t> b = test::layout_file({}).bytes;
  // Without the leading '#' the file is taken as version 3.6. The decode ends as Invalid, but the
  // version is still filled in.
  b[0] = ' ';
  JobImage im;
  EXPECT_EQ(decode_job(b, {}, im).end, DecodeEnd::Invalid);
  EXPECT_FLOAT_EQ(im.version, kVersionNoHeader);
}

TEST(JobLayout, KinematicsStampWithoutItsBlockWhenTrackingIsOff) {
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  JobImage im = random_image(rng, 4, 6);
  im.has_kinematics = false;
  const auto plain = encode(im);
  im.has_kinematics = true;
  const auto with = encode(im);
  // The marker is written in both cases, so the files differ by exactly the rig record. The flag
  // alone decides this, whatever the rig record holds.
  EXPECT_EQ(with.size() - plain.size(), Rigdata::kSize);
  const JobImage back = decode(plain);
  EXPECT_FALSE(back.has_kinematics);
  EXPECT_EQ(back.later_blocks_read, kLaterBlocks);
}

// ---- round trips ----

TEST(JobRoundTrip, SeededImagesOnOneTo32AxesComeBackIdentical) {
  SCOPED_TRACE(tavix::testing::seed_trace());
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  for (int axes = 1; axes <= 32; ++axes) {
    SCOPED_TRACE("axes " + std::to_string(axes));
    // There are never fewer hard axes than axes, and with 32 axes there can be up to 36.
    const int hard = axes + random_int(rng, 0, 4);
    const JobImage im = random_image(rng, axes, hard);
    const auto bytes = encode(im);
    const JobImage back = decode(bytes);
    expect_same_waypoints(im, back, kCarts);
    EXPECT_EQ(back.later_blocks_read, kLaterBlocks);
    EXPECT_EQ(back.dmx.channels.size(), im.dmx.channels.size());
    EXPECT_EQ(back.axis_mimic.size(), im.axis_mimic.size());
    EXPECT_EQ(back.speed_path.size(), im.speed_path.size());
    EXPECT_EQ(back.velocity_paths.size(), im.velocity_paths.size());
    // Everything else: the image written again is the same file.
    EXPECT_EQ(encode(back), bytes);
  }
}

TEST(JobRoundTrip, StreamedPiecesJoinToTheWholeFileAndARefusedPieceStops) {
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  JobImage im = random_image(rng, 32, 32);
  // Enough waypoints for several pieces of a megabyte.
  const JobWaypoint w = im.waypoints.empty() ? JobWaypoint{} : im.waypoints.front();
  im.waypoints.assign(700, w);
  // The random image may have had no waypoints, in which case the copies come from a default one
  // that was never given its 32 axis entries.
  for (JobWaypoint& x : im.waypoints) x.axes.resize(32);
  for (int format : {kFormat541, kFormat434}) {
    const auto whole = encode(im, format);
    std::vector<std::uint8_t> joined;
    int pieces = 0;
    ASSERT_TRUE(encode_job_to(im, format, kWritten, [&](std::span<const std::uint8_t> p) {
      ++pieces;
      joined.insert(joined.end(), p.begin(), p.end());
      return true;
    }));
    // At about 6,400 bytes each in the current format, 700 waypoints come to some 4.5 million
    // bytes, which is several pieces of a megabyte.
    EXPECT_GT(pieces, 2);
    EXPECT_EQ(joined, whole);
    pieces = 0;
    EXPECT_FALSE(encode_job_to(im, format, kWritten, [&](std::span<const std::uint8_t>) {
      // Accepts the first piece and refuses the second. A final count of exactly 2 shows that the
      // sink is not called again after it has said no.
      return ++pieces < 2;
    }));
    EXPECT_EQ(pieces, 2);
  }
}

TEST(JobRoundTrip, Format434KeepsWhatItHolds) {
  SCOPED_TRACE(tavix::testing::seed_trace());
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  for (int axes : {1, 8, 32}) {
    JobImage im = random_image(rng, axes, axes + 1);
    // random_image fills only the current rig record, so the older format's raw block is given by
    // hand.
    im.kine_v4 = {3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    const auto bytes = encode(im, kFormat434);
    const JobImage back = decode(bytes);
    EXPECT_FLOAT_EQ(back.version, 4.2f);
    EXPECT_EQ(back.carts, kCartsOld);
    // Only the 13 virtual axes this format holds are compared. Entry 13 of the fairing arrays is
    // then the spare one and must read as 0, although the original has random values there.
    expect_same_waypoints(im, back, kCartsOld);
    EXPECT_EQ(back.later_blocks_read, kLaterBlocks);
    for (std::size_t t = 0; t < Trigdata::kCount; ++t) {
      // An older trigger entry is smaller than a current one, so only some of its fields are
      // checked here, not the whole record.
      EXPECT_EQ(back.triggers.records[t].name, im.triggers.records[t].name);
      EXPECT_EQ(back.triggers.records[t].enabled, im.triggers.records[t].enabled);
      EXPECT_EQ(std::memcmp(back.triggers.records[t].on_times.data(), im.triggers.records[t].on_times.data(), 80), 0);
    }
    for (int s = 0; s < 5; ++s) {
      // Compares the entries up to the number of hard axes, axes + 1, and stops at 31 because a
      // set has 32 entries. For 1 axis that is entries 0 to 2, for 8 axes 0 to 9.
      for (int e = 0; e <= std::min(axes + 1, 31); ++e) {
        EXPECT_TRUE(same_bits(back.scaling[s][e], im.scaling[s][e]));
      }
    }
    EXPECT_EQ(back.has_kinematics, im.has_kinematics);
    if (im.has_kinematics) {
      EXPECT_EQ(back.kine_v4, im.kine_v4);
    }
  }
}

TEST(JobRoundTrip, FiveHundredTwelveDmxChannelsComeBack) {
  JobImage im;
  im.axes = 2;
  im.hard_axes = 2;
  im.mimic_flags = {0, 0};
  im.dmx.channels.resize(600);
  // Numbered from 1, so the last channel kept tells which ones were dropped: 512 means that the
  // first 512 of the 600 were written.
  for (std::size_t k = 0; k < im.dmx.channels.size(); ++k) im.dmx.channels[k].number = static_cast<std::int32_t>(k + 1);
  const JobImage back = decode(encode(im));
  ASSERT_EQ(back.dmx.channels.size(), kMaxDmxChannels);
  EXPECT_EQ(back.dmx.channels.back().number, 512);
}

// ---- damaged files ----

TEST(JobDecodeDamage, CountsLargerThanTheFileAreRefusedBeforeSizing) {
  JobImage im;
  im.axes = 32;
  im.hard_axes = 32;
  im.move_only = true;
  auto b = encode(im);
  // The count stands 6 bytes after the header, behind the two axis codes and the first marker.
  store_i16le(b.data() + kHeaderBytes + 6, 32767);  // claims 32767 waypoints of 6,400 bytes
  JobImage out;
  const DecodeResult r = decode_job(b, {}, out);
  EXPECT_EQ(r.end, DecodeEnd::ReadError);
  // A capacity of 0 shows that the count was refused before any memory was reserved. The file has
  // only 272 bytes, while the claimed waypoints would need about 210 million.
  EXPECT_EQ(out.waypoints.capacity(), 0u);
}

TEST(JobDecodeDamage, EveryCutAndHeaderPatchEndsCleanly) {
  SCOPED_TRACE(tavix::testing::seed_trace());
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  JobImage im = random_image(rng, 3, 4);
  // Sets the speed path and the DMX keys by hand, so that these blocks are in the file to be cut
  // whatever the seed gives.
  im.jobflags.flags[6] = 1;
  im.speed_path = {{1, 2, 3}};
  im.dmx.channels.resize(2);
  im.dmx.channels[0].keys.resize(2);
  const auto bytes = encode(im);
  std::size_t ok = 0;
  JobImage out;  // re-used: a decode starts it afresh
  tavix::testing::for_each_cut(bytes, [&](std::span<const std::uint8_t> f, const std::string& what) {
    const DecodeResult r = decode_job(f, {}, out);
    if (r.end == DecodeEnd::Ok) {
      ++ok;
      // Only a cut inside the later blocks may still read, and then marked.
      EXPECT_LT(out.later_blocks_read, kLaterBlocks) << what;
    }
    // Nothing decoded is bigger than the file could hold.
    EXPECT_LE(out.waypoints.size() * waypoint_record_bytes(3, kCarts), f.size()) << what;
  });
  // Without at least one cut that still reads, the check on later_blocks_read above would never
  // have run.
  EXPECT_GT(ok, 0u);
  // The range takes in the whole header, the axis codes, the first marker, the waypoint count and
  // the 4 bytes behind it, which are the fields that set the version and the sizes.
  tavix::testing::for_each_patch(bytes, 0, kHeaderBytes + 12, [&](std::span<const std::uint8_t> f, const std::string& what) {
    const DecodeResult r = decode_job(f, {}, out);
    if (r.end == DecodeEnd::Ok) {
      // Uses the decoded axis and virtual axis counts rather than 3 and kCarts, because a patch
      // may have changed the axis code or the version.
      EXPECT_LE(out.waypoints.size() * waypoint_record_bytes(out.axes, out.carts), f.size()) << what;
    }
  });
}

}  // namespace
}  // namespace tavix::jobs
