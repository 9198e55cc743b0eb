#pragma once
// Modal message boxes and the file dialogs.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::ui {

class Window;

enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxAnswer { Ok, Cancel, Yes, No };

// True when windows have no screen to be shown on (the offscreen platform):
// modal boxes, menus and file dialogs then answer at once, as if cancelled.
bool no_screen();

// Shows a modal message box owned by `owner` (may be null) and waits for it.
BoxAnswer message_box(Window* owner, std::string_view text, std::string_view caption, BoxButtons buttons,
                      BoxIcon icon);

// Tests answer message boxes through this hook instead of a screen.
struct BoxRequest {
  std::string text;
  std::string caption;
  BoxButtons buttons;
  BoxIcon icon;
};
using MessageBoxHook = std::function<BoxAnswer(const BoxRequest&)>;
MessageBoxHook set_message_box_hook(MessageBoxHook hook);

// A modal question with a one-line field (a password field hides what is
// typed): the text typed, or nothing for Cancel. Without a screen it answers
// Cancel at once, unless a hook answers.
std::optional<std::string> ask_text(Window* owner, std::string_view caption, std::string_view label, bool password);
using TextQuestionHook = std::function<std::optional<std::string>(std::string_view caption)>;
TextQuestionHook set_text_question_hook(TextQuestionHook hook);

// File dialogs; `filter` as "Job files (*.job);;All files (*)". Empty result
// when cancelled.
std::optional<std::string> open_file_dialog(Window* owner, std::string_view title, std::string_view folder,
                                            std::string_view filter);
std::optional<std::string> save_file_dialog(Window* owner, std::string_view title, std::string_view initial_path,
                                            std::string_view filter);

// A file dialog with the choices the job store needs: filters (their index
// from 0 is the answer's), a default suffix added to a name typed without
// one, no overwrite question of its own (the caller asks), an optional check
// box under the file name (shown when saving), and the list or details view.
struct FileDialogOptions {
  bool save = false;
  std::string title;
  std::string folder;
  std::string initial_name;         // empty: none
  std::vector<std::string> filters; // "Job Files (*.job)", ...
  std::string default_suffix;       // without its dot
  std::string check_box;            // empty: none
  bool checked = false;
  bool details_view = false;
};
struct FileDialogAnswer {
  std::string path;
  int filter = 0;
  bool checked = false;
};
// Modal; nothing when cancelled, or at once without a screen.
std::optional<FileDialogAnswer> file_dialog(Window* owner, const FileDialogOptions& options);
// Tests look at a file dialog as the operator would see it: with a hook set,
// file_dialog shows its dialog (without a screen too) until its folder is
// listed, calls the hook, and answers as if cancelled.
using ShownDialogHook = std::function<void()>;
ShownDialogHook set_file_dialog_hook(ShownDialogHook hook);

}  // namespace tavix::ui
