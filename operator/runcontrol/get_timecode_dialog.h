#pragma once
// "Get Timecode": before a run with the VTR mode on, the operator chooses
// the tape timecode the move starts at (the last in or out point, the tape's
// present time, or one typed), and "Run" sets the recorder's in and out
// points and goes on with the run.
//
// Window thread only.

#include "operator/runcontrol/run_kinds.h"

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::runcontrol {

// The window's buttons, by the command ids they send.
inline constexpr int kGetTcIn = 10507;    // the last in point
inline constexpr int kGetTcCurr = 10508;  // the tape's present timecode
inline constexpr int kGetTcOut = 10509;   // the last out point
inline constexpr int kGetTcRun = 10501;
inline constexpr int kGetTcAbort = 10502;

// Opens the window for a run of `kind`; a window already open is only
// brought forward (it keeps its kind and its in point).
void show_get_timecode(RunKind kind);
widgets::CDialogWindow* get_timecode_dialog();

}  // namespace tavix::runcontrol
