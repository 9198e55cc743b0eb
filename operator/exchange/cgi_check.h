#pragma once
// The import dialog's Test: a CGI file is read the way the importer reads
// it, but no move changes. One information window describes the file, and
// the log gets the ranges and peak speeds of the camera and target and the
// scale and shift that would make the move fit the rig's Cartesian limits.

#include <array>
#include <filesystem>
#include <string>

#include "common/cgidata.h"
#include "operator/exchange/cgi_import.h"

namespace tavix::exchange {

// What the Test needs of the rig besides the move seam.
struct CgiTestRig {
  // Minimum and maximum of camera X, Y and Z in metres; a coordinate with a
  // blank limit is not limited.
  std::array<std::array<float, 2>, 3> limits{};
  std::array<float, 2> aperture_m{};  // the camera's aperture
  bool apertures_in_inches = false;   // the camera setup shows apertures in inches
  bool fbx_support = false;
};

struct CgiTestResult {
  bool read = false;  // the file was opened and its header understood
  std::string report;
  int lines_read = 0;
  // Camera X Y Z and target X Y Z over the lines read.
  std::array<float, 6> min{}, max{}, speed{};
  float scale = 1.0f;
  std::array<float, 3> shift{};
  std::array<float, 3> best_shift{};
};

// The Test of the file named by `cgi` (a name without a folder lies in
// `cgi_folder`). Only "Import Start" and "Import End" of `cgi` change: they
// take the first and last time of a Cartesian file.
CgiTestResult test_cgi_file(CGIdata& cgi, CgiMoveSeam& move, const CgiTestRig& rig,
                            const std::filesystem::path& cgi_folder);

}  // namespace tavix::exchange
