/*
 * Measures a font through Qt and scales template rectangles by the result, in integer arithmetic
 * that rounds to the nearest pixel.
 */
#include "platform/ui/dialog_units.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>

#include "platform/ui/qt_glue.h"

namespace tavix::ui {

Font control_font() {
  const QFont f = QApplication::font();
  const QFontInfo info(f);
  Font out;
  out.face = info.family().toStdString();
  out.pixel_height = info.pixelSize();
  out.weight = info.weight();
  return out;
}

Size dialog_base_units(const Font& font) {
  const QFontMetrics m(to_qt(font));
  // The average of the 52 letters, rounded.
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Halves round up: an advance of 390 gives 15, then 16 / 2 = 8 for an average of 7.5.
  const int average = (m.horizontalAdvance(letters) / 26 + 1) / 2;
  return Size{average > 0 ? average : 1, m.height() > 0 ? m.height() : 1};
}

Rect dialog_units(const Font& font, int x, int y, int width, int height) {
  const Size base = dialog_base_units(font);
  const auto across = [&](int units) { return (units * base.width + 2) / 4; };
  const auto down = [&](int units) { return (units * base.height + 4) / 8; };
  // Edges are rounded, not sizes, so neighbours meet: with base width 6, units 1 to 2 span pixels
  // 2 to 3.
  return Rect{across(x), down(y), across(x + width), down(y + height)};
}

}  // namespace tavix::ui
