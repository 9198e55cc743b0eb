#pragma once
// How the settings data bases report to the operator: error and information
// windows, plain message boxes and a Yes/No question. Storage sits below the
// window layer, so the shell installs these; until then each text goes to the
// log and every question is answered "No".

#include <functional>
#include <string>
#include <system_error>

namespace tavix::storage {

struct StorageMessages {
  std::function<void(const std::string&)> error_box;
  std::function<void(const std::string&)> inform_box;
  std::function<void(const std::string&)> warning_box;
  std::function<void(const std::string&)> message_box;
  std::function<bool(const std::string&)> ask_yes_no;  // true for Yes
};

// The installed functions; empty members fall back to the log.
StorageMessages& storage_messages();
void reset_storage_messages();

void storage_error_box(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void storage_inform_box(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void storage_warning_box(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void storage_message_box(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
bool storage_ask_yes_no(const std::string& text);
// The lines the older routines print on the console go to the log.
void console_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The run-time error number of a failed file operation, in the numbering the
// file error texts use: 2 file not found, 3 path not found, 9 end of file or
// bad file, 13 access disallowed, 17 already exists, 22 invalid argument,
// 24 out of handles; other numbers pass through.
int file_error_number(std::error_code ec);
inline constexpr int kErrEndOfFile = 9;

}  // namespace tavix::storage
