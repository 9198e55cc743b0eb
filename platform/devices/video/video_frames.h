#pragma once
// Frames of live video as the program keeps them: 24-bit pixels, B, G, R in
// memory, the top row first, each row padded to a multiple of 4 bytes; and
// the conversions from the formats capture devices deliver.
//
// Any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavix::video {

struct Frame {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes a row, a multiple of 4
  std::vector<std::uint8_t> pixels;
};

// The row length of 24-bit pixels: width x 3 rounded up to 4 bytes.
int stride_24(int width);

// Packed YUYV (Y0 U Y1 V, two pixels in four bytes; `src_stride` bytes a
// row) to a frame. Odd widths keep their last pixel.
void yuyv_to_frame(const std::uint8_t* src, int width, int height, int src_stride, Frame& out);
// A JPEG picture (a frame of a motion-JPEG stream) to a frame; false when it
// does not decode.
bool jpeg_to_frame(const std::uint8_t* data, std::size_t size, Frame& out);

// One RGB colour as YUYV's Y, U and V (studio range), for sources that make
// their own pictures.
void rgb_to_yuv(int r, int g, int b, std::uint8_t& y, std::uint8_t& u, std::uint8_t& v);

}  // namespace tavix::video
