#include "platform/ui/app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/input_filter.h"
#include "platform/ui/qt_glue.h"
#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {

struct AppState {
  BeepHook beep_hook;
};

AppState& state() {
  static AppState s;
  return s;
}

}  // namespace

namespace {

// The application object: every event passes notify once, where the
// program-wide input filter sees keys and button presses first.
class FilteringApplication : public QApplication {
 public:
  FilteringApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* e) override;
};

InputFilter& input_filter() {
  static InputFilter f;
  return f;
}

bool FilteringApplication::notify(QObject* receiver, QEvent* e) {
  const QEvent::Type t = e->type();
  const bool key = t == QEvent::KeyPress || t == QEvent::KeyRelease;
  if (!input_filter() || receiver == nullptr || !receiver->isWidgetType() ||
      (!key && t != QEvent::MouseButtonPress)) {
    return QApplication::notify(receiver, e);
  }
  InputMessage m;
  if (key) {
    m.kind = t == QEvent::KeyPress ? InputMessage::KeyDown : InputMessage::KeyUp;
    m.key = key_event_from_qt(*static_cast<QKeyEvent*>(e));
  } else {
    m.kind = InputMessage::ButtonDown;
    m.mouse = mouse_event_from_qt(*static_cast<QMouseEvent*>(e));
  }
  for (QObject* o = receiver; o != nullptr && m.target == nullptr; o = o->parent()) m.target = window_of(o);
  // A menu takes its keys as its own too: a letter picking an entry is no jog.
  m.text_entry = takes_text(receiver) || receiver->inherits("QMenu") || receiver->inherits("QMenuBar");
  QWidget* active = QApplication::activeWindow();
  m.program_active = active != nullptr;
  m.foreground = window_of(active);
  // A copy: the filter may replace itself while it runs.
  InputFilter f = input_filter();
  switch (f(m)) {
    case InputVerdict::Consume: return true;
    case InputVerdict::AsMiddleButton: {
      auto* me = static_cast<QMouseEvent*>(e);
      QMouseEvent middle(QEvent::MouseButtonPress, me->position(), me->scenePosition(), me->globalPosition(),
                         Qt::MiddleButton, (me->buttons() & ~Qt::LeftButton) | Qt::MiddleButton, me->modifiers());
      return QApplication::notify(receiver, &middle);
    }
    case InputVerdict::Pass: break;
  }
  return QApplication::notify(receiver, e);
}

}  // namespace

InputFilter set_input_filter(InputFilter filter) {
  InputFilter old = std::move(input_filter());
  input_filter() = std::move(filter);
  return old;
}

struct Application::Impl {
  explicit Impl(int& argc, char** argv) : app(argc, argv) {}
  FilteringApplication app;
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {}
Application::~Application() {
  // Windows that own themselves (a splash, a passing notice) and are still up
  // when the program ends go with it: nothing else would delete them.
  std::vector<std::unique_ptr<Window>> left;
  for (QWidget* w : QApplication::allWidgets()) {
    Window* owner = window_of(w);
    if (owner == nullptr || owner->impl()->bridge == nullptr || !owner->impl()->bridge->self) continue;
    left.push_back(std::move(owner->impl()->bridge->self));
  }
  left.clear();
}
int Application::run() { return impl_->app.exec(); }

void ensure_application() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "tavix";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's input devices and screens must not be torn down by
  // the exit handlers after the platform plugin has gone, which crashes.
  static QApplication* app = new FilteringApplication(argc, argv);
  (void)app;
}

void quit(int code) { QCoreApplication::exit(code); }

// Outside a running event loop Qt keeps deferred deletions back; tests and
// start-up code that pump events by hand want destroyed windows gone.
void process_events() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void run_on_window_thread(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    work();
    return;
  }
  // The hand-off waits on a mutex and condition made once for the process,
  // so that what the caller wrote before is seen by `work` and what `work`
  // wrote is seen by the caller after, in a way the thread checker can
  // follow too. The mutex is never held while `work` runs: a box it shows
  // may take another hand-off meanwhile.
  static std::mutex m;
  static std::condition_variable cv;
  bool done = false;
  { const std::lock_guard<std::mutex> publish(m); }
  QMetaObject::invokeMethod(
      app,
      [&done, &work]() {
        { const std::lock_guard<std::mutex> take(m); }
        work();
        {
          const std::lock_guard<std::mutex> lock(m);
          done = true;
        }
        cv.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&done] { return done; });
}

namespace {

// Lets input through to one window only.
class InputOnlyFor : public QObject {
 public:
  explicit InputOnlyFor(QWidget* keep) : keep_(keep) {}

 protected:
  bool eventFilter(QObject* target, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        return !allowed(target);
      default:
        return false;
    }
  }

 private:
  bool allowed(QObject* target) const {
    if (keep_.isNull()) return false;
    if (auto* w = qobject_cast<QWidget*>(target)) return w == keep_ || keep_->isAncestorOf(w);
    if (auto* window = qobject_cast<QWindow*>(target)) return keep_->window()->windowHandle() == window;
    return true;
  }
  QPointer<QWidget> keep_;
};

}  // namespace

void process_events_for(Window& w) {
  InputOnlyFor filter(w.impl() != nullptr ? w.impl()->widget.data() : nullptr);
  QCoreApplication::instance()->installEventFilter(&filter);
  process_events();
  QCoreApplication::instance()->removeEventFilter(&filter);
}

namespace {
std::vector<Window*>& modal_loops() {
  static std::vector<Window*> loops;
  return loops;
}
}  // namespace

void run_modal(Window& w, const std::function<bool()>& done) {
  if (w.impl() == nullptr) return;
  QPointer<QWidget> widget = w.impl()->widget.data();
  InputOnlyFor filter(widget.data());
  QCoreApplication::instance()->installEventFilter(&filter);
  modal_loops().push_back(&w);
  while (!widget.isNull() && !done()) {
    // Blocks until an event arrives or the slice ends; no busy wait.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  modal_loops().pop_back();
  QCoreApplication::instance()->removeEventFilter(&filter);
}

Window* running_modal() { return modal_loops().empty() ? nullptr : modal_loops().back(); }

bool run_until(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() >= timeout_ms) return done();
    // Blocks until an event arrives or the slice ends; no busy wait.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

Size screen_size() {
  if (QGuiApplication::instance() == nullptr) return Size{};
  QScreen* s = QGuiApplication::primaryScreen();
  if (s == nullptr) return Size{};
  return Size{s->geometry().width(), s->geometry().height()};
}

Colour button_face_colour() {
  if (QGuiApplication::instance() == nullptr) return rgb(240, 240, 240);
  return from_qt(QGuiApplication::palette().color(QPalette::Button));
}

unsigned held_modifiers() {
  const Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
  unsigned out = 0;
  if ((m & Qt::ShiftModifier) != 0) out |= kModShift;
  if ((m & Qt::ControlModifier) != 0) out |= kModControl;
  if ((m & Qt::AltModifier) != 0) out |= kModAlt;
  return out;
}

void beep(int hz, int ms) {
  if (state().beep_hook) {
    state().beep_hook(hz, ms);
    return;
  }
  // The desktop bell has no pitch or length of its own.
  QApplication::beep();
}

BeepHook set_beep_hook(BeepHook hook) {
  BeepHook old = std::move(state().beep_hook);
  state().beep_hook = std::move(hook);
  return old;
}

}  // namespace tavix::ui
