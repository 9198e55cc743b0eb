#pragma once
// The icon window's settings file, "iconic.xml" in the icon-job folder: the
// number of job slots, the slot titles and the axes whose positions the
// window stores into waypoints.
//
// The file declares the Windows-1251 code page and is written in it; a
// character that code page lacks is written as a numeric character
// reference. Reading goes through the declared encoding (a file declaring
// UTF-8, or nothing, is read as UTF-8). Inside the program every text is
// UTF-8. The file is always written whole: a temporary file renamed over the
// old one, so a failed write leaves the old file as it was.
//
// Window thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tavix::iconic {

inline constexpr const char* kSettingsFileName = "iconic.xml";
// The slot count a file may set.
inline constexpr int kMinSlots = 1;
inline constexpr int kMaxSlots = 1000;

// What a settings file held.
struct IconicSettingsFile {
  bool loaded = false;                              // the file was there and read
  std::optional<int> capacity;                      // "move_list_capacity", held to 1..1000
  std::vector<std::pair<int, std::string>> titles;  // ("id" or -1, text), in file order
  std::vector<std::string> axes;                    // "axis" texts, in file order
};

// Reads the file; a missing or unreadable file gives loaded false (logged
// as the window logs it: "failed to load XML document").
IconicSettingsFile read_iconic_settings(const std::filesystem::path& path);
// The same from the file's bytes (the fuzz target's road); `path` only names
// it in messages.
IconicSettingsFile parse_iconic_settings(std::string_view bytes, const std::string& path);

// The file's bytes for a slot count, the titles of the slots that hold a job
// (slot number from 1, text) and the stored axes' names, in that order.
std::string iconic_settings_text(int capacity, const std::vector<std::pair<int, std::string>>& titles,
                                 const std::vector<std::string>& axes);
// Writes those bytes whole over `path` (the folder is made when missing).
std::error_code write_iconic_settings(const std::filesystem::path& path, std::string_view bytes);

// The Windows-1251 code page. To it, as the text of an element or an
// attribute: the markup characters as entities, characters the code page
// lacks as "&#xHHHH;", control characters other than tab and line ends left
// out (XML has no place for them). From it: every byte to its UTF-8 character (the
// one byte it leaves undefined, 0x98, becomes U+FFFD).
std::string utf8_to_cp1251_xml(std::string_view utf8);
std::string cp1251_to_utf8(std::string_view bytes);

}  // namespace tavix::iconic
