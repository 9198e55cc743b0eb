/*
 * Walks a controller line byte by byte until a known letter stands before a colon, lets the link
 * host act on it, then writes the text ahead of that prefix as an error-class line.
 */
#include "operator/link/reply_text.h"

#include <string>

#include "common/log.h"
#include "operator/link/link_host.h"

namespace tavix::link {

namespace {
// A controller line is at most 120 bytes; the log copy keeps at most this many.
constexpr std::size_t kCopyBytes = 300;
}  // namespace

void handle_controller_text(const char* text, std::size_t length) {
  std::string before;
  std::size_t i = 0;
  const auto rest = [&](std::size_t from) {
    std::size_t end = from;
    while (end < length && text[end] != '\0') ++end;
    return std::string(text + from, end - from);
  };
  for (; i < length && text[i] != '\0'; ++i) {
    // A letter on the last byte has no colon and stays text.
    const bool two = i + 1 < length && text[i + 1] == ':';
    if (two && text[i] == 'O') {
      log_info("Check the togs Root my have knocked out a flag\n");
      link_host().refresh_control_modes();
      break;
    }
    if (two && text[i] == 'X') {
      const char c = i + 2 < length ? text[i + 2] : '\0';
      if (c == 'C') {
        link_host().camera_turnover();
      } else if (c == 'S') {
        log_info("Do a step \n");
        link_host().step_forward();
      }
      // Another letter after X: ends the scan too, so "X:Q then S:no" stops nothing.
      break;
    }
    if (two && text[i] == 'W') {
      const std::string r = rest(i + 2);
      log_info("Root warning %s\n", r.c_str());
      link_host().warning_box(r);
      break;
    }
    if (two && text[i] == 'S') {
      const std::string r = rest(i + 2);
      log_info("Vorn Stop %s\n", r.c_str());
      link_host().error_box(r);
      link_host().operator_stop();
      break;
    }
    // Past 299 bytes the copy stops growing but the scan goes on, so a late prefix still acts.
    if (before.size() < kCopyBytes - 1) before.push_back(text[i]);
  }
  // Written even when empty, as for "O:".
  output_line(LogClass::Error, before);
}

}  // namespace tavix::link
