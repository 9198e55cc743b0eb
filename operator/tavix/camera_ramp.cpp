/*
 * Moves the camera speed profile between the engine and a text file with a header and one speed
 * per frame. Import parses the whole file into hold points, then empties the engine's profile and
 * adds those points; the speeds between two holds are read past, not stored. Export samples the
 * engine's notional camera speed frame by frame and writes lines the parser can read. Both are
 * refused while the job status is 1.
 */
#include "operator/tavix/camera_ramp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "common/log.h"
#include "operator/jobs/job_record.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/command_map.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/main_commands.h"
#include "platform/ui/dialogs.h"

namespace tavix::app {

namespace {

constexpr int kSpeedList = 1;        // the engine's camera-speed points
constexpr int kSpeedNotional = 3;    // the camera speed among the notional values
constexpr int kEndFrameValue = 0;    // the speed point's end frame
constexpr std::size_t kLineMax = 300;  // longer lines are read as several
constexpr char kEndOfFile = '\xff';
constexpr const char* kHeader = "Axes = FPS\n";
constexpr const char* kFilter = "Ascii Files (*.asc)|*.asc|Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";

// The path last chosen for import or export, set before the file is opened and so kept when that
// fails. Viewing a file leaves it alone.
std::string ramp_file_path;

// The data lines of a ramp text one by one, comments and empty lines
// skipped, each at most 299 characters.
class RampLines {
 public:
  // Text from the first 0xFF byte on is ignored; without one, find gives npos and substr keeps
  // everything. Only a view is held, so the caller's text must outlive this object and the lines
  // it returns.
  explicit RampLines(std::string_view text) : text_(text.substr(0, text.find(kEndOfFile))) {}
  std::optional<std::string_view> next() {
    while (at_ < text_.size()) {
      const std::size_t nl = text_.find('\n', at_);
      // The newline stays part of the line: the empty-line test below and is_header both compare
      // against it.
      const std::size_t end = std::min({nl == std::string_view::npos ? text_.size() : nl + 1, at_ + kLineMax - 1});
      const std::string_view line = text_.substr(at_, end - at_);
      // Moved on before the skip test, or a skipped line would be found again forever.
      at_ = end;
      if (line == "\n" || line.empty() || line.front() == '#') continue;
      return line;
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The first field: up to a newline, ? ; : " ! | or a tab, read as a number
// from its start (0 when none begins there).
float first_field(std::string_view line) {
  const std::size_t end = line.find_first_of("\n?;:\"!|\t");
  // The copy gives strtof the terminating null that a view lacks. For an exported line such as
  // "24.000  7" it stops at the space and gives 24, so the frame number is ignored.
  const std::string field(line.substr(0, end));
  return std::strtof(field.c_str(), nullptr);
}

// Ignores case but includes the newline, so "axes = fps" passes only when its line ends right
// there.
bool is_header(std::string_view line) {
  if (line.size() < std::strlen(kHeader)) return false;
  for (std::size_t i = 0; i < std::strlen(kHeader); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(kHeader[i]))) {
      return false;
    }
  }
  return true;
}

// The internal camera's "Maximum FPS" bounds the first speed.
float maximum_fps() { return storage::settings_state().config.camera_axis.max_fps; }

// The camera-speed profile emptied: its points deleted from the last.
void empty_speed_profile() {
  // Zero means success in these calls: step on until there is no next point, then delete until a
  // delete fails.
  if (link::tio_first_point(kSpeedList) != 0) return;
  while (link::tio_next_point(kSpeedList) == 0) {
  }
  while (link::tio_delete_waypoint(kSpeedList) == 0) {
  }
}

bool refuse_at_run_time(const char* text) {
  if (link::job_status() != 1) return false;
  shell::error_box("%s", text);
  return true;
}

std::string data_folder() { return storage::native_path(storage::main_settings().DataDir); }

std::optional<std::string> ask_ramp_file(bool save) {
  ui::FileDialogOptions o;
  o.save = save;
  o.must_exist = !save;
  o.title = save ? "Export Camera Ramp" : "Import Camera Ramp";
  o.folder = data_folder();
  o.initial_name = "*.asc";
  o.filters = ui::file_filters(kFilter);
  o.default_suffix = "asc";
  const auto answer = ui::file_dialog(shell::main_window(), o);
  if (!answer) return std::nullopt;
  return answer->path;
}

void import_camera_ramp() {
  if (refuse_at_run_time("Illegal run state for Camera Ramp import")) return;
  const auto path = ask_ramp_file(false);
  if (!path) return;
  ramp_file_path = *path;
  switch (read_camera_ramp(ramp_file_path)) {
    case 1: shell::inform_box("Imported ramp data from file OK\n."); break;
    case 0: shell::inform_box("No valid ramp data found in file."); break;
    case -1: shell::inform_box("No axis ident string data found in file."); break;
    default: break;
  }
}

void export_camera_ramp() {
  if (refuse_at_run_time("Illegal run state for Camera Ramp Export")) return;
  const auto path = ask_ramp_file(true);
  if (!path) return;
  ramp_file_path = *path;
  // The result is the number of speed lines written, so zero covers both a failed open and a move
  // without frames.
  if (write_camera_ramp(ramp_file_path) != 0) {
    shell::inform_box("Exported ramp data to file OK.");
  } else {
    shell::inform_box("No valid data to export.");
  }
}

void view_camera_ramp() {
  if (const auto path = ask_ramp_file(false)) view_text_file(*path);
}

}  // namespace

// Result is -1 without a header and 1 once points are found; a missing or out-of-range first speed
// leaves it at its initial value, with no points.
RampRead parse_camera_ramp(std::string_view text, float max_fps) {
  RampRead out;
  RampLines lines(text);
  const auto header = lines.next();
  if (!header || !is_header(*header)) {
    out.result = -1;
    return out;
  }
  auto line = lines.next();
  if (!line) {
    log_error("Could not read any data from ramp file EOF reached\n");
    return out;
  }
  float speed = first_field(*line);
  if (speed <= 0 || speed > max_fps) {
    log_error("Invalid speed %6.3f read in from file\n", static_cast<double>(speed));
    return out;
  }
  // Frames are counted by data lines, the first being frame 0; comments and empty lines do not
  // count.
  int frame = 0;
  bool end = false;
  while (!end) {
    // Speeds 10, 10, 20, 30, 30, 30 give two points: speed 10 from frame 0 to 2, the first frame
    // that differs, and speed 30 from frame 4, where it first repeats, to 5.
    RampPoint p{frame, speed, frame};
    // The hold: lines while the speed stays.
    const float held = speed;
    while (speed == held) {
      line = lines.next();
      if (!line) {
        end = true;
        break;
      }
      ++frame;
      speed = first_field(*line);
    }
    p.end_frame = frame;
    out.points.push_back(p);
    if (end) break;
    // The ramp: lines while the speed keeps changing.
    float previous = 0;
    while (speed != previous) {
      previous = speed;
      line = lines.next();
      // Leaves only the inner loop. The outer one then adds a last point at the final speed, and
      // its next read finds the end again and stops: 10, 20, 30 ends with speed 30 at frame 2.
      if (!line) break;
      speed = first_field(*line);
      ++frame;
    }
  }
  out.result = 1;
  return out;
}

int read_camera_ramp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    log_error("Could not open ramp file %s, error %d\n", path.c_str(), errno);
    return 0;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Read and checked whole first: a file that gives no points leaves the
  // profile as it was.
  const RampRead r = parse_camera_ramp(text, maximum_fps());
  if (r.result != 1) return r.result;
  empty_speed_profile();
  for (const RampPoint& p : r.points) {
    if (link::tio_add_waypoint(kSpeedList) != 0) return 0;
    // A copy, since the point is const and the call takes a pointer to the speed.
    float speed = p.speed;
    (void)link::tio_set_notval(kSpeedNotional, &speed);
    (void)link::tio_set_position_time_v(kSpeedList, static_cast<float>(p.frame));
    (void)link::tio_set_speed_point_value(kEndFrameValue, static_cast<float>(p.end_frame));
  }
  return 1;
}

int write_camera_ramp(const std::string& path) {
  const float length = link::job_f32(jobs::jobf::kMoveLength);
  // A move without frames has no speeds to give: nothing is written.
  if (!(length > 0)) return 0;
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) {
    log_error("Could not open ramp file %s, error %d\n", path.c_str(), errno);
    return 0;
  }
  if (std::fputs(kHeader, f) == EOF) {
    std::fclose(f);
    return 0;
  }
  (void)link::tio_precalc();
  int lines = 0;
  // Both ends are included, so a length of 100 gives 101 lines. The engine takes the position as a
  // fraction of the move: frame 25 is 0.25. The first failing call ends the export, and the lines
  // already written stay and are counted.
  for (int n = 0; static_cast<float>(n) <= length; ++n) {
    float speed = 0;
    if (link::tio_get_notional_run_position(kSpeedNotional, static_cast<float>(n) / length, &speed) != 0) break;
    std::fprintf(f, "%6.3f  %d\n", static_cast<double>(speed), n);
    ++lines;
  }
  std::fclose(f);
  return lines;
}

void install_camera_ramp_commands() {
  shell::CommandMap& map = shell::main_commands();
  map.add(1650, [](int) { import_camera_ramp(); });
  map.add(1651, [](int) { export_camera_ramp(); });
  map.add(1652, [](int) { view_camera_ramp(); });
}

// The ids must match those added at install.
void uninstall_camera_ramp_commands() {
  shell::CommandMap& map = shell::main_commands();
  for (int id : {1650, 1651, 1652}) map.remove(id);
  ramp_file_path.clear();
}

}  // namespace tavix::app
