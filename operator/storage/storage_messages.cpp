/*
 * Routes each operator message: the text is formatted first, then handed to the function installed
 * in the shared StorageMessages object or, when that slot is empty, written to the log. Error and
 * plain message boxes fall back to the error log, inform and warning boxes to the information log.
 * A separate mapping turns failed file operations into error numbers.
 */
#include "operator/storage/storage_messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "common/log.h"
#include "common/text_format.h"

namespace tavix::storage {
namespace {


}  // namespace

StorageMessages& storage_messages() {
  static StorageMessages m;
  return m;
}

void reset_storage_messages() { storage_messages() = StorageMessages{}; }

void storage_error_box(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  if (storage_messages().error_box) {
    storage_messages().error_box(text);
  } else {
    log_error("%s", text.c_str());
  }
}

void storage_inform_box(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  if (storage_messages().inform_box) {
    storage_messages().inform_box(text);
  } else {
    log_info("%s", text.c_str());
  }
}

void storage_warning_box(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  if (storage_messages().warning_box) {
    storage_messages().warning_box(text);
  } else {
    log_info("%s", text.c_str());
  }
}

void storage_message_box(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  if (storage_messages().message_box) {
    storage_messages().message_box(text);
  } else {
    log_error("%s", text.c_str());
  }
}

bool storage_ask_yes_no(const std::string& text) {
  if (storage_messages().ask_yes_no) return storage_messages().ask_yes_no(text);
  log_info("%s", text.c_str());
  return false;
}

void console_line(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  log_info("%s", text.c_str());
}

int file_error_number(std::error_code ec) {
  if (!ec) return 0;
  // Codes from another category, such as the one iostream uses, do not share errno's numbering, so
  // their values must not reach the switch.
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) {
    return kErrEndOfFile;
  }
  // Several errno values fold into one number: on Linux a read-only file system, errno 30, gives
  // 13, while a full disk, errno 28, has no case and stays 28.
  switch (ec.value()) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES: case EPERM: case EROFS: return 13;
    case EEXIST: return 17;
    case EINVAL: return 22;
    case EMFILE: case ENFILE: return 24;
    case EBADF: return 9;
    default: return ec.value();
  }
}

}  // namespace tavix::storage
