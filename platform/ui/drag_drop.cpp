/*
 * Carries images out of and into windows through Qt's drag and drop. drag_image offers a picture
 * and blocks until the drag ends. ImageDropTarget puts an event filter on a widget, asks accepts
 * about the points a drag passes, and hands the image to dropped on release, with points in the
 * widget's own coordinates.
 */
#include "platform/ui/drag_drop.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include "platform/ui/qt_glue.h"
#include "platform/ui/window_host.h"

namespace tavix::ui {

bool drag_image(Window& source, const Image& data, const Image& pixmap, Point hotspot) {
  QWidget* w = source.impl() != nullptr ? source.impl()->widget.data() : nullptr;
  if (w == nullptr || data.empty()) return false;
  // The drag object takes ownership of this in setMimeData, so it is not freed here.
  auto* mime = new QMimeData();
  mime->setImageData(data.impl()->image);
  auto* drag = new QDrag(w);
  drag->setMimeData(mime);
  if (!pixmap.empty()) {
    drag->setPixmap(QPixmap::fromImage(pixmap.impl()->image));
    drag->setHotSpot(QPoint(hotspot.x, hotspot.y));
  }
  const Qt::DropAction done = drag->exec(Qt::CopyAction);
  // Deletion waits for the event loop, as Qt may still be using the drag object when exec returns.
  drag->deleteLater();
  return done == Qt::CopyAction;
}

struct ImageDropTarget::Impl : public QObject {
  QPointer<QWidget> widget;
  std::function<bool(Point)> accepts;
  std::function<void(Point, const Image&)> dropped;
  bool accepted_before = false;

  static Point at(const QDropEvent& e) {
    return Point{static_cast<int>(e.position().x()), static_cast<int>(e.position().y())};
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != widget) return false;
    switch (e->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* d = static_cast<QDragMoveEvent*>(e);
        // Left unhandled, so a drag without an image still reaches the widget's own handlers.
        if (!d->mimeData()->hasImage()) return false;
        if (accepts && accepts(at(*d))) {
          d->setDropAction(Qt::CopyAction);
          d->accept();
        } else {
          // Entered: accepted so the moves come, each moved point decides.
          if (e->type() == QEvent::DragEnter) {
            d->acceptProposedAction();
          } else {
            d->ignore();
          }
        }
        return true;
      }
      case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        if (!d->mimeData()->hasImage()) return false;
        const Point p = at(*d);
        // Asked again at the release point, since the answer may have changed since the last move.
        if (!accepts || !accepts(p)) {
          d->ignore();
          return true;
        }
        d->setDropAction(Qt::CopyAction);
        d->accept();
        Image img;
        // The cast gives a null QImage when the data cannot be converted, hence the check before
        // the callback.
        img.impl()->image = qvariant_cast<QImage>(d->mimeData()->imageData());
        if (!img.empty() && dropped) dropped(p, img);
        return true;
      }
      default:
        return false;
    }
  }
};

ImageDropTarget::ImageDropTarget(Window& w, std::function<bool(Point)> accepts,
                                 std::function<void(Point, const Image&)> dropped)
    : impl_(std::make_unique<Impl>()) {
  impl_->widget = w.impl() != nullptr ? w.impl()->widget.data() : nullptr;
  impl_->accepts = std::move(accepts);
  impl_->dropped = std::move(dropped);
  if (impl_->widget) {
    impl_->widget->setAcceptDrops(true);
    impl_->widget->installEventFilter(impl_.get());
  }
}

ImageDropTarget::~ImageDropTarget() {
  // The QPointer is null if the widget was destroyed first, and then no filter is left to remove.
  if (impl_->widget) impl_->widget->removeEventFilter(impl_.get());
}

}  // namespace tavix::ui
