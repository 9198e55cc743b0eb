/*
 * Gives the setup pages their common checks and texts; the save and download rules tell the
 * operator why they refuse, so a caller only has to stop on false.
 */
#include "operator/setup/common/setup_rules.h"

#include <cstdio>

#include "common/log.h"
#include "operator/setup/common/setup_page_state.h"
#include "operator/shell/messages.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::setup {

bool may_save(const char* refusal) {
  if (setup_page_state().privileged_user != 0) return true;
  log_error("%s", refusal);
  shell::error_box("%s", refusal);
  return false;
}

bool may_download(const char* what) {
  if (widgets::widget_state().run_active == 0) return true;
  shell::error_box("Cannot download %s at runtime\n", what);
  return false;
}

// With count 5, stepping 4 by 1 gives 0 and 0 by -1 gives 4. A count below 1 is treated as 1, so
// the result is then 0.
int step_record(int n, int step, int count) {
  int next = n + step;
  if (count < 1) count = 1;
  if (next >= count || next < 0) {
    next = next < 0 ? count - 1 : 0;
    ui::beep(440, 100);
  }
  return next;
}

void report_reset(const char* what, int n) { shell::inform_box("Reset %s %d configs from disk", what, n + 1); }

std::string record_menu_text(int n, const char* name) {
  // snprintf cuts a long name so that the entry holds at most 63 characters.
  char text[64];
  std::snprintf(text, sizeof text, "%d. %s ", n + 1, name);
  return text;
}

}  // namespace tavix::setup
