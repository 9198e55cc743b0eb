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
    lines.push_back((cls == LogClass::Error ? "E " : "I ") + std::string(line));
  }
  bool write_load(std::string_view) override { return true; }
  std::vector<std::string> lines;

 private:
  LogSink* previous_;
};

}  // namespace tavix::shell
