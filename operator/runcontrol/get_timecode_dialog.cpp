#include "operator/runcontrol/get_timecode_dialog.h"

#include <array>
#include <memory>
#include <span>

#include "common/log.h"
#include "common/seam.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/widgets/timecode_but.h"

namespace tavix::runcontrol {

namespace {

static_assert(kGetTcIn == widgets::kCmdExtra1 && kGetTcCurr == widgets::kCmdExtra1 + 1 &&
              kGetTcOut == widgets::kCmdExtra1 + 2);
static_assert(kGetTcRun == widgets::kCmdApply && kGetTcAbort == widgets::kCmdExit);

constexpr int kRow = 24, kGap = 6, kWidth = 240, kButton = 66;

widgets::CDialogWindow* g_owner = nullptr;
RunKind g_kind = kForwardRun;

struct GetTimecodeDialog : widgets::CDialogWindow {
  std::array<ui::Button, 3> points;
  widgets::NumericDesc field_desc;
  widgets::CTimecodeBut field;
  std::array<ui::Button, 2> buttons;
};

// The tape's present timecode in frames (negative when the recorder does not
// answer).
int tape_timecode() {
  return seam::ask(run_command_services().vtr_current_timecode, "RunCommandServices::vtr_current_timecode", 0);
}

void set_in_point(int frames) {
  run_command_state().vtr_in = frames;
  if (g_owner != nullptr) static_cast<GetTimecodeDialog*>(g_owner)->field.invalidate();
}

// The in point from the tape; a recorder that does not answer leaves it as it
// was and says so (a start of 00:00:00:00 would shoot over the tape's head).
void in_point_from_tape() {
  const int now = tape_timecode();
  if (now >= 0) {
    set_in_point(now);
    return;
  }
  shell::warning_box("The VTR did not answer: the timecode start is unchanged");
}

void on_last_in(widgets::CDialogWindow*, int) { set_in_point(run_command_state().vtr_last_in); }
void on_current(widgets::CDialogWindow*, int) { in_point_from_tape(); }
void on_last_out(widgets::CDialogWindow*, int) { set_in_point(run_command_state().vtr_last_out); }
void on_read_tape(ui::Window*, int) { in_point_from_tape(); }

void on_run(widgets::CDialogWindow* d, int) {
  get_timecode_run(g_kind);
  // The run may have closed or replaced the window meanwhile.
  if (d != nullptr && d == g_owner) d->destroy();
}

}  // namespace

widgets::CDialogWindow* get_timecode_dialog() { return g_owner; }

void show_get_timecode(RunKind kind) {
  if (g_owner != nullptr) {
    g_owner->show();
    g_owner->raise();
    static_cast<GetTimecodeDialog*>(g_owner)->field.set_focus();
    return;
  }
  RunCommandState& st = run_command_state();
  const int vtr_mode = seam::ask(run_command_services().vtr_mode, "RunCommandServices::vtr_mode", 0);
  if (vtr_mode != 0 && storage::main_settings().VTRs != 0) {
    // The timecode offset setting, when set, is the tape start; else the tape's own time.
    const int offset = storage::main_settings().TimcodeOffset;
    const int tape = offset != 0 ? offset : tape_timecode();
    if (tape >= 0) st.vtr_in = tape;
    else log_error("The VTR did not answer with its timecode: the timecode start stays as it was\n");
  }
  g_kind = kind;
  auto made = std::make_unique<GetTimecodeDialog>();
  GetTimecodeDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Get Timecode", kWidth, 3 * (kRow + kGap) + kGap,
                                           &g_owner, 0, nullptr) == nullptr) {
    return;
  }
  int y = kGap;
  static constexpr std::array<widgets::ButtonSpec, 3> kPoints{{
      {"In", kGetTcIn, "Set the Timecode start to the last in point"},
      {"Curr", kGetTcCurr, "Set the Timecode start to the current timecode"},
      {"Out", kGetTcOut, "Set the Timecode start to the last out point"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->points.data(), d->points.size()), kPoints, *d, kWidth,
                             kButton, y);
  y += kRow + kGap;
  d->field_desc.digits = 11;
  d->field.CreateInDialog(ui::Rect{kGap, y, kWidth - kGap, y + kRow}, *d, &d->field_desc, &st.vtr_in);
  d->field.SetStoreAction(on_read_tape, 0, "");
  d->tool_tip().AddControlTip(d->field, "Timecode start of move R:Read from tape");
  y += kRow + kGap;
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Run", kGetTcRun, "Run the move from the timecode specified"},
      {"Abort", kGetTcAbort, "Cancel the Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), d->buttons.size()), kButtons, *d, kWidth,
                             kButton, y);
  d->SetExtra1Callback(on_last_in, 0);
  d->SetExtra2Callback(on_current, 0);
  d->SetExtra3Callback(on_last_out, 0);
  d->SetApplyCallback(on_run, 0);
  d->show();
  d->raise();
  d->FinishBuild();
  d->field.set_focus();
}

}  // namespace tavix::runcontrol
