#include "platform/ui/image_bgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/ui/app.h"

namespace tavix::ui {
namespace {

class ImageBgrTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_application(); }
};

// 24-bit pixels (B, G, R in memory), rows padded to 4 bytes, each pixel
// given by `colour(x, y)`.
template <class F>
std::vector<std::uint8_t> bgr_pixels(int w, int h, int& stride, F colour) {
  stride = (w * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Colour c = colour(x, y);
      std::uint8_t* p = px.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + 3 * x;
      p[0] = static_cast<std::uint8_t>(blue_of(c));
      p[1] = static_cast<std::uint8_t>(green_of(c));
      p[2] = static_cast<std::uint8_t>(red_of(c));
    }
  }
  return px;
}

std::unique_ptr<std::uint8_t[]> owned(const std::vector<std::uint8_t>& px) {
  auto p = std::make_unique<std::uint8_t[]>(px.size());
  std::memcpy(p.get(), px.data(), px.size());
  return p;
}

// Each thumbnail pixel is the rounded mean of the block it covers, the same
// whether the picture is held as 24-bit pixels (copied or taken over) or as
// 32-bit ones.
TEST_F(ImageBgrTest, AThumbnailPixelIsTheMeanOfItsBlockInEveryFormat) {
  const auto colour = [](int x, int y) { return rgb(10 * x + y, 200 - 7 * y, (x * y * 13) % 256); };
  int stride = 0;
  const std::vector<std::uint8_t> px = bgr_pixels(6, 4, stride, colour);
  Image as32(6, 4, rgb(0, 0, 0));
  {
    Painter p(as32);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) p.fill_rect(Rect{x, y, x + 1, y + 1}, colour(x, y));
    }
  }
  const Image pictures[] = {image_from_bgr24(6, 4, stride, px.data()),
                            image_adopting_bgr24(6, 4, stride, owned(px)), as32};
  for (const Image& picture : pictures) {
    const Image t = thumbnail_image(picture, 3, 2);
    ASSERT_EQ(t.width(), 3);
    ASSERT_EQ(t.height(), 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        int r = 0, g = 0, b = 0;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const Colour c = colour(2 * x + dx, 2 * y + dy);
            r += red_of(c), g += green_of(c), b += blue_of(c);
          }
        }
        EXPECT_EQ(t.pixel(x, y), rgb((r + 2) / 4, (g + 2) / 4, (b + 2) / 4)) << x << ", " << y;
      }
    }
  }
}

// A frame of eight 80-pixel bars to an icon of 120 x 90: the blocks split
// unevenly (16/3 pixels), yet every bar keeps its 15 columns, pure.
TEST_F(ImageBgrTest, BarsOfAFrameStayPureInItsIcon) {
  static constexpr Colour kBars[8] = {rgb(255, 255, 255), rgb(255, 255, 0), rgb(0, 255, 255), rgb(0, 255, 0),
                                      rgb(255, 0, 255),   rgb(255, 0, 0),   rgb(0, 0, 255),   rgb(0, 0, 0)};
  int stride = 0;
  const std::vector<std::uint8_t> px = bgr_pixels(640, 480, stride, [](int x, int) { return kBars[x / 80]; });
  const Image t = thumbnail_image(image_adopting_bgr24(640, 480, stride, owned(px)), 120, 90);
  ASSERT_EQ(t.width(), 120);
  ASSERT_EQ(t.height(), 90);
  for (int x = 0; x < 120; ++x) {
    EXPECT_EQ(t.pixel(x, 0), kBars[x / 15]) << x;
    EXPECT_EQ(t.pixel(x, 89), kBars[x / 15]) << x;
  }
}

TEST_F(ImageBgrTest, OddSizesAndTakingOverPixels) {
  int stride = 0;
  const std::vector<std::uint8_t> px = bgr_pixels(4, 3, stride, [](int, int) { return rgb(1, 2, 3); });
  // Larger than the picture: scaled smoothly to the size asked.
  const Image picture = image_adopting_bgr24(4, 3, stride, owned(px));
  ASSERT_FALSE(picture.empty());
  EXPECT_EQ(picture.pixel(3, 2), rgb(1, 2, 3));
  const Image big = thumbnail_image(picture, 8, 2);
  EXPECT_EQ(big.width(), 8);
  EXPECT_EQ(big.height(), 2);
  EXPECT_TRUE(thumbnail_image(picture, 0, 2).empty());
  EXPECT_TRUE(thumbnail_image(Image(), 2, 2).empty());
  // Pixels that do not make a picture are refused (and freed).
  EXPECT_TRUE(image_adopting_bgr24(4, 3, 11, owned(px)).empty());
  EXPECT_TRUE(image_adopting_bgr24(0, 3, stride, owned(px)).empty());
  EXPECT_TRUE(image_adopting_bgr24(4, 3, stride, nullptr).empty());
}

}  // namespace
}  // namespace tavix::ui
