#include "platform/ui/painter.h"

#include <QFontMetrics>
#include <QLine>
#include <QLinearGradient>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>
#include <QScreen>
#include <QStaticText>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/ui/qt_glue.h"

namespace tavix::ui {

QFont to_qt(const Font& f) {
  QFont q(QString::fromStdString(f.face));
  q.setPixelSize(f.pixel_height > 0 ? f.pixel_height : 1);
  // Stored weights run 100..900 like Qt's own scale.
  q.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight, 100, 900)));
  q.setUnderline(f.underline);
  return q;
}

int screen_dpi_y() {
  if (QGuiApplication::instance() == nullptr) return 96;
  QScreen* s = QGuiApplication::primaryScreen();
  if (s == nullptr) return 96;
  return static_cast<int>(s->logicalDotsPerInchY());
}

Font font_from_points(std::string_view face, int points, int weight) {
  return Font{std::string(face), points * screen_dpi_y() / 72, weight};
}

Size measure_text(const Font& font, std::string_view text) {
  QFontMetrics m(to_qt(font));
  return Size{m.horizontalAdvance(to_qt(text)), m.height()};
}

// ---- Image

Image::Image() : impl_(std::make_unique<Impl>()) {}
Image::Image(int width, int height, Colour fill) : impl_(std::make_unique<Impl>()) {
  impl_->image = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
  impl_->image.fill(to_qt(fill));
}
Image::~Image() = default;
Image::Image(const Image& o) : impl_(std::make_unique<Impl>(*o.impl_)) {}
Image& Image::operator=(const Image& o) {
  if (this != &o) *impl_ = *o.impl_;
  return *this;
}
Image::Image(Image&& o) noexcept : impl_(std::make_unique<Impl>()) { std::swap(impl_, o.impl_); }
Image& Image::operator=(Image&& o) noexcept {
  std::swap(impl_, o.impl_);
  return *this;
}
bool Image::empty() const { return impl_->image.isNull(); }
int Image::width() const { return impl_->image.width(); }
int Image::height() const { return impl_->image.height(); }
Colour Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  return from_qt(impl_->image.pixelColor(x, y));
}
bool Image::save_png(const std::string& path) const { return impl_->image.save(QString::fromStdString(path), "PNG"); }
Image Image::load(const std::string& path) {
  Image img;
  img.impl_->image.load(QString::fromStdString(path));
  return img;
}

// ---- Painter

Painter::Painter(Image& target) : impl_(std::make_unique<Impl>()) {
  impl_->image = &target.impl()->image;
  impl_->painter.begin(impl_->image);
  impl_->painter.setPen(QPen(Qt::black));
}
Painter::Painter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Painter::~Painter() {
  if (impl_->painter.isActive()) impl_->painter.end();
}

bool Painter::beneath_children_only() const { return impl_->beneath_children; }

void Painter::set_pen(const Pen& pen) {
  if (pen.style == PenStyle::None) {
    impl_->painter.setPen(Qt::NoPen);
    return;
  }
  // While inverting, every colour is white: XOR with white flips each pixel.
  QPen q(impl_->invert ? QColor(Qt::white) : to_qt(pen.colour));
  q.setWidth(pen.width);
  switch (pen.style) {
    case PenStyle::Dash: q.setStyle(Qt::DashLine); break;
    case PenStyle::Dot: q.setStyle(Qt::DotLine); break;
    case PenStyle::DashDot: q.setStyle(Qt::DashDotLine); break;
    default: q.setStyle(Qt::SolidLine); break;
  }
  impl_->painter.setPen(q);
}
void Painter::set_brush(const Brush& brush) {
  if (brush.hollow) {
    impl_->painter.setBrush(Qt::NoBrush);
  } else {
    impl_->painter.setBrush(impl_->invert ? QColor(Qt::white) : to_qt(brush.colour));
  }
}
void Painter::set_font(const Font& font) { impl_->painter.setFont(to_qt(font)); }
void Painter::set_text_colour(Colour c) { impl_->text_colour = to_qt(c); }
void Painter::set_invert(bool on) {
  impl_->invert = on;
  impl_->painter.setCompositionMode(on ? QPainter::RasterOp_SourceXorDestination
                                       : QPainter::CompositionMode_SourceOver);
  if (on) {
    QPen p = impl_->painter.pen();
    if (p.style() != Qt::NoPen) {
      p.setColor(Qt::white);
      impl_->painter.setPen(p);
    }
    if (impl_->painter.brush().style() != Qt::NoBrush) impl_->painter.setBrush(QColor(Qt::white));
  }
}
void Painter::fill_rect(const Rect& r, Colour c) { impl_->painter.fillRect(to_qt(r), to_qt(c)); }
void Painter::rectangle(const Rect& r) {
  // Outline inside the rectangle, as the fixed-pixel drawing code expects.
  impl_->painter.drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
}
// Opaque one-pixel outlines into a plain 32-bit image with nothing between
// the painter and its pixels are written straight into the scan lines: the
// same pixels the raster engine would set, without its per-line set-up (a
// plot's thousand waypoint marks). False where that does not hold; the
// boxes it leaves to Qt go to `rest`.
bool Painter::outlines_into_pixels(std::span<const Rect> rects, std::vector<Rect>& rest) {
  QPainter& q = impl_->painter;
  QImage* img = impl_->image;
  if (img == nullptr || impl_->invert || !q.isActive()) return false;
  const QImage::Format f = img->format();
  if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied) return false;
  const QPen pen = q.pen();
  if (pen.style() != Qt::SolidLine || pen.width() > 1 || pen.brush().style() != Qt::SolidPattern ||
      pen.color().alpha() != 255)
    return false;
  if (q.compositionMode() != QPainter::CompositionMode_SourceOver || q.hasClipping() ||
      !q.worldTransform().isIdentity() || !q.deviceTransform().isIdentity() ||
      q.testRenderHint(QPainter::Antialiasing) || img->devicePixelRatio() != 1.0)
    return false;
  const int w = img->width(), h = img->height();
  const QRgb colour = pen.color().rgb() | 0xFF000000u;
  // One detach for all the boxes (each scanLine() call would check).
  uchar* const bits = img->bits();
  const qsizetype stride = img->bytesPerLine();
  auto at = [&](int x, int y) { return reinterpret_cast<QRgb*>(bits + stride * y) + x; };
  auto row = [&](int y, int x0, int x1) { std::fill(at(x0, y), at(x1, y) + 1, colour); };
  auto column = [&](int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) *at(x, y) = colour;
  };
  for (const Rect& r : rects) {
    // A box of one pixel's width or height, or one reaching past the image's
    // edge (where Qt's clipped lines lose end pixels), is left to Qt.
    if (r.width() < 2 || r.height() < 2 || r.left < 0 || r.top < 0 || r.right > w || r.bottom > h) {
      rest.push_back(r);
      continue;
    }
    // As the rectangle draws it: its left..right-1 and top..bottom-1 edges.
    const int x0 = r.left, y0 = r.top, x1 = r.right - 1, y1 = r.bottom - 1;
    row(y0, x0, x1);
    row(y1, x0, x1);
    column(x0, y0, y1);
    column(x1, y0, y1);
  }
  return true;
}

void Painter::outlines(std::span<const Rect> rects) {
  if (impl_->invert) {
    // Inverted, a corner drawn by two lines would flip back: whole rectangles.
    QBrush keep = impl_->painter.brush();
    impl_->painter.setBrush(Qt::NoBrush);
    for (const Rect& r : rects) impl_->painter.drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
    impl_->painter.setBrush(keep);
    return;
  }
  std::vector<Rect> rest;
  if (outlines_into_pixels(rects, rest)) {
    if (rest.empty()) return;
    rects = rest;
  }
  // Four one-pixel lines per rectangle take the raster engine's fast line
  // path; a pen-outlined rectangle goes through the general stroker.
  std::vector<QLine> lines;
  lines.reserve(4 * rects.size());
  for (const Rect& r : rects) {
    if (r.width() < 2 || r.height() < 2) {
      // A box of one pixel's width or height: as Qt draws that rectangle.
      QBrush keep = impl_->painter.brush();
      impl_->painter.setBrush(Qt::NoBrush);
      impl_->painter.drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
      impl_->painter.setBrush(keep);
      continue;
    }
    const int x0 = r.left, y0 = r.top, x1 = r.right - 1, y1 = r.bottom - 1;
    lines.emplace_back(x0, y0, x1, y0);
    lines.emplace_back(x1, y0, x1, y1);
    lines.emplace_back(x1, y1, x0, y1);
    lines.emplace_back(x0, y1, x0, y0);
  }
  impl_->painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}
void Painter::ellipse(const Rect& r) { impl_->painter.drawEllipse(QRect(r.left, r.top, r.width() - 1, r.height() - 1)); }
void Painter::move_to(Point p) { impl_->pos = QPointF(p.x, p.y); }
void Painter::line_to(Point p) {
  QPointF to(p.x, p.y);
  impl_->painter.drawLine(impl_->pos, to);
  impl_->pos = to;
}
void Painter::line(Point a, Point b) { impl_->painter.drawLine(QPoint(a.x, a.y), QPoint(b.x, b.y)); }
void Painter::polyline(std::span<const Point> points) {
  // One buffer per thread for the points: a graph's curves are drawn
  // thousands of points at a time on every repaint.
  thread_local std::vector<QPoint> poly;
  poly.clear();
  poly.reserve(points.size());
  for (const Point& p : points) poly.emplace_back(p.x, p.y);
  impl_->painter.drawPolyline(poly.data(), static_cast<int>(poly.size()));
}
void Painter::polygon(std::span<const Point> points) {
  QPolygon poly;
  for (const Point& p : points) poly << QPoint(p.x, p.y);
  impl_->painter.drawPolygon(poly);
}
void Painter::bezier(Point p0, Point p1, Point p2, Point p3) {
  QPainterPath path(QPointF(p0.x, p0.y));
  path.cubicTo(QPointF(p1.x, p1.y), QPointF(p2.x, p2.y), QPointF(p3.x, p3.y));
  QBrush keep = impl_->painter.brush();
  impl_->painter.setBrush(Qt::NoBrush);
  impl_->painter.drawPath(path);
  impl_->painter.setBrush(keep);
}
void Painter::text(const Rect& r, std::string_view s, unsigned align) {
  int flags = 0;
  flags |= (align & kAlignCentre) ? Qt::AlignHCenter : (align & kAlignRight) ? Qt::AlignRight : Qt::AlignLeft;
  flags |= (align & kAlignVCentre) ? Qt::AlignVCenter : (align & kAlignBottom) ? Qt::AlignBottom : Qt::AlignTop;
  if (align & kWordBreak) flags |= Qt::TextWordWrap;
  if (align & kSingleLine) flags |= Qt::TextSingleLine;
  QPen keep = impl_->painter.pen();
  impl_->painter.setPen(impl_->text_colour);
  impl_->painter.drawText(to_qt(r), flags, to_qt(s));
  impl_->painter.setPen(keep);
}
namespace {

// Texts drawn again and again (a graph's frame labels and value scales on
// every repaint) keep their measure and their laid-out glyphs, per font,
// so a repaint shapes nothing it shaped before. Per thread: a painter may
// draw on an image off the window thread.
struct ShapedText {
  Size extent;
  QStaticText laid_out;
  bool has_layout = false;
};

ShapedText& shaped(const QFont& font, std::string_view s) {
  thread_local std::unordered_map<QString, ShapedText> cache;
  // The labels of a few screens; a run of new texts starts it afresh.
  constexpr std::size_t kTexts = 8192;
  QString key = font.key();
  key += QChar(0x1F);
  key += to_qt(s);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() >= kTexts) cache.clear();
  QFontMetrics m(font);
  ShapedText t;
  t.extent = Size{m.horizontalAdvance(to_qt(s)), m.height()};
  return cache.emplace(std::move(key), std::move(t)).first->second;
}

}  // namespace

void Painter::text_at(Point p, std::string_view s) {
  QPainter& q = impl_->painter;
  ShapedText& t = shaped(q.font(), s);
  if (!t.has_layout) {
    t.laid_out.setText(to_qt(s));
    t.laid_out.setTextFormat(Qt::PlainText);
    t.laid_out.prepare(QTransform(), q.font());
    t.has_layout = true;
  }
  QPen keep = q.pen();
  q.setPen(impl_->text_colour);
  // The layout's top-left is the text's: its baseline lies an ascent below.
  q.drawStaticText(QPoint(p.x, p.y), t.laid_out);
  q.setPen(keep);
}
Size Painter::text_extent(std::string_view s) const { return shaped(impl_->painter.font(), s).extent; }
void Painter::draw_image(Point at, const Image& image) { impl_->painter.drawImage(QPoint(at.x, at.y), image.impl()->image); }
void Painter::draw_image(const Rect& dest, const Image& image) {
  impl_->painter.drawImage(to_qt(dest), image.impl()->image);
}

void Painter::gradient_fill(const Rect& r, Argb top, Argb bottom) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  auto colour = [](Argb c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, alpha_of_argb(c)); };
  QLinearGradient g(QPointF(0, r.top), QPointF(0, r.bottom));
  g.setColorAt(0, colour(top));
  g.setColorAt(1, colour(bottom));
  QPainter& p = impl_->painter;
  const QPainter::CompositionMode mode = p.compositionMode();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.fillRect(QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top), QBrush(g));
  p.setCompositionMode(mode);
}

void Painter::blend_rect(const Rect& r, Argb c) { gradient_fill(r, c, c); }

void Painter::rotate_minus_90(int length) {
  QPainter& p = impl_->painter;
  p.resetTransform();
  p.rotate(-90);
  p.translate(-length, 0);
}

void Painter::reset_transform() { impl_->painter.resetTransform(); }

void Painter::gradient_hline(int x1, int x2, int y, Argb from, Argb to) {
  if (x2 < x1) std::swap(x1, x2);
  auto colour = [](Argb c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, alpha_of_argb(c)); };
  // The gradient spans the pixels from x1 up to x2's right edge.
  QLinearGradient g(QPointF(x1, 0), QPointF(x2 + 1, 0));
  g.setColorAt(0, colour(from));
  g.setColorAt(1, colour(to));
  QPainter& p = impl_->painter;
  const QPainter::CompositionMode mode = p.compositionMode();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.fillRect(QRectF(x1, y, x2 - x1 + 1, 1), QBrush(g));
  p.setCompositionMode(mode);
}

}  // namespace tavix::ui
