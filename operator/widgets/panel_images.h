#pragma once
// The bitmaps of the lit-button panels (the multi-camera panel, the spin-rig
// window) and the pad's arrow images: PNG files in the "images" folder
// beside the program, else in the source tree's data/images. Each is read
// once; a missing file is an empty image, which the controls paint as a
// plain grey face.

#include <string>

#include "platform/ui/painter.h"

namespace tavix::widgets {

// Bitmap resources by number (168 the full-screen ground ... 194 the small
// lit bar); the file is "panel-<id>.png".
const ui::Image& panel_bitmap(int id);
// An image file of the images folder by name ("arrow-green-up.png").
const ui::Image& panel_image_file(const std::string& name);
// Where an images-folder file is looked for first and second.
std::string panel_image_path(const std::string& name);

}  // namespace tavix::widgets
