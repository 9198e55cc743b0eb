#include "operator/exchange/cgi_export.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/blank.h"
#include "common/log.h"
#include "operator/exchange/fbx_export.h"
#include "operator/exchange/scene_library.h"
#include "operator/storage/atomic_file.h"

namespace tavix::exchange {

namespace {

constexpr int kFlagTracking = 0;
constexpr int kFlagHeadMode = 9;
constexpr int kFlagRollMode = 10;
constexpr int kFlagLensMode = 23;
constexpr int kFlagCurveType = 17;
constexpr int kFlagSpeedProfile = 22;
constexpr int kMasterTypeWord = 5;
constexpr float kD = 180.0f / 3.1415927f;
constexpr std::size_t kMaxCgiExportBytes = 256u << 20;
constexpr int kUnitsCentimetres = 3;
constexpr int kCoordsMotionBuilder = 7;
constexpr int kTimeFrames = 0, kTimeSeconds = 1, kTimeSmpte = 2, kTimeNone = 3, kTimeXfer = 4;

void add(std::string& out, const char* f, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  const int n = std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  if (n <= 0) return;
  const auto len = static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1));
  // A blank value prints as "inf", which reads back as a number no float
  // can hold; "+inf" in the same width reads back as the blank it was.
  // (Texts, written with %s, are left as they are.)
  if (std::strstr(f, "%s") == nullptr) {
    for (std::size_t i = 1; i + 3 <= len; ++i) {
      const bool word_end = i + 3 == len || std::isalnum(static_cast<unsigned char>(buf[i + 3])) == 0;
      if (buf[i - 1] == ' ' && std::strncmp(buf + i, "inf", 3) == 0 && word_end) buf[i - 1] = '+';
    }
  }
  out.append(buf, len);
}

double d(float v) { return static_cast<double>(v); }

// A frame number as the Frames column shows it: rounded half away from zero.
int frame_number(float frame) {
  const float r = round_frame(frame);
  if (!present(r) || std::fabs(r) > 2.0e9f) return 0;
  return static_cast<int>(r);
}

std::vector<int> additional_axes(const CGIdata& cgi, std::size_t axis_count) {
  std::vector<int> out;
  for (std::size_t i = 0; i < 6; ++i) {
    const int k = cgi.i32(CGIdata::kAdditionalData + 4 * i);
    if (k > 0 && static_cast<std::size_t>(k) <= axis_count) out.push_back(k - 1);
  }
  return out;
}

std::string header_words(const CGIdata& cgi, int type, CgiMoveSource& move, int& lens_form) {
  static constexpr std::array<const char*, 14> kTypeWords = {
      "DATA_TYPE CARTS_RAW ", "DATA_TYPE 3NODE_RAW ", "DATA_TYPE EULER_RAW ", "DATA_TYPE AXES_RAW ", "", "", "",
      "DATA_TYPE CARTS_CRV ", "DATA_TYPE 3NODE_CRV ", "DATA_TYPE EULER_CRV ", "", "", "", "DATA_TYPE AXES_CRV "};
  std::string out = kTypeWords[static_cast<std::size_t>(type)];
  if (is_cartesian_data_type(type)) {
    out += coords_word(cgi.i32(CGIdata::kExportCoords));
    out += units_word(cgi.i32(CGIdata::kUnits));
  }
  const int lens_mode = move.job_flag(kFlagLensMode);
  if (cgi.i32(CGIdata::kExportFov) != 0 && lens_mode == 2) {
    out += " FOCAL_LENGTH ";
    lens_form = 2;
  } else if (cgi.i32(CGIdata::kExportFov) != 0 && lens_mode == 3) {
    out += " FIELD_OF_VIEW ";
    lens_form = 3;
  } else {
    const float mm = move.lens_focal_mm();
    add(out, " LENS%dmm ", present(mm) && std::fabs(mm) < 1e9f ? static_cast<int>(mm) : 0);
    lens_form = 0;
  }
  if (type >= kCartsCrv && type <= kEulerCrv) {
    static constexpr std::array<const char*, 7> kCurveWords = {" SPLINES ", " BEZIERS ", " LINEARS ", " QUADRATICS ",
                                                               " CUBICS ",  " QUARTICS ", " QUINTICS "};
    const int kind = move.job_flag(kFlagCurveType);
    if (kind >= 0 && kind < 7) out += kCurveWords[static_cast<std::size_t>(kind)];
  }
  switch (move.job_flag(kFlagHeadMode)) {
    case 1: out += " KEEP_HEAD_LEVEL "; break;
    case 2: out += " KEEP_HEAD_NINETY "; break;
    case 3: out += " KEEP_HEAD_CRNP "; break;
    default: break;
  }
  out += "\n";
  return out;
}

class Writer {
 public:
  // `refs`: the reference-points file beside the export.
  Writer(CGIdata& cgi, CgiMoveSource& move, bool refs = false) : cgi_(cgi), move_(move), refs_(refs) {}

  // Builds the files in memory; false when refused or stopped (shown).
  bool build() {
    type_ = cgi_.i32(CGIdata::kExportType);
    time_kind_ = cgi_.i32(CGIdata::kTimeKind);
    tracking_ = move_.job_flag(kFlagTracking);
    timing_ = move_.timing();
    axes_ = move_.axes();
    if (type_ < 0 || type_ > 9) {
      // The FBX types (10-12) go to the scene library before this point.
      log_error("CGI export of data type %d: no such type\n", type_);
      move_.error_box("Unknown CGI export type");
      return false;
    }
    curve_ = is_curve_file_type(type_) && !refs_;
    if (curve_) {
      const int kind = move_.job_flag(kFlagCurveType);
      if (kind != 1 && kind != 4) {
        log_info("Jobflags[S_CURV] is %d and jobflags[S_PROF] is %d \n", kind, move_.job_flag(kFlagSpeedProfile));
        move_.error_box("Can only print curve data when you\n are in Bezier or Cubic curve type\n");
        return false;
      }
      if (move_.job_flag(kFlagSpeedProfile) != 1) {
        log_info("Jobflags[S_CURV] is %d and jobflags[S_SPDC] is %d \n", kind, move_.job_flag(kFlagSpeedProfile));
        move_.error_box("Can only print curve data when\n you are in Cubic Speed profiling\n");
        return false;
      }
      bezier_ = kind == 1;
    }
    if (!curve_ && is_3node_data_type(type_) && move_.job_flag(kFlagRollMode) != 3) {
      move_.error_box("Can only export a 3 node camera when in Roll Up\n");
      return false;
    }
    if (cgi_.i32(CGIdata::kWaypointsOnly) != 0 && time_kind_ == kTimeXfer && !refs_) {
      move_.warning_box("Cannot export keyframes using Xfer speed - disabled Xfer time mode\n");
      time_kind_ = kTimeFrames;
      cgi_.set_i32(CGIdata::kTimeKind, kTimeFrames);
    }
    cgi_.set_f32(CGIdata::kUnitsFactor, units_factor_of(cgi_.i32(CGIdata::kUnits)));
    if (is_kuper_data_type(type_) || cgi_.i32(CGIdata::kExportCoords) == 2) {
      // Every Kuper file is in inches; readers take any unit word beside
      // Kuper coordinates for inches too, so those files are written in them.
      cgi_.set_i32(CGIdata::kUnits, 1);
      cgi_.set_f32(CGIdata::kUnitsFactor, 39.370079f);
      if (is_kuper_data_type(type_)) cgi_.set_i32(CGIdata::kCoords, 2);
    }
    const int rows = row_count();
    if (rows < 1) {
      move_.error_box(" Invalid Job ");
      return false;
    }
    header(rows);
    return this->rows(rows);
  }

  std::string main, target, envelope;
  bool has_target = false, has_envelope = false;

 private:
  int row_count() {
    if (refs_) return cgi_.i32(CGIdata::kRefCount);
    if (curve_) return bezier_ ? move_.bezier_point_count() : move_.waypoint_count();
    if (cgi_.i32(CGIdata::kWaypointsOnly) != 0) return move_.waypoint_count();
    if (time_kind_ == kTimeXfer) {
      float frames = 0.0f;
      if (int st = move_.xfer_frames(frames); st != 0) {
        log_error("CGI export: the move engine answered %d for the move's real-time frames\n", st);
        return 0;
      }
      double n = std::trunc(d(frames));
      if (cgi_.i32(CGIdata::kOutputAtFrames) == 0) n += 1;
      return n > 0 && n < 1e8 ? static_cast<int>(n) : 0;
    }
    double n = cgi_.i32(CGIdata::kFixedRate50) != 0 ? std::trunc(d(timing_.length_frames) / d(timing_.fps) * 50.0)
                                                     : std::trunc(d(timing_.length_frames));
    if (cgi_.i32(CGIdata::kOutputAtFrames) == 0) n += 1;
    return n > 0 && n < 1e8 ? static_cast<int>(n) : 0;
  }

  void header(int rows) {
    int lens_form = 0;
    if (type_ == kLightwave) {
      add(main, "LWMO\n1\n9\n%d\n", rows);
      has_target = tracking_ == 1;
      has_envelope = cgi_.i32(CGIdata::kExportFov) != 0;
      if (has_target) add(target, "LWMO\n1\n9\n%d\n", rows);
      if (has_envelope) add(envelope, "{\tEnvelope\n\t%d\n", rows);
      return;
    }
    if (type_ == kKuperVirtual) {
      main += "Axes = VTrack,VEW,VNS,VPan,VTilt,VRoll\n";
      return;
    }
    if (type_ == kKuperAxes) {
      main += "Axes = ";
      for (const ExportAxis& a : axes_) {
        if (a.enabled) add(main, "%s,", column_name(a.name).c_str());
      }
      main += "\n";
      return;
    }
    main += "# Tavix Export file from Tavix  5.41 " + move_.now_text();
    const std::string lens = move_.lens_name();
    if (!lens.empty() && cgi_.i32(CGIdata::kWriteLensName) != 0)
      add(main, "# Lens is a %3.1fmm called %s\n", d(move_.lens_focal_mm()), lens.c_str());
    if (cgi_.i32(CGIdata::kWriteJobName) != 0) add(main, "# Job name is %s\n", move_.job_name().c_str());
    if (refs_) {
      for (std::size_t n = 0; n < 4; ++n) {
        if (cgi_.i32(CGIdata::kRefInUse + 4 * n) == 0) continue;
        const auto* name = reinterpret_cast<const char*>(cgi_.bytes.data() + CGIdata::kRefNames + 60 * n);
        add(main, "# Reference point %d %s\n", static_cast<int>(n + 1), std::string(name, strnlen(name, 60)).c_str());
      }
    }
    main += header_words(cgi_, type_, move_, lens_form);
    cgi_.set_i32(CGIdata::kLensForm, lens_form);
    add(main, "POINTS %d ", rows);
    add(main, "SPEED %4.2f  TIME %4.2f ", d(timing_.fps), d(timing_.length_frames / timing_.fps));
    if (cgi_.i32(CGIdata::kExportAperture) != 0) {
      const std::array<float, 2> a = move_.aperture_m();
      if (a[0] > 0.1f || a[0] < 0.01f)
        move_.warning_box(fmt_text("Using the aperture export, but the aperture is an unusual value %4.3fmm", d(a[0] * 1000.0f)));
      const float unit = move_.imperial() ? 39.37f : 1000.0f;
      add(main, "APERTURE %4.3f %4.3f ", d(a[0] * unit), d(a[1] * unit));
    }
    main += "\n";
    column_line();
  }

  static std::string fmt_text(const char* f, double v) {
    std::string s;
    add(s, f, v);
    return s;
  }

  void column_line() {
    // The reference points are Cartesian rows whatever the data type.
    if (is_cartesian_data_type(type_) || refs_) {
      if (time_kind_ != kTimeNone) add(main, "%5s", time_kind_ == kTimeSeconds ? "Time " : "Frame");
      main += "      XV          YV          ZV";
      main += is_euler_data_type(type_) ? "        Pan       Tilt       Roll" : "          XT          YT          ZT  ";
      if (is_3node_data_type(type_)) {
        main += "          XH          YH          ZH ";
      } else if (!is_euler_data_type(type_)) {
        main += "        ROLL ";
      }
      if (cgi_.i32(CGIdata::kExportFov) != 0) main += "        LENS ";
      if (!refs_) {
        for (int a : additional_axes(cgi_, axes_.size())) add(main, " %10s ", column_name(axes_[static_cast<std::size_t>(a)].name).c_str());
      }
    } else {
      // The time column is named only when the rows carry one.
      if (time_kind_ == kTimeFrames || time_kind_ == kTimeSeconds)
        add(main, "%5s ", time_kind_ == kTimeSeconds ? "Time " : "Frame");
      for (const ExportAxis& a : axes_) {
        if (a.enabled) add(main, "%8s   ", column_name(a.name).c_str());
      }
    }
    main += "\n";
  }

  bool ref_rows() {
    for (std::size_t n = 0; n < 8; ++n) {
      if (cgi_.i32(CGIdata::kRefInUse + 4 * n) == 0) continue;
      // Each point holds the engine axes' positions, then the target distance.
      const std::size_t count = std::min<std::size_t>(axes_.size(), 32);
      std::vector<float> values(count);
      for (std::size_t a = 0; a < count; ++a) values[a] = cgi_.f32(CGIdata::kRefValues + 4 * (33 * n + a));
      const float distance = cgi_.f32(CGIdata::kRefValues + 4 * (33 * n + count));
      CartSlot s;
      s.fill(blank_float());
      if (int st = move_.forward_kinematics(values, distance, s); st != 0) return engine_failed(st);
      convert_carts_for_export(cgi_, type_, tracking_, s);
      main += format_cart_row(cgi_, type_, timing_.fps, static_cast<float>(n + 1), s);
    }
    main += '\x1A';
    return true;
  }

  bool rows(int n) {
    if (refs_) return ref_rows();
    if (curve_) return curve_rows(n);
    const bool waypoints = cgi_.i32(CGIdata::kWaypointsOnly) != 0;
    const bool at_frames = cgi_.i32(CGIdata::kOutputAtFrames) != 0;
    const bool rate50 = cgi_.i32(CGIdata::kFixedRate50) != 0;
    const float length = timing_.length_frames;
    float xfer_fraction = 0.0f;  // real-time frames at the transfer rate
    for (int i = 0; i < n; ++i) {
      float frame = timing_.start_frame + (at_frames ? 0.5f : 0.0f) + static_cast<float>(i);
      if (waypoints) {
        if (int s = move_.waypoint_frame(i, frame); s != 0) return engine_failed(s);
      }
      float fraction = length > 0 ? (frame - timing_.start_frame) / length : 0.0f;
      if (rate50) fraction = length > 0 ? static_cast<float>(i) * 0.02f / (length / timing_.fps) : 0.0f;
      if (time_kind_ == kTimeXfer) fraction = xfer_fraction;
      fraction = std::clamp(fraction, 0.0f, 1.0f);
      const bool ok = is_cartesian_data_type(type_) ? cart_row(fraction, frame) : axes_row(fraction, frame);
      if (!ok) return false;
      if (time_kind_ == kTimeXfer) xfer_fraction += move_.xfer_step(fraction);
      if (move_.stop_requested()) {
        log_error("Interrupted data output, data invalid\n");
        move_.error_box("Interrupted data output, data invalid\n");
        return false;
      }
    }
    if (has_envelope) envelope += "\tBehaviours 1 1\n}";
    // Every file of the CGI text formats ends with the end mark.
    main += '\x1A';
    return true;
  }

  // The six values of a control-point line: camera then target, in the
  // output coordinate system and the file's unit.
  bool control_values(int point, int which, std::array<float, 6>& out) {
    CartSlot s;
    s.fill(blank_float());
    for (int path = 0; path < 2; ++path) {
      std::array<float, 3> v{};
      if (int st = move_.bezier_control(path, point, which, v); st != 0) return engine_failed(st);
      for (std::size_t i = 0; i < 3; ++i) s[static_cast<std::size_t>(3 * path) + i] = v[i];
    }
    const float factor = cgi_.f32(CGIdata::kUnitsFactor);
    for (std::size_t i = 0; i < 6; ++i) {
      if (cgi_.i32(CGIdata::kUnits) == kUnitsYards) {
        if (present(s[i]) && factor != 0.0f) s[i] /= factor;
      } else {
        scale_present(s[i], factor);
      }
    }
    const int coords = cgi_.i32(CGIdata::kExportCoords);
    if (coords >= 1 && coords <= 8) convert_coordinates(export_mode(coords), s);
    for (std::size_t i = 0; i < 6; ++i) out[i] = s[i];
    return true;
  }

  void six(const std::array<float, 6>& v) {
    add(main, "%#10.7f %#10.7f %#10.7f %#10.7f %#10.7f %#10.7f", d(v[0]), d(v[1]), d(v[2]), d(v[3]), d(v[4]), d(v[5]));
  }

  // The rows of a curve file: a Cartesian row and its gradient line per
  // waypoint (CUBICS) or three control-point lines per bezier point
  // (BEZIERS), then the CUBIC_MOTION blocks and the velocity profiles.
  bool curve_rows(int n) {
    const float length = timing_.length_frames;
    for (int k = 0; k < n; ++k) {
      if (bezier_) {
        std::array<float, 6> v{};
        if (!control_values(k, 1, v)) return false;
        add(main, " %4.3f ", static_cast<double>(k));
        six(v);
        main += " \n";
        for (int which : {0, 2}) {
          if (!control_values(k, which, v)) return false;
          main += "Ctrls: ";
          six(v);
          main += " \n";
        }
      } else {
        float frame = 0.0f;
        if (int s = move_.waypoint_frame(k, frame); s != 0) return engine_failed(s);
        const float fraction = length > 0 ? std::clamp((frame - timing_.start_frame) / length, 0.0f, 1.0f) : 0.0f;
        // The waypoint's own place: the gradients below are slopes along
        // the path, and the profiles written after them time it again.
        if (!cart_row(fraction, frame, true)) return false;
        std::array<float, 6> v{};
        for (int c = 0; c < 6; ++c) {
          if (int s = move_.waypoint_velocity(k, c, v[static_cast<std::size_t>(c)]); s != 0) return engine_failed(s);
        }
        main += "Grad: ";
        six({v[0], v[2], -v[1], v[3], v[5], -v[4]});
        main += "\n";
      }
      if (move_.stop_requested()) {
        log_error("Interrupted data output, data invalid\n");
        move_.error_box("Interrupted data output, data invalid\n");
        return false;
      }
    }
    const int waypoints = move_.waypoint_count();
    const int roll = move_.roll_axis();
    // A block's count is the number of keys it holds.
    const auto block = [&](const std::string& name, int axis, bool horizon) {
      std::string keys;
      int count = 0;
      for (int w = 0; w < waypoints; ++w) {
        float frame = 0.0f, value = blank_float(), grad = 0.0f;
        if (int s = move_.waypoint_frame(w, frame); s != 0) return engine_failed(s);
        if (int s = horizon ? move_.waypoint_roll(w, value) : move_.waypoint_axis(w, axis, value); s != 0)
          return engine_failed(s);
        if (!present(value)) continue;
        if (axis >= 0) {
          if (int s = move_.waypoint_gradient(w, axis, grad); s != 0) return engine_failed(s);
        }
        // A blank gradient (none set) is left out: a missing field reads as blank.
        if (present(grad)) {
          add(keys, "%#10.7f    %#10.7f    %#10.7f \n", d(frame), d(value), d(grad));
        } else {
          add(keys, "%#10.7f    %#10.7f \n", d(frame), d(value));
        }
        ++count;
      }
      add(main, "\nCUBIC_MOTION %s \n", name.c_str());
      add(main, "POINTS %d \n", count);
      main += "Time      Position  Gradient\n";
      main += keys;
      return true;
    };
    if (bezier_ && !block("Roll", roll, true)) return false;
    for (std::size_t a = 0; a < axes_.size(); ++a) {
      if (axes_[a].type_word == kMasterTypeWord && !block(axes_[a].name, static_cast<int>(a), false)) return false;
    }
    for (int kind = 0; kind < 2; ++kind) {
      std::vector<std::array<float, 3>> points;
      if (int s = move_.speed_profile(kind, points); s != 0) return engine_failed(s);
      main += kind == 0 ? "\nCAMERA VELOCITY PROFILE \n" : "\nTARGET VELOCITY PROFILE \n";
      add(main, "POINTS %d\n", static_cast<int>(points.size()));
      main += kind == 0 ? " Real Time    Curve Time    Gradient \n" : "  Real Time    Curve Time    Gradient \n";
      for (const auto& p : points) {
        add(main, kind == 0 ? "%#10.7f    %#10.7f    %#10.7f \n" : " %#10.7f    %#10.7f    %#10.7f \n",
            d(p[0] * length), d(p[1] * 100.0f), d(std::tan(p[2])));
      }
    }
    main += '\x1A';
    return true;
  }

  bool engine_failed(int status) {
    log_error("CGI export: the move engine answered %d\n", status);
    move_.error_box(" Invalid Job ");
    return false;
  }

  bool cart_row(float fraction, float frame, bool on_path = false) {
    CartSlot s;
    s.fill(blank_float());
    const int sampled = on_path ? move_.sample_path_carts(fraction, s) : move_.sample_carts(fraction, s);
    if (sampled != 0) return engine_failed(sampled);
    s[kLens] = move_.lens_value(fraction, cgi_.i32(CGIdata::kExportFov) != 0);
    convert_carts_for_export(cgi_, type_, tracking_, s);
    if (type_ == kLightwave) {
      convert_coordinates(8, s);
      add(main, "%#8.5f %#8.5f %#8.5f %#8.5f %#8.5f %#8.5f", d(s[0]), d(s[1]), d(s[2]), d(s[kPan]), d(s[kTilt]),
          d(s[kRoll]));
      main += " 1 1 1\n";
      const int key = present(frame) && std::fabs(frame) < 2e9f ? static_cast<int>(frame) : 0;
      add(main, "%d 0 0 0 0 \n", key);
      if (has_target) {
        add(target, "%#8.5f %#8.5f %#8.5f %#8.5f %#8.5f %#8.5f", d(s[3]), d(s[4]), d(s[5]), 0.0, 0.0, 0.0);
        target += " 1 1 1\n";
        add(target, "%d 0 0 0 0 \n", key);
      }
      if (has_envelope) {
        const float a = move_.aperture_m()[1] * 25.4f;
        const float zoom = s[kLens] / (a != 0.0f ? a : 0.327f * 25.4f);
        add(envelope, "\tKey %8.5f %8.5f 0 0 0 0 0 4.2496781 0\n", d(zoom), d(frame / timing_.fps));
      }
      return true;
    }
    std::string timecode;
    if (time_kind_ == kTimeSmpte) {
      const float rate = move_.timecode_rate();
      timecode = timecode_text(d(move_.timecode_start()) + d(fraction) * d(timing_.length_frames),
                               rate > 0.0f ? rate : timing_.fps);
    }
    main += format_cart_row(cgi_, type_, timing_.fps, frame, s, timecode);
    main.pop_back();  // the line end, after the extra columns
    for (int a : additional_axes(cgi_, axes_.size())) {
      float v = blank_float();
      if (int st = move_.axis_position(fraction, a, v); st != 0) return engine_failed(st);
      add(main, " %#10.5f,", d(v));
    }
    main += "\n";
    return true;
  }

  bool axes_row(float fraction, float frame) {
    const bool kuper = type_ == kKuperAxes;
    if (!kuper && time_kind_ == kTimeFrames) add(main, "%4d ,", frame_number(frame));
    if (!kuper && time_kind_ == kTimeSeconds) add(main, "%#5.4f ,", d(fraction * timing_.length_frames / timing_.fps));
    for (std::size_t a = 0; a < axes_.size(); ++a) {
      if (!axes_[a].enabled) continue;
      float v = blank_float();
      if (int st = move_.axis_position(fraction, static_cast<int>(a), v); st != 0) return engine_failed(st);
      add(main, kuper ? "%#10.7f " : "%#10.7f,", d(v));
    }
    main += "\n";
    return true;
  }

  CGIdata& cgi_;
  CgiMoveSource& move_;
  bool refs_ = false;
  bool curve_ = false;
  bool bezier_ = false;
  int type_ = 0;
  int time_kind_ = 0;
  int tracking_ = 0;
  MoveTiming timing_;
  std::vector<ExportAxis> axes_;
};

std::filesystem::path with_suffix(const std::filesystem::path& p, const char* suffix) {
  std::filesystem::path out = p;
  out += suffix;
  return out;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes `text` as the new contents of `path` (appended onto a copy of the
// old contents with `append`); the old file stays whole on any failure.
std::error_code write_whole(const std::filesystem::path& path, const std::string& text, bool append) {
  if (!append) return storage::write_file_atomic(path, bytes_of(text));
  std::vector<std::uint8_t> old;
  std::error_code ec = storage::read_file_bytes(path, old, kMaxCgiExportBytes);
  if (ec && ec != std::errc::no_such_file_or_directory) return ec;
  old.insert(old.end(), text.begin(), text.end());
  return storage::write_file_atomic(path, old);
}

// The reference points beside the export, as Cartesian rows in the
// export's format.
void write_refs(CGIdata& cgi, CgiMoveSource& move, const std::filesystem::path& path, bool append) {
  const int type = cgi.i32(CGIdata::kExportType);
  if (is_kuper_data_type(type) || is_lightwave_data_type(type) || is_fbx_data_type(type)) {
    move.error_box("Invalid export format to export ref points - only Zolt formats suppported\n");
    return;
  }
  if (cgi.i32(CGIdata::kRefCount) == 0) {
    move.warning_box("No reference points selected for export\n");
    return;
  }
  const std::int32_t fov = cgi.i32(CGIdata::kExportFov);
  const std::int32_t time_kind = cgi.i32(CGIdata::kTimeKind);
  cgi.set_i32(CGIdata::kExportFov, 0);
  cgi.set_i32(CGIdata::kTimeKind, kTimeFrames);
  cgi.bytes[CGIdata::kWritingRefs] = 1;
  Writer w(cgi, move, true);
  if (w.build()) {
    std::filesystem::path ref = path;
    ref.replace_extension(".ref");
    if (std::error_code ec = write_whole(ref, w.main, append); ec) {
      log_error("Cannot open output file '%s' - Aborting \n", ref.string().c_str());
      move.error_box("Could not open the designated output file");
    }
  }
  cgi.bytes[CGIdata::kWritingRefs] = 0;
  cgi.set_i32(CGIdata::kExportFov, fov);
  cgi.set_i32(CGIdata::kTimeKind, time_kind);
}

}  // namespace

int export_axes_for_archiver(CGIdata& cgi, CgiMoveSource& move, const std::filesystem::path& cgi_folder) {
  const CGIdata saved = cgi;
  cgi.set_i32(CGIdata::kExportType, kAxesRaw);
  cgi.set_i32(CGIdata::kTimeKind, kTimeSeconds);
  cgi.set_i32(CGIdata::kFixedRate50, 1);
  const int rc = export_cgi_file(cgi, move, cgi_folder, false);
  cgi = saved;
  return rc;
}

void convert_carts_for_export(const CGIdata& cgi, int type, int tracking_mode, CartSlot& s) {
  const bool all_pos = present(s[0]) && present(s[1]) && present(s[2]) && present(s[3]) && present(s[4]) && present(s[5]);
  if (is_euler_data_type(type) && tracking_mode != 2) {
    if (all_pos) {
      const float dx = s[3] - s[0], dy = s[4] - s[1], dz = s[5] - s[2];
      s[kTilt] = std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * kD;
      s[kPan] = std::atan2(dy, dx) * kD;
    }
  } else if (!is_euler_data_type(type) && tracking_mode == 2) {
    if (present(s[kPan]) && present(s[kTilt]) && present(s[0]) && present(s[1]) && present(s[2])) {
      const float dist = 4.0f;
      const float v = std::sin(s[kTilt] / kD) * dist;
      const float h = std::sqrt(std::max(0.0f, dist * dist - v * v));
      s[3] = s[0] + std::cos(s[kPan] / kD) * h;
      s[4] = s[1] + std::sin(s[kPan] / kD) * h;
      s[5] = s[2] + v;
    }
  }
  float scale = cgi.f32(CGIdata::kExportScale);
  if (scale == 0.0f || !present(scale)) scale = 1.0f;
  if (cgi.i32(CGIdata::kUseTransforms) != 0) {
    for (std::size_t k = 0; k < 3; ++k) {
      const float off = cgi.f32(CGIdata::kExportOffset + 4 * k);
      for (std::size_t base : {0u, 3u, 9u}) {
        float& v = s[base + k];
        if (present(v)) v = (v + off) * scale;
      }
    }
    const float r = cgi.f32(CGIdata::kExportRotation);
    if (r != 0.0f && present(r)) {
      const float c = std::cos(r / kD), sn = std::sin(r / kD);
      for (std::size_t base : {0u, 3u, 9u}) {
        float& x = s[base];
        float& y = s[base + 1];
        if (present(x) && present(y)) {
          const float nx = x * c - y * sn;
          const float ny = y * c + x * sn;
          x = nx;
          y = ny;
        }
      }
      add_present(s[kPan], r);
    }
  }
  const float factor = cgi.f32(CGIdata::kUnitsFactor);
  const int units = cgi.i32(CGIdata::kUnits);
  for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 10u, 11u}) {
    // Metres to file units (yards carry metres per yard).
    if (units == kUnitsYards) {
      if (present(s[i]) && factor != 0.0f) s[i] /= factor;
    } else {
      scale_present(s[i], factor);
    }
  }
  if (type == kLightwave) return;  // the LightWave writer converts its keys itself
  const int coords = cgi.i32(CGIdata::kExportCoords);
  if (coords >= 1 && coords <= 8) {
    convert_coordinates(export_mode(coords), s);
  } else if (coords != 0) {
    log_error("Invalid output coordinate type %d\n", coords);
  }
}

std::string timecode_text(double frames, float rate) {
  const long long r = rate >= 1.0f && rate < 1000.0f ? std::llround(rate) : 25;
  // A row's frame reached through its move fraction in single precision
  // may fall a hair short of its whole number: it is still that frame.
  const double f = std::isfinite(frames) ? std::clamp(std::floor(frames + 1e-3), 0.0, 1e12) : 0.0;
  const auto n = static_cast<long long>(f);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", static_cast<int>(n / (3600 * r)), static_cast<int>(n / (60 * r) % 60),
                static_cast<int>(n / r % 60), static_cast<int>(n % r));
  return buf;
}

std::string format_cart_row(const CGIdata& cgi, int type, float fps, float frame, const CartSlot& s,
                            const std::string& timecode) {
  std::string out;
  const int time_kind = cgi.i32(CGIdata::kTimeKind);
  if (!is_kuper_data_type(type)) {
    if (time_kind == kTimeFrames || time_kind == kTimeXfer) add(out, "%4d,", frame_number(frame));
    if (time_kind == kTimeSeconds) add(out, "%#5.4f,", d(frame / fps));
    if (time_kind == kTimeSmpte) add(out, "%s,", timecode.c_str());
  }
  if (is_euler_data_type(type)) {
    add(out, "%#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f,", d(s[0]), d(s[1]), d(s[2]), d(s[kPan]),
        d(s[kTilt]), d(s[kRoll]));
  } else {
    add(out, "%#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f,", d(s[0]), d(s[1]), d(s[2]), d(s[3]), d(s[4]),
        d(s[5]));
    if (is_3node_data_type(type)) {
      add(out, "%#10.5f, %#10.5f, %#10.5f ", d(s[9]), d(s[10]), d(s[11]));
    } else {
      add(out, " %#10.5f", d(s[kRoll]));
    }
  }
  if (cgi.i32(CGIdata::kExportFov) != 0) add(out, " %#10.5f,", d(s[kLens]));
  out += "\n";
  return out;
}

int export_cgi_file(CGIdata& cgi, CgiMoveSource& move, const std::filesystem::path& cgi_folder, bool dialog) {
  if (move.running()) {
    move.error_box("Invalid run state to export data \n Get out of run state and try again");
    return 1;
  }
  if (int s = move.prepare(); s != 0) {
    move.error_box(" Invalid Job ");
    return s;
  }
  if (cgi.i32(CGIdata::kTimeKind) == kTimeSmpte) {
    const float rate = move.timecode_rate();
    if (rate > 0.0f && rate != move.timing().fps)
      move.warning_box("Exporting in SMPTE but the move speed and the\n timecode base don't match???");
  }
  int in_use = 0;
  for (std::size_t i = 0; i < 8; ++i) in_use += cgi.i32(CGIdata::kRefInUse + 4 * i) != 0 ? 1 : 0;
  cgi.set_i32(CGIdata::kRefCount, in_use);
  cgi.bytes[CGIdata::kWritingRefs] = 0;
  if (is_fbx_data_type(cgi.i32(CGIdata::kExportType))) {
    // FBX scenes are in centimetres (the unit setting stays so) and in
    // Motion Builder axes for this export only.
    cgi.set_i32(CGIdata::kUnits, kUnitsCentimetres);
    cgi.set_f32(CGIdata::kUnitsFactor, 100.0f);
    const std::int32_t coords = cgi.i32(CGIdata::kExportCoords);
    cgi.set_i32(CGIdata::kExportCoords, kCoordsMotionBuilder);
    std::filesystem::path path = cgi.path();
    if (!path.empty() && path.is_relative()) path = cgi_folder / path;
    const int rc = export_fbx_move(cgi, move, scene_library(), path.string());
    cgi.set_i32(CGIdata::kExportCoords, coords);
    return rc;
  }
  Writer w(cgi, move);
  if (!w.build()) return 2;
  std::filesystem::path path = cgi.path();
  if (path.empty()) {
    log_info("Printing to stdout \n");
    std::fwrite(w.main.data(), 1, w.main.size(), stdout);
    return 0;
  }
  if (path.is_relative()) path = cgi_folder / path;
  const bool append = cgi.i32(CGIdata::kAppend) != 0;
  if (std::error_code ec = write_whole(path, w.main, append); ec) {
    log_info("CGI Filename 0 is %d \n", static_cast<int>(static_cast<unsigned char>(cgi.path()[0])));
    log_error("Cannot open output file '%s' - Aborting \n", path.string().c_str());
    move.error_box("Could not open the designated output file");
    return 3;
  }
  // The LightWave files lie beside the main file.
  if (w.has_envelope) {
    const auto env = with_suffix(path, ".env");
    if (std::error_code ec = write_whole(env, w.envelope, append); ec) {
      log_error("Cannot open output file '%s' - Aborting \n", env.string().c_str());
      move.error_box("Could not open the designated lightwave zoom output file");
    }
  }
  if (w.has_target) {
    const auto tgt = with_suffix(path, ".targ.mot");
    if (std::error_code ec = write_whole(tgt, w.target, append); ec) {
      log_error("Cannot open output file '%s' - No export of targer \n", tgt.string().c_str());
      move.error_box("Could not open the designated lightwave target output file");
    }
  }
  if (cgi.i32(CGIdata::kExportRefs) != 0) write_refs(cgi, move, path, append);
  if (dialog) move.inform_box("Data Exported OK");
  return 0;
}

}  // namespace tavix::exchange
