/*
 * Turns the text of a motion file into a header and a list of data lines, then converts their
 * camera values to the units and position the move needs. read_cgi_text runs one Reader over the
 * text: the header decides the format and maps columns to slots, and the data pass follows those
 * maps. All reading goes through one LineSource, which keeps the line number for messages. The
 * convert functions then work on one line at a time and must see the first line first, because it
 * sets the rotation and offsets in ImportTransforms that later lines reuse.
 */
#include "operator/exchange/cgi_read.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <istream>
#include <optional>

#include "common/angles.h"
#include "common/blank.h"
#include "common/log.h"
#include "operator/storage/text_lines.h"

namespace tavix::exchange {

namespace {

constexpr const char* kInvalidHeader = "Input file has invalid header ";

// A text shorter than the prefix gives false, since substr clips to what is there.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The casts to unsigned char are needed because toupper is undefined for negative char values,
// which bytes above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}
bool istarts_with(std::string_view s, std::string_view p) { return s.size() >= p.size() && iequals(s.substr(0, p.size()), p); }

// Output past 511 characters is cut, not overrun. Callers that quote a field from the file limit
// it with %.40s so that the rest of the message still fits.
std::string fmt(const char* f, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

// The lines of the file that carry something: empty and "#" lines are
// skipped, a line past 299 characters is refused where it stands.
class LineSource {
 public:
  explicit LineSource(std::string_view text) : held_(text), in_(&held_) {}

  enum Result { kLine, kEnd, kTooLong };
  // A line given back comes first and does not raise the number again, so messages keep naming the
  // right line. Skipped lines are counted. A line of blanks only is not empty and is returned, and
  // "#" marks a comment only as the first character.
  Result next(std::string& line) {
    if (held_line_) {
      held_line_ = false;
      line = std::move(pending_);
      return kLine;
    }
    while (storage::read_raw_line(in_, line)) {
      ++number_;
      if (line.size() > kMaxCgiLine) return kTooLong;
      if (line.empty() || line[0] == '#') continue;
      return kLine;
    }
    return kEnd;
  }
  // Gives a line back: the next call returns it again.
  void unread(std::string line) {
    // There is room for one line: a second unread before the next call would replace the first.
    pending_ = std::move(line);
    held_line_ = true;
  }
  int number() const { return number_; }
  // A line given back sits in pending_ and is not part of this text.
  std::string_view rest() const { return held_.rest(); }

 private:
  std::string pending_;
  bool held_line_ = false;
  // Must stay declared before in_, because members are built in that order and the stream reads
  // from this buffer.
  storage::HeldText held_;
  std::istream in_;
  int number_ = 0;
};

struct TypeWord {
  std::string_view word;
  int type;
};
constexpr std::array<TypeWord, 11> kTypeWords = {{{"CARTS_RAW", 0}, {"3NODE_RAW", 1}, {"EULER_RAW", 2},
                                                  {"AXES_RAW", 3}, {"POSNS_DATA", 3}, {"CARTS_CRV", 7},
                                                  {"3NODE_CRV", 8}, {"EULER_CRV", 9}, {"AXES_CRV", 13},
                                                  {"CARTS_OLD", 14}, {"EULER_OLD", 15}}};
// The position in this table is the slot number in CartSlot: XV is 0, PAN 6, XH 9 and LENS 12.
// Reordering the names would send values to the wrong slots.
constexpr std::array<std::string_view, 13> kCgiColumns = {"XV",   "YV",   "ZV", "XT", "YT", "ZT",  "PAN",
                                                          "TILT", "ROLL", "XH", "YH", "ZH", "LENS"};
// Uses the same slot numbers as the table above; the UNUSED entries fill the target slots 3 to 5
// so that VPAN lands on slot 6.
constexpr std::array<std::string_view, 9> kKuperColumns = {"VTRACK", "VEW",  "VNS",  "UNUSED", "UNUSED",
                                                           "UNUSED", "VPAN", "VTILT", "VROLL"};

// Matches by prefix, and the first match in number order wins. The search starts at 1, so 0 is
// never returned and -1 means the word is not a coordinate word; callers rely on this to try the
// word as something else.
int coords_of(std::string_view w) {
  for (int c = 1; c < kCoordsCount; ++c) {
    std::string_view word = coords_word(c);
    word.remove_suffix(1);  // the trailing blank
    if (starts_with(w, word)) return c;
  }
  return -1;
}

// Returns -1 for other words, because 0 already means metres.
int units_of(std::string_view w) {
  if (starts_with(w, "IN_METRES")) return 0;
  if (starts_with(w, "IN_INCHES")) return 1;
  if (starts_with(w, "IN_FEET")) return 2;
  if (w == "IN_CENTIMETRES") return 3;
  if (w == "IN_KILOMETRES") return 4;
  if (w == "IN_MILLIMETRES") return 5;
  if (starts_with(w, "IN_YARDS")) return 6;
  return -1;
}

int lens_of(std::string_view w) {
  if (starts_with(w, "FOCAL_LENGTH")) return 2;
  if (starts_with(w, "FIELD_OF_VIEW")) return 3;
  if (starts_with(w, "LENS")) return 0;
  return -1;
}

// The longer words are tested first: KEEP_HEAD is a prefix of both and would otherwise take them.
int head_of(std::string_view w) {
  if (starts_with(w, "KEEP_HEAD_LEVEL")) return 1;
  if (starts_with(w, "KEEP_HEAD_NINETY")) return 2;
  if (starts_with(w, "KEEP_HEAD")) return 0;
  return -1;
}

// A slot belongs to the first column that claims it. A second PAN column returns false here, and
// the caller then tries it as an axis name. map must hold -1 in every free slot.
template <std::size_t N>
bool match_column(std::string_view name, const std::array<std::string_view, N>& table, std::span<std::int16_t> map,
                  int column) {
  for (std::size_t i = 0; i < N && i < map.size(); ++i) {
    if (iequals(name, table[i]) && map[i] < 0) {
      map[i] = static_cast<std::int16_t>(column);
      return true;
    }
  }
  return false;
}

// An axis matches by its own name or by the form column_name gives it, in any case. map needs an
// entry for each axis, which run sees to by sizing it from the same list.
bool match_axis_column(std::string_view name, const std::vector<std::string>& axes, std::vector<std::int16_t>& map,
                       int column) {
  for (std::size_t a = 0; a < axes.size(); ++a) {
    if (map[a] < 0 && (iequals(name, axes[a]) || iequals(name, column_name(axes[a])))) {
      map[a] = static_cast<std::int16_t>(column);
      log_info("Found axis %d in column %d str %s\n", static_cast<int>(a), column, axes[a].c_str());
      return true;
    }
  }
  return false;
}

// A whole number field; false when it is not one.
bool parse_count(std::string_view f, long long& out) {
  const char* b = f.data();
  const char* e = f.data() + f.size();
  // from_chars does not accept a leading plus sign, so it is stepped over.
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && b != e;
}

// The frames of a line that starts with a timecode "hh:mm:ss:ff" at
// `rate` frames a second (the file's speed, to the nearest whole frame);
// nothing when the line does not start with one.
std::optional<double> timecode_frames(std::string_view line, float rate) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos) return std::nullopt;
  long long part[4] = {};
  for (int k = 0; k < 4; ++k) {
    const char* begin = line.data() + at;
    const char* end = line.data() + line.size();
    const auto [stop, ec] = std::from_chars(begin, end, part[k]);
    // More than six characters in a part, or a negative part, means this is not a timecode.
    if (ec != std::errc{} || stop == begin || stop - begin > 6 || part[k] < 0) return std::nullopt;
    at += static_cast<std::size_t>(stop - begin);
    if (k < 3) {
      if (at >= line.size() || line[at] != ':') return std::nullopt;
      ++at;
    }
  }
  if (at < line.size() && line[at] != ',' && line[at] != ' ' && line[at] != '\t') return std::nullopt;
  // A rate below 1, or of 1000 and more, cannot serve as a base here, so 25 is used.
  const double r = rate >= 1.0f && rate < 1000.0f ? std::round(static_cast<double>(rate)) : 25.0;
  return ((static_cast<double>(part[0]) * 60.0 + static_cast<double>(part[1])) * 60.0 + static_cast<double>(part[2])) * r +
         static_cast<double>(part[3]);
}

// Parses one text, once: header first, then data, each step moving src_ forward. h_ refers to the
// header inside out_, so results go straight to the caller, and after a failure out_ may hold only
// part of the file.
class Reader {
 public:
  Reader(std::string_view text, const CgiReadContext& ctx, CgiFile& out, CgiReadError& err)
      : src_(text), ctx_(ctx), out_(out), h_(out.header), err_(err) {}

  bool run() {
    h_ = CgiHeader{};
    // Set to true only once the header is complete, so the caller can tell a header refusal from a
    // failure in the data.
    err_.header_read = false;
    h_.cart_column_map.fill(-1);
    h_.axis_column_map.assign(ctx_.axis_names.size(), -1);
    out_.lines.clear();
    // With a preset the text is taken as data lines only. The axis map is cut or padded with -1 to
    // fit the current axes, since the data pass indexes by them.
    if (ctx_.preset != nullptr) {
      h_ = *ctx_.preset;
      h_.axis_column_map.resize(ctx_.axis_names.size(), -1);
      err_.header_read = true;
      return data();
    }
    if (!header()) return false;
    err_.header_read = true;
    return data();
  }

 private:
  // Returns false so that callers can refuse and leave in one statement. The message is meant for
  // the box, while the detail with its line number is also logged.
  bool fail(std::string message, std::string detail, CgiBox box = CgiBox::Error) {
    err_.message = std::move(message);
    err_.detail = std::move(detail);
    err_.box = box;
    log_error("%s", err_.detail.c_str());
    return false;
  }
  bool header_line(std::string& line) {
    switch (src_.next(line)) {
      case LineSource::kLine: return true;
      case LineSource::kTooLong:
        return fail(kInvalidHeader, fmt("CGI file line %d is longer than %d characters\n", src_.number(),
                                        static_cast<int>(kMaxCgiLine)));
      case LineSource::kEnd: break;
    }
    return fail(kInvalidHeader, fmt("CGI file ends in its header at line %d\n", src_.number()));
  }
  bool header_value(std::string_view field, const char* what, float& out) {
    const std::optional<float> v = parse_checked_field(field);
    if (!v) return fail(kInvalidHeader, fmt("CGI file line %d: %s \"%.40s\" is not a number a float can hold\n",
                                            src_.number(), what, std::string(field).c_str()));
    // A blank value leaves the default in place; only a field that cannot be read as a float is
    // refused.
    if (present(*v)) out = *v;
    return true;
  }

  bool header() {
    std::string line;
    if (!header_line(line)) return false;
    log_level(1, "CGI Line %s ", line.c_str());
    const std::vector<std::string_view> f = split_fields(line);
    if (f.empty()) return fail("Unrecognised/Unsupported file format\n", "CGI file's first line holds no field\n");
    // These two formats are recognised before the field count is checked, as their first line need
    // not hold a second field.
    if (starts_with(f[0], "Axes")) return kuper(f);
    if (starts_with(line, "LWMO")) return lightwave();
    if (f.size() < 2) {
      return fail("This file appears to be an unrecognised format", "CGI file names no data type\n", CgiBox::Warning);
    }
    int type = -1;
    if (starts_with(f[1], "RAW_DATA")) {
      h_.data_type = kCartsOld;
      // In a RAW_DATA header the words are taken by position, not searched for, and an unknown
      // word counts as 0.
      if (f.size() > 2) h_.coords = std::max(coords_of(f[2]), 0);
      if (f.size() > 3) h_.units = std::max(units_of(f[3]), 0);
      // Coordinate type 2 is always read in inches once the header names a unit, whichever unit
      // that is. The same rule closes keywords.
      if (h_.coords == 2 && f.size() > 3 && units_of(f[3]) >= 0) h_.units = 1;
      type = kCartsOld;
    } else {
      for (const TypeWord& w : kTypeWords) {
        if (starts_with(f[1], w.word)) {
          type = w.type;
          break;
        }
      }
      if (type < 0) {
        log_error("Error invalid curve form :%s: aborting   \n", std::string(f[1]).c_str());
        return fail("Invalid Curve form - check input file ", "CGI file's data type word is unknown\n");
      }
      h_.data_type = type;
      keywords(f);
    }
    // Has to follow the keywords, which may still change the units.
    h_.units_factor = units_factor_of(h_.units);
    return points_line() && column_line() && true;
  }

  // The optional words after the data type, each in its place.
  void keywords(const std::vector<std::string_view>& f) {
    int stage = 0;  // 0 coords, 1 units, 2 lens, 3 curve, 4 head
    bool unit_word = false;
    // The writer names the curve kind of every curve type, so it is read for all.
    const bool curve = is_curve_file_type(h_.data_type);
    // Curve files count as kind 4 unless the word BEZIER makes them kind 1, which changes how
    // curve_data reads each point.
    if (curve) h_.curve_kind = 4;
    for (std::size_t i = 2; i < f.size(); ++i) {
      const std::string_view w = f[i];
      if (stage <= 0 && coords_of(w) >= 0) {
        h_.coords = coords_of(w);
        stage = 1;
      } else if (stage <= 1 && units_of(w) >= 0) {
        h_.units = units_of(w);
        unit_word = true;
        stage = 2;
      } else if (stage <= 2 && lens_of(w) >= 0) {
        h_.lens_form = lens_of(w);
        stage = 3;
      } else if (stage <= 3 && curve && (starts_with(w, "BEZIER") || starts_with(w, "CUBIC") ||
                                                              starts_with(w, "SPLINE") || starts_with(w, "LINEAR") ||
                                                              starts_with(w, "QUA") || starts_with(w, "QUI"))) {
        h_.curve_kind = starts_with(w, "BEZIER") ? 1 : 4;
        stage = 4;
      } else if (head_of(w) >= 0) {
        h_.head_mode = head_of(w);
        stage = 5;
      }
    }
    if (h_.coords == 2 && unit_word) h_.units = 1;
  }

  // Values are found by position, as in "POINTS 9 SPEED 25 TIME 1": the count is field 1, the
  // speed field 3 and the time field 5. Only the word APERTURE is checked.
  bool points_line() {
    std::string line;
    if (!header_line(line)) return false;
    log_level(2, "CGI Line %s ", line.c_str());
    const std::vector<std::string_view> f = split_fields(line);
    long long points = h_.points;
    // An unreadable count becomes 0 so that the range check below refuses it. A missing count
    // keeps the header's default and goes through the same check.
    if (f.size() > 1 && !parse_count(f[1], points)) points = 0;
    if (points < 1 || points > INT32_MAX) {
      log_error("Invalid number of points in file \n '%s' does not convert\n", line.c_str());
      return fail(" Invalid number of\n points in file ", fmt("CGI file line %d: POINTS is not a count\n", src_.number()),
                  CgiBox::Inform);
    }
    h_.points = static_cast<int>(points);
    if (f.size() > 3 && !header_value(f[3], "SPEED", h_.speed)) return false;
    if (f.size() > 5 && !header_value(f[5], "TIME", h_.time)) return false;
    if (f.size() > 6 && f[6] == "APERTURE") {
      h_.has_aperture = 1;
      // Both start blank, so a value the file leaves out is not mistaken for zero.
      h_.aperture = {blank_float(), blank_float()};
      if (f.size() > 7 && !header_value(f[7], "APERTURE", h_.aperture[0])) return false;
      if (f.size() > 8 && !header_value(f[8], "APERTURE", h_.aperture[1])) return false;
    }
    return true;
  }

  bool column_line() {
    std::string line;
    if (!header_line(line)) return false;
    const std::vector<std::string_view> f = split_fields(line);
    std::size_t first = 0;
    // Kind 3 means the file has no time column and lines are numbered instead; Frame changes it to
    // 0 and Time or Sec to 1.
    h_.time_kind = 3;
    if (!f.empty() && starts_with(f[0], "Frame")) {
      h_.time_kind = 0;
      first = 1;
    } else if (!f.empty() && (starts_with(f[0], "Time") || starts_with(f[0], "Sec"))) {
      h_.time_kind = 1;
      first = 1;
    }
    bool unmatched = false;
    int matched = 0;
    for (std::size_t i = first; i < f.size(); ++i) {
      // Columns are counted from the first one after the time, so in "Frame XV YV" XV is column 0.
      // parse_line adds the width of the time back when it looks up fields.
      const int column = static_cast<int>(i - first);
      const std::string_view name = f[i];
      if (istarts_with(name, "Target")) {
        h_.has_target_column = 1;
        continue;
      }
      // Camera names go before axis names, so an axis called PAN gets a column in a camera file
      // only when the PAN slot is already taken.
      if (is_cartesian_data_type(h_.data_type) && match_column(name, kCgiColumns, h_.cart_column_map, column)) {
        ++matched;
        continue;
      }
      if (match_axis_column(name, ctx_.axis_names, h_.axis_column_map, column)) {
        ++matched;
        continue;
      }
      // An unknown column is logged but does not refuse the file. The first six character codes go
      // into the log, which reveals characters that do not print.
      unmatched = true;
      const std::string n(name);
      int c[6] = {};
      for (std::size_t k = 0; k < 6 && k < n.size(); ++k) c[k] = static_cast<unsigned char>(n[k]);
      log_error("No match found for -%s- column %d  char %d %d %d %d %d %d\n", n.c_str(), column, c[0], c[1], c[2],
                c[3], c[4], c[5]);
    }
    if (unmatched) {
      std::string list = " Carts are ";
      for (std::string_view w : kCgiColumns) list += " -" + std::string(w) + "- ";
      for (const std::string& a : ctx_.axis_names) list += " -" + a + "- ";
      log_error("%s\n", list.c_str());
    }
    h_.column_line = src_.number();
    // Kept, with the line number above, so that a file without one matching column can be told
    // from one with a few unknown names.
    h_.matched_columns = matched;
    return true;
  }

  // The first line itself holds the column names, and no count, speed or unit follows. The speed
  // therefore comes from the job, the units are fixed to inches (39.370079 to the metre), and the
  // points are counted.
  bool kuper(const std::vector<std::string_view>& f) {
    for (std::size_t i = 1; i < f.size(); ++i) {
      const int column = static_cast<int>(i - 1);
      const std::string_view name = f[i];
      if (istarts_with(name, "Target")) {
        h_.has_target_column = 1;
        continue;
      }
      if (match_column(name, kKuperColumns, h_.cart_column_map, column)) continue;
      if (match_axis_column(name, ctx_.axis_names, h_.axis_column_map, column)) continue;
      log_info("No match found in current system for -%s- column %d\n", std::string(name).c_str(), column);
    }
    const auto& m = h_.cart_column_map;
    log_level(1, "Kuper Cartmap %d %d %d %d %d %d %d %d %d %d %d %d\n", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
              m[8], m[9], m[10], m[11]);
    // Slot 0 mapped to column 0 means that VTRACK is the first column, which marks virtual camera
    // data; anything else is taken as axis data.
    h_.data_type = m[0] == 0 ? kKuperVirtual : kKuperAxes;
    h_.speed = ctx_.job_frame_rate;
    h_.units = 1;
    h_.units_factor = 39.370079f;
    h_.coords = 2;
    h_.time_kind = 3;
    // The count of data lines is the file's own: count them from here on.
    LineSource count(src_.rest());
    std::string line;
    long long n = 0;
    for (LineSource::Result r; (r = count.next(line)) != LineSource::kEnd;) {
      if (r == LineSource::kTooLong) break;  // refused when the data pass reaches it
      ++n;
    }
    if (n < 1) {
      return fail(" Invalid number of\n points in file ", "CGI file: the Kuper file holds no data line\n", CgiBox::Inform);
    }
    h_.points = static_cast<int>(std::min<long long>(n, INT32_MAX));
    return true;
  }

  bool lightwave() {
    h_.data_type = kLightwave;
    h_.time_kind = 3;
    h_.units = 0;
    h_.units_factor = 1.0f;
    h_.coords = 5;
    h_.speed = ctx_.job_frame_rate;
    // No names are given in this format, so the columns are fixed: fields 0 to 2 are the camera
    // position and fields 3 to 5 fill the three slots from kPan on.
    for (int c = 0; c < 3; ++c) h_.cart_column_map[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(c);
    for (int c = 0; c < 3; ++c) h_.cart_column_map[static_cast<std::size_t>(kPan + c)] = static_cast<std::int16_t>(3 + c);
    std::string line;
    // Each pass overwrites line, so only the third line is kept; it holds the key count.
    for (int i = 0; i < 3; ++i) {
      if (!header_line(line)) return false;
    }
    const std::vector<std::string_view> f = split_fields(line);
    long long points = 0;
    if (f.empty() || !parse_count(f[0], points) || points < 1 || points > INT32_MAX)
      return fail("No points read in from Lightwave file\n", fmt("CGI file line %d: no key count\n", src_.number()));
    h_.points = static_cast<int>(points);
    return true;
  }

  bool data_fail(int reached, std::string detail) {
    return fail(fmt("File Read Error, file is incomplete or corrupted\n we expected %d lines, but only read in to %d\n",
                    h_.points, reached),
                std::move(detail));
  }

  bool too_long(int reached) {
    return data_fail(reached, fmt("CGI file line %d is longer than %d characters\n", src_.number(),
                                  static_cast<int>(kMaxCgiLine)));
  }
  // The next line a curve file needs; false (refused) at its end.
  bool need_line(std::string& line, int reached, const char* what) {
    switch (src_.next(line)) {
      case LineSource::kLine: return true;
      case LineSource::kTooLong: return too_long(reached);
      case LineSource::kEnd: break;
    }
    return data_fail(reached, fmt("Error reading CGI File in line %d - End of File (%s)\n", src_.number(), what));
  }
  // Numbers of a curve line from field `first` on into `out` (missing ones blank).
  template <std::size_t N>
  bool curve_values(std::string_view line, std::size_t first, std::array<float, N>& out, int reached) {
    split_fields(line, fields_);
    out.fill(blank_float());
    for (std::size_t i = 0; i < N && first + i < fields_.size(); ++i) {
      const std::optional<float> v = parse_checked_field(fields_[first + i]);
      if (!v) return data_fail(reached, fmt("CGI file line %d field %d: \"%.40s\" is not a number a float can hold\n",
                                            src_.number(), static_cast<int>(first + i + 1),
                                            std::string(fields_[first + i]).c_str()));
      out[i] = *v;
    }
    return true;
  }
  // A count of the lines that follow, no more than the file still holds.
  bool block_count(const std::string& line, int reached, std::size_t& n) {
    const std::vector<std::string_view> f = split_fields(line);
    long long v = -1;
    const std::string_view rest = src_.rest();
    // One is added for a last line without a line break. A count above this is refused before any
    // of the block is read; zero is accepted.
    const auto room = static_cast<long long>(std::count(rest.begin(), rest.end(), '\n')) + 1;
    if (f.size() < 2 || !parse_count(f[1], v) || v < 0 || v > room)
      return data_fail(reached, fmt("CGI file line %d: the count of a curve block is not one the file holds\n",
                                    src_.number()));
    n = static_cast<std::size_t>(v);
    return true;
  }
  // Expects a count line, a line of column names, then that many lines of three values.
  bool profile(int reached, std::vector<std::array<float, 3>>& out) {
    std::string line;
    std::size_t n = 0;
    if (!need_line(line, reached, "velocity profile") || !block_count(line, reached, n)) return false;
    if (!need_line(line, reached, "velocity profile")) return false;  // the column names
    for (std::size_t k = 0; k < n; ++k) {
      std::array<float, 3> v{};
      if (!need_line(line, reached, "velocity profile") || !curve_values(line, 0, v, reached)) return false;
      out.push_back(v);
    }
    return true;
  }

  // A curve file: its rows with their gradient or control lines, then its
  // CUBIC_MOTION blocks and velocity profiles, all checked before use.
  bool curve_data() {
    const bool bezier = h_.curve_kind == 1;
    CgiCurves& c = out_.curves;
    c = CgiCurves{};
    std::string line;
    for (int u = 0; u < h_.points; ++u) {
      if (!need_line(line, u, "row")) return false;
      CgiLine& l = out_.lines.emplace_back();
      l.line_number = src_.number();
      if (bezier) {
        // A point line: its number, then camera and target X Y Z.
        std::array<float, 7> v{};
        if (!curve_values(line, 0, v, u)) return false;
        l.time = v[0];
        l.carts.fill(blank_float());
        for (std::size_t i = 0; i < 6; ++i) l.carts[i] = v[i + 1];
        l.axes.assign(h_.axis_column_map.size(), blank_float());
        l.target_distance = blank_float();
        // Each point is followed by two control lines, so controls stays in step with the lines:
        // entry u belongs to row u.
        std::array<CartSlot, 2>& ctl = c.controls.emplace_back();
        for (CartSlot& s : ctl) {
          std::array<float, 11> f{};
          if (!need_line(line, u, "control line") || !curve_values(line, 1, f, u)) return false;
          s.fill(blank_float());
          for (std::size_t i = 0; i < 7; ++i) s[i] = f[i];
          s[kRoll] = f[8];
          s[kLens] = f[9];
        }
      } else {
        if (!parse_line(line, u, h_.time_kind == 3, l)) return false;
        std::array<float, 6> g{};
        g.fill(blank_float());
        std::string next;
        // A gradient line is optional, so the next line is read ahead and given back when it is
        // something else, usually the next row or a block.
        const LineSource::Result r = src_.next(next);
        if (r == LineSource::kTooLong) return too_long(u);
        if (r == LineSource::kLine && istarts_with(next, "Grad")) {
          if (!curve_values(next, 1, g, u)) return false;
        } else if (r == LineSource::kLine) {
          src_.unread(std::move(next));
        }
        // Added for every row, blank when the file gives no gradient, so that row and gradient
        // share an index.
        c.gradients.push_back(g);
      }
    }
    // The blocks: CUBIC_MOTION blocks until the CAMERA line.
    for (;;) {
      if (!need_line(line, h_.points, "CAMERA line")) return false;
      if (starts_with(line, "CAMERA")) break;
      // Other lines between the blocks are passed over.
      if (!starts_with(line, "CUBIC_MOTION")) continue;
      CurveBlock b;
      b.line_number = src_.number();
      const std::vector<std::string_view> f = split_fields(line);
      if (f.size() > 1) b.axis = std::string(f[1]);
      std::size_t n = 0;
      if (!need_line(line, h_.points, "CUBIC_MOTION") || !block_count(line, h_.points, n)) return false;
      if (!need_line(line, h_.points, "CUBIC_MOTION")) return false;  // the column names
      for (std::size_t k = 0; k < n; ++k) {
        std::array<float, 3> v{};
        if (!need_line(line, h_.points, "CUBIC_MOTION") || !curve_values(line, 0, v, h_.points)) return false;
        b.keys.push_back({v[0], v[1], v[2]});
      }
      // Blocks after the fourth are still read and checked, which keeps the reading position
      // right, but they are not kept.
      if (c.blocks.size() < 4) c.blocks.push_back(std::move(b));
    }
    if (!profile(h_.points, c.profiles[0])) return false;
    for (;;) {
      if (!need_line(line, h_.points, "TARGET line")) return false;
      if (starts_with(line, "TARGET")) break;
    }
    if (!profile(h_.points, c.profiles[1])) return false;
    h_.first_time = out_.lines.front().time;
    h_.last_time = out_.lines.back().time;
    return true;
  }

  bool data() {
    if (is_curve_file_type(h_.data_type)) return curve_data();
    const bool kuper = is_kuper_data_type(h_.data_type) != 0;
    const bool lw = is_lightwave_data_type(h_.data_type) != 0;
    // In both cases the lines carry no time, so parse_line numbers them and treats field 0 as the
    // first column.
    const bool counted = kuper || h_.time_kind == 3;
    std::string line;
    // Room for the lines the text can hold, never more than it announces.
    const std::string_view rest = src_.rest();
    const auto present_lines = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1;
    out_.lines.reserve(std::min(present_lines, static_cast<std::size_t>(h_.points)));
    for (int u = 0; u < h_.points; ++u) {
      const LineSource::Result r = src_.next(line);
      if (r == LineSource::kTooLong)
        return data_fail(u, fmt("CGI file line %d is longer than %d characters\n", src_.number(),
                                static_cast<int>(kMaxCgiLine)));
      if (r == LineSource::kEnd) {
        // A short file is accepted here with the lines it has. h_.points keeps the announced
        // count, so out_.lines.size() is the number really read.
        if (ctx_.keep_short) break;
        return data_fail(u, fmt("Error reading in line %d - End of File \n", u));
      }
      CgiLine& l = out_.lines.emplace_back();
      l.line_number = src_.number();
      if (!parse_line(line, u, counted, l)) return false;
      if (lw) {
        // Every key's second line (frame, spline values) is read over.
        const LineSource::Result r2 = src_.next(line);
        if (r2 == LineSource::kTooLong)
          return data_fail(u, fmt("CGI file line %d is longer than %d characters\n", src_.number(),
                                  static_cast<int>(kMaxCgiLine)));
        // The last key may lack its second line; an earlier key may not, unless short files are
        // accepted.
        if (r2 == LineSource::kEnd && u + 1 < h_.points && !ctx_.keep_short)
          return data_fail(u, fmt("Error reading in line %d - End of File \n", u));
      }
    }
    // With keep_short the list can be empty, and front() would then be undefined.
    if (!out_.lines.empty()) {
      h_.first_time = out_.lines.front().time;
      h_.last_time = out_.lines.back().time;
    }
    return true;
  }

  // Finds the time first, in one of three ways, and sets next to the field where the columns
  // begin. Each later field then goes to the slot or axis that mapped its column. Everything
  // starts blank, so columns the line leaves out stay blank, not zero.
  bool parse_line(std::string_view line, int u, bool counted, CgiLine& l) {
    split_fields(line, fields_);
    const std::vector<std::string_view>& f = fields_;
    std::size_t next = 0;
    if (counted) {
      // Numbering starts at 1: the first line, u = 0, gets time 1.
      l.time = static_cast<float>(u + 1);
    } else if (const std::optional<double> tc = h_.time_kind == 0 ? timecode_frames(line, h_.speed) : std::nullopt) {
      // A timecode in the frame column (a file exported with SMPTE times):
      // the move's frames count from its first line's timecode.
      if (u == 0) first_timecode_ = *tc;
      // If the first line is 01:00:00:00 at 25 frames a second, that is 90000 frames, and
      // 01:00:00:01 becomes time 1. Subtracting in double before the cast keeps long timecodes
      // exact.
      l.time = static_cast<float>(*tc - first_timecode_);
      // The four parts of the timecode are separate fields, so the first column is field 4.
      next = 4;
    } else {
      const std::optional<float> t = parse_checked_field(f.empty() ? std::string_view{} : f[0]);
      if (!t) return data_fail(u, fmt("CGI file line %d field 1: \"%.40s\" is not a number a float can hold\n",
                                      l.line_number, std::string(f[0]).c_str()));
      l.time = *t;
      // Seconds become frames: 2 seconds at speed 25 give 50.
      if (h_.time_kind == 1 && present(l.time)) l.time *= h_.speed;
      next = 1;
    }
    l.carts.fill(blank_float());
    l.axes.assign(h_.axis_column_map.size(), blank_float());
    l.target_distance = blank_float();
    for (int j = 0; j < kMaxFields; ++j) {
      const std::size_t at = next + static_cast<std::size_t>(j);
      float v = blank_float();
      if (at < f.size()) {
        const std::optional<float> p = parse_checked_field(f[at]);
        if (!p) return data_fail(u, fmt("CGI file line %d field %d: \"%.40s\" is not a number a float can hold\n",
                                        l.line_number, static_cast<int>(at + 1), std::string(f[at]).c_str()));
        v = *p;
      } else {
        break;  // missing fields stay blank
      }
      // The maps hold column numbers, so each field is looked up by its j. Columns that no slot or
      // axis claimed are still checked as numbers and then dropped.
      for (std::size_t s = 0; s < h_.cart_column_map.size(); ++s) {
        if (h_.cart_column_map[s] == j) {
          l.carts[s] = v;
          break;
        }
      }
      for (std::size_t a = 0; a < h_.axis_column_map.size(); ++a) {
        if (h_.axis_column_map[a] == j) {
          l.axes[a] = v;
          break;
        }
      }
      if (j == 0 && h_.has_target_column) l.target_distance = v;
    }
    return true;
  }

  std::vector<std::string_view> fields_;
  double first_timecode_ = 0.0;  // of the first data line, when the frame column holds timecodes
  LineSource src_;
  const CgiReadContext& ctx_;
  CgiFile& out_;
  CgiHeader& h_;
  CgiReadError& err_;
};

}  // namespace

// On false, error tells what went wrong and out must not be used, as it can hold the lines read
// before the failure.
bool read_cgi_text(std::string_view text, const CgiReadContext& ctx, CgiFile& out, CgiReadError& error) {
  // The end mark 0x1A ends the file; what follows it is not read.
  if (const std::size_t end = text.find('\x1A'); end != std::string_view::npos) text = text.substr(0, end);
  return Reader(text, ctx, out, error).run();
}

ImportTransforms ImportTransforms::from(const CGIdata& cgi, int tracking_mode, int roll_mode) {
  ImportTransforms t;
  t.import_scale = cgi.f32(CGIdata::kImportScale);
  t.rotate_move = cgi.f32(CGIdata::kRotateMove);
  t.rotate_to_camera = cgi.i32(CGIdata::kRotateToCamera);
  t.last_rotation = cgi.f32(CGIdata::kLastRotation);
  t.translate = cgi.i32(CGIdata::kTranslate);
  for (std::size_t i = 0; i < 3; ++i) {
    // The three values are floats stored one after another, hence the step of four bytes.
    t.offsets[i] = cgi.f32(CGIdata::kLastOffsets + 4 * i);
    t.adjust[i] = cgi.f32(CGIdata::kAdjust + 4 * i);
  }
  t.match_head = cgi.i32(CGIdata::kMatchHead);
  t.tracking_mode = tracking_mode;
  t.roll_mode = roll_mode;
  return t;
}

// Only the rotation and offsets are written back, as they are the only members that converting a
// line changes.
void ImportTransforms::store(CGIdata& cgi) const {
  cgi.set_f32(CGIdata::kLastRotation, last_rotation);
  for (std::size_t i = 0; i < 3; ++i) cgi.set_f32(CGIdata::kLastOffsets + 4 * i, offsets[i]);
}

namespace {

// The tracking the import asks for: mode 1 puts the target 4 m along the
// camera's pan and tilt of an Euler line; mode 2 gives a target line the pan
// and tilt that look from the camera at its target.
void track_by_mode(int type, int mode, CartSlot& s) {
  if (is_euler_data_type(type) && mode == 1) {
    if (present(s[kPan]) && present(s[kTilt]) && present(s[0]) && present(s[1]) && present(s[2])) {
      const float p = s[kPan] / kDegPerRad;
      const float tl = s[kTilt] / kDegPerRad;
      const float z = 4.0f * std::sin(tl);
      // The lower bound of 0 keeps a rounding error near a tilt of 90 from giving a negative root.
      const float hz = std::sqrt(std::max(0.0f, 16.0f - z * z));
      s[3] = s[0] + hz * std::cos(p);
      s[4] = s[1] + hz * std::sin(p);
      s[5] = s[2] + z;
    }
  } else if (!is_euler_data_type(type) && mode == 2) {
    bool all = true;
    for (std::size_t i = 0; i < 6; ++i) all = all && present(s[i]);
    if (all) {
      const float dx = s[3] - s[0], dy = s[4] - s[1], dz = s[5] - s[2];
      s[kPan] = std::atan2(dy, dx) * kDegPerRad;
      s[kTilt] = std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * kDegPerRad;
    }
  }
}

}  // namespace

// Lines must come in file order with the same t, and `first` may be set once only, since it
// subtracts from values already in t. With raw, nothing is taken from the first line, and the pan,
// adjustment, offset and head steps are left out.
void convert_cart_line(const CgiHeader& h, ImportTransforms& t, CgiLine& line, bool first, bool raw) {
  const int type = h.data_type;
  if (!is_cartesian_data_type(type)) return;
  CartSlot& s = line.carts;
  if (h.coords >= 1 && h.coords <= 8) {
    convert_coordinates(import_mode(h.coords), s);
  } else if (h.coords != 0) {
    log_info("Invalid Coordinate Type %d\n", h.coords);
  }
  // The slots that hold lengths. Angles (6 to 8) and the lens (12) are left out because units and
  // scale must not change them.
  constexpr std::array<int, 9> kLengths = {0, 1, 2, 3, 4, 5, 9, 10, 11};
  if (h.units != 0) {
    for (int i : kLengths) s[static_cast<std::size_t>(i)] = file_to_metres(s[static_cast<std::size_t>(i)], h.units, h.units_factor);
  }
  // A scale of 0 means none is set; applied as it is, it would collapse the move to a point.
  if (t.import_scale != 0.0f) {
    for (int i : kLengths) scale_present(s[static_cast<std::size_t>(i)], t.import_scale);
  }
  scale_present(s[kLens], 1.0f / 1000.0f);
  // Comes after the unit conversion, as the target distance of 4 is in metres, and before the
  // rotation, so that the values it adds turn with the rest.
  track_by_mode(type, t.tracking_mode, s);
  if (first && !raw) {
    if (t.rotate_to_camera == 0) {
      t.last_rotation = 0.0f;
    } else if (is_euler_data_type(type)) {
      // On entry last_rotation is the heading the move should start at. With 90 stored and a first
      // pan of 30 it becomes 60, and adding 60 to every pan makes the first one 90.
      if (present(s[kPan])) t.last_rotation -= s[kPan];
    } else if (present(s[0]) && present(s[1]) && present(s[3]) && present(s[4])) {
      t.last_rotation -= std::atan2(s[4] - s[1], s[3] - s[0]) * kDegPerRad;
    }
  }
  if (t.rotate_move != 0.0f || t.rotate_to_camera != 0) {
    const float a_deg = t.rotate_move + (t.rotate_to_camera != 0 ? t.last_rotation : 0.0f);
    const float a = a_deg / kDegPerRad;
    const float c = std::cos(a);
    const float sn = std::sin(a);
    // Turns camera, target and the third position about the vertical axis; 90 degrees takes (1, 0)
    // to (0, 1). Both new values are computed before either is stored, since each needs the old
    // pair.
    for (int base : {0, 3, 9}) {
      float& x = s[static_cast<std::size_t>(base)];
      float& y = s[static_cast<std::size_t>(base + 1)];
      if (present(x) && present(y)) {
        const float nx = x * c - y * sn;
        const float ny = x * sn + y * c;
        x = nx;
        y = ny;
      }
    }
    if (!raw) add_present(s[kPan], a_deg);
  }
  if (first && !raw) {
    // Offsets are taken after the rotation, as they are added to rotated positions. On entry they
    // hold the wanted start: with 10 stored and a first target at 4, the offset becomes 6 and the
    // target lands on 10, plus any adjustment.
    if (t.translate == 1) {
      for (std::size_t i = 0; i < 3; ++i) {
        if (present(s[3 + i])) t.offsets[i] -= s[3 + i];
      }
    } else if (t.translate == 2) {
      log_info("Translate to current Camera X:%4.3f Y:%4.3f Z:%4.3f\n", static_cast<double>(s[0]),
               static_cast<double>(s[1]), static_cast<double>(s[2]));
      log_info("Offsets were X:%4.3f Y:%4.3f Z:%4.3f\n", static_cast<double>(t.offsets[0]),
               static_cast<double>(t.offsets[1]), static_cast<double>(t.offsets[2]));
      for (std::size_t i = 0; i < 3; ++i) {
        if (present(s[i])) t.offsets[i] -= s[i];
      }
      log_info("Offsets now X:%4.3f Y:%4.3f Z:%4.3f\n", static_cast<double>(t.offsets[0]),
               static_cast<double>(t.offsets[1]), static_cast<double>(t.offsets[2]));
    } else {
      t.offsets = {0.0f, 0.0f, 0.0f};
    }
  }
  if (!raw) {
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t base : {0u, 3u, 9u}) add_present(s[base + k], t.adjust[k]);
    }
    if (t.translate != 0) {
      for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t base : {0u, 3u, 9u}) add_present(s[base + k], t.offsets[k]);
      }
    }
    // Makes the target relative to the camera and puts the camera at the origin. It runs last, so
    // both have already been shifted alike, and the target must be changed before the camera is
    // zeroed.
    if (t.match_head != 0) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (present(s[3 + k]) && present(s[k])) s[3 + k] -= s[k];
        s[k] = 0.0f;
      }
    }
  }
}

// The curve file counterpart of convert_cart_line, without rotation. The first row has to be
// converted before any control line, because it sets the offsets that control lines also add.
void convert_curve_line(const CgiHeader& h, ImportTransforms& t, CartSlot& s, bool first, bool control) {
  const int type = h.data_type;
  if (h.coords >= 1 && h.coords <= 8) {
    convert_coordinates(import_mode(h.coords), s);
  } else if (h.coords != 0) {
    log_info("Invalid coordinate type %d\n", h.coords);
  }
  constexpr std::array<std::size_t, 9> kLengths = {0, 1, 2, 3, 4, 5, 9, 10, 11};
  // Control lines are made relative to the camera here, before scaling and offsets; rows only
  // after the offsets.
  if (control && t.match_head != 0) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (present(s[3 + k]) && present(s[k])) s[3 + k] -= s[k];
      s[k] = 0.0f;
    }
  }
  if (t.import_scale != 0.0f) {
    for (std::size_t i : kLengths) scale_present(s[i], t.import_scale);
  }
  if (h.units != 0) {
    for (std::size_t i : kLengths) s[i] = file_to_metres(s[i], h.units, h.units_factor);
  }
  if (!control) {
    scale_present(s[kLens], 1.0f / 1000.0f);
    track_by_mode(type, t.tracking_mode, s);
    if (first && t.translate != 0) {
      // The move starts at the rig's current target or camera.
      const std::size_t base = t.translate == 1 ? 3 : 0;
      // All three values are needed: if one is blank no offset changes, whereas convert_cart_line
      // treats each one separately.
      if (!present(s[base]) || !present(s[base + 1]) || !present(s[base + 2])) {
        log_error("Cannot translate to current target as initial values are blank\n");
      } else {
        for (std::size_t i = 0; i < 3; ++i) t.offsets[i] -= s[base + i];
      }
    } else if (first) {
      t.offsets = {0.0f, 0.0f, 0.0f};
    }
  }
  if (t.translate != 0) {
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t base : {0u, 3u, 9u}) add_present(s[base + k], t.offsets[k]);
    }
  }
  if (!control && t.match_head != 0) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (present(s[3 + k]) && present(s[k])) s[3 + k] -= s[k];
      s[k] = 0.0f;
    }
  }
  // Added after the head step, so with match_head on a row's camera ends at the adjustment, not at
  // zero.
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t base : {0u, 3u, 9u}) add_present(s[base + k], t.adjust[k]);
  }
}

// Gives null for slots out of range or without a column. The pointer can be used as a C string
// because the table entries are literals.
const char* kuper_column_name(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= kKuperColumns.size() || kKuperColumns[static_cast<std::size_t>(slot)] == "UNUSED")
    return nullptr;
  return kKuperColumns[static_cast<std::size_t>(slot)].data();
}

// Call it after the data is read, as the first and last times are only known then. Column maps and
// aperture values are not stored.
void store_header(const CgiHeader& h, CGIdata& cgi) {
  cgi.set_i32(CGIdata::kDataType, h.data_type);
  cgi.set_i32(CGIdata::kCoords, h.coords);
  cgi.set_i32(CGIdata::kUnits, h.units);
  cgi.set_f32(CGIdata::kUnitsFactor, h.units_factor);
  cgi.set_i32(CGIdata::kLensForm, h.lens_form);
  cgi.set_i32(CGIdata::kCurveKind, h.curve_kind);
  cgi.set_i32(CGIdata::kHeadMode, h.head_mode);
  cgi.set_i32(CGIdata::kPoints, h.points);
  // Counted from 0, so 9 points give a last frame of 8, whatever times the lines carry.
  cgi.set_f32(CGIdata::kLastFrame, static_cast<float>(h.points - 1));
  cgi.set_f32(CGIdata::kSpeed, h.speed);
  cgi.set_f32(CGIdata::kTime, h.time);
  cgi.set_i32(CGIdata::kHasAperture, h.has_aperture);
  cgi.set_i32(CGIdata::kTimeKind, h.time_kind);
  cgi.set_i32(CGIdata::kHasTargetColumn, h.has_target_column);
  cgi.set_f32(CGIdata::kFirstTime, h.first_time);
  cgi.set_f32(CGIdata::kLastTime, h.last_time);
}

}  // namespace tavix::exchange
