/*
 * Shows the modeless message windows, keeping one slot per kind with the open window and its
 * answer callbacks. A show call stores the callbacks, then build() closes the old window of that
 * kind, measures the text, places the new window and adds its buttons. A pressed button comes back
 * through MessageDialog::on_command, which reads the slot only at that moment, so changing the
 * slot changes what an open window will do. The slot's owner pointer tells whether a window is
 * open. The ask functions and message_box use the platform's own box and no slot.
 */
#include "operator/shell/message_windows.h"

#include <algorithm>

#include "common/log.h"
#include "operator/shell/mainframe.h"
#include "operator/widgets/dialog_layout.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/dialogs.h"

namespace tavix::shell {

using widgets::CDialogWindow;

namespace {

struct KindSpec {
  const char* title;
  int min_width_rows;  // the window is at least this many rows wide
};
// Indexed by DialogMessages::Kind, so the rows must stay in the order of the enum.
constexpr std::array<KindSpec, DialogMessages::kKinds> kKindSpecs{{
    {"Error", 6},
    {"Warning", 6},
    {"Information", 9},
    {"Confirm", 9},
    {"Warning", 8},
    {"Confirm", 8},
}};

// A message window: its buttons run the slot's answers around the
// framework's own Exit, which destroys the window.
class MessageDialog : public CDialogWindow {
 public:
  explicit MessageDialog(DialogMessages::Slot* slot) : slot_(slot) {}
  ui::Label text;
  std::array<ui::Button, 3> buttons;

 protected:
  void on_command(int id) override {
    // Taken into a local so that nothing after destroy() has to read a member of this dialog.
    DialogMessages::Slot* slot = slot_;
    if (id == widgets::kCmdApply) {
      // The callback is copied out and run once the window is gone, so it can show a message of
      // the same kind, which finds the slot free and may overwrite on_yes while this copy is still
      // running.
      MessageCallback cb = slot->on_yes;
      destroy();
      if (cb) cb();
    } else if (id == widgets::kCmdCalc) {
      MessageCallback cb = slot->on_calc;
      destroy();
      if (cb) cb();
    } else if (id == widgets::kCmdExit) {
      // Here the order is the other way round: the answer runs while the window is still up. Where
      // on_no is empty, the button merely closes the window.
      MessageCallback cb = slot->on_no;
      if (cb) cb();
      destroy();
    } else {
      CDialogWindow::on_command(id);
    }
  }
  // The close box answers as the Exit button does, after the frame's beeps.
  bool on_close() override {
    // The base's result is not used: the window is closed by the Exit branch, so on_no runs just
    // as it does for the button.
    CDialogWindow::on_close();
    on_command(widgets::kCmdExit);
    return false;
  }
  // Escape answers as the close box does; Return and Enter reach the
  // focused button, which is pressed by them.
  void on_key(const ui::KeyEvent& e) override {
    // Only the press of the key acts, not its release. The event is marked as consumed before
    // close(), which takes this window down.
    if (e.down && e.key == ui::kKeyEscape) {
      e.consumed = true;
      close();
    }
  }

 private:
  DialogMessages::Slot* slot_;
};

// An unchecked cast; it holds because the windows opened into the slots are all MessageDialogs
// made by build().
MessageDialog* as_message(CDialogWindow* w) { return static_cast<MessageDialog*>(w); }

}  // namespace

// The views point into `text`, so the caller must keep that text alive while it uses them.
std::vector<std::string_view> message_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // The nearest of the next newline, the length limit and the end of the text ends the line.
    size_t end = std::min({nl == std::string_view::npos ? text.size() : nl, pos + kMessageLineMax, text.size()});
    lines.push_back(text.substr(pos, end - pos));
    // A newline at the cut is swallowed, so 100 characters followed by '\n' give one line and no
    // empty one after it. A cut made by length skips nothing: 150 characters give 100 and 50. Each
    // round moves on by at least one character, so the loop ends even on a run of newlines.
    pos = (end < text.size() && text[end] == '\n') ? end + 1 : end;
  }
  return lines;
}

ui::Size measure_message_text(std::string_view text) {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int u = m.row_height;
  if (main_window() == nullptr) return ui::Size{10 * u, 2 * u};
  int widest = 0;
  int tallest = 0;
  std::vector<std::string_view> lines = message_lines(text);
  for (std::string_view line : lines) {
    ui::Size s = ui::measure_text(m.dialog_font, line);
    widest = std::max(widest, s.width);
    tallest = std::max(tallest, s.height);
  }
  // A pixel either side: a glyph may reach past its advance.
  return ui::Size{widest > 0 ? widest + 2 : 0, static_cast<int>(lines.size()) * tallest};
}

namespace {

// The text as the window shows it: its lines as measured, one under the other.
std::string shown_message_text(std::string_view text) {
  std::string shown;
  for (std::string_view line : message_lines(text)) {
    if (!shown.empty()) shown += '\n';
    shown += line;
  }
  return shown;
}

}  // namespace

DialogMessages::DialogMessages() = default;

DialogMessages::~DialogMessages() {
  // Each dialog points at its slot, so the windows have to go while slots_ still exists.
  for (int k = 0; k < kKinds; ++k) close(static_cast<Kind>(k));
}

void DialogMessages::close(Kind kind) {
  // This goes straight to destroy() and not through the Exit command, so replacing a window does
  // not run on_no from here.
  if (CDialogWindow* w = slots_[kind].owner) w->destroy();
  slots_[kind].owner = nullptr;
}

CDialogWindow* DialogMessages::build(Kind kind, const std::string& body) {
  close(kind);
  const int u = widgets::window_metrics().row_height;
  const ui::Size t = measure_message_text(body);
  // The wider of text and minimum wins. With rows of 23 pixels an error window is at least 6 * 23
  // = 138 wide, so a text of 100 pixels sits centred in 138.
  const int width = std::max(t.width, kKindSpecs[kind].min_width_rows * u);
  // The two and a half rows beyond the text are half a row above it, half a row between it and the
  // buttons, one row of buttons and half a row below them.
  const int height = t.height + u * 5 / 2;
  Slot& slot = slots_[kind];
  // Message windows of other kinds still open: this one sits down and to
  // the right of them, never exactly on top of one.
  int open = 0;
  for (int k = 0; k < kKinds; ++k) open += k != kind && slots_[k].owner != nullptr ? 1 : 0;
  auto made = std::make_unique<MessageDialog>(&slot);
  // Ownership moves into OpenCentered; this raw pointer serves the rest of the building and is
  // used only once the opening has succeeded.
  MessageDialog* dlg = made.get();
  if (CDialogWindow::OpenCentered(std::move(made), kKindSpecs[kind].title, width, height, &slot.owner, 0,
                                  nullptr) == nullptr) {
    return nullptr;
  }
  if (open > 0) {
    const ui::Rect r = dlg->rect();
    // One row for each other open window: with an error and a warning up, a confirm moves by 2 *
    // 23 = 46 pixels both ways.
    const int d = open * u;
    dlg->move(ui::Rect{r.left + d, r.top + d, r.right + d, r.bottom + d});
  }
  const ui::Font& font = widgets::window_metrics().dialog_font;
  dlg->text.create(dlg, ui::Rect{0, u / 2, width, u / 2 + t.height}, kMessageTextId, shown_message_text(body));
  // The lines are cut where they were measured; the label wraps none itself.
  dlg->text.set_alignment(ui::kAlignCentre | ui::kSingleLine);
  dlg->text.set_font(font);
  dlg->text.show();

  struct ButtonSpec {
    const char* label;
    int command;
  };
  std::vector<ButtonSpec> specs;
  std::vector<ui::Rect> rects;
  const int top = t.height + u;
  switch (kind) {
    case kError:
    case kWarning:
    case kInformation: {
      // OK is the Exit command. These three kinds never get an on_no, so it only closes the
      // window.
      specs = {{"OK", widgets::kCmdExit}};
      int left = (width - 3 * u) / 2;
      rects = {ui::Rect{left, top, left + 3 * u, top + u}};
      break;
    }
    case kConfirm: {
      specs = {{"Yes", widgets::kCmdApply}, {"No", widgets::kCmdExit}};
      // Three gaps around two buttons of three rows each: width 230 and rows of 23 give g = (230 -
      // 138) / 3 = 30, so the buttons span 30 to 99 and 129 to 198.
      int g = (width - 6 * u) / 3;
      rects = {ui::Rect{g, top, g + 3 * u, top + u}, ui::Rect{2 * g + 3 * u, top, 2 * g + 6 * u, top + u}};
      break;
    }
    case kSuppressibleWarning: {
      specs = {{"Warn Again", widgets::kCmdExit}, {"Don't warn", widgets::kCmdCalc}};
      for (int c = 1; c <= 2; ++c) {
        ui::Rect r;
        widgets::PlaceCell(r, width, 4 * u, c, 2, top, u);
        rects.push_back(r);
      }
      break;
    }
    case kSuppressibleConfirm: {
      specs = {{"Ask Again", widgets::kCmdApply}, {"Don't Ask", widgets::kCmdCalc}, {"No", widgets::kCmdExit}};
      for (int c = 1; c <= 3; ++c) {
        ui::Rect r;
        widgets::PlaceCell(r, width, 4 * u, c, 3, top, t.height);
        rects.push_back(r);
      }
      break;
    }
    case kKinds: break;
  }
  // `specs` and `rects` must be equally long, and no longer than the dialog's array of three
  // buttons; a kind with a fourth button needs a larger array.
  for (size_t i = 0; i < specs.size(); ++i) {
    ui::Button& b = dlg->buttons[i];
    b.create(dlg, rects[i], specs[i].command, specs[i].label);
    b.set_font(font);
    b.set_default(true);
    b.show();
  }
  dlg->show();
  dlg->FinishBuild();
  if (specs.size() >= 1) dlg->buttons[0].set_focus();  // OK, or Yes
  return dlg;
}

int DialogMessages::show_error(const std::string& text) {
  // Closing comes before the test for an empty text, so an empty text serves to take the window
  // down. The result is the length of the text, and 0 when nothing was shown.
  close(kError);
  if (text.empty()) return 0;
  if (build(kError, text) == nullptr) {
    log_error("Error Dialog window handle is NULL - error\n");
    return 0;
  }
  return static_cast<int>(text.size());
}

int DialogMessages::show_warning(const std::string& text) {
  // A warning is always built, even with an empty text.
  if (build(kWarning, text) == nullptr) {
    log_error("Warning Dialog window handle is NULL - error");
    return 0;
  }
  return static_cast<int>(text.size());
}

int DialogMessages::show_information(const std::string& text) {
  close(kInformation);
  if (text.empty()) return 0;
  if (build(kInformation, text) == nullptr) {
    log_error("Inform Dialog window handle is NULL - error");
    return 0;
  }
  return static_cast<int>(text.size());
}

int DialogMessages::close_information() {
  if (slots_[kInformation].owner == nullptr) return 0;
  close(kInformation);
  return 1;
}

void DialogMessages::show_confirm(const std::string& text, MessageCallback on_yes, MessageCallback on_no) {
  Slot& slot = slots_[kConfirm];
  // Stored before looking for an open window, so the newest "Yes" always applies; on_no is set
  // further down, past the return taken for an open window.
  slot.on_yes = std::move(on_yes);
  if (CDialogWindow* open = slot.owner) {
    // The open window takes the new text and keeps its size and its "No";
    // a text larger than the window gets a window of its size (the "No" stays).
    MessageDialog* m = as_message(open);
    const ui::Size need = measure_message_text(text);
    const ui::Rect room = m->text.rect();
    if (need.width > room.width() || need.height > room.height()) {
      // close() inside build() clears only the owner pointer, so the callbacks in the slot carry
      // over to the larger window.
      if (build(kConfirm, text) == nullptr) log_error("Confirm Dialog window handle is NULL - error");
      return;
    }
    m->text.set_text(shown_message_text(text));
    open->raise();
    m->buttons[0].set_focus();
    return;
  }
  slot.on_no = std::move(on_no);
  if (build(kConfirm, text) == nullptr) log_error("Confirm Dialog window handle is NULL - error");
}

void DialogMessages::show_suppressible_warning(const std::string& text, MessageCallback on_dont_warn) {
  Slot& slot = slots_[kSuppressibleWarning];
  slot.on_calc = std::move(on_dont_warn);
  slot.on_yes = nullptr;
  // With no on_no, "Warn Again", the close box and Escape all just close the window.
  slot.on_no = nullptr;
  if (build(kSuppressibleWarning, text) == nullptr) log_error("Warning Dialog window handle is NULL - error");
}

void DialogMessages::show_suppressible_confirm(const std::string& text, MessageCallback on_ask_again,
                                               MessageCallback on_dont_ask) {
  Slot& slot = slots_[kSuppressibleConfirm];
  slot.on_yes = std::move(on_ask_again);
  slot.on_calc = std::move(on_dont_ask);
  // "No" therefore has nothing to run, and neither have Escape and the close box.
  slot.on_no = nullptr;
  if (build(kSuppressibleConfirm, text) == nullptr) log_error("Confirm Dialog window handle is NULL - error");
}

void DialogMessages::close_suppressible_confirm() { close(kSuppressibleConfirm); }

void DialogMessages::message_box(const std::string& caption, const std::string& text, BoxIcon icon) {
  // Whatever is not Information, Error or Question is shown as a warning.
  ui::BoxIcon i = icon == BoxIcon::Information ? ui::BoxIcon::Information
                  : icon == BoxIcon::Error     ? ui::BoxIcon::Error
                  : icon == BoxIcon::Question  ? ui::BoxIcon::Question
                                               : ui::BoxIcon::Warning;
  ui::message_box(nullptr, text, caption, ui::BoxButtons::Ok, i);
}

bool DialogMessages::ask_ok_cancel(const std::string& caption, const std::string& text) {
  // Unlike the slot windows, this gives the answer as its result; anything other than Ok counts as
  // a refusal.
  return ui::message_box(main_window(), text, caption, ui::BoxButtons::OkCancel, ui::BoxIcon::Question) ==
         ui::BoxAnswer::Ok;
}

bool DialogMessages::ask_yes_no(const std::string& caption, const std::string& text) {
  return ui::message_box(main_window(), text, caption, ui::BoxButtons::YesNo, ui::BoxIcon::Question) ==
         ui::BoxAnswer::Yes;
}

void install_dialog_messages() {
  widgets::DialogServices& d = widgets::dialog_services();
  // The text goes in as an argument of "%s", so a percent sign in it is printed and not read as a
  // format.
  d.inform = [](const std::string& text) { inform_box("%s", text.c_str()); };
  d.error = [](const std::string& text) { error_box("%s", text.c_str()); };
}

}  // namespace tavix::shell
