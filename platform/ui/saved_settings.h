#pragma once
// The program's saved settings (recent files and the like): sections of
// key = text entries in a per-user file that outlives the program.

#include <memory>
#include <string>
#include <string_view>

namespace tavix::ui {

class SavedSettings {
 public:
  // The user's settings file of the program; `path` names another file (tests).
  SavedSettings();
  explicit SavedSettings(const std::string& path);
  ~SavedSettings();
  SavedSettings(const SavedSettings&) = delete;
  SavedSettings& operator=(const SavedSettings&) = delete;

  std::string get(std::string_view section, std::string_view key) const;  // empty when unset
  void set(std::string_view section, std::string_view key, std::string_view value);
  void remove(std::string_view section, std::string_view key);
  // Writes pending changes to the file now.
  void sync();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavix::ui
