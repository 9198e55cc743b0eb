/*
 * Keeps a list of recent paths in memory, newest first, copies it to and from numbered keys in one
 * settings section, and turns it into menu items. Changes made by add and remove reach the
 * settings only through write, and read replaces whatever the list held.
 */
#include "operator/shell/mainframe_recent.h"

#include <algorithm>
#include <filesystem>

namespace tavix::shell {

namespace {
std::string key(int i) { return "file" + std::to_string(i + 1); }
}  // namespace

void RecentFileList::read(const ui::SavedSettings& settings) {
  entries_.clear();
  for (int i = 0; i < kRecentEntries; ++i) {
    std::string v = settings.get(section_, key(i));
    // Empty values are skipped and gaps close up: with only file1 and file3 set, they become
    // entries 0 and 1.
    if (!v.empty()) entries_.push_back(v);
  }
}

void RecentFileList::write(ui::SavedSettings& settings) const {
  for (int i = 0; i < kRecentEntries; ++i) {
    if (i < static_cast<int>(entries_.size())) {
      settings.set(section_, key(i), entries_[static_cast<size_t>(i)]);
    } else {
      // Keys past the end are removed, or entries dropped from the list would come back at the
      // next read.
      settings.remove(section_, key(i));
    }
  }
}

void RecentFileList::add(const std::string& path) {
  if (path.empty()) return;
  entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
  entries_.insert(entries_.begin(), path);
  if (entries_.size() > kRecentEntries) entries_.resize(kRecentEntries);
}

void RecentFileList::remove(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  entries_.erase(entries_.begin() + index);
}

std::string RecentFileList::display_name(int index, std::string_view folder) const {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return {};
  std::string name = entries_[static_cast<size_t>(index)];
  std::string base(folder);
  // The closing slash makes the match stop at a folder boundary, so /jobs does not match
  // /jobs2/a.job.
  if (!base.empty() && base.back() != '/') base += '/';
  if (!base.empty() && name.size() > base.size() && name.compare(0, base.size(), base) == 0) {
    name = name.substr(base.size());
  }
  if (name.size() <= kRecentNameMax) return name;
  std::string file = std::filesystem::path(name).filename().string();
  // A file name of 26 characters or more leaves no room for a folder after the four characters of
  // the prefix, so it stands alone, cut after 30. Otherwise the last 26 characters of the path
  // follow the prefix.
  if (file.size() + 4 >= kRecentNameMax) return file.substr(0, kRecentNameMax);
  return ".../" + name.substr(name.size() - (kRecentNameMax - 4));
}

std::vector<ui::MenuItem> recent_menu_items(const RecentFileList& list, int first_id, std::string_view folder) {
  std::vector<ui::MenuItem> items;
  const int n = std::min(static_cast<int>(list.entries().size()), kRecentEntries);
  for (int i = 0; i < n; ++i) {
    std::string name = list.display_name(i, folder);
    // The id carries the entry's index, so a command minus first_id gives the index again.
    if (!name.empty()) items.push_back(ui::MenuItem{first_id + i, name});
  }
  return items;
}

}  // namespace tavix::shell
