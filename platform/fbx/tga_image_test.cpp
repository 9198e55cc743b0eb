// The TGA reader: every image type the preview reads decodes to the same
// blue-green-red pixels, bottom row first, whatever its storage; damaged
// and hostile files are refused before anything is allocated for them.

#include "platform/fbx/tga_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testing/corruption_sweep.h"

namespace tavix::fbx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the 18-byte header with an empty id field, a colour map starting at entry 0 and a zero
// origin. Two-byte values go low byte first: a width of 60000 (0xea60) is stored as 0x60, 0xea.
Bytes header(int type, int width, int height, int depth, int desc, int map_type = 0, int map_len = 0, int map_depth = 0) {
  return {0, static_cast<std::uint8_t>(map_type), static_cast<std::uint8_t>(type), 0, 0,
          static_cast<std::uint8_t>(map_len & 0xff), static_cast<std::uint8_t>(map_len >> 8),
          static_cast<std::uint8_t>(map_depth), 0, 0, 0, 0,
          static_cast<std::uint8_t>(width & 0xff), static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(height & 0xff), static_cast<std::uint8_t>(height >> 8),
          static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(desc)};
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A 3 x 2 picture (bottom row first): blue, green, red / grey 0x40, white, black.
const Bytes kWant = {0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0x40, 0x40, 0x40, 0xff, 0xff, 0xff, 0, 0, 0};

// Stores one picture in many ways and expects the same pixels from each, so a fault in one storage
// path shows up against the shared answer.
TEST(TgaImage, EveryTypeDecodesToTheSamePixels) {
  // Colour map of 24-bit entries: index k is the picture's pixel k.
  const Bytes map = kWant;
  // Since entry k holds pixel k, looking up 0 to 5 in order must give the picture back.
  const Bytes indexes = {0, 1, 2, 3, 4, 5};
  const Bytes rgb24 = kWant;
  Bytes rgb32;
  // The fourth byte, 0x55, occurs nowhere in the picture, so it would show if the decoder failed
  // to drop it.
  for (std::size_t k = 0; k < 6; ++k) rgb32 = cat(rgb32, {kWant[3 * k], kWant[3 * k + 1], kWant[3 * k + 2], 0x55});
  // 16 bits: blue, green, red in five bits each, low first; 31 * 8 = 248.
  const Bytes rgb16 = {0x1f, 0x00, 0xe0, 0x03, 0x00, 0x7c, 0x08, 0x21, 0xff, 0x7f, 0x00, 0x00};
  // `sixteen` marks the file whose five-bit channels cannot reach 255. Its 0xff values come back
  // as 248, while 0x40 survives exactly as 8 * 8 = 64.
  struct Case {
    const char* what;
    Bytes file;
    bool sixteen = false;
  };
  // A row is 3 pixels of 3 bytes, so the split falls at byte 9. Storing the upper row first goes
  // with descriptor bit 0x20.
  const Bytes top_down_rows = {kWant.begin() + 9, kWant.end()};
  const Bytes bottom_row = {kWant.begin(), kWant.begin() + 9};
  // Descriptor bits 0x20 and 0x10 must undo the changed row and column order. The type 9 data is
  // one raw packet, 0x05 announcing six indexes; the type 10 data is raw packets of 4, 1 and 1
  // pixels.
  const Case cases[] = {
      {"type 1", cat(cat(header(1, 3, 2, 8, 0, 1, 6, 24), map), indexes)},
      {"type 2, 24 bits", cat(header(2, 3, 2, 24, 0), rgb24)},
      {"type 2, 32 bits", cat(header(2, 3, 2, 32, 8), rgb32)},
      {"type 2, 16 bits", cat(header(2, 3, 2, 16, 0), rgb16), true},
      {"type 2, rows top to bottom", cat(header(2, 3, 2, 24, 0x20), cat(top_down_rows, bottom_row))},
      {"type 2, right to left",
       cat(header(2, 3, 2, 24, 0x10), Bytes{0, 0, 0xff, 0, 0xff, 0, 0xff, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x40, 0x40, 0x40})},
      // Run-length: a raw packet of 3, then a raw 1 and a run of 2 (index 4 twice, then fixed below).
      {"type 9", cat(cat(header(9, 3, 2, 8, 0, 1, 6, 24), map), Bytes{0x05, 0, 1, 2, 3, 4, 5})},
      {"type 10", cat(header(10, 3, 2, 24, 0), cat(Bytes{0x03}, cat(Bytes(kWant.begin(), kWant.begin() + 12),
                                                                      cat(Bytes{0x00, 0xff, 0xff, 0xff, 0x00, 0, 0, 0}, {}))))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TgaImage im;
    ASSERT_EQ(read_tga(c.file, im), "");
    EXPECT_EQ(im.width, 3);
    EXPECT_EQ(im.height, 2);
    if (c.sixteen) {
      EXPECT_EQ(im.bgr, (Bytes{248, 0, 0, 0, 248, 0, 0, 0, 248, 64, 64, 64, 248, 248, 248, 0, 0, 0}));
    } else {
      EXPECT_EQ(im.bgr, kWant);
    }
  }
  // Grey, stored and run-length: each value three times.
  for (const Bytes& f : {cat(header(3, 2, 2, 8, 0), Bytes{1, 2, 3, 3}), cat(header(11, 2, 2, 8, 0), Bytes{0x01, 1, 2, 0x81, 3})}) {
    // The run-length file holds a raw packet of two values (0x01) and then a run (0x81) that
    // repeats the 3, so both packet kinds must join up without a gap.
    TgaImage im;
    ASSERT_EQ(read_tga(f, im), "");
    EXPECT_EQ(im.bgr, (Bytes{1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3}));
  }
}

// Each file must give a reason and leave the image without pixels. The reason's wording is not
// compared, so messages can change freely.
TEST(TgaImage, HostileFilesAreRefused) {
  struct Case {
    const char* what;
    Bytes file;
  };
  // The 60000-pixel sides already fail the limit of 16384. The 16000-pixel ones pass it and fail
  // on length: 256,000,000 pixels need at least 2,000,000 packets of 4 bytes, and 100 bytes are
  // there. In "run past the image", 0x81 asks for two pixels where one fits.
  const Case cases[] = {
      {"short header", Bytes(17, 0)},
      {"type 4", cat(header(4, 1, 1, 24, 0), Bytes{1, 2, 3})},
      {"type 12", cat(header(12, 1, 1, 24, 0), Bytes{1, 2, 3})},
      {"no width", header(2, 0, 1, 24, 0)},
      {"a picture larger than its file", cat(header(2, 60000, 60000, 24, 0), Bytes{1, 2, 3})},
      {"run-length picture larger than its file", cat(header(10, 16000, 16000, 24, 0), Bytes(100, 0xff))},
      {"pixels short by one", cat(header(2, 2, 1, 24, 0), Bytes{1, 2, 3, 4, 5})},
      {"run past the image", cat(header(10, 1, 1, 24, 0), Bytes{0x81, 1, 2, 3, 0x81, 1, 2, 3})},
      {"colour index beyond the map", cat(cat(header(1, 1, 1, 8, 0, 1, 2, 24), Bytes(6, 9)), Bytes{2})},
      {"colour map past the end", cat(header(1, 1, 1, 8, 0, 1, 300, 24), Bytes(9, 0))},
      {"colour-mapped without a map", cat(header(1, 1, 1, 8, 0), Bytes{0})},
      {"grey of 24 bits", cat(header(3, 1, 1, 24, 0), Bytes{1, 2, 3})},
      {"pixel depth 7", cat(header(2, 1, 1, 7, 0), Bytes{1})},
  };
  for (const Case& c : cases) {
    TgaImage im;
    EXPECT_NE(read_tga(c.file, im), "") << c.what;
    EXPECT_TRUE(im.bgr.empty()) << c.what;
  }
  EXPECT_NE(read_tga_file("/nonexistent/x.tga", *std::make_unique<TgaImage>()), "");
}

// The starting file combines a colour map, a run-length packet and the row flip, so damage to it
// can reach all three steps.
TEST(TgaImage, DamagedFilesNeverCrashTheReader) {
  const Bytes map = kWant;
  const Bytes file = cat(cat(header(9, 3, 2, 8, 0x20, 1, 6, 24), map), Bytes{0x05, 0, 1, 2, 3, 4, 5});
  // A damaged file may still decode, for instance when only a colour in the map has changed. So
  // success is allowed, but the pixel buffer must then match the reported size.
  const auto check = [](std::span<const std::uint8_t> b, const std::string& what) {
    TgaImage im;
    if (read_tga(b, im).empty()) {
      EXPECT_EQ(im.bgr.size(), static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height) * 3u) << what;
    }
  };
  tavix::testing::for_each_cut(file, check);
  tavix::testing::for_each_patch(file, 0, file.size(), check);
}

}  // namespace
}  // namespace tavix::fbx
