#pragma once
// The lexical layer of the CGI move files: field splitting, number fields,
// the data-type groups, coordinate systems and length units, and the
// conversion between the system's own axes and each package's axes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::exchange {

// The 24 float slots of one Cartesian sample: 0-2 camera X Y Z, 3-5 target
// X Y Z, 6 pan, 7 tilt, 8 roll (degrees), 9-11 up point X Y Z, 12 lens,
// 13 interocular, 14 convergence, 15 target distance.
inline constexpr int kCartSlots = 24;
using CartSlot = std::array<float, kCartSlots>;
enum Slot : int { kCamX = 0, kTgtX = 3, kPan = 6, kTilt = 7, kRoll = 8, kUpX = 9, kLens = 12, kTargetDist = 15 };

// A line holds at most this many characters; a longer one is refused.
inline constexpr std::size_t kMaxCgiLine = 299;
// At most this many value fields are read from a data line.
inline constexpr int kMaxFields = 32;

enum CgiDataType : int {
  kCartsRaw = 0, k3NodeRaw = 1, kEulerRaw = 2, kAxesRaw = 3, kKuperVirtual = 4, kKuperAxes = 5, kLightwave = 6,
  kCartsCrv = 7, k3NodeCrv = 8, kEulerCrv = 9, kFbx1 = 10, kFbx2 = 11, kFbx3 = 12, kAxesCrv = 13, kCartsOld = 14,
  kEulerOld = 15,
};
inline constexpr int kDataTypeCount = 16;

int is_raw_data_type(int t);
int is_3node_data_type(int t);
int is_2node_data_type(int t);
int is_fbx_data_type(int t);
int is_euler_data_type(int t);
int is_lightwave_data_type(int t);
int is_cartesian_data_type(int t);
int is_kuper_data_type(int t);
// The curve types written and read with their curve lines and blocks (7, 8, 9).
inline bool is_curve_file_type(int t) { return t >= 7 && t <= 9; }

// Coordinate systems 0-8 and their header words; "UNKNOWN_COORDS " otherwise.
inline constexpr int kCoordsCount = 9;
const char* coords_word(int coords);
// Length units 0-6: the header word written ("IN_METRES " for unknown units)
// and the factor from metres to file units.
inline constexpr int kUnitsCount = 7;
const char* units_word(int units);
float units_factor_of(int units);
inline constexpr int kUnitsYards = 6;

// An axis name as one column field of a move file: control characters and
// trailing blanks dropped, every separator inside it written as "_" (a blank
// would split "Axis 1" into two fields). The reader matches a column with an
// axis name in this form as well as in its own.
std::string column_name(std::string_view axis_name);

// Splits a line at runs of blank, comma, ? ; : ! = tab, double quote and line ends.
std::vector<std::string_view> split_fields(std::string_view line);
void split_fields(std::string_view line, std::vector<std::string_view>& out);

// A number field: blank (+inf) when missing or not beginning with a letter,
// digit or "-" (".5" and "+1.5" are blank); otherwise the C decimal
// conversion of it ("abc" is 0). nullopt when the text names a value no
// float can hold: NaN, an infinity, or beyond float range ("1e39").
std::optional<float> parse_checked_field(std::string_view text);
// As parse_checked_field, with a refused value read as blank.
float parse_float_field(std::string_view text);

// Converts slots in place between the system's own axes and a package's:
// even modes export to coordinate system mode / 2 + 1 (0 Softimage ... 14
// Blackbox), odd modes import from it. Blank values stay blank.
void convert_coordinates(int mode, CartSlot& s);
// The import and export modes of coordinate system 1-8; -1 for the others.
inline int import_mode(int coords) { return coords >= 1 && coords <= 8 ? 2 * coords - 1 : -1; }
inline int export_mode(int coords) { return coords >= 1 && coords <= 8 ? 2 * coords - 2 : -1; }

// Slot arithmetic that keeps blanks blank (inf x 0 would be NaN).
bool present(float v);
void scale_present(float& v, float factor);
void add_present(float& v, float offset);

// A file length in metres (yards are scaled by their factor, the other
// units divided by theirs); blank stays blank.
float file_to_metres(float v, int units, float factor);

// Rounds a frame time to a whole frame, halves away from zero (3.5 -> 4,
// -2.5 -> -3).
float round_frame(float t);

}  // namespace tavix::exchange
