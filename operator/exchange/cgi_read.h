#pragma once
// The reading half of the CGI move files: the header into its fields and
// column maps, every data line into a time, 24 Cartesian slots, a target
// distance and one value per rig axis, and the import transforms. A file is
// read and checked whole before anything uses it: a short file, a line past
// 299 characters or a value no float can hold refuses the whole file.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/cgidata.h"
#include "operator/exchange/cgi_text.h"

namespace tavix::exchange {

struct CgiHeader;

// What the reader needs of the rest of the program.
struct CgiReadContext {
  std::vector<std::string> axis_names;  // the configured axes, in order
  float job_frame_rate = 25.0f;         // speed of Kuper and LightWave files
  // A file that ends before its POINTS count keeps the lines it holds (the
  // Test describes such a file); otherwise it is refused.
  bool keep_short = false;
  // A file of data lines only (the FBX import's sampled take): these
  // settings take the place of its header.
  const CgiHeader* preset = nullptr;
};

struct CgiHeader {
  int data_type = 0;
  int coords = 0;
  int units = 0;
  float units_factor = 1.0f;
  int lens_form = 0;
  int curve_kind = 0;
  int head_mode = 0;
  int points = 0;
  float speed = 0.0f;
  float time = 0.0f;
  int has_aperture = 0;
  std::array<float, 2> aperture{};  // as written in the file
  int time_kind = 3;                // 0 Frame column, 1 seconds, 3 none
  int has_target_column = 0;
  std::array<std::int16_t, kCartSlots> cart_column_map{};
  std::vector<std::int16_t> axis_column_map;
  float first_time = 0.0f;
  float last_time = 0.0f;
  int column_line = 0;      // the line of the column names, from 1 (0: the file has none)
  int matched_columns = -1; // how many of its names an axis or camera value took (-1: no such line)
};

// One data line as read (before the import transforms).
struct CgiLine {
  float time = 0.0f;
  CartSlot carts{};
  float target_distance = 0.0f;
  std::vector<float> axes;
  int line_number = 0;  // in the file, from 1
};

// What a curve file (types 7, 8, 9) carries after each row and after its
// rows: the gradient line of a CUBICS row, the prior and next control lines
// of a BEZIERS point, the CUBIC_MOTION blocks and the camera and target
// velocity profiles.
struct CurveKey {
  float time = 0.0f;
  float position = 0.0f;
  float gradient = 0.0f;
};
struct CurveBlock {
  std::string axis;
  std::vector<CurveKey> keys;
  int line_number = 0;
};
struct CgiCurves {
  // Per row: the six values of its "Grad: " line; blank when it has none.
  std::vector<std::array<float, 6>> gradients;
  // Per BEZIERS point: the prior (0) and next (1) control lines, slots 0-5
  // camera and target.
  std::vector<std::array<CartSlot, 2>> controls;
  std::vector<CurveBlock> blocks;  // at most four
  // Camera (0) and target (1) velocity profiles: real time, curve time, gradient.
  std::array<std::vector<std::array<float, 3>>, 2> profiles;
};

struct CgiFile {
  CgiHeader header;
  std::vector<CgiLine> lines;  // `points` lines, in file order
  CgiCurves curves;            // curve files only
};


// Why a file was refused: the window text (the Part's own words) and the
// log line naming where.
// The kind of message box the window text is shown in.
enum class CgiBox { Error, Warning, Inform };

struct CgiReadError {
  std::string message;
  std::string detail;
  bool header_read = false;  // the refusal came after the header was understood
  CgiBox box = CgiBox::Error;
};

inline constexpr std::size_t kMaxCgiFileBytes = 256u << 20;

// Reads a whole file's text (0x1A ends it). False with `error` filled when
// the file is refused; `out` is then unspecified.
bool read_cgi_text(std::string_view text, const CgiReadContext& ctx, CgiFile& out, CgiReadError& error);

// The import transforms of the "CGI Data Import" settings.
struct ImportTransforms {
  float import_scale = 0.0f;  // 0 off
  float rotate_move = 0.0f;   // degrees
  int rotate_to_camera = 0;
  float last_rotation = 0.0f;  // in/out, degrees
  int translate = 0;           // 0 none, 1 target, 2 camera
  std::array<float, 3> offsets{};  // in/out: current minus first after the first line
  std::array<float, 3> adjust{};
  int match_head = 0;
  int tracking_mode = 0;  // job flag 0
  int roll_mode = 0;      // job flag 10
  static ImportTransforms from(const CGIdata& cgi, int tracking_mode, int roll_mode);
  void store(CGIdata& cgi) const;  // last rotation and offsets
};

// Converts one data line of a per-frame Cartesian file into the system's
// frame (read_cart_line): coordinates, units, scale, lens, derived angles or
// targets, rotation, translation, adjusts, Match Head. `first` marks the
// line that fixes the per-import rotation and offsets; `raw` leaves the
// translations out. Axis types are left as read.
void convert_cart_line(const CgiHeader& h, ImportTransforms& t, CgiLine& line, bool first, bool raw);

// Converts one row or control line of a curve file (read_curve_line and
// read_control_line): coordinates, derived angles or targets, scale and
// units, translation (fixed by the first row), Match Head and adjusts.
// `control` lines take no derived values and no translation fix.
void convert_curve_line(const CgiHeader& h, ImportTransforms& t, CartSlot& s, bool first, bool control);

// The Kuper name of a Cartesian slot's column ("VTRACK" for camera X), or
// null for a slot no Kuper column fills.
const char* kuper_column_name(int slot);

// Copies the header fields into the settings record.
void store_header(const CgiHeader& h, CGIdata& cgi);

}  // namespace tavix::exchange
