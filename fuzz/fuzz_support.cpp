/*
 * Keeps a fuzz run silent and gives it files to work on. The sinks and message handlers swallow
 * output, and the yes/no question is answered yes, so nothing waits for a user. The scratch folder
 * is made on first use, and targets build the paths they pass to write_bytes from it.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/log.h"
#include "operator/storage/storage_messages.h"
#include "platform/rtk/console.h"

namespace tavix::fuzz {
namespace {

class NullSink final : public LogSink {
 public:
  void write(LogClass, std::string_view) override {}
  bool write_load(std::string_view) override { return true; }
};

struct Scratch {
  std::filesystem::path path;
  Scratch() {
    // A memory file system when there is one: the readers' writes flush
    // every file, which on a disk would slow each run a hundredfold.
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path();
    std::string templ = (base / "tavix-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so templ must be writable; the unique name keeps parallel
    // processes apart.
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    path = templ;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

void quiet_logs() {
  static NullSink sink;
  set_log_sink(&sink);
  rtk::set_console_sink([](std::string_view) {});
  auto& m = storage::storage_messages();
  m.error_box = [](const std::string&) {};
  m.inform_box = [](const std::string&) {};
  m.warning_box = [](const std::string&) {};
  m.message_box = [](const std::string&) {};
  m.ask_yes_no = [](const std::string&) { return true; };
}

// The static is destroyed on normal exit only; after an abort the folder stays.
const std::filesystem::path& scratch_folder() {
  static Scratch s;
  return s.path;
}

void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
  // Three system calls, no stream buffer: a target writes a file an input.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so each pass resumes at done.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The parts are views into the input's memory, which must outlive them. With mark "%" and
// max_parts 2, "a%b%c" gives "a" and "b%c"; an empty input gives one empty part.
std::vector<std::string_view> split_parts(std::string_view input, std::string_view mark, std::size_t max_parts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    const std::size_t at = input.find(mark);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + mark.size());
  }
  parts.push_back(input);
  return parts;
}

}  // namespace tavix::fuzz
