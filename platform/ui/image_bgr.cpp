#include "platform/ui/image_bgr.h"

#include <QImageWriter>
#include <QSysInfo>
#include <vector>

#include "platform/ui/qt_glue.h"

namespace tavix::ui {

Image image_from_bgr24(int width, int height, int stride, const std::uint8_t* pixels) {
  Image img;
  if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 3) return img;
  img.impl()->image = QImage(pixels, width, height, stride, QImage::Format_BGR888).copy();
  return img;
}

Image image_adopting_bgr24(int width, int height, int stride, std::unique_ptr<std::uint8_t[]> pixels) {
  Image img;
  if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 3) return img;
  std::uint8_t* raw = pixels.release();
  // The image frees the pixels when its last copy goes.
  img.impl()->image = QImage(
      raw, width, height, stride, QImage::Format_BGR888, [](void* p) { delete[] static_cast<std::uint8_t*>(p); }, raw);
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

namespace {

// Where each of `out` target pixels begins in a row of `in` pixels; the
// last entry ends the row. Every target pixel covers at least one pixel.
std::vector<int> block_edges(int in, int out) {
  std::vector<int> edge(static_cast<std::size_t>(out) + 1);
  for (int i = 0; i <= out; ++i) {
    edge[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<long long>(i) * in / out);
  }
  return edge;
}

}  // namespace

Image thumbnail_image(const Image& image, int width, int height) {
  if (image.empty() || width <= 0 || height <= 0) return Image();
  const QImage& q = image.impl()->image;
  if (width > q.width() || height > q.height()) return scaled_image(image, width, height);
  // A pixel's bytes and where its blue and red are among them (green is
  // always the second); formats of another layout are converted first.
  int bytes = 3, blue = 2, red = 0;
  QImage converted;
  const QImage* src = &q;
  const bool little_endian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  if (q.format() == QImage::Format_BGR888) {
    blue = 0, red = 2;
  } else if (little_endian && (q.format() == QImage::Format_RGB32 || q.format() == QImage::Format_ARGB32)) {
    bytes = 4, blue = 0, red = 2;
  } else if (q.format() != QImage::Format_RGB888) {
    converted = q.convertToFormat(QImage::Format_RGB888);
    src = &converted;
  }
  const std::vector<int> xs = block_edges(src->width(), width);
  const std::vector<int> ys = block_edges(src->height(), height);
  Image out;
  out.impl()->image = QImage(width, height, QImage::Format_RGB32);
  QImage& o = out.impl()->image;
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), std::uint64_t{0});
    const int y0 = ys[static_cast<std::size_t>(y)], y1 = ys[static_cast<std::size_t>(y) + 1];
    for (int sy = y0; sy < y1; ++sy) {
      const std::uint8_t* row = src->constScanLine(sy);
      std::uint64_t* s = sums.data();
      for (int x = 0; x < width; ++x, s += 3) {
        const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(xs[static_cast<std::size_t>(x)]) * bytes;
        const std::uint8_t* end = row + static_cast<std::ptrdiff_t>(xs[static_cast<std::size_t>(x) + 1]) * bytes;
        std::uint32_t b = 0, g = 0, r = 0;
        for (; p < end; p += bytes) {
          b += p[blue];
          g += p[1];
          r += p[red];
        }
        s[0] += b, s[1] += g, s[2] += r;
      }
    }
    auto* line = reinterpret_cast<QRgb*>(o.scanLine(y));
    const std::uint64_t* s = sums.data();
    for (int x = 0; x < width; ++x, s += 3) {
      const auto n = static_cast<std::uint64_t>(xs[static_cast<std::size_t>(x) + 1] - xs[static_cast<std::size_t>(x)]) *
                     static_cast<std::uint64_t>(y1 - y0);
      line[x] = qRgb(static_cast<int>((s[2] + n / 2) / n), static_cast<int>((s[1] + n / 2) / n),
                     static_cast<int>((s[0] + n / 2) / n));
    }
  }
  return out;
}

}  // namespace tavix::ui
