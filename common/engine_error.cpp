/*
 * Turns an engine status code into a string, either a padded line for the log or a message for a
 * window. Both public functions search one constant table through find, and each falls back to a
 * generic text with the code's number when its own column has nothing for that code. Of the table
 * strings, only those of E_RUNSTATE go through printf formatting, and the rest are returned as
 * they stand. Nothing here changes at run time, so no call depends on an earlier one.
 */
#include "common/engine_error.h"

#include <array>
#include <cstdio>

namespace tavix {
namespace {

// One row per code. The two columns are independent: 43 has a message but no log line, and 60 has
// a log line but no message, so a caller must test the column it wants even after the row was
// found.
struct ErrorTexts {
  int code;
  const char* line;  // nullptr: undocumented line
  const char* text;  // nullptr: undocumented text
};

// clang-format off
constexpr auto kTexts = std::to_array<ErrorTexts>({
  {0,  "Operation completed ok.              \n", "Operation completed ok."},
  {1,  "Last operation ran out of memory.    \n", "Last operation ran out of memory."},
  {2,  "Extent of data encountered.          \n", "Extent of data encountered."},
  {3,  "No job (insufficient waypoints).     \n", "No job (insufficient waypoints)."},
  {4,  "Missing target position.             \n", "Missing target position."},
  {5,  "Missing waypoint time.               \n", "Missing waypoint time."},
  {6,  "Missing Target Tracking axis position.\n", "Missing Target Tracking axis position."},
  {7,  "Function as yet unimplemented.       \n", "Function as yet unimplemented."},
  {8,  "Unknown field type.                  \n", "Unknown field type."},
  {9,  "Bad field number.                    \n", "Bad field number."},
  {10, "Illegal command for run state: %d    \n", "System is in run state: %d. Press Stop and try again"},
  {11, "Unknown minor opcode.                \n", "Unknown minor opcode."},
  {12, "Miscellaneous error.                 \n", "Miscellaneous error."},
  {13, "Communications read failure.         \n", "Communications read failure."},
  {14, "Communications write failure.        \n", "Communications write failure."},
  {15, "Invalid axis number.                 \n", "Invalid axis number."},
  {16, "Invalid start or end time.           \n", "Invalid start or end time."},
  {17, "Debug break.                         \n", "Debug break."},
  {18, "Bad move.                            \n", "Bad move."},
  {19, "Camera Speed too fast.               \n", "Camera Speed too fast."},
  {20, "Fade Dissolve movement error.        \n", "Fade Dissolve movement error."},
  {21, "No Focus positions defined.          \n", "No Focus positions defined."},
  {22, "No kinematics model defined.         \n", "No kinematics model defined."},
  {23, "Invalid kinematics parameter number. \n", "Invalid kinematics parameter number."},
  {24, "Invalid Kinematics parameter type.   \n", "Invalid Kinematics parameter type."},
  {25, "Axis board is dead and requires CPR. \n", "Axis board is dead and requires CPR."},
  {26, "Setting Mimic state refused for this axis.\n", "Setting Mimic state refused for this axis.\n"},
  {27, "Illegal Flag setting.                \n", "Illegal Flag setting."},
  {28, "VTR Communications Failure.          \n", "VTR Communications Failure."},
  {30, "Invalid Parameter Number.            \n", "Invalid Parameter Number."},
  {31, "Busy doing calculations.             \n", "Busy doing calculations."},
  {32, "Can't do faired tilt90 moves.        \n", "Can't do faired tilt90 moves.n"},
  {33, "Bad snorkel move looking straight up or down\n", "Bad snorkel move looking straight up or down."},
  {34, "Target Tracking not selected.        \n", "Target Tracking not selected."},
  {35, "Bad focusing distance - too short.   \n", "Bad focusing distance - too short."},
  {36, "Invalid Bezier Curve.                \n", "Invalid Bezier Curve."},
  {37, "No scaling vector created - invalid data \n", "No scaling vector created - invalid data."},
  {38, "Mimic controller axis is moving when being set \n", "Mimic controller axis is moving when being set."},
  {39, "Keep Head Level Axis in Keep head level \n", "Keep Head Level Axis in Keep head level."},
  {40, "Keep Horizon Level Axis in Keep Horizon level \n", "Keep Horizon Level Axis in Keep Horizon level."},
  {41, "Cartesian Control Axis in Cartesian Control \n", "Cartesian Control Axis in Cartesian Control."},
  {42, "Axis tripped \n", "Axis tripped."},
  {43, nullptr, "VTR is in local."},
  {44, nullptr, "A goto is needed to complete this action."},
  {45, nullptr, "Arri camera did not respond as expected."},
  {46, nullptr, "Arri camera dead."},
  {47, nullptr, "Arri camera deaf."},
  {48, nullptr, "Arri camera too fast."},
  {49, nullptr, "Arri camera bad switch."},
  {50, nullptr, "Arri camera wrong way."},
  {51, nullptr, "Arri nack."},
  {52, "Mimic controlled axis - can't zero etc ", "Mimic controlled axis - can't be zeroed."},
  {53, nullptr, "Comms error."},
  {55, nullptr, "Bad Port Assignment."},
  {57, "Move is Locked \n", "Move is locked."},
  {60, "Goto Error on mimimc axis ", nullptr},
  {61, "Goto position is beyond soft limits ", nullptr},
  {65, "Mimic controlled axis is currently\n outside of its range of travel ",
       "Mimic controlled axis is currently\n outside of its range of travel "},
  {71, "Can't adjust the locked profile.", "Can't adjust the locked profile."},
  {78, "Non end mounted Cameras have\n to be run in roll controlled mode ",
       "Non end mounted Cameras have\n to be run in roll controlled mode \nSwitch \"Roll Moves\" into \"Level\", \"Relative\" or \"Up\"\n(See Kinematics Setup for how your camera is mounted)"},
});
// clang-format on

const ErrorTexts* find(int code) {
  // The codes have gaps, so a code is not an index into the table: 29 has no row, and the row at
  // index 29 belongs to code 30. The scan compares the stored code instead, and the first match
  // wins if a code is ever entered twice.
  for (const auto& t : kTexts) {
    if (t.code == code) return &t;
  }
  // Null means the code has no row, as with 29 or 63. A non-null result points into the constant
  // table and stays valid for the whole run.
  return nullptr;
}

// fmt must hold exactly one %d, because value is the only argument passed. snprintf cuts the
// result to 255 characters and always ends it with a zero byte, so a longer format loses its tail
// but does not overrun buf.
std::string format_int(const char* fmt, int value) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

}  // namespace

// Code 10 with run_state 4 gives "Illegal command for run state: 4" plus its blanks and line
// break. For any other code run_state is ignored.
std::string engine_error_line(int code, int run_state) {
  const ErrorTexts* t = find(code);
  // The row is tested before its column, since t->line may only be read when t is set. A
  // std::string must not be built from a null pointer, so code 43, whose line is null, has to
  // leave here with "Undocumented Vorn Error. 43" and a line break.
  if (t == nullptr || t->line == nullptr) return format_int("Undocumented Vorn Error. %d \n", code);
  if (code == E_RUNSTATE) return format_int(t->line, run_state);
  // Returned without formatting, so a percent sign added to one of these rows would come out
  // literally.
  return t->line;
}

// Same steps as engine_error_line on the other column, with a generic text that has no trailing
// blank or line break. Code 60 therefore gives "Undocumented Vorn Error. 60" here, while its log
// line comes from the table.
std::string engine_error_text(int code, int run_state) {
  const ErrorTexts* t = find(code);
  if (t == nullptr || t->text == nullptr) return format_int("Undocumented Vorn Error. %d", code);
  if (code == E_RUNSTATE) return format_int(t->text, run_state);
  return t->text;
}

}  // namespace tavix
