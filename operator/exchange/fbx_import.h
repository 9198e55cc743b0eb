#pragma once
// The FBX move import: the scene named by the CGI settings is opened through
// the bound scene-exchange library and its cameras and takes are listed;
// the camera and take the operator picks are then sampled frame by frame
// into data lines of the CGI text format, which the CGI importer reads as
// a header would have it. The CGI settings are the same afterwards, and a
// refused or failed import leaves the move as it was. Window thread only.

#include <array>
#include <filesystem>
#include <string>

#include "common/cgidata.h"
#include "operator/exchange/cgi_import.h"

namespace tavix::exchange {

struct SceneLibrary;

// The cameras and takes of the open FBX scene (program-wide, outside the
// settings record). Kinds: 0 free camera, 1 with a target, 2 with an up node.
struct FbxSceneTables {
  static constexpr int kMaxEntries = 20;
  static constexpr std::size_t kNameBytes = 100;
  using Name = std::array<char, kNameBytes>;
  int camera_count = 0, take_count = 0;
  std::array<Name, kMaxEntries> camera_names{};
  std::array<int, kMaxEntries> camera_kinds{};
  std::array<Name, kMaxEntries> take_names{};
  static std::string text(const Name& n);
};
FbxSceneTables& fbx_scene_tables();

// Opens the scene of `cgi`'s file name and fills the tables (and the two
// counts of `cgi`). True when the scene is open for the selection; false
// (the scene closed, what failed shown) otherwise.
bool open_fbx_import_scene(CGIdata& cgi, const SceneLibrary& lib, CgiMoveSeam& move);

// The columns of one data line after its frame number, by camera kind
// (write_fbx_frame_line): each "%10.7f ,", the focal length last with
// "\n"; a blank value as "       *  ".
std::string fbx_frame_columns(const float* record, int kind);

// Samples the chosen camera (`CGIdata.fbx_camera`) and take
// (`CGIdata.fbx_take`) of the open scene, closes the scene and imports the
// samples. 1 on success, 0 when refused or failed (shown). `frame_filter`
// is the importer's frame-count filter.
int import_fbx_move(CGIdata& cgi, CgiMoveSeam& move, const SceneLibrary& lib, const std::filesystem::path& cgi_folder,
                    const std::vector<long>& frame_filter = {});

}  // namespace tavix::exchange
