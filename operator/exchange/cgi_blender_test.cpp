// CGI move files written from a camera animated in Blender (by
// testdata/blender/make_cgi_fixtures.py, run in Debian's blender) in the
// packages' axes and units: imported, every waypoint gives the camera
// position Blender evaluated within 0.1 mm and its view direction and roll
// within a thousandth of a degree.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "operator/exchange/cgi_import.h"
#include "operator/exchange/cgi_test_support.h"
#include "sceneexchange/json_test_support.h"

namespace tavix::exchange {
namespace {

using quobel::testing::Json;
using quobel::testing::JsonParser;

constexpr double kRadToDeg = 57.29577951308232;

Json load_values() {
  std::ifstream in(std::string(CGI_BLENDER_DATA) + "/values.json");
  std::stringstream ss;
  ss << in.rdbuf();
  Json j;
  EXPECT_TRUE(JsonParser(ss.str()).parse(j));
  return j;
}

struct Vec {
  double x, y, z;
};
Vec vec(const Json& j) { return {j[0].number, j[1].number, j[2].number}; }
Vec unit(Vec v) {
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / n, v.y / n, v.z / n};
}
// The angle between two directions, in degrees.
double angle_deg(Vec a, Vec b) {
  a = unit(a), b = unit(b);
  const Vec c = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  return std::atan2(std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z), a.x * b.x + a.y * b.y + a.z * b.z) * kRadToDeg;
}
// The roll of an up vector about a view direction, as the rig's kinematics
// measure it: the up vector turned back by pan and tilt, from the vertical
// towards +Y.
double roll_deg(Vec d, Vec up) {
  const double pan = std::atan2(d.y, d.x);
  const double tilt = std::atan2(d.z, std::hypot(d.x, d.y));
  const double ux = std::cos(pan) * up.x + std::sin(pan) * up.y;
  const double uy = -std::sin(pan) * up.x + std::cos(pan) * up.y;
  const double rz = -std::sin(tilt) * ux + std::cos(tilt) * up.z;
  return std::atan2(uy, rz) * kRadToDeg;
}
double wrap(double deg) { return std::remainder(deg, 360.0); }

TEST(CgiBlender, FilesFromBlenderGiveItsCameraBack) {
  test::LogLines log;
  const Json values = load_values();
  const Json& frames = values["frames"];
  ASSERT_EQ(frames.items.size(), 49u);
  ASSERT_EQ(values["files"].items.size(), 14u);
  for (const Json& file : values["files"].items) {
    const std::string name = file["name"].text;
    SCOPED_TRACE(name);
    test::MemoryMove move;
    move.flags[0] = 1;  // tracking by target points: angle files get a target 4 m out
    CGIdata cgi;
    cgi.set_path(name);
    ASSERT_EQ(import_cgi_file(cgi, move, CGI_BLENDER_DATA), 1) << log.text;
    ASSERT_EQ(move.points.size(), frames.items.size());
    const std::string type = file["type"].text;
    const bool three_node = type == "3NODE_RAW";
    const bool counted = type == "LWMO" || type == "KUPER_VIRTUAL";
    double worst_pos = 0, worst_dir = 0, worst_roll = 0;
    for (std::size_t i = 0; i < frames.items.size(); ++i) {
      const Json& f = frames[i];
      const test::Point& p = move.points[i];
      EXPECT_EQ(p.time, counted ? static_cast<float>(i + 1) : static_cast<float>(f["frame"].number));
      const Vec cam = vec(f["camera"]);
      const Vec got = {p.carts[0], p.carts[1], p.carts[2]};
      worst_pos = std::max({worst_pos, std::fabs(got.x - cam.x), std::fabs(got.y - cam.y), std::fabs(got.z - cam.z)});
      const Vec dir = {p.carts[3] - got.x, p.carts[4] - got.y, p.carts[5] - got.z};
      worst_dir = std::max(worst_dir, angle_deg(dir, vec(f["dir"])));
      double roll = p.carts[kRoll];
      if (three_node) roll = roll_deg(dir, {p.carts[9] - got.x, p.carts[10] - got.y, p.carts[11] - got.z});
      worst_roll = std::max(worst_roll, std::fabs(wrap(roll - f["roll"].number)));
      if (!three_node) {
        EXPECT_NEAR(p.roll, f["roll"].number, 1e-3) << "frame " << i;
      }
    }
    EXPECT_LT(worst_pos, 1e-4) << "metres";
    EXPECT_LT(worst_dir, 1e-3) << "degrees";
    EXPECT_LT(worst_roll, 1e-3) << "degrees";
  }
}

}  // namespace
}  // namespace tavix::exchange
