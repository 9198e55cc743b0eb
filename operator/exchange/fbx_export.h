#pragma once
// The FBX move export (data types 10, 11 and 12): the move's camera as one,
// two or three nodes, the additional-data axes as animated nodes and the
// reference points as markers, built through the bound scene-exchange
// library and saved as an FBX file. The samples are the text export's; the
// settings must already hold centimetres and Motion Builder coordinates.
// Window thread only.

#include <string>
#include <vector>

#include "common/cgidata.h"
#include "operator/exchange/cgi_export.h"

namespace tavix::exchange {

struct SceneLibrary;

// The bound library's interface and SDK versions; 1 and 200 when its
// version query is not bound. Returns 0.
int fbx_interface_version(const SceneLibrary& lib, float& version, float& sdk);

// The positions of the additional-data axes at a move fraction, in setting
// order; false when the move engine refuses one.
bool sample_additional_data(const CGIdata& cgi, CgiMoveSource& move, float fraction, std::vector<float>& values);

// Exports the move to `path` through `lib`. 0 when the scene was saved;
// otherwise the library's (or the move engine's) code, every outcome shown.
int export_fbx_move(CGIdata& cgi, CgiMoveSource& move, const SceneLibrary& lib, const std::string& path);

}  // namespace tavix::exchange
