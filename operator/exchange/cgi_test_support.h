#pragma once
// A move held in memory behind both move seams, for the reader, import and
// export tests: waypoints with a time, 24 Cartesian values, a target
// distance and one position per axis, sampled at waypoint frames.

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/exchange/cgi_export.h"
#include "operator/exchange/cgi_import.h"

namespace tavix::exchange::test {

// Collects the log lines of one test instead of printing them.
class LogLines final : public LogSink {
 public:
  LogLines() : previous_(set_log_sink(this)) {}
  ~LogLines() override { set_log_sink(previous_); }
  void write(LogClass, std::string_view line) override { text += line; }
  std::string text;

 private:
  LogSink* previous_;
};

struct Point {
  float time = 0.0f;
  CartSlot carts{};
  float lens = 0.0f;
  float roll = 0.0f;
  float target = 0.0f;
  std::vector<float> axes;
  std::map<int, float> velocity;  // by curve
  std::map<int, float> gradient;  // by axis
};

class MemoryMove final : public CgiMoveSeam, public CgiMoveSource {
 public:
  explicit MemoryMove(std::vector<std::string> names = {"Track", "Lift", "Pan", "Tilt"}) : names_(std::move(names)) {
    flags.assign(45, 0);
  }

  std::vector<Point> points;
  std::vector<int> flags;
  float fps = 25.0f;
  float length = 0.0f;
  int fail_at_waypoint = -1;  // add_waypoint answers 9 at this count
  int fail_segment = -1;      // add_mimic_segment answers 9 at this count
  bool is_running = false;
  int stop_after = -1;        // stop_requested is true after this many calls
  std::vector<std::string> boxes;

  // CgiMoveSeam
  std::vector<std::string> axis_names() override { return names_; }
  int job_flag(int n) override { return flags.at(static_cast<std::size_t>(n)); }
  int set_job_flag(int n, int v) override {
    flags.at(static_cast<std::size_t>(n)) = v;
    return 0;
  }
  float job_frame_rate() override { return fps; }
  int set_move_speed(float v) override {
    fps = v;
    return 0;
  }
  int set_move_length(float frames) override {
    length = frames;
    return 0;
  }
  bool current_carts(CartSlot& out) override {
    out = current;
    return true;
  }
  void keep_move() override { kept_ = {points, flags, fps, length}; }
  void restore_move() override {
    current_ = 0;
    points = kept_.points;
    flags = kept_.flags;
    fps = kept_.fps;
    length = kept_.length;
  }
  int delete_move() override {
    points.assign(1, blank_point());
    current_ = 0;
    segments.clear();
    mimic_states.clear();
    for (auto& p : bezier) p.clear();
    for (auto& p : profiles) p.clear();
    return 0;
  }
  int add_waypoint() override {
    if (static_cast<int>(points.size()) == fail_at_waypoint) return 9;
    points.push_back(blank_point());
    current_ = points.size() - 1;
    return 0;
  }
  int set_time(float f) override { return cur().time = f, 0; }
  int set_cart(int slot, float v) override { return cur().carts[static_cast<std::size_t>(slot)] = v, 0; }
  int set_lens(float mm) override { return cur().lens = mm, 0; }
  int set_roll(float deg) override { return cur().roll = deg, 0; }
  int set_axis(int axis, float v) override { return cur().axes.at(static_cast<std::size_t>(axis)) = v, 0; }
  int set_target_distance(float m) override { return cur().target = m, 0; }
  int reverse_kinematics(int) override { return 0; }
  int store_positions() override { return 0; }
  int select_waypoint(int n) override {
    if (n < 0 || n >= static_cast<int>(points.size())) return 2;
    current_ = static_cast<std::size_t>(n);
    return 0;
  }
  float axis_display_scale(int axis) override { return axis == 1 ? 2.0f : 1.0f; }
  int add_mimic_segment(int curve, const CubicSegment& seg) override {
    if (static_cast<int>(segments.size()) == fail_segment) return 9;
    segments.push_back({curve, seg});
    return 0;
  }
  int set_mimic_state(bool cartesian, int n, int state) override {
    mimic_states.push_back({(cartesian ? 256 : 0) + n, state});
    return 0;
  }
  int reverse_kinematics_on_move() override { return 0; }
  int run_state() override { return run_state_value; }
  int roll_axis() override { return roll; }
  bool master_axis(int axis) override { return masters.count(axis) != 0; }
  int insert_waypoint() override {
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(current_), blank_point());
    return 0;
  }
  int set_velocity(int curve, float v) override { return cur().velocity[curve] = v, 0; }
  int set_gradient(int axis, float v) override { return cur().gradient[axis] = v, 0; }
  int add_bezier_point(int path) override {
    Control c{};
    for (auto& xyz : c) xyz.fill(blank_float());
    bezier.at(static_cast<std::size_t>(path)).push_back(c);
    return 0;
  }
  int set_bezier_control(int path, int point, int which, const std::array<float, 3>& xyz) override {
    auto& p = bezier.at(static_cast<std::size_t>(path));
    if (point < 0 || point >= static_cast<int>(p.size()) || which < 0 || which > 2) return 2;
    p[static_cast<std::size_t>(point)][static_cast<std::size_t>(which)] = xyz;
    return 0;
  }
  int add_profile_point(int kind, float t, float v, float angle) override {
    profiles.at(static_cast<std::size_t>(kind)).push_back({t, v, angle});
    return 0;
  }
  int set_cartesian_control() override { return cart_control = true, 0; }
  // CgiMoveSource's curve reads.
  int waypoint_velocity(int n, int curve, float& v) override {
    if (n < 0 || n >= waypoint_count()) return 2;
    const auto& m = points[static_cast<std::size_t>(n)].velocity;
    const auto it = m.find(curve);
    v = it == m.end() ? 0.0f : it->second;
    return 0;
  }
  int waypoint_gradient(int n, int axis, float& v) override {
    if (n < 0 || n >= waypoint_count()) return 2;
    const auto& m = points[static_cast<std::size_t>(n)].gradient;
    const auto it = m.find(axis);
    v = it == m.end() ? 0.0f : it->second;
    return 0;
  }
  int waypoint_roll(int n, float& deg) override {
    if (n < 0 || n >= waypoint_count()) return 2;
    deg = points[static_cast<std::size_t>(n)].roll;
    return 0;
  }
  int waypoint_axis(int n, int axis, float& v) override {
    if (n < 0 || n >= waypoint_count()) return 2;
    v = points[static_cast<std::size_t>(n)].axes.at(static_cast<std::size_t>(axis));
    return 0;
  }
  int bezier_point_count() override { return static_cast<int>(bezier[0].size()); }
  int bezier_control(int path, int point, int which, std::array<float, 3>& xyz) override {
    const auto& p = bezier.at(static_cast<std::size_t>(path));
    if (point < 0 || point >= static_cast<int>(p.size()) || which < 0 || which > 2) return 2;
    xyz = p[static_cast<std::size_t>(point)][static_cast<std::size_t>(which)];
    return 0;
  }
  int speed_profile(int kind, std::vector<std::array<float, 3>>& out) override {
    out = profiles.at(static_cast<std::size_t>(kind));
    return 0;
  }
  // Bezier paths 0 camera, 1 target, 2 speed: per point the prior, central
  // and next control points.
  using Control = std::array<std::array<float, 3>, 3>;
  std::array<std::vector<Control>, 3> bezier;
  std::array<std::vector<std::array<float, 3>>, 2> profiles;
  int run_state_value = 1;
  int roll = -1;
  std::set<int> masters;
  bool cart_control = false;
  std::vector<std::pair<int, CubicSegment>> segments;
  std::vector<std::pair<int, int>> mimic_states;
  // The rig follows every Cartesian value but those listed in
  // `cannot_follow`: a camera travel (0-2) it lacks keeps the camera at 0
  // along it, aimed as the move says (target and up point go along); an
  // angle (kPan, kTilt, kRoll for the roll) it lacks stays at 0.
  int followed_carts(int n, CartSlot& out) override {
    if (n < 0 || n >= static_cast<int>(points.size())) return 2;
    const Point& p = points[static_cast<std::size_t>(n)];
    out = p.carts;
    out[kRoll] = p.roll;
    for (int slot : cannot_follow) {
      const auto i = static_cast<std::size_t>(slot);
      if (i < 3) {
        for (std::size_t with : {i + 3, i + 9}) {
          if (!is_blank_value(out[with]) && !is_blank_value(out[i])) out[with] -= out[i];
        }
      }
      out[i] = 0.0f;
    }
    return 0;
  }
  std::set<int> cannot_follow;
  bool stop_requested() override { return stop_after >= 0 && ++stop_calls_ > stop_after; }
  // Questions are noted in `boxes` ("Q:") and answered from `answers` in
  // turn (Cancel when none is left).
  bool ask_ok_cancel(const std::string& t) override {
    boxes.push_back("Q:" + t);
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::vector<bool> answers;
  void error_box(const std::string& t) override { boxes.push_back("E:" + t); }
  void warning_box(const std::string& t) override { boxes.push_back("W:" + t); }
  void inform_box(const std::string& t) override { boxes.push_back("I:" + t); }

  // CgiMoveSource: the move is sampled at its waypoints (a fraction picks
  // the waypoint at that frame).
  bool running() override { return is_running; }
  int prepare() override { return 0; }
  MoveTiming timing() override {
    MoveTiming t;
    t.fps = fps;
    t.start_frame = points.empty() ? 0.0f : points.front().time;
    t.end_frame = points.empty() ? 0.0f : points.back().time;
    t.length_frames = t.end_frame - t.start_frame;
    return t;
  }
  std::vector<ExportAxis> axes() override {
    std::vector<ExportAxis> out;
    for (std::size_t a = 0; a < names_.size(); ++a) {
      out.push_back({names_[a], true, masters.count(static_cast<int>(a)) != 0 ? 5 : 0});
    }
    return out;
  }
  int waypoint_count() override { return static_cast<int>(points.size()); }
  int waypoint_frame(int n, float& frame) override {
    if (n < 0 || n >= waypoint_count()) return 2;
    frame = points[static_cast<std::size_t>(n)].time;
    return 0;
  }
  int sample_carts(float fraction, CartSlot& out) override {
    const Point* p = at(fraction);
    if (p == nullptr) return 2;
    out = p->carts;
    out[kRoll] = p->roll;
    return 0;
  }
  int axis_position(float fraction, int axis, float& v) override {
    const Point* p = at(fraction);
    if (p == nullptr) return 2;
    v = p->axes.at(static_cast<std::size_t>(axis));
    return 0;
  }
  float lens_value(float fraction, bool) override {
    const Point* p = at(fraction);
    return p != nullptr ? p->lens : 0.0f;
  }
  float lens_focal_mm() override { return 35.0f; }
  std::string lens_name() override { return "Prime 35"; }
  std::string job_name() override { return "roundtrip"; }
  std::array<float, 2> aperture_m() override { return {0.024f, 0.018f}; }
  bool imperial() override { return false; }
  std::string now_text() override { return "Tue Dec 15 10:00:00 2026\n"; }
  float timecode_start() override { return tc_start; }
  float timecode_rate() override { return tc_rate; }
  // Real time runs `xfer_scale` frames to a move frame.
  int xfer_frames(float& frames) override {
    frames = timing().length_frames * xfer_scale;
    return 0;
  }
  float xfer_step(float) override {
    const float n = timing().length_frames * xfer_scale;
    return n > 0 ? 1.0f / n : 1.0f;
  }
  // A rig whose first three axes are the camera, the target straight ahead along X.
  int forward_kinematics(const std::vector<float>& a, float distance, CartSlot& out) override {
    if (a.size() < 3) return 22;
    out = CartSlot{};
    out.fill(blank_float());
    for (std::size_t i = 0; i < 3; ++i) out[i] = out[3 + i] = a[i];
    out[3] += distance;
    out[kPan] = out[kTilt] = out[kRoll] = 0.0f;
    return 0;
  }
  int iris_axis() override { return iris; }
  float transfer_speed() override { return transfer; }
  float tc_start = 0.0f;
  float tc_rate = 25.0f;
  int iris = -1;
  float transfer = 0.0f;
  float xfer_scale = 1.0f;

  CartSlot current{};

 private:
  Point blank_point() const {
    Point p;
    p.carts.fill(blank_float());
    p.lens = blank_float();
    p.roll = blank_float();
    p.target = blank_float();
    p.axes.assign(names_.size(), blank_float());
    return p;
  }
  Point& cur() { return points.at(current_); }
  const Point* at(float fraction) const {
    if (points.empty()) return nullptr;
    const MoveTiming t = const_cast<MemoryMove*>(this)->timing();
    const float frame = t.start_frame + fraction * t.length_frames;
    // The waypoint at or before the frame (a move that holds between them).
    const Point* found = &points.front();
    for (const Point& p : points) {
      if (p.time <= frame + 1e-3f) found = &p;
    }
    return found;
  }
  struct Kept {
    std::vector<Point> points;
    std::vector<int> flags;
    float fps = 25.0f;
    float length = 0.0f;
  };
  std::vector<std::string> names_;
  Kept kept_;
  int stop_calls_ = 0;
  std::size_t current_ = 0;
};

}  // namespace tavix::exchange::test
