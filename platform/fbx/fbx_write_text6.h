#pragma once
// Writes a scene as an FBX 6.0 text file: header and scene information,
// models with their properties, connections (parents, camera targets and up
// nodes), global settings and one take per animation stack. FBX 6.0 has no
// animation layers: the first layer of each stack becomes the take's
// channels (its name is kept in a comment).

#include <string>

#include "platform/fbx/fbx_scene.h"

namespace tavix::fbx {

std::string fbx6_text(const Scene& scene);

// Writes the text to a temporary file beside `path` and renames it over
// `path`, so a failed save never leaves a half file in place of a good one.
// False with a reason when anything fails.
bool write_fbx6_file(const Scene& scene, const std::string& path, std::string& error);

}  // namespace tavix::fbx
