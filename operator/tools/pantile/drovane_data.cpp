/*
 * Turns a pan-and-tile job into text and back, and loads the list of camera gates. Text from disk
 * is read whole, split into numbered lines and cleaned, and each line is then matched to a field
 * by its key; bad lines are gathered in a ReadProblems, which the file-level methods show as one
 * box. Saving runs the other way, from Write through write_file_whole. A key missing from a job
 * file leaves its field as it was. Folder arguments are joined to file names without a separator,
 * so they must end in one.
 */
#include "operator/tools/pantile/drovane_data.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <strings.h>
#include <unistd.h>

#include "common/log.h"
#include "operator/shell/messages.h"

namespace tavix::tools {

namespace {

// Not owned: nothing here deletes the object, so whoever sets the pointer must reset it before the
// object goes away.
CDrovaneData* g_data = nullptr;

// Text beyond 1199 characters is cut off. The arguments go straight to snprintf, so strings are
// passed as c_str() and each type must fit its format.
std::string printf_text(const char* fmt, auto... args) {
  char buf[1200];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Lines of a text: LF ends a line, CR bytes are dropped, a last line without
// LF counts.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    // An empty line is pushed too, which keeps the callers' line numbers equal to those in the
    // file.
    if (c == '\n') {
      out.push_back(std::move(line));
      line.clear();
      continue;
    }
    line.push_back(c);
  }
  if (!line.empty()) out.push_back(std::move(line));
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n'; }

std::string trim(std::string_view s, bool blanks_only) {
  auto skip = [&](char c) { return blanks_only ? c == ' ' : is_space(c); };
  std::size_t a = 0, b = s.size();
  while (a < b && skip(s[a])) ++a;
  while (b > a && skip(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

// Each search starts again at the front, so runs of blanks collapse: "a   ,b" becomes "a,b" in
// three rounds. The loop ends only if `to` does not contain `from`.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from)) s.replace(at, from.size(), to);
}

// Comments off, blanks trimmed, blanks around commas removed, the line cut
// at a blank after its first comma; nothing for a line with no comma.
std::optional<std::string> clean_line(std::string line) {
  // Comments go before anything else is looked at, so neither a key nor a gate name can hold ';'
  // or '#'.
  if (const auto at = line.find(';'); at != std::string::npos) line.erase(at);
  if (const auto at = line.find('#'); at != std::string::npos) line.erase(at);
  // Only spaces go here. The tabs and form feeds that Write puts after the comma stay until the
  // callers trim key and value with blanks_only off.
  line = trim(line, true);
  if (line.empty()) return std::nullopt;
  replace_all(line, " ,", ",");
  replace_all(line, ", ", ",");
  const auto comma = line.find(',');
  if (comma == std::string::npos) return std::nullopt;
  // The search starts at the comma, so blanks inside the key survive: "Num Tiles Pan,7 x" becomes
  // "Num Tiles Pan,7". A tab does not cut the line.
  if (const auto blank = line.find(' ', comma); blank != std::string::npos) line.erase(blank);
  return line;
}

// A sign or an exponent fails this test, while an empty text passes and later reads as 0. "1.2.3"
// passes as well and reads as 1.2.
bool only_number_chars(std::string_view v) { return v.find_first_not_of("1234567890.") == std::string_view::npos; }

// The longest leading decimal number (sign, digits, point, exponent); 0
// without one.
double leading_number(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && is_space(v[i])) ++i;
  const std::size_t start = i;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  std::size_t end = i;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < v.size() && (v[j] == '+' || v[j] == '-')) ++j;
    const std::size_t exp_start = j;
    while (j < v.size() && v[j] >= '0' && v[j] <= '9') ++j;
    // The exponent counts only when it has a digit: "5e" gives 5 and "5e+2" gives 500.
    if (j > exp_start) end = j;
  }
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
  const std::string number(v.substr(start, end - start));
  return std::strtod(number.c_str(), nullptr);
}

// A float value, or nothing when it does not fit a float.
std::optional<float> to_float(std::string_view v) {
  const double d = leading_number(v);
  // "1e999" comes out of strtod as infinity and stops here. The limit lies a little below the
  // largest float, about 3.4e38, so the cast stays in range.
  if (!std::isfinite(d) || std::fabs(d) > 3.0e38) return std::nullopt;
  return static_cast<float>(d);
}

// An integer value, truncated towards zero; nothing beyond 32 bits.
std::optional<int> to_int(std::string_view v) {
  // Truncating first lets 2147483647.9 pass as 2147483647, while 2147483648 is refused. The range
  // check has to precede the cast, which is undefined for a value an int cannot hold.
  const double d = std::trunc(leading_number(v));
  if (!std::isfinite(d) || d > 2147483647.0 || d < -2147483648.0) return std::nullopt;
  return static_cast<int>(d);
}

bool same_key(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

void show_problems(const ReadProblems& p, const char* caption) {
  if (!p.empty()) shell::message_box(caption, p.text(), shell::BoxIcon::Warning);
}

}  // namespace

std::string ReadProblems::text() const {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += "\n";
    out += l;
  }
  return out;
}

CDrovaneData::CDrovaneData() = default;

std::string CDrovaneData::Write() const {
  std::string out;
  // Six decimals bring the defaults back unchanged: 168.94f is written as 168.940002, which reads
  // as the same float.
  auto f = [&](const char* fmt, double v) { out += printf_text(fmt, v) + "\r\n"; };
  auto i = [&](const char* fmt, int v) { out += printf_text(fmt, v) + "\r\n"; };
  f("Total Area Pan,\f\t%f", total_area_pan);
  f("Total Area Pan Origin,\f\t%f", total_area_pan_origin);
  f("Total Area Pan End,\f\t%f", total_area_pan_end);
  f("Total Area Tilt,\t\t%f", total_area_tilt);
  f("Total Area Tilt Origin,\t\t%f", total_area_tilt_origin);
  f("Total Area Tilt End,\t\t%f", total_area_tilt_end);
  f("Field Size Pan,\t\t%f", field_size_pan);
  f("Field Size Tilt,\t\t%f", field_size_tilt);
  f("Focal Length,\t\t%f", focal_length);
  i("Num Tiles Pan,\t\t%d", num_tiles_pan);
  i("Num Tiles Tilt,\t\t%d", num_tiles_tilt);
  f("Custom Gate Pan,\t\t%f", custom_gate_pan);
  f("Custom Gate Tilt,\t\t%f", custom_gate_tilt);
  // Appended directly, so the buffer size of printf_text does not limit the gate name.
  out += "Gate,\t\t" + gate + "\r\n";
  f("Overlap,\t\t%f", overlap);
  i("Origin Position,\t\t%d", origin_position);
  return out;
}

ReadProblems CDrovaneData::Read(std::string_view text) {
  ReadProblems problems;
  // With digits_only set, the value may hold digits and points only, so "-5" and "1e2" are
  // refused. The other keys take signs and exponents, and ignore what follows the number.
  struct FloatKey {
    const char* key;
    float* field;
    bool digits_only;
  };
  const FloatKey floats[] = {
      {"Total Area Pan", &total_area_pan, false},
      {"Total Area Pan Origin", &total_area_pan_origin, false},
      {"Total Area Pan End", &total_area_pan_end, false},
      {"Total Area Tilt", &total_area_tilt, false},
      {"Total Area Tilt Origin", &total_area_tilt_origin, false},
      {"Total Area Tilt End", &total_area_tilt_end, false},
      {"Field Size Pan", &field_size_pan, true},
      {"Field Size Tilt", &field_size_tilt, true},
      {"Focal Length", &focal_length, true},
      {"Custom Gate Pan", &custom_gate_pan, false},
      {"Custom Gate Tilt", &custom_gate_tilt, false},
      {"Overlap", &overlap, false},
  };
  struct IntKey {
    const char* key;
    int* field;
  };
  const IntKey ints[] = {
      {"Num Tiles Pan", &num_tiles_pan},
      {"Num Tiles Tilt", &num_tiles_tilt},
      {"Origin Position", &origin_position},
  };
  int number = 0;
  // Lines are applied in file order, so the last of several lines with the same key wins.
  for (const std::string& raw : split_lines(text)) {
    ++number;
    const std::optional<std::string> line = clean_line(raw);
    if (!line) continue;
    const auto comma = line->find(',');
    // clean_line returns only lines with a comma, so `comma` is always a valid position here.
    const std::string key = trim(std::string_view(*line).substr(0, comma), false);
    const std::string value = trim(std::string_view(*line).substr(comma + 1), false);
    bool known = false;
    for (const FloatKey& k : floats) {
      // The whole key is compared, ignoring case, so "Total Area Pan" does not also match "Total
      // Area Pan Origin".
      if (!same_key(key, k.key)) continue;
      known = true;
      const std::optional<float> v = k.digits_only && !only_number_chars(value) ? std::nullopt : to_float(value);
      // A refused value is reported and the field keeps what it had.
      if (!v) problems.lines.push_back(printf_text("Unrecognised characters in number at line %d", number));
      else *k.field = *v;
    }
    for (const IntKey& k : ints) {
      if (!same_key(key, k.key)) continue;
      known = true;
      const std::optional<int> v = to_int(value);
      if (!v) problems.lines.push_back(printf_text("Unrecognised characters in number at line %d", number));
      else *k.field = *v;
    }
    if (same_key(key, "Gate")) {
      known = true;
      gate = value;
    }
    if (!known) problems.lines.push_back(printf_text("Unrecognised parameter at line %d\n in Drovane Job File", number));
  }
  return problems;
}

ReadProblems CDrovaneData::ReadGates(std::string_view text, const std::string& path) {
  ReadProblems problems;
  // The old list goes even if no line of the new text turns out to be good.
  gates.clear();
  int number = 0;
  for (const std::string& raw : split_lines(text)) {
    ++number;
    const std::optional<std::string> line = clean_line(raw);
    if (!line) continue;
    const auto first = line->find(',');
    const auto second = line->find(',', first + 1);
    const std::string name = trim(std::string_view(*line).substr(0, first), false);
    std::string pan, tilt;
    // A single number is the tilt. The pan text stays empty, passes only_number_chars and becomes
    // 0.
    if (second == std::string::npos) {
      tilt = trim(std::string_view(*line).substr(first + 1), false);
    } else {
      pan = trim(std::string_view(*line).substr(first + 1, second - first - 1), false);
      tilt = trim(std::string_view(*line).substr(second + 1), false);
    }
    // The tilt text is everything after the second comma, so "Bad,22.0,16,0" gives "16,0", and its
    // comma makes the line a bad one.
    const std::optional<float> p = only_number_chars(pan) ? to_float(pan) : std::nullopt;
    const std::optional<float> t = only_number_chars(tilt) ? to_float(tilt) : std::nullopt;
    if (!p || !t) {
      problems.lines.push_back(
          printf_text("Unrecognised characters in number at line %d \n in Gate Definition file %s", number, path.c_str()));
      continue;
    }
    gates.push_back(CGate{name, *p, *t});
  }
  return problems;
}

bool CDrovaneData::ReadGateDefs(const std::string& config_folder) {
  const std::string path = config_folder + kGateDefsName;
  const std::optional<std::string> text = read_file(path);
  if (!text) {
    shell::message_box("File Error", printf_text("Failed to open Gate Definition\n File:  %s", path.c_str()),
                       shell::BoxIcon::Warning);
    // Without a file the list still gets one entry, and the custom sizes are set to match it.
    gates.clear();
    custom_gate_pan = 4.0f;
    custom_gate_tilt = 3.0f;
    gates.push_back(CGate{"Custom", 4.0f, 3.0f});
    return true;
  }
  show_problems(ReadGates(*text, path), "Load Gate Error");
  // An empty list keeps the custom sizes the job had.
  if (!gates.empty()) {
    custom_gate_pan = gates.front().pan;
    custom_gate_tilt = gates.front().tilt;
  }
  return true;
}

// A missing last job is told by the result and the job name alone, without a box; the values stay
// as they were.
bool CDrovaneData::LoadLastJob(const std::string& jobs_folder) {
  const std::optional<std::string> text = read_file(jobs_folder + kLastJobName);
  if (!text) {
    job_name = "No Job Loaded";
    return false;
  }
  show_problems(Read(*text), "Load Error");
  job_name = kLastJobName;
  return true;
}

// A failure goes to the log, not to a box, and the job name is left alone.
bool CDrovaneData::SaveLastJob(const std::string& jobs_folder) const {
  const bool ok = write_file_whole(jobs_folder + kLastJobName, Write());
  if (!ok) log_error("Pan and tile: could not write %s%s\n", jobs_folder.c_str(), kLastJobName);
  return ok;
}

bool CDrovaneData::Load(const std::string& path) {
  const std::optional<std::string> text = read_file(path);
  if (!text) {
    shell::message_box("File Error", printf_text("Failed to open Drovane Job\n File:  %s", path.c_str()),
                       shell::BoxIcon::Warning);
    return false;
  }
  // Bad lines do not make the load fail: the box lists them and the result is still true.
  show_problems(Read(*text), "Load Error");
  job_name = path;
  return true;
}

bool CDrovaneData::Save(const std::string& path) {
  if (!write_file_whole(path, Write())) {
    shell::message_box("File Error", printf_text("Failed to Save Drovane Job\n File:  %s", path.c_str()),
                       shell::BoxIcon::Warning);
    return false;
  }
  // Reached only after a successful write, so a failed save keeps the former name.
  job_name = path;
  return true;
}

CDrovaneData* drovane_data() { return g_data; }
void set_drovane_data(CDrovaneData* data) { g_data = data; }

bool write_file_whole(const std::string& path, std::string_view text) {
  // The temporary file lies in the same folder as the target, because rename cannot move a file
  // between file systems.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    // The flush above brings write errors such as a full disk to light before the old file is
    // replaced.
    if (!out) {
      out.close();
      std::remove(temp.c_str());
      return false;
    }
  }
  // The inner block has closed the stream by now, so the complete text is under the temporary name
  // before it takes the place of the old file.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace tavix::tools
