#pragma once
// The virtual screen of a window test as a PNG, for looking at what the
// operator saw: written only when TAVIX_TEST_GRABS names a folder.
// Include it after every project header: Qt's keyword macros must not meet
// the records' field names.

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QImage>
#include <QString>

namespace tavix::testing {

// The X screen `display` as a PNG at `path`.
inline bool grab_screen(const std::string& display, const std::filesystem::path& path) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    if (c != nullptr) xcb_disconnect(c);
    return false;
  }
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_get_image_reply_t* img = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, ~0u),
      nullptr);
  bool ok = false;
  if (img != nullptr &&
      xcb_get_image_data_length(img) >= static_cast<int>(s->width_in_pixels) * s->height_in_pixels * 4) {
    const QImage q(xcb_get_image_data(img), s->width_in_pixels, s->height_in_pixels, QImage::Format_RGB32);
    ok = q.save(QString::fromStdString(path.string()), "PNG");
  }
  std::free(img);
  xcb_disconnect(c);
  return ok;
}

// The screen as `name` in the TAVIX_TEST_GRABS folder, when one is named.
inline void grab_for_review(const std::string& display, const std::string& name) {
  if (const char* dir = std::getenv("TAVIX_TEST_GRABS"); dir != nullptr && *dir != '\0') {
    (void)grab_screen(display, std::filesystem::path(dir) / name);
  }
}

}  // namespace tavix::testing
