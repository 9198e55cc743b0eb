#pragma once
// A log file that a program run writes line by line ("TavixOut.txt",
// "RootOut.txt"). The run's first line starts the file afresh, unless
// another running copy of the program writes the same file: that copy's
// lines are never lost, and this run adds its own after them. Which run
// writes a file is an exclusive advisory lock on it, held while the run
// writes it.
//
// Not thread-safe: callers that write from several threads hold their own lock.

#include <string>
#include <string_view>

namespace tavix {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&& other) noexcept;

  // Appends `text` to the file at `path`. The first write to a path (and a
  // `restart`) empties the file first when no other process writes it.
  // False when the file cannot be opened or written.
  bool write(const std::string& path, std::string_view text, bool restart = false);
  // True once a line went to the file of the last write's path.
  bool started() const { return !path_.empty(); }
  // True while this run holds the file (no other copy wrote it first).
  bool owned() const { return lock_fd_ >= 0; }

 private:
  void release();
  std::string path_;  // the file written so far; empty before the first line
  int lock_fd_ = -1;  // holds the file's lock while this run owns it
};

}  // namespace tavix
