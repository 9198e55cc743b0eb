#pragma once
// The code-built message windows: one modeless window of each kind (error,
// warning, information, confirmation, suppressible warning, suppressible
// confirmation), reused: a new call replaces or re-targets the open one.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "operator/shell/messages.h"
#include "operator/widgets/dialog_window.h"
#include "platform/ui/controls.h"

namespace tavix::shell {

// Lines of a message text: cut at each newline and after 100 characters.
std::vector<std::string_view> message_lines(std::string_view text);
inline constexpr size_t kMessageLineMax = 100;

// Size of a message text in the dialog font: the widest line by the line
// count times the tallest line; 10 x 2 rows when there is no main window.
ui::Size measure_message_text(std::string_view text);

// Id of the message text control.
inline constexpr int kMessageTextId = 0xFFFF;

class DialogMessages : public MessageWindows {
 public:
  DialogMessages();
  ~DialogMessages() override;

  int show_error(const std::string& text) override;
  int show_warning(const std::string& text) override;
  int show_information(const std::string& text) override;
  int close_information() override;
  void show_confirm(const std::string& text, MessageCallback on_yes, MessageCallback on_no) override;
  void show_suppressible_warning(const std::string& text, MessageCallback on_dont_warn) override;
  void show_suppressible_confirm(const std::string& text, MessageCallback on_ask_again,
                                 MessageCallback on_dont_ask) override;
  void close_suppressible_confirm() override;
  void message_box(const std::string& caption, const std::string& text, BoxIcon icon) override;
  bool ask_ok_cancel(const std::string& caption, const std::string& text) override;
  bool ask_yes_no(const std::string& caption, const std::string& text) override;

  enum Kind { kError, kWarning, kInformation, kConfirm, kSuppressibleWarning, kSuppressibleConfirm, kKinds };
  // The open window of a kind, or null.
  widgets::CDialogWindow* window(Kind kind) const { return slots_[kind].owner; }

  struct Slot {
    widgets::CDialogWindow* owner = nullptr;  // cleared when the window goes
    MessageCallback on_yes;                    // Apply ("Yes", "Ask Again")
    MessageCallback on_no;                     // Exit, run before the window goes
    MessageCallback on_calc;                   // Calc ("Don't warn", "Don't Ask")
  };

 private:
  widgets::CDialogWindow* build(Kind kind, const std::string& text);
  void close(Kind kind);
  std::array<Slot, kKinds> slots_;
};

// Routes the dialog framework's information and error calls (its Help
// button among them) to the message windows.
void install_dialog_messages();

}  // namespace tavix::shell
