#pragma once
// A reader of Truevision TGA images for the model preview's textures:
// colour-mapped, true-colour and grey images (types 1, 2, 3) and their
// run-length forms (9, 10, 11), turned into 24-bit blue-green-red pixels
// whose first row is the picture's bottom row, left to right. Every size
// in the header is checked against the bytes there before anything is
// allocated for it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavix::fbx {

struct TgaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;  // width x height x 3
};

// Largest side accepted; the preview's textures stay far below it.
inline constexpr int kMaxTgaSide = 16384;

// Empty on success, else why the image was refused.
std::string read_tga(std::span<const std::uint8_t> bytes, TgaImage& out);
std::string read_tga_file(const std::string& path, TgaImage& out);

}  // namespace tavix::fbx
