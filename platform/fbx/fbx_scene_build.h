#pragma once
// Turns the element tree of an FBX file (7.x objects and connections, or
// 6.x models and takes) into the scene model. Damaged references (unknown
// ids, curves whose arrays disagree, keys out of time order) are errors.

#include "platform/fbx/fbx_document.h"
#include "platform/fbx/fbx_read.h"
#include "platform/fbx/fbx_scene.h"

namespace tavix::fbx {

ReadResult build_scene(const Document& doc, Scene& out);

// Reads a file and builds its scene.
ReadResult load_scene(const std::string& path, Scene& out);

}  // namespace tavix::fbx
