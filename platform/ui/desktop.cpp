#include "platform/ui/desktop.h"

#include <QProcess>
#include <QStringList>

#include "platform/ui/qt_glue.h"

namespace tavix::ui {

bool open_with_desktop(std::string_view address) {
  // The desktop's own opener picks the browser, the mail program or the
  // viewer for the address; it runs on its own, the program does not wait.
  if (address.empty()) return false;
  return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{to_qt(address)});
}

bool start_program(std::string_view program, const std::vector<std::string>& arguments) {
  if (program.empty()) return false;
  QStringList args;
  for (const std::string& a : arguments) args << to_qt(a);
  return QProcess::startDetached(to_qt(program), args);
}

}  // namespace tavix::ui
