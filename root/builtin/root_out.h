#pragma once
// The built-in core's log file "RootOut.txt" in the program's home folder and
// its message print. Lines are written as they are, without a prefix; the
// first line of a program run (or a line of class 4) empties the file first,
// unless another running copy of the program writes it (see common/log_file.h).
// The file is opened, written and closed for each line, so every thread of
// the core may call in.

#include <functional>
#include <string>
#include <string_view>

namespace tavix::builtin {

inline constexpr const char* kRootOutName = "RootOut.txt";
// Class of a line that starts the file afresh.
inline constexpr int kRootLogRestart = 4;

// Where "RootOut.txt" lives (the home folder); empty: the current folder.
void set_root_out_folder(const std::string& folder);
std::string root_out_path();
// The operator program's console stream (unset: none is open).
void set_console_stream(std::function<void(std::string_view)> stream);
// Forgets that the file was written in this run (tests).
void reset_root_out();

// Appends the text to "RootOut.txt" (emptying it first on the run's first
// write or for class 4).
void win_root_log(int line_class, const char* text);
// The core's message print: the line to "RootOut.txt" and, when the console
// stream is open, to it with a newline added when the line ends in neither
// newline nor carriage return. Returns the formatted length.
int win_print_message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into one shared buffer, appends it to "RootOut.txt", returns it.
const char* win_print_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavix::builtin
