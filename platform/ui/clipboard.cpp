#include "platform/ui/clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "platform/ui/qt_glue.h"

namespace tavix::ui {

bool set_clipboard_text(std::string_view text) {
  QClipboard* c = QGuiApplication::clipboard();
  if (c == nullptr) return false;
  c->setText(to_qt(text));
  return c->text() == to_qt(text);
}

std::optional<std::string> clipboard_text() {
  QClipboard* c = QGuiApplication::clipboard();
  if (c == nullptr) return std::nullopt;
  const QMimeData* m = c->mimeData();
  if (m == nullptr || !m->hasText()) return std::nullopt;
  return from_qt(m->text());
}

}  // namespace tavix::ui
