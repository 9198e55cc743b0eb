#pragma once
// Pictures from raw 24-bit pixels (live video frames).

#include <cstdint>

#include "platform/ui/painter.h"

namespace tavix::ui {

// A copy of 24-bit pixels, B, G, R in memory, `stride` bytes a row, top row
// first; empty for a size of 0 or a stride too short for the width.
Image image_from_bgr24(int width, int height, int stride, const std::uint8_t* pixels);

}  // namespace tavix::ui
