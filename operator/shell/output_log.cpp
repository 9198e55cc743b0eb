#include "operator/shell/output_log.h"

#include <algorithm>

#include "operator/storage/paths.h"

namespace tavix::shell {
namespace {

std::string in_home(const char* name) {
  std::string path = storage::home_folder();
  path += name;
  return path;
}

std::string_view without_newline(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

bool append_bytes(const std::string& path, const char* mode, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

}  // namespace

void ConsoleEcho::console_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fflush(stream_);
}

std::string OutputLog::output_path() { return in_home("TavixOut.txt"); }
std::string OutputLog::load_path() { return in_home("TavixLoad.txt"); }

void OutputLog::write(LogClass cls, std::string_view line) {
  if (cls != LogClass::Status) {
    // A file that cannot be opened is skipped; the echoes still happen.
    (void)file_.write(output_path(), line);
  }
  if (line.empty()) return;
  std::string_view shown = without_newline(line);
  std::string console(line);
  if (console.back() != '\n') console.push_back('\n');
  // Copy: an echo may add or remove echoes while it runs.
  std::vector<LogEcho*> echoes = echoes_;
  for (LogEcho* e : echoes) {
    e->show_status(shown);
    if (cls != LogClass::Status) e->add_monitor_line(shown, cls == LogClass::Info);
    e->console_line(console);
  }
}

// Each entry ends its line, whatever its text ended with: the file is read
// one entry a line.
bool OutputLog::write_load(std::string_view line) {
  std::string entry(line);
  if (entry.empty() || entry.back() != '\n') entry.push_back('\n');
  return append_bytes(load_path(), "a", entry);
}

void OutputLog::add_echo(LogEcho* echo) {
  if (echo != nullptr && std::find(echoes_.begin(), echoes_.end(), echo) == echoes_.end())
    echoes_.push_back(echo);
}

void OutputLog::remove_echo(LogEcho* echo) {
  echoes_.erase(std::remove(echoes_.begin(), echoes_.end(), echo), echoes_.end());
}

OutputLog& output_log() {
  static OutputLog log;
  return log;
}

void reset_output_log() { output_log() = OutputLog{}; }

}  // namespace tavix::shell
