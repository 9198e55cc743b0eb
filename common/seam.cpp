#include "common/seam.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "common/log.h"

namespace tavix::seam {
namespace {

// What this run has already reported.
struct Reports {
  std::mutex lock;
  std::set<std::string, std::less<>> said;
};
Reports& reports() {
  static Reports r;
  return r;
}

}  // namespace

void not_built(std::string_view what) {
  Reports& r = reports();
  {
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.said.find(what) != r.said.end()) return;
    r.said.emplace(what);
  }
  log_level(5, "%.*s is not part of this build\n", static_cast<int>(what.size()), what.data());
}

void reset_reports() {
  Reports& r = reports();
  std::lock_guard<std::mutex> hold(r.lock);
  r.said.clear();
}

void SeamList::add_state(std::string_view owner, std::string_view member, bool filled) {
  std::string line(owner);
  line += "::";
  line += member;
  line += filled ? " filled" : " empty";
  lines_.push_back(std::move(line));
}

std::string SeamList::text() const {
  std::vector<std::string> sorted = lines_;
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  for (const std::string& l : sorted) out += l + "\n";
  return out;
}

bool write_seam_list(const SeamList& list, const std::string& path) {
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr) return false;
  const std::string text = list.text();
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

}  // namespace tavix::seam
