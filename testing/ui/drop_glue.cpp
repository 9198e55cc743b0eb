#include "testing/ui/drop_glue.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "platform/ui/window_host.h"

namespace tavix::testing {

namespace {

DropResult drop(ui::Window& w, ui::Point at, QMimeData& data) {
  DropResult r;
  QWidget* q = w.impl() != nullptr ? w.impl()->widget.data() : nullptr;
  if (q == nullptr) return r;
  const QPointF p(at.x, at.y);
  QDragEnterEvent enter(p.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(q, &enter);
  r.entered = enter.isAccepted();
  QDragMoveEvent move(p.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(q, &move);
  r.over = move.isAccepted();
  QDropEvent dropped(p, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(q, &dropped);
  r.dropped = dropped.isAccepted() && dropped.dropAction() == Qt::CopyAction;
  return r;
}

}  // namespace

DropResult drop_image(ui::Window& w, ui::Point at, const ui::Image& image) {
  QMimeData data;
  data.setImageData(image.impl()->image);
  return drop(w, at, data);
}

DropResult drop_text(ui::Window& w, ui::Point at, const std::string& text) {
  QMimeData data;
  data.setText(QString::fromStdString(text));
  return drop(w, at, data);
}

DropResult drop_file(ui::Window& w, ui::Point at, const std::string& path) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  return drop(w, at, data);
}

}  // namespace tavix::testing
