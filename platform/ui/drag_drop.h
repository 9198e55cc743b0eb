#pragma once
// Dragging a picture out of a window and dropping pictures on a window.
//
// Window thread only.

#include <functional>
#include <memory>

#include "platform/ui/painter.h"
#include "platform/ui/window.h"

namespace tavix::ui {

// Drags `data` (the picture a drop receives) from `source`, showing
// `pixmap` under the pointer held at `hotspot` of it; offers a copy only.
// Returns when the drag ends: true when it was dropped somewhere.
bool drag_image(Window& source, const Image& data, const Image& pixmap, Point hotspot);

// Pictures dropped on a window. While it exists the window takes drags that
// carry a picture where `accepts` (window coordinates) says so, and hands
// each dropped picture to `dropped`. Drags of other data (files, text) are
// left to the window's own handling.
class ImageDropTarget {
 public:
  ImageDropTarget(Window& w, std::function<bool(Point)> accepts, std::function<void(Point, const Image&)> dropped);
  ~ImageDropTarget();
  ImageDropTarget(const ImageDropTarget&) = delete;
  ImageDropTarget& operator=(const ImageDropTarget&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavix::ui
