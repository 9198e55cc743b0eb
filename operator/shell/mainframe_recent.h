#pragma once
// The main window's recent-file lists (jobs, imported CGI files, imported
// text configuration files): 16 entries each, newest first, kept in the
// program's saved settings, shown in the file menu by short names.

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/menus.h"
#include "platform/ui/saved_settings.h"

namespace tavix::shell {

inline constexpr int kRecentEntries = 16;
inline constexpr size_t kRecentNameMax = 30;

class RecentFileList {
 public:
  // `section` as "Tavix5"; entries are saved as "file1" .. "file16".
  explicit RecentFileList(std::string section) : section_(std::move(section)) {}

  void read(const ui::SavedSettings& settings);
  void write(ui::SavedSettings& settings) const;
  // Puts `path` first, dropping an older copy of it and the 17th entry.
  void add(const std::string& path);
  void remove(int index);
  const std::vector<std::string>& entries() const { return entries_; }
  const std::string& section() const { return section_; }
  // The menu name of entry i: relative to `folder` when inside it, cut to 30
  // characters by keeping the end ("..." in front); the file name at least.
  std::string display_name(int index, std::string_view folder) const;

 private:
  std::string section_;
  std::vector<std::string> entries_;
};

// The items of a recent-file submenu: ids first_id + i for the filled entries.
std::vector<ui::MenuItem> recent_menu_items(const RecentFileList& list, int first_id, std::string_view folder);

// Menu markers and first ids of the three lists.
inline constexpr int kRecentJobsMarker = 1507;
inline constexpr int kRecentJobsFirst = 1520;
inline constexpr int kRecentCgiMarker = 2010;
inline constexpr int kRecentCgiFirst = 2020;
inline constexpr int kRecentTextMarker = 1613;
inline constexpr int kRecentTextFirst = 1620;

}  // namespace tavix::shell
