#include "platform/ui/fd_watch.h"

#include <QObject>
#include <QSocketNotifier>

namespace tavix::ui {

struct FdWatch::Impl {
  QSocketNotifier notifier;
  std::function<void()> ready;
  Impl(int fd, Kind kind, std::function<void()> f)
      : notifier(fd, kind == Kind::Read ? QSocketNotifier::Read : QSocketNotifier::Write), ready(std::move(f)) {}
};

FdWatch::FdWatch(int fd, Kind kind, std::function<void()> ready)
    : impl_(std::make_unique<Impl>(fd, kind, std::move(ready))) {
  Impl* impl = impl_.get();
  QObject::connect(&impl->notifier, &QSocketNotifier::activated, [impl] {
    // The callback may end this watch: keep a copy of it for the call.
    const std::function<void()> f = impl->ready;
    if (f) f();
  });
}

FdWatch::~FdWatch() = default;

void FdWatch::set_enabled(bool on) { impl_->notifier.setEnabled(on); }

}  // namespace tavix::ui
