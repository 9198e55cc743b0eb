#include "operator/runcontrol/goto_dialogs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::runcontrol {

namespace {

struct GotoDialog : widgets::CDialogWindow {
  ui::Label caption;
  widgets::CNumericEdit field;
  widgets::NumericDesc desc;
  std::array<ui::Button, 4> buttons;
};

widgets::CDialogWindow* g_frame_owner = nullptr;
widgets::CDialogWindow* g_position_owner = nullptr;
widgets::CDialogWindow* g_shuttle_owner = nullptr;
float g_goto_position_number = 1;
float g_shuttle_frames = 0;

void bring_to_front(widgets::CDialogWindow* open) {
  open->show();
  open->raise();
  auto* d = static_cast<GotoDialog*>(open);
  d->field.set_focus();
  d->field.select_all();
}

GotoDialog* open_dialog(const NumberDialog& spec, std::span<const widgets::ButtonSpec> buttons,
                        widgets::CDialogWindow** owner) {
  const char* const caption = spec.caption;
  const char* const field_label = spec.field_label;
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int u = m.row_height > 0 ? m.row_height * 2 : 28;
  // The pixel layout, grown where the dialog font's texts need more: the
  // buttons to their widest text, the window to the caption's widest line,
  // the caption to its lines.
  const ui::Font& font = m.dialog_font;
  int button_width = 100;
  for (const widgets::ButtonSpec& b : buttons) {
    button_width = std::max(button_width, ui::measure_text(font, b.label).width + 16);
  }
  int caption_width = 0;
  int caption_lines = 0;
  for (std::string_view rest = caption; !rest.empty(); ++caption_lines) {
    const std::size_t nl = rest.find('\n');
    caption_width = std::max(caption_width, ui::measure_text(font, rest.substr(0, nl)).width + 2);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  }
  const int caption_height = std::max(u, caption_lines * ui::measure_text(font, "Ag").height);
  const int width = std::max((button_width + 10) * static_cast<int>(buttons.size()) + 20, caption_width + 20);
  const int field_top = u / 2 + caption_height + u / 2;
  const int height = field_top + 3 * u;
  auto made = std::make_unique<GotoDialog>();
  GotoDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), spec.title, width, height, owner, 0, nullptr) == nullptr) {
    return nullptr;
  }
  widgets::create_label(d->caption, *d, ui::Rect{10, u / 2, width - 10, u / 2 + caption_height}, caption,
                        ui::kAlignCentre);
  std::strncpy(d->desc.label, field_label, sizeof d->desc.label - 1);
  d->desc.number_type = widgets::kNumReal;
  d->desc.digits = spec.digits;
  d->desc.decimals = spec.decimals;
  d->desc.allow_negative = spec.negative ? 1 : 0;
  d->desc.value = spec.value;
  // The field's label takes what its text needs left of the number's four rows.
  const int number_left = width * 5 / 6 - 4 * m.row_height;
  const int label_width = ui::measure_text(font, field_label).width + 6;
  const int field_left = std::max(10, std::min(width / 6, number_left - label_width));
  d->field.CreateInDialog(ui::Rect{field_left, field_top, width * 5 / 6, field_top + u}, *d, &d->desc, false);
  if (spec.field_tip != nullptr) d->tool_tip().AddControlTip(d->field, spec.field_tip);
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), buttons.size()), buttons, *d, width,
                             button_width, height - u - u / 4);
  // The window is made hidden: shown here, in front, with the number ready
  // to be typed over.
  d->show();
  d->raise();
  d->FinishBuild();
  d->field.set_focus();
  d->field.select_all();
  return d;
}

void goto_frame_command(widgets::CDialogWindow*, int mode) { goto_frame(mode); }

void goto_position_command(widgets::CDialogWindow* d, int) { on_goto_position(d); }

void shuttle_command(widgets::CDialogWindow* d, int mode) {
  if (shuttle_camera(mode, g_shuttle_frames) && d != nullptr) d->destroy();
}

}  // namespace

widgets::CDialogWindow* open_number_dialog(const NumberDialog& spec, std::span<const widgets::ButtonSpec> buttons,
                                           widgets::CDialogWindow** owner) {
  return open_dialog(spec, buttons, owner);
}

widgets::CDialogWindow* goto_frame_dialog() { return g_frame_owner; }
widgets::CDialogWindow* shuttle_camera_dialog() { return g_shuttle_owner; }
ui::Window* goto_dialog_field(widgets::CDialogWindow* dialog) {
  return dialog != nullptr ? &static_cast<GotoDialog*>(dialog)->field : nullptr;
}
widgets::CDialogWindow* goto_position_dialog() { return g_position_owner; }

void show_goto_frame() {
  if (g_frame_owner != nullptr) return bring_to_front(g_frame_owner);
  static constexpr std::array<widgets::ButtonSpec, 4> kButtons{{
      {"Goto", widgets::kCmdApply, "Goto the frame count specified"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
      {"Brws To", widgets::kCmdExtra1, "Browse to Frame Count"},
      {"Brws Brws", widgets::kCmdExtra1 + 1, "Browse to Frame Count and then Browse Move"},
  }};
  GotoDialog* d = open_dialog({"Goto Frame", "Goto frame count of move", "Goto frame",
                               widgets::BoundNumber(&goto_state().goto_frame_value), 6, 1, "Frame count to go to"},
                              kButtons, &g_frame_owner);
  if (d == nullptr) return;
  d->SetApplyCallback(goto_frame_command, kGotoFrame);
  d->SetExtra1Callback(goto_frame_command, kBrowseToFrame);
  d->SetExtra2Callback(goto_frame_command, kBrowseToThenOn);
}

void show_goto_position() {
  if (g_position_owner != nullptr) return bring_to_front(g_position_owner);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Goto", widgets::kCmdApply, "Goto the position specified"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  GotoDialog* d = open_dialog({"Goto Position", "Goto positions listed - not the \n position of the move", "Goto pos",
                               widgets::BoundNumber(&g_goto_position_number), 6, 0, "Position number to go to"},
                              kButtons, &g_position_owner);
  if (d == nullptr) return;
  d->SetApplyCallback(goto_position_command, 0);
}

void show_shuttle_camera() {
  if (g_shuttle_owner != nullptr) return bring_to_front(g_shuttle_owner);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Absolute", widgets::kCmdExtra1, "Shuttle to frame count specified as an absolute position"},
      {"Relative", widgets::kCmdExtra1 + 1,
       "Shuttle frames specified relative to current position, can be negative"},
      {"Abort", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  GotoDialog* d = open_dialog({"Shuttle Camera", "", "Move Frames", widgets::BoundNumber(&g_shuttle_frames), 6, 1,
                               "Frame count for shuttle", true},
                              kButtons, &g_shuttle_owner);
  if (d == nullptr) return;
  d->SetExtra1Callback(shuttle_command, kShuttleAbsolute);
  d->SetExtra2Callback(shuttle_command, kShuttleRelative);
}

void on_goto_position(widgets::CDialogWindow* dialog) {
  const int before = job_i(jobf::kStatus);
  goto_position(static_cast<int>(g_goto_position_number), false);
  if (job_i(jobf::kStatus) == 1 && before == 0) {
    call_progress(goto_state().goto_time);
    if (dialog != nullptr) dialog->destroy();
  }
}

}  // namespace tavix::runcontrol
