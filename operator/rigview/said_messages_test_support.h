#pragma once
// For the rig view's window tests: the program's error and information
// windows recorded as "Error: text" / "Information: text" into a list the
// test reads, installed for the recorder's life.

#include <string>
#include <vector>

#include "operator/shell/messages.h"

namespace tavix::rigview::testing {

class SaidMessages : public shell::HeadlessMessages {
 public:
  explicit SaidMessages(std::vector<std::string>& said) : said_(said) { previous_ = shell::install_message_windows(this); }
  ~SaidMessages() override { shell::install_message_windows(previous_); }
  SaidMessages(const SaidMessages&) = delete;
  SaidMessages& operator=(const SaidMessages&) = delete;
  int show_error(const std::string& text) override {
    said_.push_back("Error: " + text);
    return 1;
  }
  int show_information(const std::string& text) override {
    said_.push_back("Information: " + text);
    return 1;
  }

 private:
  std::vector<std::string>& said_;
  shell::MessageWindows* previous_ = nullptr;
};

}  // namespace tavix::rigview::testing
