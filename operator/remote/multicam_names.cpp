/*
 * Turns the camera and position names into lines of "key: value" text and back. Reading cuts the
 * file into lines, splits each with token, and accepts a camera or position line only when it
 * carries the next number due, so the order of the lines decides whose list a position joins.
 * Writing builds the whole text in memory and hands it to the atomic file writer. Nothing is kept
 * between calls.
 */
#include "operator/remote/multicam_names.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "operator/storage/atomic_file.h"
#include "operator/storage/paths.h"

namespace tavix::remote {

namespace {

constexpr std::size_t kMaxLine = 1000;
// A colon or tab ends a key but not a value: in "camera01: 10:30" the key is camera01 and the
// value keeps its own colon.
constexpr std::string_view kKeyStoppers = "\n?;:\"!|\t";
constexpr std::string_view kValueStoppers = "\n?;\"!|";

bool starts_with_nocase(std::string_view s, std::string_view prefix, std::size_t n) {
  // The first n characters of both are compared (strnicmp): a shorter key
  // matches only where it ends with the prefix.
  for (std::size_t i = 0; i < n; ++i) {
    const char a = i < s.size() ? s[i] : '\0';
    const char b = i < prefix.size() ? prefix[i] : '\0';
    if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b))) return false;
    if (a == '\0') return true;
  }
  return true;
}

// The next token of `line` from `at` delimited by `stoppers` (strtok: runs of
// delimiters before it are skipped); empty when none is left.
std::string_view token(std::string_view line, std::size_t& at, std::string_view stoppers) {
  while (at < line.size() && stoppers.find(line[at]) != std::string_view::npos) ++at;
  const std::size_t start = at;
  while (at < line.size() && stoppers.find(line[at]) == std::string_view::npos) ++at;
  const std::string_view t = line.substr(start, at - start);
  // Without this step the value would begin with the key's colon, which is not among the value's
  // stoppers.
  if (at < line.size()) ++at;  // the delimiter that ended it
  return t;
}

std::string_view trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

std::string two_digits(const char* key, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%02d", key, n);
  return buf;
}

}  // namespace

std::filesystem::path multicam_names_path() {
  return std::filesystem::path(storage::home_folder() + kNamesFileName);
}

char name_stopper(std::string_view name) {
  const std::size_t at = name.find_first_of(kNameStoppers);
  return at == std::string_view::npos ? '\0' : name[at];
}

void read_multicam_names(const std::filesystem::path& path, MulticamNames& names) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Cleared because a file without a FullScreen line means the compact layout; the names are not
  // cleared, so those the file lacks keep their earlier text.
  names.fullscreen = false;
  // Counts the camera lines taken: the index of the next one due and, less one, the owner of the
  // positions that follow. After camera01 it is 1, so camera03 fails against "camera02" and is
  // skipped.
  int camera = 0;
  int position = 0;
  std::size_t at = 0;
  while (at < all.size()) {
    // Line ends before a line are skipped; 0xFF ends the file.
    while (at < all.size() && (all[at] == '\r' || all[at] == '\n')) ++at;
    if (at >= all.size() || static_cast<unsigned char>(all[at]) == 0xFF) break;
    std::size_t end = at;
    while (end < all.size() && all[end] != '\r' && all[end] != '\n' && static_cast<unsigned char>(all[end]) != 0xFF &&
           end - at < kMaxLine) {
      ++end;
    }
    const std::string_view line(all.data() + at, end - at);
    at = end;
    std::size_t t = 0;
    const std::string_view key = token(line, t, kKeyStoppers);
    const std::string_view raw = token(line, t, kValueStoppers);
    // "camera02:" with nothing after the colon is skipped and its number stays due; a space after
    // the colon counts as a value and trims to an empty name.
    if (key.empty() || raw.empty()) continue;
    const std::string value(trimmed(raw));
    if (camera < kNamedCameras && starts_with_nocase(key, two_digits("camera", camera + 1), 8)) {
      names.camera_names[static_cast<std::size_t>(camera)] = value;
      ++camera;
      position = 0;
    } else if (position < kNamedPositions && starts_with_nocase(key, two_digits("pos", position + 1), 5)) {
      // Positions before the first camera line or after camera08 have no list to go to, yet they
      // still use up their number.
      if (camera >= 1 && camera - 1 < kFiledCameras) {
        names.position_names[static_cast<std::size_t>(camera - 1)][static_cast<std::size_t>(position)] = value;
      }
      ++position;
    } else if (starts_with_nocase(key, "FullScreen", 10)) {
      names.fullscreen = value == "true";
    }
  }
}

std::string multicam_names_text(const MulticamNames& names) {
  // Each line written as CR LF through a text-mode stream: CR CR LF on disk.
  constexpr std::string_view kEnd = "\r\r\n";
  std::string out;
  for (int c = 0; c < kFiledCameras; ++c) {
    // The space after the colon makes an empty name count as a value when it is read back.
    out += two_digits("camera", c + 1) + ": " + names.camera_names[static_cast<std::size_t>(c)];
    out += kEnd;
    for (int p = 0; p < kNamedPositions; ++p) {
      out += two_digits("pos", p + 1) + ": " +
             names.position_names[static_cast<std::size_t>(c)][static_cast<std::size_t>(p)];
      out += kEnd;
    }
  }
  out += std::string("FullScreen: ") + (names.fullscreen ? "true" : "false");
  out += kEnd;
  return out;
}

bool write_multicam_names(const std::filesystem::path& path, const MulticamNames& names) {
  const std::string text = multicam_names_text(names);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // The writer's result tests true on failure, hence the negation.
  return !storage::write_file_atomic(path, std::span<const std::uint8_t>(bytes, text.size()));
}

}  // namespace tavix::remote
