/*
 * Runs a modal password prompt and compares the SHA-256 digest of the typed text with the digest
 * the caller gave. DoModal builds the window and its controls, then waits until result_ is no
 * longer 0; button commands, keys and the close box all lead to end(), which sets it. Which way
 * the prompt ended and whether the text matched are kept apart, and ask_service_password needs
 * both.
 */
#include "operator/remote/password_prompt.h"

#include "common/log.h"
#include "operator/widgets/window_metrics.h"
#include "platform/net/digest.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/input.h"

namespace tavix::remote {

namespace {

// One flag for all prompts in the process; it holds until it is set again.
bool& shown_without_screen() {
  static bool on = false;
  return on;
}

// The prompt's template, in dialog units of the dialog font.
constexpr int kWidth = 169;
constexpr int kHeight = 70;

}  // namespace

void CPasswordDlg::show_without_screen(bool on) { shown_without_screen() = on; }

CPasswordDlg::CPasswordDlg(std::string expected_digest, ui::Window* parent)
    : expected_(std::move(expected_digest)), parent_(parent) {}

CPasswordDlg::~CPasswordDlg() {
  if (created()) destroy();
}

// Both outcomes are reset first, so a second call on the same object does not inherit the earlier
// answer.
int CPasswordDlg::DoModal() {
  correct_ = false;
  result_ = 0;
  if (ui::no_screen() && !shown_without_screen()) {
    log_info("Password Required: no screen, answered Cancel\n");
    return kPasswordCancel;
  }
  const ui::Font font = widgets::window_metrics().dialog_font;
  const ui::Rect client = ui::dialog_units(font, 0, 0, kWidth, kHeight);
  const ui::Size screen = ui::screen_size();
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  // Centred, but never at a negative position: a screen 1000 wide and a prompt 400 wide give x =
  // 300, a screen 300 wide gives 0.
  const int x = screen.width > w ? (screen.width - w) / 2 : 0;
  const int y = screen.height > h ? (screen.height - h) / 2 : 0;
  if (!create(parent_, ui::Rect{x, y, x + w, y + h}, kPasswordDialogId, "Password Required",
              ui::WindowKind::TopLevel)) {
    log_error("Password Required window could not be made\n");
    return kPasswordCancel;
  }
  label_.create(this, ui::dialog_units(font, 8, 9, 155, 8), 0xFFFF, "Please enter password:");
  edit_.create(this, ui::dialog_units(font, 7, 23, 155, 14), kPasswordEditId);
  edit_.set_password(true);
  ok_.create(this, ui::dialog_units(font, 29, 49, 50, 14), kPasswordOk, "OK");
  ok_.set_default(true);
  cancel_.create(this, ui::dialog_units(font, 90, 49, 50, 14), kPasswordCancel, "Cancel");
  for (ui::Window* c : {static_cast<ui::Window*>(&label_), static_cast<ui::Window*>(&edit_),
                        static_cast<ui::Window*>(&ok_), static_cast<ui::Window*>(&cancel_)}) {
    c->set_font(font);
    c->show();
  }
  show();
  if (!ui::no_screen()) raise();
  edit_.set_focus();
  ui::run_modal(*this, [this] { return result_ != 0; });
  const int result = result_ != 0 ? result_ : kPasswordCancel;
  if (created()) destroy();
  return result;
}

void CPasswordDlg::end(int result) {
  if (result == kPasswordOk) {
    std::string typed = edit_.text();
    // Only OK compares, so Cancel after the right text is not a match. An earlier match is kept
    // because end() empties the edit: a second OK before the loop stops would otherwise compare
    // the empty text and lose it.
    correct_ = correct_ || net::same_digest(net::sha256_hex(typed), expected_);
    typed.assign(typed.size(), '\0');
  }
  edit_.set_text("");
  result_ = result;
}

void CPasswordDlg::on_command(int id) {
  if (id == kPasswordOk || id == kPasswordCancel) end(id);
}

void CPasswordDlg::on_key(const ui::KeyEvent& e) {
  if (!e.down) return;
  if (e.key == ui::kKeyReturn) end(kPasswordOk);
  if (e.key == ui::kKeyEscape) end(kPasswordCancel);
}

bool CPasswordDlg::on_close() {
  // A close that comes after OK or Cancel keeps the answer already given.
  if (result_ == 0) end(kPasswordCancel);
  return false;  // the loop ends it
}

bool ask_service_password(const std::string& expected_digest, ui::Window* parent) {
  CPasswordDlg prompt(expected_digest, parent);
  // IsPasswordCorrect has an answer only after DoModal returns, so the order of the two operands
  // matters.
  return prompt.DoModal() == kPasswordOk && prompt.IsPasswordCorrect();
}

}  // namespace tavix::remote
