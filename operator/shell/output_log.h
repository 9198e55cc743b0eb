#pragma once
// The output log "TavixOut.txt" and the start/stop log "TavixLoad.txt" in the
// home folder, and the echoes of each line to the status bar, the message
// monitor and the console. Installed as the log sink at start-up.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "common/log_file.h"

namespace tavix::shell {

// A place that shows log lines: the window layer's status bar and message
// monitor, or the console. Every member has a do-nothing default.
class LogEcho {
 public:
  virtual ~LogEcho() = default;
  // The latest line, without its trailing newline, for the status bar.
  virtual void show_status(std::string_view /*text*/) {}
  // A line for the message monitor, without its trailing newline.
  virtual void add_monitor_line(std::string_view /*text*/, bool /*info*/) {}
  // A line for the console, always ending in a newline.
  virtual void console_line(std::string_view /*text*/) {}
};

// Echoes lines to a C stream (the console window's standard output).
class ConsoleEcho : public LogEcho {
 public:
  explicit ConsoleEcho(std::FILE* stream) : stream_(stream) {}
  void console_line(std::string_view text) override;

 private:
  std::FILE* stream_;
};

class OutputLog : public LogSink {
 public:
  // The first line written starts "TavixOut.txt" afresh (never under
  // another running copy that writes it); later lines append.
  void write(LogClass cls, std::string_view line) override;
  // Appends to "TavixLoad.txt".
  bool write_load(std::string_view line) override;

  void add_echo(LogEcho* echo);
  void remove_echo(LogEcho* echo);
  // True once the output log has been opened since start-up.
  bool started() const { return file_.started(); }

  // Paths of the two files in the home folder (bare names without one).
  static std::string output_path();
  static std::string load_path();

 private:
  LogFile file_;
  std::vector<LogEcho*> echoes_;
};

// The program's output log (module state); reset_output_log() forgets that
// the file was started and drops every echo.
OutputLog& output_log();
void reset_output_log();

}  // namespace tavix::shell
