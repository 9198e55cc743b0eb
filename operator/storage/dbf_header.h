#pragma once
// The settings data bases (.dbf): their file names, titles, versions and the
// common header at offset 0 of each: the title (with its NUL, except in the
// hand-held box file), "VERSION " with its NUL, a 6-byte version text and the
// end mark 1A 00 00 00. Fixed-size records follow the header.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::storage {

// File ids 0..6 are the ones the start-up version check knows.
enum class DbfId : int { Config = 0, Axis = 1, Lens = 2, Vtrs = 3, Carts = 4, Serial = 5, Cgi = 6, Kine = 7, Hhb = 8 };
inline constexpr int kDbfCount = 9;

struct DbfSpec {
  DbfId id;
  const char* file_name;     // in the configuration folder (KINE.DBF: beside the model file)
  const char* display_name;  // in messages
  const char* title;
  std::size_t title_width;   // bytes the title takes in the file
  const char* version;       // expected 5-character version text
};

const DbfSpec& dbf_spec(DbfId id);

inline constexpr std::size_t kVersionKeyWidth = 9;   // "VERSION " and a NUL
inline constexpr std::size_t kVersionWidth = 6;      // five characters and a NUL
inline constexpr std::size_t kEndMarkWidth = 4;
inline constexpr char kVersionKey[kVersionKeyWidth] = {'V', 'E', 'R', 'S', 'I', 'O', 'N', ' ', '\0'};

// The whole header's size: title width + 19.
std::size_t dbf_header_size(DbfId id);

// A fresh header with the given version text (default: the file's own).
std::vector<std::uint8_t> make_dbf_header(DbfId id, std::string_view version = {});

enum class HeaderState {
  Valid,         // key and version as this system writes them
  OtherVersion,  // key right, another version text
  BadKey,        // "VERSION " not where it belongs
  Short,         // the file ends inside the header
};

struct HeaderCheck {
  HeaderState state = HeaderState::Short;
  std::string version;  // the 5 version characters found (OtherVersion, Valid)
};

// Checks the header at the start of a file image: the version key after the
// file's title width and the version; the title itself is not compared.
HeaderCheck check_dbf_header(DbfId id, std::span<const std::uint8_t> image);

// The number a version text stands for ("4.0  " -> 4.0); 0 when none.
double dbf_version_number(std::string_view version);

// True when a header's file is read in the current layout: its own version,
// or any version the start-up check accepts unchanged (above 4.0; 4.0 is
// converted first, older ones are refused).
bool dbf_current_layout(const HeaderCheck& h);

// The data base's path in `folder`, matching an existing file's name without
// regard to case.
std::filesystem::path dbf_path(const std::filesystem::path& folder, DbfId id);

}  // namespace tavix::storage
