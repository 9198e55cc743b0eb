#pragma once
// Pictures from raw 24-bit pixels (live video frames), and the JPEG files
// and scaled copies made of them.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/painter.h"

namespace tavix::ui {

// A copy of 24-bit pixels, B, G, R in memory, `stride` bytes a row, top row
// first; empty for a size of 0 or a stride too short for the width.
Image image_from_bgr24(int width, int height, int stride, const std::uint8_t* pixels);

// The same picture over `pixels` itself, which the image takes over: no
// copy is made. Empty (and the pixels freed) in the cases above.
Image image_adopting_bgr24(int width, int height, int stride, std::unique_ptr<std::uint8_t[]> pixels);

// Writes the image as a JPEG file (the writer's default quality); on failure
// false, with the writer's reason in `why` when given.
bool save_jpeg(const Image& image, const std::string& path, std::string* why = nullptr);

// A copy scaled smoothly to width x height; empty for an empty image or size.
Image scaled_image(const Image& image, int width, int height);

// A small copy for a thumbnail, 32 bits a pixel: each pixel the average of
// the block of pixels it covers, worked out in the calling thread. A size
// larger than the image in either direction is scaled as scaled_image does.
Image thumbnail_image(const Image& image, int width, int height);

}  // namespace tavix::ui
