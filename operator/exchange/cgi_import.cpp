#include "operator/exchange/cgi_import.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/angles.h"
#include "common/blank.h"
#include "common/log.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/text_lines.h"

namespace tavix::exchange {

namespace {

constexpr int kFlagTracking = 0;
constexpr int kFlagFocus = 1;
constexpr int kFlagCartesian = 2;
constexpr int kFlagRollMode = 10;
constexpr int kFlagLensMode = 23;
constexpr int kFlagHeadMode = 9;
constexpr int kFlagCurveKind = 17;
constexpr int kFlagSpeedProfile = 22;
constexpr int kFlagMasters = 26;
// An import refused after the move was kept (its own message shown).
constexpr int kRefused = -2;
// A mimic group whose times coincide: no curve can pass through it.
constexpr int kCoincident = -3;

std::string fmt(const char* f, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

// The data lines the import keeps, in order.
std::vector<std::size_t> kept_lines(const CgiFile& file, const CGIdata& cgi, const std::vector<long>& filter) {
  std::vector<std::size_t> kept;
  const std::size_t n = file.lines.size();
  if (n == 0) return kept;
  if (!filter.empty()) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < n && next < filter.size(); ++i) {
      const float t = file.lines[i].time;
      if (present(t) && std::trunc(t) >= static_cast<float>(filter[next])) {
        kept.push_back(i);
        ++next;
      }
    }
    return kept;
  }
  const int granularity = std::max(1, cgi.i32(CGIdata::kReadGranularity));
  std::size_t first = 0;
  std::size_t count = n;
  if (cgi.i32(CGIdata::kImportRange) != 0) {
    const float start = cgi.f32(CGIdata::kImportStart);
    while (first < n && !(file.lines[first].time >= start)) ++first;
    const double span = static_cast<double>(cgi.f32(CGIdata::kImportEnd)) - start;
    count = span > 0 ? std::min(n - first, static_cast<std::size_t>(span)) : 0;
  } else {
    count = n;
  }
  for (std::size_t u = 0; u < count; ++u) {
    if (u % static_cast<std::size_t>(granularity) == 0 || u + 1 == count) kept.push_back(first + u);
  }
  return kept;
}

// The first data line whose time does not come after the time before it;
// null when every line's time increases (lines without a time are skipped).
const CgiLine* first_line_out_of_order(const CgiFile& file) {
  const CgiLine* previous = nullptr;
  for (const CgiLine& l : file.lines) {
    if (!present(l.time)) continue;
    if (previous != nullptr && !(l.time > previous->time)) return &l;
    previous = &l;
  }
  return nullptr;
}

class Import {
 public:
  Import(CGIdata& cgi, CgiMoveSeam& move) : cgi_(cgi), move_(move) {}

  void ask_when_not_followed(bool on) { ask_when_not_followed_ = on; }

  int run(std::string_view text, const std::vector<long>& filter, const CgiHeader* preset = nullptr) {
    CgiReadContext ctx{move_.axis_names(), move_.job_frame_rate()};
    ctx.preset = preset;
    CgiReadError err;
    if (!read_cgi_text(text, ctx, file_, err)) {
      switch (err.box) {
        case CgiBox::Error: move_.error_box(err.message); break;
        case CgiBox::Warning: move_.warning_box(err.message); break;
        case CgiBox::Inform: move_.inform_box(err.message); break;
      }
      // A header that was not understood is reported as such after the
      // reader's own words (a scene file of another program among them).
      static constexpr const char* kInvalidHeader = "Input file has invalid header ";
      if (!err.header_read && err.message != kInvalidHeader) move_.error_box(kInvalidHeader);
      return 0;
    }
    const CgiHeader& h = file_.header;
    const int type = h.data_type;
    mimic_ = cgi_.i32(CGIdata::kImportAsMimic) != 0;
    if (is_fbx_data_type(type)) {
      // FBX scenes come in through the scene-exchange library, never as text.
      log_error("CGI import: data type %d is an FBX scene, not a text file\n", type);
      move_.error_box("Invalid Curve form - check input file ");
      return 0;
    }
    if (h.matched_columns == 0) {
      // Nothing of the file would reach the move: it would come in blank.
      move_.error_box(fmt("No column on line %d of the file matches an axis or camera value of this system\n"
                          " The move was not changed - check input file ",
                          h.column_line));
      return 0;
    }
    if (const CgiLine* back = first_line_out_of_order(file_)) {
      // A move runs forward: a file whose frames repeat or go back would
      // come in out of order and lose the move it replaces.
      move_.error_box(fmt("Frame %g on line %d does not come after the frame before it\n"
                          " The move was not changed - check input file ",
                          static_cast<double>(back->time), back->line_number));
      return 0;
    }
    const bool cart = is_cartesian_data_type(type) != 0;
    if (cart) column_warnings();
    if (is_curve_file_type(type)) {
      // Everything below changes the move: keep it for a failure.
      move_.keep_move();
      return finish(curve_import());
    }
    const std::vector<std::size_t> kept = mimic_ ? mimic_lines() : kept_lines(file_, cgi_, filter);
    if (kept.empty()) {
      move_.error_box(fmt("File Read Error, file is incomplete or corrupted\n we expected %d lines, but only read in to %d\n",
                          h.points, 0));
      return 0;
    }

    move_.keep_move();
    return finish(cart ? cart_import(kept) : mimic_ ? axis_mimic_import(kept) : axis_import(kept));
  }

 private:
  // The end of an import: a failure puts the kept move back.
  int finish(int rc) {
    const CgiHeader& h = file_.header;
    if (rc == 0 && move_.stop_requested()) {
      log_error("Interrupted a read in, data invalid\n");
      rc = -1;
    }
    if (rc == kRefused) {
      move_.restore_move();
      return 0;
    }
    if (rc != 0) {
      if (rc > 0) log_error("CGI import stopped, engine status %d\n", rc);
      move_.restore_move();
      move_.error_box(rc > 0 || rc == kCoincident ? fmt("File Read Error, file is incomplete or corrupted\n we expected %d lines, but only read in to %d\n",
                                   h.points, made_)
                             : std::string("Interrupted a read in, data invalid\n"));
      return 0;
    }
    store_header(h, cgi_);
    transforms_.store(cgi_);
    cgi_.set_f32(CGIdata::kRangeStart, range_start_);
    move_.inform_box("File imported successfully");
    return 1;
  }

  void column_warnings() {
    const auto& m = file_.header.cart_column_map;
    const int type = file_.header.data_type;
    if (m[0] < 0 || m[1] < 0 || m[2] < 0) {
      move_.warning_box("Missing a camera translational data element - check input file \n");
    } else if (is_euler_data_type(type)) {
      if (m[kPan] < 0 || m[kTilt] < 0) move_.warning_box("Missing a vital euler head angle data element - check input file \n");
    } else if (m[3] < 0 || m[4] < 0 || m[5] < 0) {
      move_.warning_box("Missing a target translational data element - check input file \n");
    } else if (is_3node_data_type(type) && (m[9] < 0 || m[10] < 0 || m[11] < 0)) {
      move_.warning_box("Missing a Up point translational data element - check input file \n");
    }
  }

  // Speed, move length and import range (shared by both imports).
  int timing() {
    const CgiHeader& h = file_.header;
    if (h.speed != 0.0f && cgi_.i32(CGIdata::kSetSpeed) != 0) {
      log_level(0, "Setting the move   speed to %4.3f fps ", static_cast<double>(h.speed));
      if (int s = move_.set_move_speed(h.speed); s != 0) return s;
    } else {
      log_level(2, "Move speed read in as 0 FPS - ignored \n");
    }
    log_level(1, "Read in CGI file with %d points.\n", h.points);
    float length = static_cast<float>(h.points - 1);
    if (cgi_.i32(CGIdata::kImportRange) == 0) {
      const bool at_zero = cgi_.i32(CGIdata::kStartAtZero) != 0;
      cgi_.set_f32(CGIdata::kImportStart, at_zero ? 0.0f : h.first_time);
      cgi_.set_f32(CGIdata::kImportEnd, at_zero ? h.last_time - h.first_time : h.last_time);
      range_start_ = h.first_time;
    } else {
      range_start_ = cgi_.f32(CGIdata::kImportStart);
      length = std::trunc(cgi_.f32(CGIdata::kImportEnd) - cgi_.f32(CGIdata::kImportStart));
    }
    return move_.set_move_length(length);
  }

  float waypoint_time(float t) const {
    if (cgi_.i32(CGIdata::kStartAtZero) != 0 && present(t)) t -= file_.header.first_time;
    return t;
  }

  int cart_import(const std::vector<std::size_t>& kept) {
    const CgiHeader& h = file_.header;
    int tracking = move_.job_flag(kFlagTracking);
    const int roll_mode = move_.job_flag(kFlagRollMode);
    const bool roll_present = h.cart_column_map[kRoll] >= 0;
    const bool three_node = is_3node_data_type(h.data_type) != 0;
    int format = 1;
    if (roll_present && (roll_mode == 0 || roll_mode == 1)) format = 2;
    if (three_node && (roll_mode == 0 || roll_mode == 1)) format = 3;
    if (tracking == 0) tracking = 1;
    int roll_switch = -1;
    if (mimic_) {
      // A mimic move tracks the way its data is written.
      const bool euler = is_euler_data_type(h.data_type) != 0;
      if ((euler && tracking == 1) || (!euler && tracking == 2)) {
        tracking = euler ? 2 : 1;
        log_info("Switching TT mode based on imported data format\n");
      }
      if (three_node ? roll_mode != 3 : roll_present && roll_mode != 2) roll_switch = three_node ? 3 : 2;
    }
    if (cgi_.i32(CGIdata::kTranslate) == 1 && move_.job_flag(kFlagFocus) == 0) {
      move_.error_box(" Cannot translate to target out of follow focus ");
      return kRefused;
    }
    transforms_ = ImportTransforms::from(cgi_, tracking, roll_mode);
    transforms_.offsets = {0.0f, 0.0f, 0.0f};
    CartSlot now{};
    now.fill(0.0f);
    if ((transforms_.translate != 0 || transforms_.rotate_to_camera != 0) && !move_.current_carts(now)) now.fill(0.0f);
    const std::size_t base = transforms_.translate == 1 ? 3 : 0;
    for (std::size_t i = 0; i < 3; ++i) transforms_.offsets[i] = transforms_.translate != 0 ? now[base + i] : 0.0f;
    transforms_.last_rotation = present(now[kPan]) ? now[kPan] : 0.0f;

    if (int s = move_.set_job_flag(kFlagCartesian, format); s != 0) return s;
    if (int s = move_.set_job_flag(kFlagLensMode, h.lens_form); s != 0) return s;
    if (int s = move_.set_job_flag(kFlagTracking, tracking); s != 0) return s;
    if (roll_switch >= 0) {
      log_info("Switching Roll mode based on imported data format\n");
      move_.inform_box("Switching Roll mode based on imported data format\n");
      if (int s = move_.set_job_flag(kFlagRollMode, roll_switch); s != 0) return s;
      transforms_.roll_mode = roll_switch;
    }
    if (int s = timing(); s != 0) return s;
    if (int s = move_.delete_move(); s != 0) return s;
    if (mimic_) return cart_mimic_import(kept, tracking, roll_present, three_node);
    log_info("Importing a non mimic type move with %d points\n", static_cast<int>(kept.size()));
    for (std::size_t k = 0; k < kept.size(); ++k) {
      CgiLine& line = file_.lines[kept[k]];
      convert_cart_line(h, transforms_, line, k == 0, false);
      if (k != 0) {
        if (int s = move_.add_waypoint(); s != 0) return s;
      }
      if (int s = move_.set_time(round_frame(waypoint_time(line.time))); s != 0) return s;
      for (int slot = 0; slot < 16; ++slot) {
        if (int s = move_.set_cart(slot, line.carts[static_cast<std::size_t>(slot)]); s != 0) return s;
      }
      const float lens = line.carts[kLens];
      if (int s = move_.set_lens(present(lens) ? lens * 1000.0f : blank_float()); s != 0) return s;
      if (present(line.carts[kRoll])) {
        if (int s = move_.set_roll(line.carts[kRoll]); s != 0) return s;
      }
      if (int s = set_axes(line); s != 0) return s;
      ++made_;
      if (move_.stop_requested()) return -1;
    }
    log_level(1, "Now do the reverse kinematics on the imported move\n");
    if (int s = move_.reverse_kinematics(cgi_.i32(CGIdata::kMasterAxes) + 16); s != 0) return s;
    return ask_when_not_followed_ && !followed_or_taken(kept) ? kRefused : 0;
  }

  // The channels of the move the rig's axes do not reproduce: each with
  // the most it falls short by and the first frame that happens at.
  struct Shortfall {
    const char* name;
    const char* units;
    double tolerance;
    double worst = 0.0;
    float frame = 0.0f;
  };

  // Compares each kept line (as the waypoints took it) with what the rig
  // reaches there; when a channel falls short the operator says whether to
  // take the move as the rig follows it. False: keep the move as it was.
  bool followed_or_taken(const std::vector<std::size_t>& kept) {
    // A rig's kinematics in single precision reproduce a reachable move to
    // far better than these; a channel the rig lacks misses by its travel.
    constexpr double kTravel = 0.002, kAngle = 0.1;
    std::array<Shortfall, 6> ch = {Shortfall{"X travel", "m", kTravel}, Shortfall{"Y travel", "m", kTravel},
                                   Shortfall{"Z travel", "m", kTravel}, Shortfall{"Pan", "degrees", kAngle},
                                   Shortfall{"Tilt", "degrees", kAngle}, Shortfall{"Roll", "degrees", kAngle}};
    const auto note = [](Shortfall& c, double missed, float frame) {
      if (std::isfinite(missed) && missed > c.worst) {
        if (c.worst <= c.tolerance) c.frame = frame;
        c.worst = missed;
      }
    };
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const CgiLine& line = file_.lines[kept[k]];
      CartSlot got;
      got.fill(blank_float());
      if (int s = move_.followed_carts(static_cast<int>(k), got); s != 0) {
        log_error("Import: the rig's kinematics answered %d at waypoint %d; what it follows is not checked\n", s,
                  static_cast<int>(k));
        return true;
      }
      const CartSlot& want = line.carts;
      for (std::size_t i = 0; i < 3; ++i) {
        if (present(want[i]) && present(got[i])) note(ch[i], std::fabs(double(got[i]) - want[i]), line.time);
      }
      double wp = 0, wt = 0, gp = 0, gt = 0;
      if (aim(want, wp, wt) && aim(got, gp, gt)) {
        note(ch[4], std::fabs(gt - wt), line.time);
        // Straight up or down the pan says nothing.
        if (std::fabs(wt) < 89.0) note(ch[3], std::fabs(std::remainder(gp - wp, 360.0)), line.time);
      }
      if (present(want[kRoll]) && present(got[kRoll]))
        note(ch[5], std::fabs(std::remainder(double(got[kRoll]) - want[kRoll], 360.0)), line.time);
    }
    std::string lines;
    for (const Shortfall& c : ch) {
      if (c.worst <= c.tolerance) continue;
      lines += fmt(" %s: up to %.3f %s lost (from frame %g)\n", c.name, c.worst, c.units, static_cast<double>(c.frame));
    }
    if (lines.empty()) {
      log_info("Import: the rig follows every channel of the move\n");
      return true;
    }
    log_info("The rig cannot follow every channel of the imported move:\n%s", lines.c_str());
    if (move_.ask_ok_cancel("The rig cannot follow every channel of this move:\n" + lines +
                            "OK takes the move as the rig follows it; Cancel keeps the move as it was.")) {
      log_info("Import: the move was taken as the rig follows it\n");
      return true;
    }
    log_info("Import cancelled: the move was kept as it was\n");
    return false;
  }

  // The pan and tilt a Cartesian row looks along (degrees): from camera to
  // target where both are there, else its own angles.
  static bool aim(const CartSlot& s, double& pan, double& tilt) {
    constexpr double kDeg = 57.29577951308232;
    bool points = true;
    for (std::size_t i = 0; i < 6; ++i) points = points && present(s[i]);
    if (points) {
      const double dx = double(s[3]) - s[0], dy = double(s[4]) - s[1], dz = double(s[5]) - s[2];
      if (dx != 0.0 || dy != 0.0 || dz != 0.0) {
        pan = std::atan2(dy, dx) * kDeg;
        tilt = std::atan2(dz, std::hypot(dx, dy)) * kDeg;
        return true;
      }
    }
    if (!present(s[kPan]) || !present(s[kTilt])) return false;
    pan = s[kPan];
    tilt = s[kTilt];
    return true;
  }

  // A curve file (types 7, 8, 9): one waypoint per row, bezier paths from
  // a BEZIERS file's control lines or velocities from a CUBICS file's
  // gradient lines, master-axis keys and the two velocity profiles.
  int curve_import() {
    const CgiHeader& h = file_.header;
    const CgiCurves& c = file_.curves;
    const bool bezier = h.curve_kind == 1;
    const auto rows = static_cast<int>(file_.lines.size());
    float end = h.time * h.speed;
    // A file without its length counts its rows.
    if (!(end > 0.0f) || !std::isfinite(end)) end = static_cast<float>(std::max(rows - 1, 1));
    if (int s = move_.set_job_flag(kFlagSpeedProfile, 1); s != 0) return s;
    if (int s = move_.set_job_flag(kFlagHeadMode, h.head_mode); s != 0) return s;
    if (h.head_mode != 0 && move_.run_state() != 1) {
      move_.error_box(h.head_mode == 1 ? " Need to do a goto to Keep Head Level\n Execute and read move in again\n"
                                       : " Need to do a goto to Keep Head Ninety\n Execute and read move in again\n");
      log_error("Error importing CGI date file\n");
      return kRefused;
    }
    if (int s = move_.set_job_flag(kFlagRollMode, 2); s != 0) return s;
    if (int s = move_.set_job_flag(kFlagMasters, 1); s != 0) return s;
    if (h.speed > 0.0f) {
      if (int s = move_.set_move_speed(h.speed); s != 0) return s;
    }
    if (int s = move_.set_move_length(end); s != 0) return s;
    if (int s = move_.delete_move(); s != 0) return s;
    for (int k = 1; k < rows; ++k) {
      if (int s = move_.add_waypoint(); s != 0) return s;
    }
    if (bezier) {
      if (int s = move_.set_job_flag(kFlagCurveKind, 1); s != 0) return s;
      for (int path = 0; path < 3; ++path) {
        for (int k = 0; k < rows; ++k) {
          if (int s = move_.add_bezier_point(path); s != 0) return s;
        }
      }
    }
    transforms_ = ImportTransforms::from(cgi_, move_.job_flag(kFlagTracking), move_.job_flag(kFlagRollMode));
    transforms_.offsets = {0.0f, 0.0f, 0.0f};
    if (transforms_.translate != 0) {
      CartSlot now{};
      now.fill(0.0f);
      const std::size_t base = transforms_.translate == 1 ? 3 : 0;
      if (move_.current_carts(now)) {
        for (std::size_t i = 0; i < 3; ++i) transforms_.offsets[i] = present(now[base + i]) ? now[base + i] : 0.0f;
      }
    }
    const float first_time = file_.lines.front().time;
    for (int k = 0; k < rows; ++k) {
      CgiLine line = file_.lines[static_cast<std::size_t>(k)];
      convert_curve_line(h, transforms_, line.carts, k == 0, false);
      float t = line.time;
      if (cgi_.i32(CGIdata::kStartAtZero) != 0 && present(t)) t -= first_time;
      t = round_frame(t);
      // A BEZIERS file counts its points: they spread over the move.
      if (bezier && rows > 1) t *= end / static_cast<float>(rows - 1);
      if (int s = move_.select_waypoint(k); s != 0) return s;
      if (int s = move_.set_time(t); s != 0) return s;
      if (int s = move_.set_target_distance(4.0f); s != 0) return s;
      for (int slot = 0; slot < kCartSlots; ++slot) {
        if (int s = move_.set_cart(slot, line.carts[static_cast<std::size_t>(slot)]); s != 0) return s;
      }
      if (present(line.carts[kRoll])) {
        if (int s = move_.set_roll(line.carts[kRoll]); s != 0) return s;
      }
      if (!bezier) {
        const std::array<float, 6>& g = c.gradients[static_cast<std::size_t>(k)];
        // The gradient line holds curves 0, 2, -1, 3, 5, -4.
        const std::array<float, 6> v = {g[0], -g[2], g[1], g[3], -g[5], g[4]};
        for (int curve = 0; curve < 6; ++curve) {
          if (!present(v[static_cast<std::size_t>(curve)])) continue;
          if (int s = move_.set_velocity(curve, v[static_cast<std::size_t>(curve)]); s != 0) return s;
        }
        continue;
      }
      std::array<float, 3> cam = {line.carts[0], line.carts[1], line.carts[2]};
      std::array<float, 3> tgt = {line.carts[3], line.carts[4], line.carts[5]};
      if (int s = set_controls(k, 1, cam, tgt); s != 0) return s;
      for (int side = 0; side < 2; ++side) {
        CartSlot ctl = c.controls[static_cast<std::size_t>(k)][static_cast<std::size_t>(side)];
        convert_curve_line(h, transforms_, ctl, false, true);
        if (int s = set_controls(k, side == 0 ? 0 : 2, {ctl[0], ctl[1], ctl[2]}, {ctl[3], ctl[4], ctl[5]}); s != 0) return s;
      }
      ++made_;
    }
    made_ = rows;
    bool non_master = false;
    if (int s = motion_blocks(non_master); s != 0) return s;
    for (int kind = 0; kind < 2; ++kind) {
      for (const auto& p : c.profiles[static_cast<std::size_t>(kind)]) {
        if (int s = move_.add_profile_point(kind, p[0] / end, p[1] / 100.0f, std::atan(p[2])); s != 0) return s;
      }
    }
    if (non_master) {
      if (int s = move_.set_job_flag(kFlagMasters, 2); s != 0) return s;
      cgi_.set_i32(CGIdata::kMasterAxes, 2);
    }
    if (int s = move_.set_job_flag(kFlagCartesian, 2); s != 0) return s;
    if (h.cart_column_map[kRoll] >= 0) {
      if (int s = move_.set_job_flag(kFlagRollMode, 2); s != 0) return s;
    }
    if (int s = move_.set_cartesian_control(); s != 0) return s;
    log_level(1, "Now do the reverse kinematics on these values \n");
    return move_.reverse_kinematics(cgi_.i32(CGIdata::kMasterAxes));
  }

  int set_controls(int point, int which, const std::array<float, 3>& cam, const std::array<float, 3>& tgt) {
    if (int s = move_.set_bezier_control(0, point, which, cam); s != 0) {
      log_error("Set ct 1 error \n");
      return s;
    }
    if (int s = move_.set_bezier_control(1, point, which, tgt); s != 0) {
      log_error("Set ct 1 error \n");
      return s;
    }
    return 0;
  }

  // The CUBIC_MOTION blocks: keys of the roll axis and the master axes.
  int motion_blocks(bool& non_master) {
    std::vector<float> times;  // the waypoints' times, kept level with the move
    for (const CgiLine& l : file_.lines) times.push_back(l.time);
    const std::vector<std::string> names = move_.axis_names();
    const int roll = move_.roll_axis();
    bool first = true;
    for (const CurveBlock& b : file_.curves.blocks) {
      const auto found = std::find(names.begin(), names.end(), b.axis);
      int axis = static_cast<int>(found - names.begin());
      // The writer names the roll block "Roll" whatever the roll axis is called.
      if (found == names.end() && b.axis == "Roll" && roll >= 0) axis = roll;
      if (axis >= static_cast<int>(names.size())) {
        log_error("Axis -%s- is not a valid name??  \n", b.axis.c_str());
        break;
      }
      if (axis != roll && !move_.master_axis(axis)) {
        log_info("Oh Dear, axis %d is not a master\n", axis);
        break;
      }
      const int n = static_cast<int>(b.keys.size());
      if (first && static_cast<int>(times.size()) < n) {
        log_level(1, "Insert needed waypoints mp %d vp %d \n", static_cast<int>(times.size()), n);
        // New waypoints go in the middle of the move; the keys give their times.
        const int middle = std::max(1, static_cast<int>(times.size()) / 2);
        while (static_cast<int>(times.size()) < n) {
          if (int s = move_.select_waypoint(middle); s != 0) return s;
          if (int s = move_.insert_waypoint(); s != 0) return s;
          times.insert(times.begin() + middle, times[static_cast<std::size_t>(middle)]);
        }
      }
      // The first block gives the waypoints their times when it keys every
      // one; a block with fewer keys (blank ones are not written) places its
      // keys by time.
      const bool by_index = first && n >= static_cast<int>(times.size());
      for (int k = 0; k < n; ++k) {
        const CurveKey& key = b.keys[static_cast<std::size_t>(k)];
        int at = k;
        if (by_index) {
          if (int s = move_.select_waypoint(at); s != 0) return s;
          if (int s = move_.set_time(key.time); s != 0) return s;
          times[static_cast<std::size_t>(at)] = key.time;
        } else {
          at = 0;
          while (at < static_cast<int>(times.size()) && times[static_cast<std::size_t>(at)] < key.time) ++at;
          if (at == static_cast<int>(times.size())) {
            if (int s = move_.select_waypoint(at - 1); s != 0) return s;
            if (int s = move_.add_waypoint(); s != 0) return s;
            if (int s = move_.set_time(key.time); s != 0) return s;
            times.push_back(key.time);
          } else if (key.time < times[static_cast<std::size_t>(at)]) {
            if (int s = move_.select_waypoint(at); s != 0) return s;
            if (int s = move_.insert_waypoint(); s != 0) return s;
            if (int s = move_.set_time(key.time); s != 0) return s;
            times.insert(times.begin() + at, key.time);
          } else if (int s = move_.select_waypoint(at); s != 0) {
            return s;
          }
        }
        if (axis == roll) {
          if (int s = move_.set_roll(key.position); s != 0) return s;
        } else {
          non_master = true;
        }
        if (int s = move_.set_axis(axis, key.position); s != 0) return s;
        if (present(key.gradient)) {
          if (int s = move_.set_gradient(axis, key.gradient); s != 0) return s;
        }
      }
      first = false;
    }
    return 0;
  }

  int axis_import(const std::vector<std::size_t>& kept) {
    if (int s = timing(); s != 0) return s;
    if (int s = move_.delete_move(); s != 0) return s;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const CgiLine& line = file_.lines[kept[k]];
      if (k != 0) {
        if (int s = move_.add_waypoint(); s != 0) return s;
      }
      if (int s = move_.set_time(waypoint_time(line.time)); s != 0) return s;
      // A move without a target column keeps its targets 4 m out.
      float target = file_.header.has_target_column ? line.target_distance : blank_float();
      if (!present(target)) target = 4.0f;
      if (int s = move_.set_target_distance(target); s != 0) return s;
      if (int s = set_axes(line); s != 0) return s;
      ++made_;
      if (move_.stop_requested()) return -1;
    }
    return 0;
  }

  // The lines of a mimic import: from the first line of the range on.
  std::vector<std::size_t> mimic_lines() const {
    std::vector<std::size_t> out;
    const std::size_t n = file_.lines.size();
    std::size_t first = 0;
    std::size_t count = n;
    if (cgi_.i32(CGIdata::kImportRange) != 0) {
      const float start = cgi_.f32(CGIdata::kImportStart);
      while (first < n && !(file_.lines[first].time >= start)) ++first;
      const double span = static_cast<double>(cgi_.f32(CGIdata::kImportEnd)) - start;
      count = span > 0 ? std::min(n - first, static_cast<std::size_t>(span)) : 0;
    }
    for (std::size_t u = 0; u < count; ++u) out.push_back(first + u);
    return out;
  }

  // The move length the curve times are measured in.
  float mimic_length() const {
    if (cgi_.i32(CGIdata::kImportRange) != 0)
      return std::trunc(cgi_.f32(CGIdata::kImportEnd) - cgi_.f32(CGIdata::kImportStart));
    return static_cast<float>(file_.header.points - 1);
  }

  // A point's time on the curve (0 at the first point, 1 at the move's end).
  float curve_time(const CgiLine& line, bool first) const {
    float t = line.time;
    if (!first && cgi_.i32(CGIdata::kOutputAtFrames) != 0) t -= 1.0f;
    return (t - range_start_) / mimic_length();
  }

  // The two waypoints' times: the range's start and end (0 and the length
  // when the move starts at 0).
  int mimic_waypoints(bool store) {
    const bool at_zero = cgi_.i32(CGIdata::kStartAtZero) != 0;
    if (int s = move_.set_time(at_zero ? 0.0f : cgi_.f32(CGIdata::kImportStart)); s != 0) return s;
    if (int s = move_.add_waypoint(); s != 0) return s;
    if (store) {
      if (int s = move_.store_positions(); s != 0) return s;
    }
    return move_.set_time(at_zero ? mimic_length() : cgi_.f32(CGIdata::kImportEnd));
  }

  // One group's segment for a curve; a group with a blank value adds none.
  int add_segment(int curve, std::array<float, 4> t, std::array<float, 4> v, int read, int line) {
    extrapolate_group(t, v, read);
    for (float x : v) {
      if (!present(x)) {
        log_error("CGI import: curve %d is blank in the group from line %d; no segment\n", curve, line);
        return 0;
      }
    }
    CubicSegment seg;
    if (!fit_cubic_four_points(seg, t, v)) {
      log_error("CGI import: the group from line %d has coincident times\n", line);
      return kCoincident;
    }
    if (int s = move_.add_mimic_segment(curve, seg); s != 0) {
      log_error(curve >= 256 ? "Addcseg failed ax %d %d -\n" : "Addcseg failed ax %d -\n", curve, curve - 256);
      return s;
    }
    return 0;
  }

  // The waypoint values of one point of a Cartesian mimic import.
  int set_cart_point(const CgiLine& line) {
    for (int slot = 0; slot < 16; ++slot) {
      if (int s = move_.set_cart(slot, line.carts[static_cast<std::size_t>(slot)]); s != 0) return s;
    }
    const float lens = line.carts[kLens];
    if (int s = move_.set_lens(present(lens) ? lens * 1000.0f : blank_float()); s != 0) return s;
    if (present(line.carts[kRoll])) {
      if (int s = move_.set_roll(line.carts[kRoll]); s != 0) return s;
    }
    return set_axes(line);
  }

  int cart_mimic_import(const std::vector<std::size_t>& lines, int tracking, bool roll_present, bool three_node) {
    log_info("Importing Mimic type Cart move \n");
    const CgiHeader& h = file_.header;
    if (mimic_length() <= 0.0f) return kCoincident;
    if (int s = mimic_waypoints(true); s != 0) return s;
    CgiLine first = file_.lines[lines.front()];
    convert_cart_line(h, transforms_, first, true, false);
    if (int s = move_.select_waypoint(0); s != 0) return s;
    if (int s = set_cart_point(first); s != 0) return s;
    std::vector<int> curves;
    for (int slot = 0; slot < 16; ++slot) {
      if (h.cart_column_map[static_cast<std::size_t>(slot)] < 0) continue;
      if (tracking == 2 && slot >= 3 && slot <= 5) continue;
      if (tracking == 1 && (slot == kPan || slot == kTilt)) continue;
      curves.push_back(256 + slot);
    }
    for (std::size_t a = 0; a < h.axis_column_map.size(); ++a) {
      if (h.axis_column_map[a] >= 0) curves.push_back(static_cast<int>(a));
    }
    std::vector<float> scale(h.axis_column_map.size(), 1.0f);
    for (std::size_t a = 0; a < scale.size(); ++a) {
      if (h.axis_column_map[a] >= 0) scale[a] = move_.axis_display_scale(static_cast<int>(a));
    }
    CgiLine last = first;
    const int granularity = std::max(1, cgi_.i32(CGIdata::kMimicGranularity));
    for (const MimicGroup& g : mimic_groups(static_cast<int>(lines.size()), granularity)) {
      std::array<CgiLine, 4> p;
      p[0] = last;
      std::array<float, 4> t{};
      t[0] = curve_time(p[0], g.lines[0] == 0);
      for (int j = 1; j <= g.read; ++j) {
        p[static_cast<std::size_t>(j)] = file_.lines[lines[static_cast<std::size_t>(g.lines[static_cast<std::size_t>(j)])]];
        convert_cart_line(h, transforms_, p[static_cast<std::size_t>(j)], false, false);
        t[static_cast<std::size_t>(j)] = curve_time(p[static_cast<std::size_t>(j)], false);
      }
      if (g.read < 3) log_level(1, "Extrapolating the last points i %d  j %d \n", g.lines[0], g.read + 1);
      for (int curve : curves) {
        std::array<float, 4> v{};
        for (std::size_t j = 0; j <= static_cast<std::size_t>(g.read); ++j) {
          if (curve >= 256) {
            const std::size_t slot = static_cast<std::size_t>(curve - 256);
            v[j] = p[j].carts[slot];
            if (slot >= kPan && slot <= kRoll) scale_present(v[j], 1.0f / kDegPerRad);
          } else {
            v[j] = p[j].axes[static_cast<std::size_t>(curve)];
            scale_present(v[j], 1.0f / scale[static_cast<std::size_t>(curve)]);
          }
        }
        if (int s = add_segment(curve, t, v, g.read, p[0].line_number); s != 0) return s;
      }
      last = p[static_cast<std::size_t>(g.read)];
      made_ = g.lines[static_cast<std::size_t>(g.read)] + 1;
      if (move_.stop_requested()) return -1;
    }
    if (int s = move_.select_waypoint(1); s != 0) return s;
    if (int s = set_cart_point(last); s != 0) return s;
    // The curves now drive the move.
    std::vector<int> carts = {0, 1, 2};
    if (tracking == 1) carts.insert(carts.end(), {3, 4, 5});
    if (tracking == 2) carts.insert(carts.end(), {kPan, kTilt});
    if (roll_present) {
      carts.push_back(kRoll);
    } else if (three_node) {
      carts.insert(carts.end(), {9, 10, 11});
    }
    for (int c : carts) {
      if (int s = move_.set_mimic_state(true, c, 3); s != 0) return s;
    }
    if (int s = axis_mimic_states(); s != 0) return s;
    log_level(1, "Now do the reverse kinematics on the imported move\n");
    return move_.reverse_kinematics_on_move();
  }

  int axis_mimic_states() {
    const auto& map = file_.header.axis_column_map;
    for (std::size_t a = 0; a < map.size(); ++a) {
      if (map[a] < 0) continue;
      if (int s = move_.set_mimic_state(false, static_cast<int>(a), 3); s != 0) return s;
    }
    return 0;
  }

  // The target distance of an axis point: 4 m where the file gives none.
  int set_axis_point(const CgiLine& line) {
    float target = file_.header.has_target_column ? line.target_distance : blank_float();
    if (!present(target)) target = 4.0f;
    if (int s = move_.set_target_distance(target); s != 0) return s;
    return set_axes(line);
  }

  int axis_mimic_import(const std::vector<std::size_t>& lines) {
    if (int s = timing(); s != 0) return s;
    if (int s = move_.delete_move(); s != 0) return s;
    if (mimic_length() <= 0.0f) return kCoincident;
    if (int s = mimic_waypoints(false); s != 0) return s;
    const CgiHeader& h = file_.header;
    std::vector<int> axes;
    std::vector<float> scale(h.axis_column_map.size(), 1.0f);
    for (std::size_t a = 0; a < h.axis_column_map.size(); ++a) {
      if (h.axis_column_map[a] < 0) continue;
      axes.push_back(static_cast<int>(a));
      scale[a] = move_.axis_display_scale(static_cast<int>(a));
    }
    CgiLine last = file_.lines[lines.front()];
    if (int s = move_.select_waypoint(0); s != 0) return s;
    if (int s = set_axis_point(last); s != 0) return s;
    const int granularity = std::max(1, cgi_.i32(CGIdata::kMimicGranularity));
    for (const MimicGroup& g : mimic_groups(static_cast<int>(lines.size()), granularity)) {
      std::array<const CgiLine*, 4> p{};
      p[0] = &last;
      std::array<float, 4> t{};
      t[0] = curve_time(last, g.lines[0] == 0);
      for (int j = 1; j <= g.read; ++j) {
        p[static_cast<std::size_t>(j)] = &file_.lines[lines[static_cast<std::size_t>(g.lines[static_cast<std::size_t>(j)])]];
        t[static_cast<std::size_t>(j)] = curve_time(*p[static_cast<std::size_t>(j)], false);
      }
      for (int a : axes) {
        std::array<float, 4> v{};
        for (int j = 0; j <= g.read; ++j) {
          v[static_cast<std::size_t>(j)] = p[static_cast<std::size_t>(j)]->axes[static_cast<std::size_t>(a)];
          scale_present(v[static_cast<std::size_t>(j)], 1.0f / scale[static_cast<std::size_t>(a)]);
        }
        if (int s = add_segment(a, t, v, g.read, p[0]->line_number); s != 0) return s;
      }
      last = *p[static_cast<std::size_t>(g.read)];
      made_ = g.lines[static_cast<std::size_t>(g.read)] + 1;
      if (move_.stop_requested()) return -1;
    }
    if (int s = move_.select_waypoint(1); s != 0) return s;
    if (int s = set_axis_point(last); s != 0) return s;
    return axis_mimic_states();
  }

  int set_axes(const CgiLine& line) {
    const auto& map = file_.header.axis_column_map;
    for (std::size_t a = 0; a < map.size() && a < line.axes.size(); ++a) {
      if (map[a] < 0) continue;
      if (int s = move_.set_axis(static_cast<int>(a), line.axes[a]); s != 0) return s;
    }
    return 0;
  }

  CGIdata& cgi_;
  CgiMoveSeam& move_;
  CgiFile file_;
  ImportTransforms transforms_;
  float range_start_ = 0.0f;
  int made_ = 0;
  bool mimic_ = false;
  bool ask_when_not_followed_ = false;
};

}  // namespace

std::vector<MimicGroup> mimic_groups(int count, int granularity) {
  std::vector<MimicGroup> out;
  granularity = std::max(1, granularity);
  int start = 0;  // the line of the group's first point
  for (long long u = 1; u < count; u += 3LL * granularity) {
    MimicGroup g;
    g.lines[0] = start;
    for (int j = 1; j <= 3; ++j) {
      if (u + static_cast<long long>(j) * granularity > count) break;
      g.lines[static_cast<std::size_t>(j)] = static_cast<int>(u + static_cast<long long>(j - 1) * granularity);
      g.read = j;
    }
    if (g.read == 0) break;
    start = g.lines[static_cast<std::size_t>(g.read)];
    out.push_back(g);
  }
  return out;
}

void extrapolate_group(std::array<float, 4>& times, std::array<float, 4>& values, int read) {
  const float step = times[1] - times[0];
  for (int k = std::max(read, 1) + 1; k < 4; ++k) {
    const auto i = static_cast<std::size_t>(k);
    times[i] = times[i - 1] + step;
    const float a = values[i - 1];
    const float b = values[i - 2];
    if (!present(a) || !present(b)) {
      values[i] = blank_float();
      continue;
    }
    const float last = a - b;
    // The change of difference needs three known points; with two the line goes on straight.
    float change = 0.0f;
    if (k >= 3) {
      if (!present(values[i - 3])) {
        values[i] = blank_float();
        continue;
      }
      change = last - (b - values[i - 3]);
    }
    values[i] = a + last + change;
  }
}

std::vector<long> read_frame_filter(const std::filesystem::path& path, CgiMoveSeam& seam) {
  std::vector<std::uint8_t> bytes;
  if (std::error_code ec = storage::read_file_bytes(path, bytes, 16u << 20); ec) {
    log_error("Cannot open waypoints input file '%s' not using it %d\n", path.string().c_str(), ec.value());
    return {};
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  storage::HeldText held(text);
  std::istream in(&held);
  std::vector<long> list;
  std::string line;
  int index = 0;
  while (storage::read_text_line(in, line, true)) {
    const long v = std::strtol(line.c_str(), nullptr, 10);
    if (!list.empty() && v <= list.back()) {
      seam.error_box(fmt("Non increasing waypoint count %ld after %ld line %d - Aborting frame count filtering\n",
                         list.back(), v, index));
      // A last line of 0 is a stray line end, not a wrong list.
      std::string rest;
      if (!storage::read_text_line(in, rest, true)) {
        log_info("Probbaly just had a CR at the end, cut short\n");
        return list;
      }
      return {};
    }
    log_info("We want our %d waypoint at frame %ld\n", index, v);
    list.push_back(v);
    ++index;
  }
  return list;
}

int read_cgi_move(std::string_view text, CGIdata& cgi, CgiMoveSeam& move, const std::vector<long>& frame_filter) {
  return Import(cgi, move).run(text, frame_filter);
}

int read_cgi_move(std::string_view text, const CgiHeader& header, CGIdata& cgi, CgiMoveSeam& move,
                  const std::vector<long>& frame_filter, bool ask_when_not_followed) {
  Import import(cgi, move);
  import.ask_when_not_followed(ask_when_not_followed);
  return import.run(text, frame_filter, &header);
}

int import_cgi_file(CGIdata& cgi, CgiMoveSeam& move, const std::filesystem::path& cgi_folder,
                    const std::filesystem::path& frame_filter_path) {
  std::filesystem::path path = cgi.path();
  if (!path.empty() && path.is_relative()) path = cgi_folder / path;
  std::vector<std::uint8_t> bytes;
  if (std::error_code ec = path.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                                        : storage::read_file_bytes(path, bytes, kMaxCgiFileBytes);
      ec) {
    log_error("Cannot open input file '%s' - Aborting err %d\n", path.string().c_str(), ec.value());
    move.error_box("Could not open the designated input file");
    return 0;
  }
  std::vector<long> filter;
  if (!frame_filter_path.empty()) filter = read_frame_filter(frame_filter_path, move);
  // A Cartesian file's channels the rig cannot follow are named before the
  // move is replaced, as for a scene file.
  Import import(cgi, move);
  import.ask_when_not_followed(true);
  return import.run(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), filter);
}

}  // namespace tavix::exchange
