// File > Config Data > Export Text Config: readable tables of the move (the
// waypoints; every axis' position, velocity and acceleration at every frame;
// the camera's Cartesian path at the waypoints or at every frame) and of the
// setup (axes, lenses, kinematics), each appended to the one
// export file. Without a file that opens, the text goes to the standard
// output instead.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "common/blank.h"
#include "common/seam.h"
#include "operator/editing/move_access.h"
#include "operator/jobs/job_record.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/setup/common/selection_lists.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/shell/messages.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/progress_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/text_config.h"
#include "operator/tavix/main_commands.h"
#include "platform/ui/dialogs.h"

namespace tavix::app {

namespace {

constexpr int kCmdSetExportFile = 1801;
constexpr int kCmdWaypoints = 1803, kCmdPositions = 1804, kCmdVelocities = 1805, kCmdAccelerations = 1806;
constexpr int kCmdKeyXyz = 1807, kCmdAllXyz = 1808, kCmdXyzVels = 1809, kCmdXyzAccs = 1810;
constexpr int kCmdAxesConfig = 1820, kCmdLens = 1821, kCmdKinematics = 1822;
constexpr int kCmdPrintFirst = 1803, kCmdPrintLast = 1823;
constexpr int kCmdAllAxes = 1824, kCmdSelectAxes = 1825, kCmdAxisFirst = 1826, kCmdAxisLast = 1858;
constexpr int kPrepareOnly = -1;

std::string export_file_path;

// One print-out's output: the export file, or the standard output when it
// did not open. Each piece is formatted within 1024 bytes.
class PrintOut {
 public:
  explicit PrintOut(std::FILE* f) : f_(f != nullptr ? f : stdout), owned_(f != nullptr) {
    // The per-frame tables run to megabytes: fewer, larger writes.
    if (owned_) (void)std::setvbuf(f_, nullptr, _IOFBF, 1 << 18);
  }
  ~PrintOut() {
    if (owned_) std::fclose(f_);
  }
  PrintOut(const PrintOut&) = delete;
  PrintOut& operator=(const PrintOut&) = delete;
  void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) std::fwrite(buf, 1, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1), f_);
  }
  // Text already formatted, written as it is (callers keep it within 1024 bytes).
  void write(const std::string& text) { write(text.data(), text.size()); }
  void write(const char* text, std::size_t n) { std::fwrite(text, 1, n, f_); }

 private:
  std::FILE* f_;
  bool owned_;
};

}  // namespace

namespace {

// Writes v at `out` as "% 10.5f, " writes it and returns the end. A float
// times 100000 is exact in a double, so rounding that to the nearest integer
// (ties to even, as printf rounds) gives printf's digits; below 2^52 adding
// and taking away 2^52 rounds so, without a library call. `out` has room for
// kValueRoom characters.
constexpr std::size_t kValueRoom = 64;
char* write_printout_value(char* out, float v) {
  constexpr double kLargest = 1.0e10;
  constexpr double kRound = 4503599627370496.0;  // 2^52
  const double scaled = std::fabs(static_cast<double>(v)) * 100000.0;
  if (!std::isfinite(v) || scaled >= kLargest * 100000.0) {
    const int n = std::snprintf(out, kValueRoom, "% 10.5f, ", static_cast<double>(v));
    return out + std::clamp(n, 0, static_cast<int>(kValueRoom) - 1);
  }
  auto units = static_cast<std::uint64_t>((scaled + kRound) - kRound);
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char text[32];
  char* end = text + sizeof text;
  char* p = end;
  // The five decimals, then the whole part two digits at a time (in 32 bits
  // when it fits, the common case).
  std::uint32_t frac = 0;
  if (units <= 0xFFFFFFFFu) {
    const auto small = static_cast<std::uint32_t>(units);
    frac = small % 100000u;
    units = small / 100000u;
  } else {
    frac = static_cast<std::uint32_t>(units % 100000);
    units /= 100000;
  }
  for (int i = 0; i < 2; ++i, frac /= 100) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (frac % 100), 2);
  }
  *--p = static_cast<char>('0' + frac);
  *--p = '.';
  while (units >= 100) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (units % 100), 2);
    units /= 100;
  }
  if (units >= 10) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * units, 2);
  } else {
    *--p = static_cast<char>('0' + units);
  }
  *--p = std::signbit(v) ? '-' : ' ';
  const auto n = static_cast<std::size_t>(end - p);
  if (n < 10) {
    std::memset(out, ' ', 10 - n);
    out += 10 - n;
  }
  std::memcpy(out, p, n);
  out += n;
  *out++ = ',';
  *out++ = ' ';
  return out;
}

}  // namespace

void append_printout_value(std::string& row, float v) {
  char buf[kValueRoom];
  row.append(buf, static_cast<std::size_t>(write_printout_value(buf, v) - buf));
}

namespace {

void set_export_file() {
  ui::FileDialogOptions o;
  o.save = true;
  o.title = "Set Export File";
  o.initial_name = "*.txt";
  o.filters = ui::file_filters("Text files(*.txt)|*.txt|All Files (*.*)|*.*||");
  o.default_suffix = "txt";
  if (const auto answer = ui::file_dialog(nullptr, o)) export_file_path = answer->path;
}

// The export file opened for appending; nothing when no file is chosen. A
// file that does not open is reported and the text goes to standard output.
std::optional<std::FILE*> open_export_file(const char* failed_text) {
  if (export_file_path.empty()) set_export_file();
  if (export_file_path.empty()) return std::nullopt;
  std::FILE* f = std::fopen(export_file_path.c_str(), "a");
  if (f == nullptr) shell::inform_box(failed_text, export_file_path.c_str());
  return f;
}

int soft_axes() { return std::clamp(storage::main_settings().SoftAxes, 0, link::kRunStateAxes); }

std::string axis_name(int a) {
  const auto& names = shell::axis_tables().names;
  std::string n = a >= 0 && static_cast<std::size_t>(a) < names.size() ? names[static_cast<std::size_t>(a)] : "";
  while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
  return n;
}

float move_speed() { return link::job_f32(jobs::jobf::kMoveSpeed); }
float move_length() { return link::job_f32(jobs::jobf::kMoveLength); }

void axis_headings(PrintOut& out) {
  // The width as "% 11s" gives it: a space flag does nothing to a text.
  for (int a = 0; a < soft_axes(); ++a) out.printf("%11s ", axis_name(a).c_str());
  out.printf("\n");
}

void print_waypoints(PrintOut& out) {
  const bool tracking = storage::main_settings().TargetTracking;
  const int n = editing::tio_waypoint_count();
  out.printf("DATA_TYPE POSNS_DATA \n");
  out.printf("POINTS %3d SPEED %4.3f  TIME %4.3f\n", n, static_cast<double>(move_speed()),
             static_cast<double>(move_length() / move_speed()));
  out.printf(" Frame  ");
  if (tracking) out.printf(" Target ");
  axis_headings(out);
  for (int i = 0; link::tio_get_point_v(i) == 0; ++i) {
    float t = blank_float();
    (void)link::tio_get_waypoint_time_v(&t);
    out.printf(" % 6.1f ", static_cast<double>(t));
    if (tracking) {
      float d = blank_float();
      if (link::tio_get_target_distance(&d) == 0 && !is_blank_value(d)) {
        out.printf("% 6.2f |", static_cast<double>(d));
      } else {
        out.printf("        |");
      }
    }
    for (int a = 0; a < soft_axes(); ++a) {
      float v = blank_float();
      if (link::tio_get_position_v(a, &v) == 0 && !is_blank_value(v)) {
        out.printf(" % 10.4f ", static_cast<double>(v));
      } else {
        out.printf("            ");
      }
    }
    out.printf("\n");
  }
}

enum class Rate { Position, Velocity, Acceleration };

// Whether frame f moves the progress bar on: every frame of a short table,
// each two-hundredth of a long one (and its last frame), so a long table is
// not held up by redrawing the bar.
bool progress_moves(int f, float length) {
  constexpr float kSteps = 200.0f;
  if (length <= kSteps || static_cast<float>(f + 1) > length) return true;
  return static_cast<int>(static_cast<float>(f) * kSteps / length) !=
         static_cast<int>(static_cast<float>(f - 1) * kSteps / length);
}

void print_per_frame(PrintOut& out, Rate rate) {
  if (seam::ask(runcontrol::run_calls().prepjob, "RunCalls::prepjob", 1, kPrepareOnly) != 0) return;
  static constexpr const char* kType[] = {"DATA_TYPE POSNS_DATA \n", "DATA_TYPE VELS_DATA \n", "DATA_TYPE ACCS_DATA \n"};
  static constexpr const char* kTitle[] = {" Printing positional data ", " Printing Velocities ",
                                           " Printing Accelerations "};
  const int r = static_cast<int>(rate);
  const float length = move_length();
  const float start = link::job_f32(jobs::jobf::kMoveStart);
  out.printf("%s", kType[r]);
  out.printf("POINTS %3d SPEED %4.3f  TIME %4.3f\n", static_cast<int>(length + 1), static_cast<double>(move_speed()),
             static_cast<double>(length / move_speed()));
  out.printf(rate == Rate::Position ? " Frame  " : "Frame ");
  axis_headings(out);
  shell::progress_start(kTitle[r], static_cast<int>(length));
  const int axes = soft_axes();
  // A row: the frame, then every axis's value, each at most kValueRoom long.
  std::string row(32 + kValueRoom * static_cast<std::size_t>(std::max(axes, 0)), '\0');
  for (int f = 0; static_cast<float>(f) <= length; ++f) {
    const float t = length > 0 ? std::min(static_cast<float>(f) / length, 1.0f) : 0.0f;
    const int frame = static_cast<int>(static_cast<float>(f) + start);
    // "%#7d" writes as "%7d": the alternate form means nothing to an integer.
    char* const first = row.data();
    char* p = first + std::max(std::snprintf(first, 32, rate == Rate::Position ? "% 7d, " : "%7d ", frame), 0);
    for (int a = 0; a < axes; ++a) {
      float v = 0;
      link::Status s = 0;
      switch (rate) {
        case Rate::Position: s = link::tio_get_run_position(t, &v, a, 1); break;
        case Rate::Velocity: s = link::tio_get_run_velocity(t, &v, a); break;
        case Rate::Acceleration: s = link::tio_get_run_acceleration(t, &v, a); break;
      }
      if (s != 0 && rate != Rate::Position) {
        out.write(first, static_cast<std::size_t>(p - first));
        return;
      }
      // A refused position prints blank rather than the value before it.
      if (s != 0) {
        std::memcpy(p, "          , ", 12);
        p += 12;
      } else {
        p = write_printout_value(p, v);
      }
    }
    *p++ = '\n';
    out.write(first, static_cast<std::size_t>(p - first));
    if (progress_moves(f, length) && shell::progress_step(f) == 0) return;
  }
}

// The Cartesian path: camera point, target point (or pan, tilt, roll under
// pan/tilt tracking), the up point under Roll Up, and the field of view.
constexpr int kTargetPanTilt = 2;
constexpr int kRollUp = 3;
constexpr int kZoomNotional = 1;

int job_flag(int n) { return storage::settings_state().config.jobflags.flags[static_cast<std::size_t>(n)]; }
int target_mode() { return job_flag(0); }
int roll_mode() { return job_flag(10); }

// One row of the Cartesian path at t for frame f; 0 ends the print-out.
int print_xyz_row(PrintOut& out, Rate rate, float t, float f) {
  t = std::min(t, 1.0f);
  const auto read = [rate, t](int kind, float* v) {
    switch (rate) {
      case Rate::Position: return link::tio_get_tt_run_position(kind, t, v);
      case Rate::Velocity: return link::tio_get_tt_run_velocity(kind, t, v);
      case Rate::Acceleration: return link::tio_get_tt_run_acceleration(kind, t, v);
    }
    return link::Status{1};
  };
  const bool pan_tilt = target_mode() == kTargetPanTilt;
  const bool roll_up = roll_mode() == kRollUp;
  float v[6] = {};
  if (read(0, &v[0]) != 0) return 0;
  for (int k = 1; k < 6; ++k) (void)read(k < 3 || !pan_tilt ? k : k + 3, &v[k]);
  const int frame = static_cast<int>(f + 0.5f);
  out.printf(rate == Rate::Velocity ? "% 6d  " : "%6d  ", frame);
  out.printf("% 10.5f, % 10.5f, % 10.5f, % 10.5f, % 10.5f, % 10.5f, ", static_cast<double>(v[0]),
             static_cast<double>(v[1]), static_cast<double>(v[2]), static_cast<double>(v[3]),
             static_cast<double>(v[4]), static_cast<double>(v[5]));
  if (roll_up) {
    float up[3] = {};
    for (int k = 0; k < 3; ++k) (void)read(9 + k, &up[k]);
    out.printf("% 10.5f, % 10.5f, % 10.5f, ", static_cast<double>(up[0]), static_cast<double>(up[1]),
               static_cast<double>(up[2]));
  } else if (!pan_tilt) {
    float roll = 0;
    (void)read(8, &roll);
    out.printf(rate == Rate::Position ? "% 10.5f, " : " % 10.5f, ", static_cast<double>(roll));
  }
  float fov = 0;
  if (rate == Rate::Position) {
    if (shell::axis_tables().zoom_axis >= 0) {
      (void)link::tio_get_notional_run_position(kZoomNotional, t, &fov);
    } else {
      fov = shell::lens_table().current_record.lens.focal_length;
    }
  }
  out.printf("% 8.4f, \n", static_cast<double>(fov));
  if (link::run_state_vars().global_stop) {
    std::fputs("Globally stopped\n", stdout);
    return 0;
  }
  return 1;
}

void print_cartesian(PrintOut& out, int command) {
  if (target_mode() == 0) {
    shell::inform_box(" Printing Cartesian Co-ords for non Target Tracking Job \nusing 2.0 metre dummy target ");
  }
  if (seam::ask(runcontrol::run_calls().prepjob, "RunCalls::prepjob", 1, kPrepareOnly) != 0) return;
  const Rate rate = command == kCmdXyzVels ? Rate::Velocity
                    : command == kCmdXyzAccs ? Rate::Acceleration
                                              : Rate::Position;
  const float length = move_length();
  const float start = link::job_f32(jobs::jobf::kMoveStart);
  const bool pan_tilt = target_mode() == kTargetPanTilt;
  const bool roll_up = roll_mode() == kRollUp;
  out.printf("%s", command == kCmdXyzVels   ? "DATA_TYPE VEL_DATA ZOLT_COORDS\n"
                   : command == kCmdXyzAccs ? "DATA_TYPE ACC_DATA ZOLT_COORDS\n"
                                            : "DATA_TYPE RAW_DATA ZOLT_COORDS\n");
  out.printf("POINTS %d ", command == kCmdKeyXyz ? editing::tio_waypoint_count() : static_cast<int>(length + 1));
  out.printf("SPEED %4.2f  TIME %4.2f \n", static_cast<double>(move_speed()), static_cast<double>(length / move_speed()));
  out.printf("Frame         XV          YV          ZV        ");
  out.printf("%s", pan_tilt ? " PAN        TILT        ROLL        " : "  XT          YT          ZT        ");
  if (roll_up) {
    out.printf("  XH          YH          ZH        ");
  } else if (!pan_tilt) {
    out.printf("ROLL        ");
  }
  out.printf(" FOV\n");
  const auto at = [length, start](float f) { return length > 0 ? (f - start) / length : 0.0f; };
  if (command == kCmdKeyXyz) {
    for (int i = 0; link::tio_get_point_v(i) == 0; ++i) {
      float f = 0;
      (void)link::tio_get_waypoint_time_v(&f);
      if (print_xyz_row(out, rate, at(f), f) == 0) return;
    }
    return;
  }
  shell::progress_start(" Printing XYZ Data ", static_cast<int>(length));
  for (float f = start; f <= start + length; f += 1.0f) {
    if (print_xyz_row(out, rate, at(f), f) == 0) return;
    if (shell::progress_step(static_cast<int>(f)) == 0) return;
  }
}

void print_move_data(int command) {
  link::run_state_vars().global_stop = false;
  const auto file = open_export_file("Open file %s failed\n writing to standard output file.");
  if (!file) return;
  {
    PrintOut out(*file);
    switch (command) {
      case kCmdWaypoints: print_waypoints(out); break;
      case kCmdPositions: print_per_frame(out, Rate::Position); break;
      case kCmdVelocities: print_per_frame(out, Rate::Velocity); break;
      case kCmdAccelerations: print_per_frame(out, Rate::Acceleration); break;
      case kCmdKeyXyz:
      case kCmdAllXyz:
      case kCmdXyzVels:
      case kCmdXyzAccs: print_cartesian(out, command); break;
      default: shell::error_box("Illegal print out value %d\n", command); break;
    }
  }
  (void)shell::progress_end();
}

// The setup listings write through streams: the export file appended, or
// the standard output.
template <typename Write>
void export_listing(const char* failed_text, Write write) {
  const auto file = open_export_file(failed_text);
  if (!file) return;
  if (*file == nullptr) {
    write(std::cout);
    return;
  }
  std::fclose(*file);
  std::ofstream out(export_file_path, std::ios::app);
  write(out);
}

constexpr const char* kAxisExportFailed = "Open file %s failed\n writing to standard output file";

}  // namespace

void install_printout_commands() {
  shell::CommandMap& map = shell::main_commands();
  map.add(kCmdSetExportFile, [](int) { set_export_file(); });
  map.add(kCmdAxesConfig, [](int) {
    export_listing(kAxisExportFailed, [](std::ostream& o) { (void)storage::write_axes_config(o); });
  });
  map.add(kCmdLens, [](int) {
    export_listing("Open file %s failed\n writing to standard output file.",
                   [](std::ostream& o) { (void)storage::write_lens_listing(o); });
  });
  map.add(kCmdKinematics, [](int) {
    export_listing("Open file %s failed\n writing to standard output file.",
                   [](std::ostream& o) { (void)storage::write_kinematics_listing(o); });
  });
  for (int id = kCmdPrintFirst; id <= kCmdPrintLast; ++id) {
    if (id == kCmdAxesConfig || id == kCmdLens || id == kCmdKinematics) continue;
    map.add(id, [](int command) { print_move_data(command); });
  }
  map.add(kCmdAllAxes, [](int) {
    export_listing(kAxisExportFailed, [](std::ostream& o) { (void)storage::write_axes_config(o); });
  });
  map.add(kCmdAxisFirst, kCmdAxisLast, [](int id) {
    const int axis = id - kCmdAxisFirst;
    export_listing(kAxisExportFailed, [axis](std::ostream& o) {
      if (axis >= 0 && axis < soft_axes()) (void)storage::write_axis_section(o, axis);
    });
  });
  // Select Axes: the export file is asked for (or found not to open) first,
  // then the ticked axes' sections are appended by the list's "Select".
  map.add(kCmdSelectAxes, [](int) {
    const auto file = open_export_file(kAxisExportFailed);
    if (!file) return;
    if (*file != nullptr) std::fclose(*file);
    setup::show_axis_selection(setup::kSelectPrint, 1);
  });
  // The axis setup page's export appends to the same "Export To" file,
  // asking for one when none is set.
  storage::text_config_services().export_to = [] { return export_file_path; };
  storage::text_config_services().choose_export_to = [] {
    set_export_file();
    return export_file_path;
  };
  setup::selection_actions().export_axis = [](int axis) {
    export_listing(kAxisExportFailed, [axis](std::ostream& o) {
      if (axis >= 0 && axis < soft_axes()) (void)storage::write_axis_section(o, axis);
    });
  };
}

void uninstall_printout_commands() {
  shell::CommandMap& map = shell::main_commands();
  for (int id = kCmdSetExportFile; id <= kCmdSelectAxes; ++id) map.remove(id);
  setup::selection_actions().export_axis = nullptr;
  storage::text_config_services().export_to = nullptr;
  storage::text_config_services().choose_export_to = nullptr;
  map.remove(kCmdAxisFirst, kCmdAxisLast);
  export_file_path.clear();
}

void set_export_file_path(const std::string& path) { export_file_path = path; }

}  // namespace tavix::app
