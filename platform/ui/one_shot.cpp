#include "platform/ui/one_shot.h"

#include <QTimer>

namespace tavix::ui {

struct OneShot::Impl {
  QTimer timer;
  std::function<void()> fn;
};

OneShot::OneShot() : impl_(std::make_unique<Impl>()) {
  impl_->timer.setSingleShot(true);
  QObject::connect(&impl_->timer, &QTimer::timeout, [impl = impl_.get()] {
    std::function<void()> fn = std::move(impl->fn);
    impl->fn = nullptr;
    if (fn) fn();
  });
}

OneShot::~OneShot() = default;

void OneShot::start(int ms, std::function<void()> fn) {
  impl_->fn = std::move(fn);
  impl_->timer.start(ms);
}

void OneShot::cancel() {
  impl_->timer.stop();
  impl_->fn = nullptr;
}

bool OneShot::pending() const { return impl_->timer.isActive(); }

}  // namespace tavix::ui
