// TGA images, as the model preview reads its textures: a decoded image
// always holds exactly width x height x 3 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/fbx/tga_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavix::fbx::TgaImage image;
  if (tavix::fbx::read_tga(std::span<const std::uint8_t>(data, size), image).empty() &&
      image.bgr.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3u) {
    std::abort();
  }
  return 0;
}
