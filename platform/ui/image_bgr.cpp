#include "platform/ui/image_bgr.h"

#include <QImageWriter>
#include <QSysInfo>
#include <array>
#include <cstring>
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

// The block averages of pixels of `bytes` bytes whose first three are their
// colours, blue at byte `blue` and red at byte `red`: the rows of a block
// summed byte by byte first (in runs of 16 bytes, which the compiler does
// side by side), then the columns of each target pixel.
template <int bytes, int blue, int red>
void block_average(const QImage& src, QImage& out) {
  const int width = out.width(), height = out.height(), in_width = src.width();
  const std::vector<int> xs = block_edges(in_width, width);
  const std::vector<int> ys = block_edges(src.height(), height);
  const std::size_t row_bytes = static_cast<std::size_t>(in_width) * bytes;
  std::vector<std::uint32_t> column(row_bytes);
  for (int y = 0; y < height; ++y) {
    std::fill(column.begin(), column.end(), 0u);
    const int y0 = ys[static_cast<std::size_t>(y)], y1 = ys[static_cast<std::size_t>(y) + 1];
    for (int sy = y0; sy < y1; ++sy) {
      const std::uint8_t* p = src.constScanLine(sy);
      std::uint32_t* c = column.data();
      std::size_t i = 0;
      for (; i + 16 <= row_bytes; i += 16) {
        // Copied first, so that the compiler sees the sums apart from the
        // bytes and adds the whole run at once.
        std::array<std::uint8_t, 16> run;
        std::memcpy(run.data(), p + i, run.size());
        for (std::size_t k = 0; k < 16; ++k) c[i + k] += run[k];
      }
      for (; i < row_bytes; ++i) c[i] += p[i];
    }
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int x0 = xs[static_cast<std::size_t>(x)], x1 = xs[static_cast<std::size_t>(x) + 1];
      std::uint64_t sum[3] = {0, 0, 0};
      const std::uint32_t* end = column.data() + static_cast<std::ptrdiff_t>(x1) * bytes;
      for (const std::uint32_t* c = column.data() + static_cast<std::ptrdiff_t>(x0) * bytes; c < end; c += bytes) {
        sum[0] += c[0];
        sum[1] += c[1];
        sum[2] += c[2];
      }
      const auto n = static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0);
      const auto mean = [&](int k) { return static_cast<int>((sum[k] + n / 2) / n); };
      line[x] = qRgb(mean(red), mean(1), mean(blue));
    }
  }
}

}  // namespace

Image thumbnail_image(const Image& image, int width, int height) {
  if (image.empty() || width <= 0 || height <= 0) return Image();
  const QImage& q = image.impl()->image;
  if (width > q.width() || height > q.height()) return scaled_image(image, width, height);
  Image out;
  out.impl()->image = QImage(width, height, QImage::Format_RGB32);
  QImage& o = out.impl()->image;
  // Formats of another layout are converted first.
  const bool little_endian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  if (q.format() == QImage::Format_BGR888) {
    block_average<3, 0, 2>(q, o);
  } else if (q.format() == QImage::Format_RGB888) {
    block_average<3, 2, 0>(q, o);
  } else if (little_endian && (q.format() == QImage::Format_RGB32 || q.format() == QImage::Format_ARGB32)) {
    block_average<4, 0, 2>(q, o);
  } else {
    block_average<3, 2, 0>(q.convertToFormat(QImage::Format_RGB888), o);
  }
  return out;
}

}  // namespace tavix::ui
