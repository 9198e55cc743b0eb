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
// A folder picked from the desktop's folder browser, starting at `folder`;
// nothing when cancelled, or at once without a screen.
std::optional<std::string> choose_folder_dialog(Window* owner, std::string_view title, std::string_view folder);

// A file dialog with the choices the job store needs: filters (their index
// from 0 is the answer's), a default suffix added to a name typed without
// one, no overwrite question of its own (the caller asks), an optional check
// box under the file name (shown when saving), and the list or details view.
struct FileDialogOptions {
  bool save = false;
  // Opening: only a file that exists may be chosen.
  bool must_exist = true;
  // Saving: the dialog asks before a chosen file that exists is replaced.
  bool overwrite_prompt = false;
  std::string title;
  std::string folder;
  std::string initial_name;         // empty: none; with "*" or "?" it only filters the list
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
// Lets file dialogs show and wait for an answer without a screen too, so a
// test answers the real dialog with real keys (off by default: without a
// screen nobody could answer).
void show_file_dialogs_without_screen(bool on);

// A filter list as the pickers write it, "Text Files (*.txt)|*.txt|All Files
// (*.*)|*.*||": pairs of a name and its patterns (separated by ";"), ended by
// an empty name. Each pair becomes one entry of FileDialogOptions::filters,
// shown by its name and matching its own patterns, "*.*" matching every
// file (a name without a dot too).
std::vector<std::string> file_filters(std::string_view pairs);

}  // namespace tavix::ui
