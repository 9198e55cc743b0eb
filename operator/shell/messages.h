#pragma once
// Message windows of the operator program: error, warning, information,
// confirmation, suppressible warning and suppressible confirmation, plus the
// plain modal boxes start-up needs before any window exists.
//
// Code below the window layer (storage, link, start-up) calls the free
// functions here. They keep the shared state (suppression flags, the latest
// Yes callback, `error_box_shown`) and hand the showing to the installed
// `MessageWindows`. The window layer installs real windows; until then a
// headless implementation logs every text and answers "No"/"Cancel".
//
// Every call runs on the operator program's window thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace tavix::shell {

using MessageCallback = std::function<void()>;

enum class BoxIcon { Information, Warning, Error, Question };

// What a window layer provides. The free functions below decide what to show;
// an implementation only shows it and reports the user's answer through the
// callbacks it is given. Modeless calls return at once.
class MessageWindows {
 public:
  virtual ~MessageWindows() = default;

  // "Error" / "Warning" / "Information" window with one "OK" button, replacing
  // an open window of the same kind. An empty text only closes the open one.
  // Returns the text length when a window is shown, else 0.
  virtual int show_error(const std::string& text) = 0;
  virtual int show_warning(const std::string& text) = 0;
  virtual int show_information(const std::string& text) = 0;
  // Closes the "Information" window; 0 when none was open.
  virtual int close_information() = 0;

  // "Confirm" window with "Yes" and "No". When one is already open it is
  // brought to the front with the new text and keeps its No behaviour.
  // `on_yes` runs after the window is destroyed by "Yes"; `on_no` (may be
  // empty) runs before the window is destroyed by "No".
  virtual void show_confirm(const std::string& text, MessageCallback on_yes,
                            MessageCallback on_no) = 0;

  // "Warning" window with "Warn Again" (just closes) and "Don't warn"
  // (closes, then runs `on_dont_warn`).
  virtual void show_suppressible_warning(const std::string& text,
                                         MessageCallback on_dont_warn) = 0;

  // "Confirm" window with "Ask Again" (runs `on_ask_again`), "Don't Ask"
  // (runs `on_dont_ask`) and "No" (closes, nothing else).
  virtual void show_suppressible_confirm(const std::string& text,
                                         MessageCallback on_ask_again,
                                         MessageCallback on_dont_ask) = 0;
  virtual void close_suppressible_confirm() = 0;

  // Modal plain message box with one OK button; returns when it is closed.
  virtual void message_box(const std::string& caption, const std::string& text,
                           BoxIcon icon) = 0;
  // Modal OK/Cancel question; true for OK.
  virtual bool ask_ok_cancel(const std::string& caption, const std::string& text) = 0;
  // Modal Yes/No question; true for Yes.
  virtual bool ask_yes_no(const std::string& caption, const std::string& text) = 0;
};

// Logs every text with log_info and answers every question with its stated
// default: OK/Cancel questions Cancel (`ok_answer` false), confirmations "No".
// Nothing is ever shown.
class HeadlessMessages : public MessageWindows {
 public:
  explicit HeadlessMessages(bool ok_answer = false) : ok_answer_(ok_answer) {}
  int show_error(const std::string& text) override;
  int show_warning(const std::string& text) override;
  int show_information(const std::string& text) override;
  int close_information() override;
  void show_confirm(const std::string& text, MessageCallback on_yes,
                    MessageCallback on_no) override;
  void show_suppressible_warning(const std::string& text, MessageCallback on_dont_warn) override;
  void show_suppressible_confirm(const std::string& text, MessageCallback on_ask_again,
                                 MessageCallback on_dont_ask) override;
  void close_suppressible_confirm() override;
  void message_box(const std::string& caption, const std::string& text, BoxIcon icon) override;
  bool ask_ok_cancel(const std::string& caption, const std::string& text) override;
  bool ask_yes_no(const std::string& caption, const std::string& text) override;

 private:
  bool ok_answer_;
  bool information_open_ = false;
};

// Installs the window layer's implementation (nullptr: the headless default).
// Returns the previous one. The caller keeps ownership.
MessageWindows* install_message_windows(MessageWindows* windows);
MessageWindows& message_windows();

// Number of suppressible warnings and confirmations.
inline constexpr int kWarningCount = 14;
inline constexpr int kConfirmCount = 2;
extern const std::array<const char*, kWarningCount> warning_texts;
extern const std::array<const char*, kConfirmCount> confirm_texts;

// Module state of the message functions; reset_messages() restores the start.
struct MessageState {
  std::array<int, kWarningCount> warn_flags{};   // 1: still shown
  std::array<int, kConfirmCount> ask_flags{};    // 1: still asked
  bool new_message_boxes = false;                // the NewMessageBoxes setting
  std::uint8_t error_box_shown = 0;              // set when an error window is built
  MessageCallback confirm_yes;                   // the latest confirm_box Yes
  MessageCallback dont_ask_proceed;              // the latest confirm_dont_ask action
};
MessageState& message_state();
void reset_messages();

// printf-style message windows. A null format is an empty text.
// Results as the window functions above; 0 when a plain box was used.
int error_box(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int warning_box(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int inform_box(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int close_inform_box();
// "Confirm" window: `yes` on "Yes", `no` (optional) on "No".
void confirm_box(MessageCallback yes, const char* text, MessageCallback no = {});
// Suppressible warning by index 0..13; returns its flag after the call
// (1 shown, 0 suppressed). Out-of-range indexes show nothing and return 0.
int warn_once(int index);
// Suppressible confirmation by index 0..1: runs `proceed` at once when that
// confirmation is set not to ask, else asks.
void confirm_dont_ask(MessageCallback proceed, int index);
void enable_all_warnings();
void enable_all_confirms();

// Modal boxes for start-up (before the main window exists) and the few
// questions that must block.
void message_box(const std::string& caption, const std::string& text,
                 BoxIcon icon = BoxIcon::Warning);
bool ask_ok_cancel(const std::string& caption, const std::string& text);
bool ask_yes_no(const std::string& caption, const std::string& text);

// Routes the settings data bases' messages (storage_messages.h) to these
// windows: errors, information, warnings, plain boxes and Yes/No questions.
void install_storage_messages();

}  // namespace tavix::shell
