/*
 * Moves settings between the live state and text files made of title lines followed by "*key:
 * value" lines. A file is walked one title ahead: find_config_section measures the distance to the
 * next title, and the section in hand goes to import_section or export_section with that count as
 * its line limit. Camera and axis records pass through shared template buffers, which must be
 * loaded from the record before the file's lines are read over them and decoded back afterwards.
 * Kinematics parameters go one by one through functions held in text_config_services(), which also
 * supply the axes and lenses.
 */
#include "operator/storage/text_config.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/resource_table.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"
#include "operator/storage/text_lines.h"

namespace tavix::storage {
namespace {

// The position in this table is the id find_config_section returns, so the order has to stay in
// step with the section constants in the import and export switches.
constexpr const char* kSectionNames[] = {"Internal_Camera", "External_Camera", "Kinematics", "Miscellaneous"};

// A colon ends a token but a space does not, so titles and keys may contain spaces: "Pan Head: 5"
// gives "Pan Head".
bool is_token_end(char c) {
  return c == '?' || c == ';' || c == ':' || c == '"' || c == '!' || c == '|' || c == '\t' || c == '\r' ||
         c == '\n';
}
// The same set without the colon, so a value such as "10:30" stays whole.
bool is_value_end(char c) {
  return c == '?' || c == ';' || c == '"' || c == '!' || c == '|' || c == '\t' || c == '\r' || c == '\n';
}

// Gives the whole line when it holds no separator, and an empty token when the line starts with
// one.
std::string first_token(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && !is_token_end(line[i])) ++i;
  return line.substr(0, i);
}

// Without an installed service the list is empty, and then no title can match an axis.
std::vector<std::string> axis_names() {
  auto& s = text_config_services();
  return seam::ask_else(s.axis_names, "TextConfigServices::axis_names", [&] { return std::vector<std::string>{}; });
}

// A "*key: value" line split as the kinematics section reads it: the value
// runs to its first separator with only leading spaces removed.
bool split_kine_line(const std::string& line, std::string& key, std::string& value) {
  // Starts at 1 to step over the '*' that both callers have checked. "*Arm: 12.5;" gives the key
  // "Arm" and the value "12.5".
  std::size_t i = 1;
  while (i < line.size() && !is_token_end(line[i])) ++i;
  key = line.substr(1, i - 1);
  // No separator means no value; the false return makes the callers pass over the line.
  if (i >= line.size()) return false;
  std::size_t v = i + 1;
  while (v < line.size() && line[v] == ' ') ++v;
  std::size_t e = v;
  while (e < line.size() && !is_value_end(line[e])) ++e;
  value = line.substr(v, e - v);
  return !value.empty();
}

// A parameter's value from its text: a finite decimal number (whole for the
// integer types). "inf", "-inf" and "nan" (how a listing prints a parameter
// that is not set) give the blank value itself, never another NaN pattern
// that the rig's geometry would take for a number.
bool parse_kine_value(const std::string& text, bool whole, double& out) {
  const char* p = text.c_str();
  const char* q = p;
  // q steps over the sign for the checks alone. The conversion below starts at p, so the sign
  // still counts.
  if (*q == '+' || *q == '-') ++q;
  if (!whole && (istarts_with(q, "inf") || istarts_with(q, "nan"))) {
    out = std::bit_cast<double>(kBlankBitsDouble);
    return true;
  }
  // A number has to start with a digit, or for the floating types with a point and a digit: ".5"
  // passes there but not for a whole type, and "abc" stops here before any conversion.
  const bool digit = std::isdigit(static_cast<unsigned char>(*q)) != 0;
  if (!digit && !(!whole && *q == '.' && std::isdigit(static_cast<unsigned char>(q[1])))) return false;
  char* end = nullptr;
  // The conversion ends at the first character that does not belong to the number, so "12 mm"
  // gives 12.
  const double v = whole ? static_cast<double>(std::strtol(p, &end, 10)) : std::strtod(p, &end);
  // A decimal too large for a double, such as 1e999, turns into infinity and is refused here, so
  // infinity cannot enter a parameter this way.
  if (end == p || !std::isfinite(v)) return false;
  // Whole values travel as double but have to fit 32 bits: where long has 64 bits, 2147483648 is
  // refused. On each false return `out` keeps what the caller had in it.
  if (whole && (v < INT32_MIN || v > INT32_MAX)) return false;
  out = v;
  return true;
}

// Reads lines in the same mode as find_config_section, whose counts it is given. If the two modes
// differed, the walk would land on the wrong line. A count larger than what is left just stops at
// the end.
void skip_lines(std::istream& in, int n) {
  std::string line;
  for (int i = 0; i < n && read_text_line(in, line, true); ++i) {
  }
}

// One N binds both arrays, so a record whose encoded size differs from its template does not
// compile.
template <std::size_t N>
void to_template(std::array<std::byte, N>& tmpl, const std::array<std::uint8_t, N>& bytes) {
  std::memcpy(tmpl.data(), bytes.data(), N);
}
// The record type fixes the buffer length, so the decoder is given exactly the bytes of one
// record.
template <class R>
void from_template(const std::array<std::byte, R::kSize>& tmpl, R& rec) {
  (void)decode_record(ByteSpan(reinterpret_cast<const std::uint8_t*>(tmpl.data()), R::kSize), rec);
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut, since the buffer also holds the terminator. Meant for short
// pieces of a listing, not for whole sections.
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Number of kinematics parameters: parameter 0's value; -1 when unreadable.
int kine_param_count() {
  auto& s = text_config_services();
  KineParam p0;
  if (!s.get_kine_param || s.get_kine_param(0, p0) != 0) return -1;
  // The count arrives as a double like any other parameter value, and the cast drops a fraction.
  return static_cast<int>(p0.value);
}

// False also when no service is installed; import and export then report the axis section as not
// handled.
bool fetch_axis(int n, Axisdata& rec) {
  auto& s = text_config_services();
  return seam::ask(s.fetch_axis, "TextConfigServices::fetch_axis", false, n, rec);
}

// Reads one section into the live settings; true when it was imported.
// `fname` and `folder` are the file's name and folder.
bool import_section(int id, int axis, std::istream& in, int lines, const std::string& fname,
                    const std::filesystem::path& folder) {
  auto& svc = text_config_services();
  SettingsState& st = settings_state();
  // The camera and axis cases share one order: fill the template from the current record, read the
  // file's lines over it, decode it back. Keys the file leaves out therefore keep their present
  // values. Filling the template after the read would wipe out what was just read.
  switch (id) {
    case kInternalCameraSection:
      to_template(intcam_template(), record_bytes(st.config.camera_axis));
      (void)read_resources(in, intcam_resource_index(), fname, lines, folder);
      from_template(intcam_template(), st.config.camera_axis);
      seam::run(svc.apply_camera_axis, "TextConfigServices::apply_camera_axis");
      log_info("Imported Internal Camera Data\n");
      return true;
    case kExternalCameraSection:
      // Runs before the template is filled, so any change it makes to the live camera record is
      // what the file's keys are laid over.
      seam::run(svc.upload_camera, "TextConfigServices::upload_camera");
      to_template(extcam_template(), record_bytes(st.config.camera));
      (void)read_resources(in, extcam_resource_index(), fname, lines, folder);
      from_template(extcam_template(), st.config.camera);
      seam::run(svc.download_camera, "TextConfigServices::download_camera");
      log_info("Imported External Camera Data\n");
      return true;
    case kKinematicsSection:
      (void)read_kinematics_section(in, lines);
      seam::run(svc.redownload_kinematics, "TextConfigServices::redownload_kinematics");
      log_info("Imported Kinematics Data\n");
      return true;
    case kMiscellaneousSection:
      // This section has no template step here. The fetch has to come before the read and the
      // apply after it, or the fetch could overwrite the imported values.
      seam::run(svc.fetch_misc_settings, "TextConfigServices::fetch_misc_settings");
      (void)read_resources(in, misc_resource_index(), fname, lines, folder);
      seam::run(svc.apply_misc_settings, "TextConfigServices::apply_misc_settings");
      log_info("Imported Miscellaneous Data\n");
      return true;
    case kAxisSection: {
      if (axis < 0) {
        storage_error_box("Invalid axis data");
        return false;
      }
      // The axis is changed in a local copy that goes out through store_axis at the end, so a
      // failed fetch leaves the live axis as it was.
      Axisdata rec{};
      if (!fetch_axis(axis, rec)) return false;
      to_template(axis_template(), record_bytes(rec));
      (void)read_resources(in, axis_resource_index(), fname, lines, folder);
      from_template(axis_template(), rec);
      seam::run(svc.store_axis, "TextConfigServices::store_axis", axis, rec);
      log_info("Imported Data for axis %s %d\n", fixed_text(rec.name).c_str(), axis);
      seam::run(svc.redraw_main_window, "TextConfigServices::redraw_main_window");
      return true;
    }
    default:
      storage_error_box("Invalid title %d", id);
      return false;
  }
}

// Writes one section's title and refreshed key lines; true when written.
bool export_section(int id, int axis, std::istream& in, int lines, std::ostream& out) {
  auto& svc = text_config_services();
  SettingsState& st = settings_state();
  // Each case writes its title first, then has the section's old lines rewritten with present
  // values. The template has to be filled before that call, and it is not decoded back, since an
  // export takes nothing from the file into the records.
  switch (id) {
    case kInternalCameraSection:
      out << "\nInternal_Camera\n\n";
      to_template(intcam_template(), record_bytes(st.config.camera_axis));
      (void)rewrite_resources(out, intcam_resource_index(), lines, in);
      log_info("Exported Internal Camera Data\n");
      return true;
    case kExternalCameraSection:
      out << "\nExternal_Camera\n\n";
      seam::run(svc.upload_camera, "TextConfigServices::upload_camera");
      to_template(extcam_template(), record_bytes(st.config.camera));
      (void)rewrite_resources(out, extcam_resource_index(), lines, in);
      log_info("Exported External Camera Data\n");
      return true;
    case kKinematicsSection:
      out << "\nKinematics\n\n";
      (void)rewrite_kinematics_section(out, lines, in);
      log_info("Exported Kinematics Data\n");
      return true;
    case kMiscellaneousSection:
      out << "\nMiscellaneous\n\n";
      seam::run(svc.fetch_misc_settings, "TextConfigServices::fetch_misc_settings");
      (void)rewrite_resources(out, misc_resource_index(), lines, in);
      log_info("Exported Miscellaneous Data\n");
      return true;
    case kAxisSection: {
      if (axis < 0) {
        storage_error_box("Invalid axis data");
        return false;
      }
      Axisdata rec{};
      if (!fetch_axis(axis, rec)) return false;
      // find_config_section recognises an axis section by the service's axis names, so the
      // record's name has to agree with that list for the section to be found again.
      out << "\n" << fixed_text(rec.name) << "\n\n";
      to_template(axis_template(), record_bytes(rec));
      (void)rewrite_resources(out, axis_resource_index(), lines, in);
      log_info("Exported Data for axis %s %d\n", fixed_text(rec.name).c_str(), axis);
      return true;
    }
    default:
      storage_error_box("Invalid title %d", id);
      return false;
  }
}

// Walks the sections from the stream's position, handing each to `handle`
// with its line count. The import's result code.
template <class Handle>
int walk_sections(std::istream& in, const std::filesystem::path& path, Handle&& handle, bool* had_titles = nullptr) {
  int count = 0;
  int axis = -1;
  int current = find_config_section(in, count, axis);
  if (had_titles) *had_titles = current != kSectionsEnd;
  if (current == kSectionsEnd) {
    storage_error_box("No valid headers appeared in config file");
    log_error("No valid titles appeared in config file - %s\n", path.c_str());
    return 0;
  }
  // The count includes the title line itself, so this leaves the stream at the first line of the
  // section.
  skip_lines(in, count);
  int current_axis = axis;
  bool done_any = false;
  int last = current;
  // Each pass looks for the title that ends the section in hand. When Kinematics has four key
  // lines before Miscellaneous, the look-ahead counts 5, the handler gets 5 as its limit, and the
  // skip lands just after the Miscellaneous title. The last section is ended by the end of the
  // stream, which still gives a count and so one more handler call; the pass after that finds no
  // lines and stops.
  for (;;) {
    int next_count = 0;
    int next_axis = -1;
    const int next = find_config_section(in, next_count, next_axis);
    last = next;
    if (next == kSectionsEnd || next == kIllegalLine) break;
    // The look-ahead has gone back to its starting point, so this is the start of the section in
    // hand.
    const auto start = in.tellg();
    // The handler stands left of the || so that it still runs after an earlier section has
    // succeeded; the other way round, the first success would skip the rest.
    done_any = handle(current, current_axis, in, next_count) || done_any;
    // Whatever the handler read, the next section starts after these lines.
    in.clear();
    in.seekg(start);
    skip_lines(in, next_count);
    current = next;
    current_axis = next_axis;
  }
  // An illegal line outranks the sections handled before it: the result is -2 even when some of
  // them succeeded.
  if (last == kIllegalLine) return -2;
  return done_any ? 1 : 0;
}

// Reads a text file with `read`: from memory when the file can be read
// whole, else from the file itself. False (with errno) when it cannot be
// opened.
template <class Read>
bool with_text_file(const std::filesystem::path& path, Read&& read) {
  std::vector<std::uint8_t> bytes;
  // An error code converts to true on failure, so this branch is the successful read.
  if (!read_file_bytes(path, bytes)) {
    // The stream uses `held` as its buffer, so `held` has to be declared first and outlive it.
    HeldText held(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::istream in(&held);
    read(in);
    return true;
  }
  // A device, a pipe, a folder, a read error or a very large file: as it stands.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  read(in);
  return true;
}

// The text ends in a newline, which update_config_file relies on to close the backup's first line
// before the old contents follow.
std::string now_text() {
  std::time_t t = std::time(nullptr);
  char buf[64];
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &tm);
  return buf;
}

}  // namespace

// Built empty on first use. A reset assigns into the same object, so references taken earlier stay
// valid but then see empty functions.
TextConfigServices& text_config_services() {
  static TextConfigServices s;
  return s;
}

void reset_text_config_services() { text_config_services() = TextConfigServices{}; }

// Measures the way to the next title and then puts the stream back, so the caller does its own
// skipping. line_count includes the title or illegal line that ended the search. axis_index is set
// for an axis title and stays -1 otherwise.
int find_config_section(std::istream& in, int& line_count, int& axis_index) {
  const auto start = in.tellg();
  line_count = 0;
  axis_index = -1;
  int result = -1;
  bool ended = true;
  std::string line;
  const std::vector<std::string> names = axis_names();
  while (read_text_line(in, line, true)) {
    ++line_count;
    const std::string token = first_token(line);
    int id = -1;
    for (int i = 0; i < 4 && id < 0; ++i) {
      if (iequals(token, kSectionNames[i])) id = i;
    }
    // Axis names are tried after the fixed titles, so an axis that shares a name with one of them
    // cannot be reached by its title.
    for (std::size_t n = 0; n < names.size() && id < 0; ++n) {
      // A line that starts with a separator gives an empty token, which would match an axis
      // without a name; the empty check prevents that.
      if (!names[n].empty() && iequals(token, names[n])) {
        id = kAxisSection;
        axis_index = static_cast<int>(n);
      }
    }
    if (id >= 0) {
      result = id;
      ended = false;
      break;
    }
    // Key lines belong to the section being measured and just add to the count. Anything else that
    // is not a title ends the search.
    if (line[0] == '*') continue;
    log_error("Illegal String in Text config file =%s= aborting import\n", token.c_str());
    result = kIllegalLine;
    ended = false;
    break;
  }
  // When the lines run out, 0 says that a section ends here, and kSectionsEnd that nothing was
  // left to read. The 0 is also the position of the first fixed title; walk_sections copes because
  // its next look-ahead then finds no lines and ends the loop before that 0 is handled.
  if (ended) result = line_count > 0 ? 0 : kSectionsEnd;
  // Running out of lines can leave the stream in a failed state, in which a seek does nothing, so
  // the flags are cleared first.
  in.clear();
  in.seekg(start);
  return result;
}

// Gives 1 when at least one section was imported, 0 when none was or the file could not be opened,
// and -2 when an illegal line stopped the walk. Sections imported before that line stay imported.
int import_config_file(const std::filesystem::path& path) {
  // The walk looks ahead for each section's end and goes back: in memory,
  // not with a seek of the file at every step.
  int r = 0;
  const std::string fname = path.filename().string();
  const std::filesystem::path folder = path.parent_path();
  const bool opened = with_text_file(path, [&](std::istream& in) {
    r = walk_sections(in, path, [&](int id, int axis, std::istream& s, int lines) {
      return import_section(id, axis, s, lines, fname, folder);
    });
  });
  if (!opened) {
    const char* why = std::strerror(errno);
    storage_error_box("Could not open config file\n %s error- %s", path.c_str(), why);
    log_error("Could not open config file\n %s code %s", path.c_str(), why);
    return 0;
  }
  // A result of -2 does not add the file to the recent list, although part of it may have been
  // imported.
  if (r == 1) seam::run(text_config_services().add_recent_file, "TextConfigServices::add_recent_file", path);
  return r;
}

// Saves the old contents, with a dated line in front, under the same name plus ".old" before
// anything else; if that fails, the file is not touched. The new text is then built by walking
// that copy in memory and taking the values from the live settings.
int update_config_file(const std::filesystem::path& path) {
  std::vector<std::uint8_t> old;
  if (read_file_bytes(path, old)) return 0;
  std::string backup = "# Back up of resource file - " + now_text();
  backup.append(old.begin(), old.end());
  std::filesystem::path backup_path = path;
  backup_path += ".old";
  if (write_file_atomic(backup_path, std::span(reinterpret_cast<const std::uint8_t*>(backup.data()), backup.size()))) {
    return 0;
  }

  HeldText held(backup);
  std::istream in(&held);
  // The output is gathered here and written in one step at the end, so that a walk that stops half
  // way has not yet changed the file.
  std::ostringstream out;
  std::string line;
  (void)read_text_line(in, line, false);  // the backup line
  // A leading comment is kept as it stands. Without one the stream is put back, and the walk
  // starts at that same line.
  if (read_header_comment(in, line)) out << line;
  bool had_titles = false;
  int r = walk_sections(
      in, path, [&](int id, int axis, std::istream& s, int lines) { return export_section(id, axis, s, lines, out); },
      &had_titles);
  // Nothing refreshed, or a walk stopped by an illegal line: what was written
  // would lack every line after the stop, so the file stays as it was (its
  // copy is in the backup either way).
  if (!had_titles || r != 1) return had_titles ? r : 0;
  const std::string text = out.str();
  if (write_file_atomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) return 0;
  return r;
}

// A limit of 0 or less reads to the end of the stream. False means that the parameters could not
// be fetched; those set from earlier lines stay set.
bool read_kinematics_section(std::istream& in, int line_limit) {
  auto& svc = text_config_services();
  std::string line;
  for (int n = 0; (line_limit <= 0 || n < line_limit) && read_text_line(in, line, true); ++n) {
    // The limit from walk_sections also counts the title that ends the section, and that line is
    // passed over here.
    if (line[0] != '*') continue;
    std::string key;
    std::string value;
    if (!split_kine_line(line, key, value)) continue;
    const int count = kine_param_count();
    if (count < 0) return false;
    bool matched = false;
    for (int j = 0; j < count && !matched; ++j) {
      KineParam p;
      if (!svc.get_kine_param || svc.get_kine_param(j, p) != 0) return false;
      if (!iequals(p.name, key)) continue;
      matched = true;
      // Types 64 and 96 are read as whole numbers, 128 and 160 as floating ones. A parameter of
      // another type counts as matched but is left alone, so the "no valid resource" message is
      // not logged for it.
      const bool whole = p.type == 64 || p.type == 96;
      if (!whole && p.type != 128 && p.type != 160) continue;
      if (!parse_kine_value(value, whole, p.value)) {
        log_error("Kinematic resource \"%s\" value \"%s\" is not a number - not changed\n", key.c_str(),
                  value.c_str());
        continue;
      }
      // p is the copy fetched above with its value alone replaced, so name and type go back as
      // they came.
      if (svc.set_kine_param) (void)svc.set_kine_param(j, p);
    }
    if (!matched) log_info("No valid Kinematic resource matching \"%s\" in %d\n", key.c_str(), count);
  }
  return true;
}

// Keys are matched as in the import, without regard to case. A match writes the parameter's
// present value under the spelling the parameter itself carries, not the one in the file.
int rewrite_kinematics_section(std::ostream& out, int line_limit, std::istream& in) {
  storage_warning_box(" Updating the kinematics section of text config files \nis not yet supported in Version 5\n");
  auto& svc = text_config_services();
  std::string line;
  for (int n = 0; (line_limit <= 0 || n < line_limit) && read_text_line(in, line, true); ++n) {
    if (line[0] != '*') continue;
    std::string key;
    std::string value;
    if (!split_kine_line(line, key, value)) continue;
    const int count = kine_param_count();
    bool matched = false;
    for (int j = 0; j < count && !matched; ++j) {
      KineParam p;
      int status = seam::ask(svc.get_kine_param, "TextConfigServices::get_kine_param", 1, j, p);
      if (status != 0) return status;
      if (!iequals(p.name, key)) continue;
      matched = true;
      std::string v = (p.type == 64 || p.type == 96) ? format("%d", static_cast<int>(p.value))
                                                     : format("%8.4f", p.value);
      out << "*" << p.name << ":\t\t" << v << "\n";
    }
    if (!matched) log_info("No valid Kinematic resource matching \"%s\" in %d\n", key.c_str(), count);
  }
  return 1;
}

// Writes a comment line and then the bare axis name, which acts as the title when the text is
// imported. If the record cannot be fetched, nothing is written and the result is 0.
int write_axis_section(std::ostream& out, int axis) {
  Axisdata rec{};
  if (!fetch_axis(axis, rec)) return 0;
  const std::string name = fixed_text(rec.name);
  out << "\n# Axis Configuration  - " << name << "\n" << name << "\n";
  to_template(axis_template(), record_bytes(rec));
  (void)write_resources(out, axis_resources());
  return 1;
}

// Ends with 0 at the first axis that cannot be fetched; the sections before it are already in the
// stream.
int write_axes_config(std::ostream& out) {
  const std::size_t n = axis_names().size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!write_axis_section(out, static_cast<int>(i))) return 0;
  }
  return 1;
}

// Ends with 0 when a lens cannot be fetched, after the lenses before it have been written. Without
// a lens count the listing is empty and the result is 1.
int write_lens_listing(std::ostream& out) {
  auto& svc = text_config_services();
  const int lenses = seam::ask(svc.lens_count, "TextConfigServices::lens_count", 0);
  auto yes_no = [](std::int32_t v) { return v ? "Yes" : "No"; };
  for (int n = 0; n < lenses; ++n) {
    Lensdata l{};
    Axisdata focus{};
    if (!svc.fetch_lens || !svc.fetch_lens(n, l, focus)) return 0;
    out << "\n\n";
    out << format("  Name:             %12s   Focal Length:     %10.5f \n", fixed_text(l.lens_name).c_str(),
                  static_cast<double>(l.focal_length));
    out << format("  Infinity Offset:  %10.5f Lens Factor:      %10.5f\n", static_cast<double>(l.infinity_offset),
                  static_cast<double>(l.lens_factor));
    out << format("  Measure Offset:   %10.5f                         \n", static_cast<double>(l.measure_offset));
    out << format("  View Offset:      %10.5f  X Offset:        %10.5f\n", static_cast<double>(l.view_offset),
                  static_cast<double>(l.x_nodal_offset));
    out << format("  Y Offset:         %10.5f  Z Offset:        %10.5f\n", static_cast<double>(l.y_nodal_offset),
                  static_cast<double>(l.z_nodal_offset));
    out << format("  Meas Optical Off: %10.5f  Meas Normal Off: %10.5f\n",
                  static_cast<double>(l.measure_optical_offset), static_cast<double>(l.measure_normal_offset));
    out << format("  Snorkel:          %12s    Locked Snorkel:  %12s\n", yes_no(l.snorkel), yes_no(l.snorkel_rolls));
    out << format("  Gear Driven:      %12s                         \n", yes_no(l.customised_focus));
    // A lens with this flag also gets a block of axis keys, under the fixed title "Focus". They
    // come from the axis record fetched along with the lens, not from the live axes.
    if (l.customised_focus) {
      out << "\n# Axis Configuration  - " << fixed_text(focus.name) << "\nFocus\n";
      to_template(axis_template(), record_bytes(focus));
      (void)write_resources(out, axis_resources());
    }
    out << "\n";
  }
  return 1;
}

// Parameter 0 describes the model: its name is the model's and its value is the parameter count,
// itself included. The listing therefore starts at 1, and a count of 40 covers parameters 1 to 39.
int write_kinematics_listing(std::ostream& out) {
  auto& svc = text_config_services();
  KineParam p0;
  if (!svc.get_kine_param || svc.get_kine_param(0, p0) != 0) {
    log_error("kineget() failed\n");
    return 0;
  }
  int count = static_cast<int>(p0.value);
  out << "Kinematics\n";
  out << format("##    Kinematics model is %s - %d parameters\n\n", p0.name.c_str(), count);
  // Checked after the heading is written: a count of 250 still appears there, but no parameter
  // lines follow.
  if (count < 0 || count > 200) {
    console_line("Nparams returned as %d, set to 0 \n", count);
    count = 0;
  }
  for (int j = 1; j < count; ++j) {
    KineParam p;
    // The service was checked at the top, so it is called directly. A parameter that fails is
    // logged and skipped without ending the listing.
    int status = svc.get_kine_param(j, p);
    if (status != 0) {
      console_line("Kineget error %d on %d\n", status, j);
      continue;
    }
    if (p.type == 64 || p.type == 96) {
      out << format("*%s: %10d\n", p.name.c_str(), static_cast<int>(p.value));
    } else if (p.type == 128) {
      out << format("*%s: %10.5f\n", p.name.c_str(), p.value);
    } else {
      console_line(" Unexpected kineget type\n");
    }
  }
  return 1;
}

// The target name comes from export_to, or from choose_export_to when the first gives none. The
// result is 0 when there is no target; a failed write falls back to the log and still gives 1.
int export_axis_section(int axis) {
  auto& svc = text_config_services();
  std::string name = seam::ask_else(svc.export_to, "TextConfigServices::export_to", [&] { return std::string(); });
  if (name.empty() && svc.choose_export_to) name = svc.choose_export_to();
  if (name.empty()) {
    storage_error_box("No output file selected. Select file through 'Export To' option");
    return 0;
  }
  // Built in memory first, so that the same text can be appended to the file or, when that fails,
  // sent to the log.
  std::ostringstream section;
  (void)write_axis_section(section, axis);
  const std::filesystem::path path(name);
  std::vector<std::uint8_t> existing;
  std::error_code ec = read_file_bytes(path, existing);
  // A missing file counts as empty and is created. Any other read error has to keep the write from
  // running, because it replaces the whole file and would drop contents that could not be read.
  if (!ec || ec == std::errc::no_such_file_or_directory) {
    std::string text(existing.begin(), existing.end());
    text += section.str();
    ec = write_file_atomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  if (ec) {
    storage_inform_box("Open file %s failed\n writing to standard output file", name.c_str());
    console_line("%s", section.str().c_str());
  }
  return 1;
}

// Takes the record from its caller and writes a comment and the keys without a title line;
// read_axis_text_file reads its file without looking for titles. Old contents are read first and
// written back in front of the new text.
void write_axis_text_file(const Axisdata& rec, const std::filesystem::path& path) {
  std::vector<std::uint8_t> existing;
  std::error_code ec = read_file_bytes(path, existing);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    storage_error_box("Could not open ascii file for export %s code %d\n", path.c_str(), ec.value());
    return;
  }
  std::ostringstream out;
  out.write(reinterpret_cast<const char*>(existing.data()), static_cast<std::streamsize>(existing.size()));
  out << "# Axis Configuration File - " << fixed_text(rec.name) << "\n\n";
  to_template(axis_template(), record_bytes(rec));
  (void)write_resources(out, axis_resources());
  const std::string text = out.str();
  if (auto wec = write_file_atomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
    storage_error_box("Could not open ascii file for export %s code %d\n", path.c_str(), wec.value());
  }
}

// Starts from the index's defaults instead of a live record, and applies them once the file is
// open, so a failed open does not disturb the template. The finished record goes to set_axis_work,
// not to store_axis.
void read_axis_text_file(const std::filesystem::path& path) {
  const bool opened = with_text_file(path, [&](std::istream& in) {
    (void)axis_resource_index().apply_defaults();
    (void)read_resources(in, axis_resource_index(), "", 0, path.parent_path());
  });
  if (!opened) {
    storage_error_box("Could not open ascii file for export %s code %d\n", path.c_str(), errno);
    return;
  }
  Axisdata rec{};
  from_template(axis_template(), rec);
  seam::run(text_config_services().set_axis_work, "TextConfigServices::set_axis_work", rec);
}

// On true the stream stands after the comment line. On false it is back where it was, so the
// caller meets the same line again.
bool read_header_comment(std::istream& in, std::string& line) {
  const auto start = in.tellg();
  if (read_text_line(in, line, false) && !line.empty() && line[0] == '#') return true;
  in.clear();
  in.seekg(start);
  return false;
}

namespace {

// The configuration folder in settings_state() has to be set before this runs, since the name is
// looked up there, whatever its case.
void read_ini(const char* name, const ResourceIndex& index) {
  const std::filesystem::path path = find_path_nocase(settings_state().config_dir, name);
  // A missing file keeps the values.
  (void)with_text_file(path, [&](std::istream& in) {
    (void)read_resources(in, index, path.filename().string(), 1000, home_folder());
  });
}

// Uses the same lookup as read_ini, so a file found under another case is the one written, and no
// second file appears beside it.
bool write_ini(const char* name, ResourceTable table, const char* header) {
  const std::filesystem::path path = find_path_nocase(settings_state().config_dir, name);
  return write_resource_file(path, table, header);
}

}  // namespace

void read_frameout_ini() { read_ini("Frameout.ini", frameout_resource_index()); }
void read_timecoder_ini() { read_ini("Timecoder.ini", timecoder_resource_index()); }
// The file name and resource set have to stay the same as in read_frameout_ini, or written values
// would not be found again.
bool write_frameout_ini() {
  return write_ini("Frameout.ini", frameout_resources(), "# Frame Overlay Resource File\n\n");
}
bool write_timecoder_ini() {
  return write_ini("Timecoder.ini", timecoder_resources(), "# Timecode Read/Write/Burnin Resource File\n\n");
}

}  // namespace tavix::storage
