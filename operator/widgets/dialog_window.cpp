#include "operator/widgets/dialog_window.h"

#include "common/log.h"
#include "common/seam.h"
#include "operator/widgets/dialog_layout.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

DialogServices& dialog_services() {
  static DialogServices s;
  return s;
}

int CTavixToolTip::AddControlTip(ui::Window& control, std::string_view text) {
  if (widget_state().tool_tips == 0) return 0;
  control.set_tool_tip(text);
  return 1;
}

int refresh_children(ui::Window& parent) {
  int id = 1;
  for (; id <= kMaxRefreshId; ++id) {
    ui::Window* c = parent.descendant(id);
    if (c == nullptr) break;
    c->send_message(kMsgRefresh, 0, 0);
  }
  return id;
}

CDialogWindow::CDialogWindow()
    : back_colour_(widget_state().tavix_colour ? kTavixGreen : ui::button_face_colour()) {}

CDialogWindow::~CDialogWindow() {
  // A caller-owned dialog that goes while open still clears its owner pointer.
  if (owner_ != nullptr && *owner_ == this) *owner_ = nullptr;
}

CDialogWindow* CDialogWindow::Open(std::unique_ptr<CDialogWindow> dialog, std::string_view title, int x, int y,
                                   int width, int height, CDialogWindow** owner, int kind, ui::Window* parent) {
  CDialogWindow* d = dialog.get();
  if (owner != nullptr) *owner = d;
  d->Create(title, x, y, width, height, owner, kind, parent);
  if (!d->created()) {
    if (owner != nullptr) *owner = nullptr;
    d->owner_ = nullptr;
    return nullptr;
  }
  ui::Window::adopt_self(std::move(dialog));
  return d;
}

CDialogWindow* CDialogWindow::OpenCentered(std::unique_ptr<CDialogWindow> dialog, std::string_view title,
                                           int width, int height, CDialogWindow** owner, int kind,
                                           ui::Window* parent) {
  const WindowMetrics& m = window_metrics();
  ui::Point at = centred_origin(width, height, m.screen_width, m.screen_height);
  return Open(std::move(dialog), title, at.x, at.y, width, height, owner, kind, parent);
}

int CDialogWindow::Create(std::string_view title, int x, int y, int width, int height, CDialogWindow** owner,
                          int kind, ui::Window* parent) {
  owner_ = owner;
  DialogServices& services = dialog_services();
  // The rectangle is the client area: the window layer adds the frame itself.
  ui::Rect r{x, y, x + width, y + height};
  if (kind == 1) {
    create(services.main_window, r, 0, title, ui::WindowKind::TopMost);
  } else if (kind == 2) {
    seam::run(services.error, "DialogServices::error", "Does not like tool tips\n");
    create(services.main_window, r, 0, title, ui::WindowKind::Child);
  } else {
    create(parent != nullptr ? parent : services.main_window, r, 0, title, ui::WindowKind::TopLevel);
  }
  closed_ = 0;
  for (int id = kCmdSave; id <= kCmdHelp; ++id) command(id).callback = nullptr;
  parent_ = parent;
  if (widget_state().tavix_colour) SetBackColour(kTavixGreen);
  set_background(back_colour_);
  widget_state().label_counter = 1;
  const WindowMetrics& m = window_metrics();
  if (m.dialog_font.pixel_height > 0) set_font(m.dialog_font);
  return 1;
}

int CDialogWindow::CreateCentered(std::string_view title, int width, int height, CDialogWindow** owner, int kind,
                                  ui::Window* parent) {
  const WindowMetrics& m = window_metrics();
  ui::Point at = centred_origin(width, height, m.screen_width, m.screen_height);
  return Create(title, at.x, at.y, width, height, owner, kind, parent);
}

void CDialogWindow::FocusFirstControl() {
  ui::Window* first = descendant(1);
  if (first != nullptr && first->enabled() && first->shown()) first->set_focus();
}

void CDialogWindow::FinishBuild() {
  for (ui::Window* c : children()) style_control(*c);
  FocusFirstControl();
  update_now();
}

void CDialogWindow::style_control(ui::Window& control) const {
  if (widget_state().tavix_colour && back_colour_ == kTavixGreen) {
    control.set_text_colour(ui::rgb(255, 255, 255));
  }
}

CDialogWindow* CDialogWindow::SetSaveCallback(DialogCallback cb, int value) {
  command(kCmdSave) = {cb, value};
  return this;
}
CDialogWindow* CDialogWindow::SetApplyCallback(DialogCallback cb, int tag) {
  command(kCmdApply).callback = cb;
  apply_tag_ = tag;
  return this;
}
CDialogWindow* CDialogWindow::SetApplyData(int value) {
  command(kCmdApply).value = value;
  return this;
}
CDialogWindow* CDialogWindow::SetExitCallback(DialogCallback cb) {
  command(kCmdExit).callback = cb;
  return this;
}
CDialogWindow* CDialogWindow::SetPreviousCallback(DialogCallback cb, int value) {
  command(kCmdPrevious) = {cb, value};
  return this;
}
CDialogWindow* CDialogWindow::SetNextCallback(DialogCallback cb, int value) {
  command(kCmdNext) = {cb, value};
  return this;
}
CDialogWindow* CDialogWindow::SetCalcCallback(DialogCallback cb, int value) {
  command(kCmdCalc) = {cb, value};
  return this;
}
CDialogWindow* CDialogWindow::SetHelpCallback(DialogCallback cb, int value) {
  command(kCmdHelp) = {cb, value};
  return this;
}
CDialogWindow* CDialogWindow::SetExtra1Callback(DialogCallback cb, int value) {
  command(kCmdExtra1) = {cb, value};
  return this;
}
CDialogWindow* CDialogWindow::SetExtra2Callback(DialogCallback cb, int value) {
  command(kCmdExtra1 + 1) = {cb, value};
  return this;
}
CDialogWindow* CDialogWindow::SetExtra3Callback(DialogCallback cb, int value) {
  command(kCmdExtra1 + 2) = {cb, value};
  return this;
}
void CDialogWindow::set_command(int command_id, DialogCallback cb, int value) {
  if (command_id < kFirstDialogCommand || command_id >= kFirstDialogCommand + kDialogCommandCount) return;
  command(command_id) = {cb, value};
}
CDialogWindow* CDialogWindow::SetDestroyCallback(void (*cb)(int), int value) {
  destroy_callback_ = cb;
  destroy_value_ = value;
  return this;
}
CDialogWindow* CDialogWindow::SetBackColour(ui::Colour colour) {
  back_colour_ = colour;
  widget_state().current_back_colour = colour;
  if (created()) set_background(colour);
  return this;
}

void CDialogWindow::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, back_colour_);
  // A paint that only redraws beneath a child which repainted itself is not
  // this window's: refreshing then would repaint the children for ever.
  if (!p.beneath_children_only()) refresh_children(*this);
}

std::intptr_t CDialogWindow::on_message(int msg, std::intptr_t, std::intptr_t) {
  if (msg == kMsgRefresh) {
    std::string title = text().substr(0, 29);
    log_info("Updating the %s dialog\n", title.c_str());
    invalidate();
  }
  return 0;
}

bool CDialogWindow::on_close() {
  ui::beep(1440, 50);
  ui::beep(720, 50);
  if (DialogCallback cb = command(kCmdExit).callback) {
    cb(this, 0);  // the callback decides whether the window goes
    return false;
  }
  return true;
}

void CDialogWindow::on_destroy() {
  if (destroy_callback_ != nullptr) destroy_callback_(destroy_value_);
  closed_ = 1;
  // Nothing may reach this window through the owner pointer any more.
  if (owner_ != nullptr && *owner_ == this) *owner_ = nullptr;
  owner_ = nullptr;
}

void CDialogWindow::on_move(int x, int y) {
  if (x > 0 && y > 0) {
    seam::run(dialog_services().moved, "DialogServices::moved", this, x, y);
    last_x_ = x;
    last_y_ = y;
  }
}

void CDialogWindow::on_command(int command_id) {
  if (command_id == kCmdManual) {
    seam::run(dialog_services().open_manual_topic, "DialogServices::open_manual_topic", help_topic);
    return;
  }
  if (command_id < kFirstDialogCommand || command_id >= kFirstDialogCommand + kDialogCommandCount) return;
  const Command& c = command(command_id);
  if (c.callback != nullptr) {
    c.callback(this, command_id == kCmdExit ? 0 : c.value);
    return;
  }
  if (command_id == kCmdExit) {
    destroy();
  } else if (command_id == kCmdHelp) {
    seam::run(dialog_services().inform, "DialogServices::inform", "Sorry, no help function currently exists");
  }
}

bool IsExtDevicePresent() { return false; }
void ExtDeviceTimer() {}
void ExtDeviceShutdown() {}
void ExtDeviceMenu(int, int) {}

}  // namespace tavix::widgets
