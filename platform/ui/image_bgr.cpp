#include "platform/ui/image_bgr.h"

#include "platform/ui/qt_glue.h"

namespace tavix::ui {

Image image_from_bgr24(int width, int height, int stride, const std::uint8_t* pixels) {
  Image img;
  if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 3) return img;
  img.impl()->image = QImage(pixels, width, height, stride, QImage::Format_BGR888).copy();
  return img;
}

}  // namespace tavix::ui
