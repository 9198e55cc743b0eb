/*
 * Converts YUYV and JPEG pictures into padded 24-bit BGR frames, and single RGB colours into Y, U
 * and V. Both frame conversions size the output with stride_24 and fill it row by row. The colour
 * arithmetic uses integers scaled by 256: results are rounded by adding 128, shifted down by 8 and
 * clamped to a byte.
 */
#include "platform/devices/video/video_frames.h"

// libjpeg's header needs size_t and FILE declared first.
#include <cstdio>
#include <csetjmp>

#include <jpeglib.h>

#include <algorithm>

namespace tavix::video {

namespace {

std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// One pixel from studio-range Y, U, V (ITU-R BT.601), written B, G, R.
void put_pixel(std::uint8_t* p, int y, int u, int v) {
  // Y runs from 16 (black) to 235 (white): 235 gives 298 * 219 = 65262, and (65262 + 128) >> 8 =
  // 255.
  const int c = 298 * (y - 16);
  const int d = u - 128;
  const int e = v - 128;
  p[0] = clamp_byte((c + 516 * d + 128) >> 8);
  p[1] = clamp_byte((c - 100 * d - 208 * e + 128) >> 8);
  p[2] = clamp_byte((c + 409 * e + 128) >> 8);
}

// `mgr` must stay the first member: libjpeg holds a pointer to it alone, which jpeg_fail casts
// back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that its error exit does not return, so control jumps back into jpeg_to_frame,
// which cleans up and returns false.
void jpeg_fail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(err->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

}  // namespace

int stride_24(int width) { return (width * 3 + 3) & ~3; }

void rgb_to_yuv(int r, int g, int b, std::uint8_t& y, std::uint8_t& u, std::uint8_t& v) {
  y = clamp_byte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  u = clamp_byte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
  v = clamp_byte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

void yuyv_to_frame(const std::uint8_t* src, int width, int height, int src_stride, Frame& out) {
  out.width = width;
  out.height = height;
  out.stride = stride_24(width);
  out.pixels.assign(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(height), 0);
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(row) * src_stride;
    std::uint8_t* d = out.pixels.data() + static_cast<std::ptrdiff_t>(row) * out.stride;
    for (int x = 0; x + 1 < width; x += 2, s += 4, d += 6) {
      put_pixel(d, s[0], s[1], s[3]);
      put_pixel(d + 3, s[2], s[1], s[3]);
    }
    if (width % 2 != 0) put_pixel(d, s[0], s[1], s[3]);
  }
}

bool jpeg_to_frame(const std::uint8_t* data, std::size_t size, Frame& out) {
  if (data == nullptr || size < 4) return false;
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = jpeg_quiet;
  // Rows go straight into `out`, whose storage outlives the jump.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  // Checked before the allocation, so a header cannot ask for more than 16384 rows of 49152 bytes.
  if (info.output_components != 3 || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out.width = width;
  out.height = height;
  out.stride = stride_24(width);
  // A decoding error past this point returns false with `out` already resized and perhaps partly
  // filled.
  out.pixels.assign(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(height), 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.pixels.data() + static_cast<std::ptrdiff_t>(info.output_scanline) * out.stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace tavix::video
