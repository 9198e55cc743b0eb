#pragma once
// Test support of the run commands and the windows above them: message
// windows that record every text, as run control's fixture does, and answer
// confirmations and Yes/No questions from a script.

#include <deque>
#include <string>

#include "operator/runcontrol/runcontrol_test_support.h"

namespace tavix::runcontrol::testing {

class ScriptedMessages : public RecordingMessages {
 public:
  std::deque<bool> answers;  // Yes (true) or No, in order; none left: No

  void show_confirm(const std::string& t, shell::MessageCallback yes, shell::MessageCallback no) override {
    shown.push_back("confirm:" + t);
    if (next()) {
      if (yes) yes();
    } else if (no) {
      no();
    }
  }
  bool ask_yes_no(const std::string&, const std::string& t) override {
    shown.push_back("ask:" + t);
    return next();
  }

 private:
  bool next() {
    const bool a = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
};

}  // namespace tavix::runcontrol::testing
