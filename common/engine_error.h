#pragma once
// EngineError: the 8-bit status of every engine and controller operation.
// 0 is success. Each code has a logged line (with its trailing blanks and line
// break, as written to the log) and a message text for a message window.

#include <cstdint>
#include <string>

namespace tavix {

enum EngineError : std::uint8_t {
  E_OK = 0,
  E_NOMEMORY = 1,
  E_EXTENT = 2,            // end of data; also bad index or selector
  E_NOJOB = 3,
  E_NOTARGET = 4,
  E_NOTIME = 5,
  E_NOTTPOS = 6,
  E_UNIMPLEMENTED = 7,     // command not supported
  E_FIELDTYPE = 8,
  E_FIELDNUM = 9,
  E_RUNSTATE = 10,         // not allowed in this run state
  E_MINOR = 11,
  E_MISC = 12,             // did not complete
  E_COMMSREAD = 13,
  E_COMMSWRITE = 14,
  E_AXIS = 15,             // axis out of range
  E_TIMES = 16,
  E_DEBUG = 17,
  E_BADMOVE = 18,
  E_CAMSPEED = 19,
  E_FADE = 20,
  E_NOFOCUS = 21,
  E_NOKINE = 22,
  E_KINEPARAM = 23,
  E_KINETYPE = 24,
  E_BOARDDEAD = 25,
  E_MIMICREFUSED = 26,
  E_FLAG = 27,
  E_VTRCOMMS = 28,
  E_ILLEGALRUNOP = 29,
  E_PARAMNUM = 30,
  E_BUSY = 31,
  E_TILT90 = 32,
  E_SNORKEL = 33,
  E_NOTT = 34,
  E_FOCUSSHORT = 35,
  E_BEZIER = 36,
  E_SCALEVECTOR = 37,
  E_MIMICMOVING = 38,
  E_KEEPHEAD = 39,
  E_KEEPHORIZON = 40,
  E_CARTESIAN = 41,
  E_TRIPPED = 42,
  E_MIMICAXIS = 52,
  E_LOCKED = 57,
  E_GOTOSOFTLIMIT = 61,
  E_BLOCKCUT = 63,
  E_MIMICRANGE = 65,
  E_BOARDLINKDEAD = 70,
  E_LOCKEDPROFILE = 71,
  E_ROLLMODE = 78,
};

// The logged line of a code, as print_engine_error writes it. Code 10 puts
// run_state in place of its number; undocumented codes get the generic line.
std::string engine_error_line(int code, int run_state = 0);

// The message text of a code for a message window.
std::string engine_error_text(int code, int run_state = 0);

}  // namespace tavix
