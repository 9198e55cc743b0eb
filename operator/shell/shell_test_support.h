#pragma once
// Test helpers of the shell: a log sink that keeps every line.

#include <string>
#include <vector>

#include "common/log.h"

namespace tavix::shell {

class RecordingLog : public LogSink {
 public:
  RecordingLog() : previous_(set_log_sink(this)) {}
  ~RecordingLog() override { set_log_sink(previous_); }
  void write(LogClass cls, std::string_view line) override {
    // A seam the test leaves empty reports itself; those reports are kept
    // apart from the lines the tests check.
    std::vector<std::string>& to = line.ends_with(" is not part of this build\n") ? not_built : lines;
    to.push_back((cls == LogClass::Error ? "E " : "I ") + std::string(line));
  }
  bool write_load(std::string_view) override { return true; }
  std::vector<std::string> lines;
  std::vector<std::string> not_built;

 private:
  LogSink* previous_;
};

}  // namespace tavix::shell
