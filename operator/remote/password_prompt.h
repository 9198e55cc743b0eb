#pragma once
// The prompt that guards service operations with a password: reviving a
// network node, saving default settings, altering lens default currents. The
// caller gives the digest of the text that must be typed, shows the prompt and
// then asks whether the typed text matched. The prompt says nothing about a
// wrong entry; the caller decides what to do and say. What was typed never
// leaves the prompt: it is compared as a digest and cleared when it closes.

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::remote {

inline constexpr int kPasswordDialogId = 187;
inline constexpr int kPasswordEditId = 7335;
inline constexpr int kPasswordOk = 1;
inline constexpr int kPasswordCancel = 2;

class CPasswordDlg : public ui::Window {
 public:
  // `expected_digest`: the SHA-256 digest (hex) of the password.
  explicit CPasswordDlg(std::string expected_digest, ui::Window* parent = nullptr);
  ~CPasswordDlg() override;

  // Shows the prompt and waits: kPasswordOk when OK ended it (whether or not
  // the text matched), kPasswordCancel for Cancel, Escape or the close box.
  int DoModal();
  bool IsPasswordCorrect() const { return correct_; }

  // While the prompt is up (tests type into it as an operator would).
  ui::Edit& entry() { return edit_; }
  ui::Button& ok_button() { return ok_; }
  ui::Button& cancel_button() { return cancel_; }

  // A prompt needs someone to answer it: without a screen it answers Cancel at
  // once, unless tests let it show (off by default).
  static void show_without_screen(bool on);

 protected:
  void on_command(int id) override;
  void on_key(const ui::KeyEvent& e) override;
  bool on_close() override;

 private:
  void end(int result);

  std::string expected_;
  ui::Window* parent_;
  ui::Label label_;
  ui::Edit edit_;
  ui::Button ok_;
  ui::Button cancel_;
  bool correct_ = false;
  int result_ = 0;
};

// The usual calling order: shows a prompt for `expected_digest`; true only
// when OK was pressed with the right text.
bool ask_service_password(const std::string& expected_digest, ui::Window* parent);

}  // namespace tavix::remote
