#pragma once
// The rules every setup page shares: who may save, when a page may send its
// record to the engine, how Previous and Next wrap, what Reset says, and the
// text of a record's menu entry.
//
// Window thread only.

#include <string>

namespace tavix::setup {

inline constexpr const char* kSaveRefusal = " Only Privileged Users can Save data \n";

// The Save rule: true for a privileged user; otherwise `refusal` is logged
// and shown, and nothing may be written.
bool may_save(const char* refusal = kSaveRefusal);

// The Download rule: true unless a run is active; then "Cannot download %s
// at runtime\n" (with `what`, "Axis Setups" ...) is shown and nothing may be
// sent.
bool may_download(const char* what);

// Record n stepped by `step` within 0..count-1: past either end it wraps to
// the other with a 440 Hz beep of 100 ms.
int step_record(int n, int step, int count);

// The Reset rule's report: "Reset %s %d configs from disk" (`what` "axis",
// "cart"; n from 0, shown from 1).
void report_reset(const char* what, int n);

// A record's entry in the setup menus: "%d. %s " (n from 0, shown from 1).
std::string record_menu_text(int n, const char* name);

}  // namespace tavix::setup
