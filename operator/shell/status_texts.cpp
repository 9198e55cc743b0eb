#include "operator/shell/status_texts.h"

namespace tavix::shell {

const std::array<const char*, kRunStatusCount> run_status_names = {
    "TAVIX MOTION CONTROL",        // 0
    " TAVIX MOTION CONTROL ",      // 1
    " TAVIX MOTION CONTROL ",      // 2
    "READY TO GOTO",               // 3
    "READY TO SHOOT",              // 4
    "GOING TO",                    // 5
    "PREROLLING",                  // 6
    "SHOOTING",                    // 7
    "POST ROLLING",                // 8
    "POST ROLLING",                // 9
    "Emergency Stopping",          // 10
    "SEEKING SENSOR",              // 11
    "COUNTING TURNS",              // 12
    "FOUND SENSOR",                // 13
    "MOVING TO ZERO",              // 14
    "FOUND SENSOR",                // 15
    "Zeroing Camera",              // 16
    nullptr,                       // 17
    nullptr,                       // 18
    "PRINTING DATA",               // 19
    "CALCULATING MOVE",            // 20
    "Time Lapse Delay",            // 21
    "WAIT A MOMENT",               // 22
    "READY TO STEP",               // 23
    "STEP DELAY",                  // 24
    "MOVE LOCKING SYNC",           // 25
    " Moving off limit ",          // 26
    " Moved off limit ",           // 27
    " VTR Cueing ",                // 28
    " VTR Pre rolling ",           // 29
    " VTR Running ",               // 30
    " VTR Stopping ",              // 31
    " VTR Moving ",                // 32
    " VTR Syncing Up ",            // 33
    " VTR Ready to Goto ",         // 34
    " VTR Going to Start ",        // 35
    " VTR Review ",                // 36
    " COMPLETING FRAME ",          // 37
    "RUNNING BACK TO NUMBER 1",    // 38
    " CAPPING ",                   // 39
    " BROWSING ",                  // 40
    " GOTO BROWSING ",             // 41
    " WAITING TO TAKE ",           // 42
    " SHUTTER MOVING ",            // 43
    "CAM LOCKING SYNC",            // 44
    "CAMERA ROLLING",              // 45
    "CAMERA ROLLING",              // 46
    nullptr,                       // 47
    " Mimic Initing ",             // 48
    " CALIBRATE Seek End 1 ",      // 49
    " CALIBRATE Found End ",       // 50
    " CALIBRATE Seek End 2 ",      // 51
    " CALIBRATE Found End 2 ",     // 52
    " CALIBRATE Go to Zero ",      // 53
    " Mimic Tail Blooping ",       // 54
    " Drusket Moving ",            // 55
    " Waiting to Auto Start ",     // 56
    " Zezira Exposing ",           // 57
    " Stop Motion Pro Control ",   // 58
    " Under Zezira Control ",      // 59
    nullptr,                       // 60
};

const std::array<const char*, kAxisMessageCount> axis_message_names = {
    " Axis Zeroed ", " Axis Tripped ", " Homing Timed Out ", " Homing Stopped ",
    " Warning: Limit too close to ZM Pulse ",
};

const char* run_status_name(int status) {
  if (status < 0 || status >= kRunStatusCount) return nullptr;
  return run_status_names[static_cast<std::size_t>(status)];
}

}  // namespace tavix::shell
