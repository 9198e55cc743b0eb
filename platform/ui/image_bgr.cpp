#include "platform/ui/image_bgr.h"

#include <QImageWriter>

#include "platform/ui/qt_glue.h"

namespace tavix::ui {

Image image_from_bgr24(int width, int height, int stride, const std::uint8_t* pixels) {
  Image img;
  if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 3) return img;
  img.impl()->image = QImage(pixels, width, height, stride, QImage::Format_BGR888).copy();
  return img;
}

bool save_jpeg(const Image& image, const std::string& path, std::string* why) {
  if (image.empty()) {
    if (why != nullptr) *why = "the picture is empty";
    return false;
  }
  QImageWriter w(QString::fromStdString(path), "jpeg");
  if (w.write(image.impl()->image)) return true;
  if (why != nullptr) *why = w.errorString().toStdString();
  return false;
}

Image scaled_image(const Image& image, int width, int height) {
  Image out;
  if (image.empty() || width <= 0 || height <= 0) return out;
  // Scaled in the 32-bit format it ends in: Qt's smooth scaling works in
  // 32 bits whatever it is given, and converting first is the cheaper way.
  out.impl()->image = image.impl()->image.convertToFormat(QImage::Format_RGB32)
                          .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return out;
}

}  // namespace tavix::ui
