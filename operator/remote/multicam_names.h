#pragma once
// The multi-camera panel's names and layout, kept in "MulticamControl.dat"
// in the home folder: a camera name for each of the seven cameras, fourteen
// position names for each, and the full-screen choice. 106 text lines, each
// ending in CR CR LF as the file has always been written:
//   camera01: <name>, pos01: <name> .. pos14: <name>, camera02: ..., FullScreen: true|false
//
// Reading keeps what it understands and skips the rest; a camera line that
// skips a number stops the camera names there. Writing replaces the whole
// file through a temporary file, so a failed write leaves the old one.
//
// Window thread only.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavix::remote {

inline constexpr int kNamedCameras = 8;    // camera names kept
inline constexpr int kFiledCameras = 7;    // cameras written, with position lists
inline constexpr int kNamedPositions = 14;
inline constexpr int kNamesFileLines = kFiledCameras * (1 + kNamedPositions) + 1;
static_assert(kNamesFileLines == 106);
inline constexpr const char* kNamesFileName = "MulticamControl.dat";
// The characters that end a name on reading: a name holding one cannot be kept.
inline constexpr std::string_view kNameStoppers = "?;\"!|";

struct MulticamNames {
  std::array<std::string, kNamedCameras> camera_names;
  std::array<std::array<std::string, kNamedPositions>, kFiledCameras> position_names;
  bool fullscreen = false;
};

// The file in the home folder.
std::filesystem::path multicam_names_path();
// Reads `path` into `names`; a missing file leaves everything as it was.
void read_multicam_names(const std::filesystem::path& path, MulticamNames& names);
// The file's text for `names`.
std::string multicam_names_text(const MulticamNames& names);
// Writes `path` whole; false (the old file untouched) when it cannot.
bool write_multicam_names(const std::filesystem::path& path, const MulticamNames& names);
// The first character of kNameStoppers in `name`, or 0.
char name_stopper(std::string_view name);

}  // namespace tavix::remote
