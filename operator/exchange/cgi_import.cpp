#include "operator/exchange/cgi_import.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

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
// An import refused after the move was kept (its own message shown).
constexpr int kRefused = -2;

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

class Import {
 public:
  Import(CGIdata& cgi, CgiMoveSeam& move) : cgi_(cgi), move_(move) {}

  int run(std::string_view text, const std::vector<long>& filter) {
    CgiReadContext ctx{move_.axis_names(), move_.job_frame_rate()};
    CgiReadError err;
    if (!read_cgi_text(text, ctx, file_, err)) {
      move_.error_box(err.message);
      return 0;
    }
    const CgiHeader& h = file_.header;
    const int type = h.data_type;
    const bool mimic = cgi_.i32(CGIdata::kImportAsMimic) != 0;
    if (mimic || !is_raw_data_type(type) || is_fbx_data_type(type)) {
      log_error("CGI import of data type %d%s is not part of this build\n", type, mimic ? " as mimic curves" : "");
      move_.error_box(mimic ? "Mimic imports are not part of this build" : "Curve imports are not part of this build");
      return 0;
    }
    const bool cart = is_cartesian_data_type(type) != 0;
    if (cart) column_warnings();
    const std::vector<std::size_t> kept = kept_lines(file_, cgi_, filter);
    if (kept.empty()) {
      move_.error_box(fmt("File Read Error, file is incomplete or corrupted\n we expected %d lines, but only read in to %d\n",
                          h.points, 0));
      return 0;
    }

    // Everything below changes the move: keep it for a failure.
    move_.keep_move();
    int rc = cart ? cart_import(kept) : axis_import(kept);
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
      move_.error_box(rc > 0 ? fmt("File Read Error, file is incomplete or corrupted\n we expected %d lines, but only read in to %d\n",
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

 private:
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
    if (int s = timing(); s != 0) return s;
    if (int s = move_.delete_move(); s != 0) return s;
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
    return move_.reverse_kinematics(cgi_.i32(CGIdata::kMasterAxes) + 16);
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
};

}  // namespace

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
  return read_cgi_move(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), cgi, move, filter);
}

}  // namespace tavix::exchange
