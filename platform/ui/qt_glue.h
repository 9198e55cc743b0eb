#pragma once
// Conversions between the window layer's values and Qt's. Only the window
// layer's own .cpp files include this.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <string>
#include <string_view>

#include "platform/ui/geometry.h"
#include "platform/ui/painter.h"

namespace tavix::ui {

inline QColor to_qt(Colour c) { return QColor(red_of(c), green_of(c), blue_of(c)); }
inline Colour from_qt(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }
inline QRect to_qt(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }
inline Rect from_qt(const QRect& r) { return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
inline QString to_qt(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
inline std::string from_qt(const QString& s) { return s.toStdString(); }
QFont to_qt(const Font& f);

struct Image::Impl {
  QImage image;
};

struct Painter::Impl {
  QPainter painter;
  QPointF pos;
  QImage* image = nullptr;  // the target when painting into an Image
  QColor text_colour = Qt::black;
  bool invert = false;
  bool beneath_children = false;
};

}  // namespace tavix::ui
