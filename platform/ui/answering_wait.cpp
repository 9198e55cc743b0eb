#include "platform/ui/answering_wait.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

#include "platform/ui/app.h"

namespace tavix::ui {

void wait_answering(int ms) {
  QElapsedTimer clock;
  clock.start();
  for (qint64 left = ms; left > 0; left = ms - clock.elapsed()) {
    process_events();
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 5)));
  }
}

}  // namespace tavix::ui
