#include "platform/ui/gl_view.h"

#include <QGuiApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>

#include "common/log.h"
#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {

constexpr unsigned kFramebufferBinding = 0x8CA6;  // GL_FRAMEBUFFER_BINDING (GL 3.0)

QSurfaceFormat view_format() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setVersion(2, 1);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setRedBufferSize(8);
  f.setGreenBufferSize(8);
  f.setBlueBufferSize(8);
  f.setAlphaBufferSize(8);
  f.setDepthBufferSize(24);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  return f;
}

}  // namespace

// The native GL window: exposes paint the owner's frame; input goes to the
// owner's handlers as a plain window's does.
class GlSurface : public QWindow {
 public:
  explicit GlSurface(GlView* owner) : owner_(owner) {
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(view_format());
  }
  void detach() { owner_ = nullptr; }

 protected:
  bool event(QEvent* e) override {
    if (owner_ == nullptr || !owner_->created()) return QWindow::event(e);
    ui::Window& w = *owner_;
    switch (e->type()) {
      case QEvent::UpdateRequest:
        owner_->paint_frame();
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        if (e->type() == QEvent::MouseButtonPress) requestActivate();
        const MouseEvent out = mouse_event_from_qt(*static_cast<QMouseEvent*>(e));
        WindowAccess::mouse(w, out);
        return true;
      }
      case QEvent::Wheel: {
        auto* m = static_cast<QWheelEvent*>(e);
        WheelEvent out;
        out.delta = m->angleDelta().y();
        out.pos = Point{static_cast<int>(m->position().x()), static_cast<int>(m->position().y())};
        out.modifiers = modifiers_from_qt(m->modifiers());
        WindowAccess::wheel(w, out);
        return true;
      }
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        WindowAccess::focus(w, e->type() == QEvent::FocusIn);
        return QWindow::event(e);
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        const KeyEvent out = key_event_from_qt(*static_cast<QKeyEvent*>(e));
        WindowAccess::key(w, out);
        return true;
      }
      default:
        return QWindow::event(e);
    }
  }
  void exposeEvent(QExposeEvent*) override {
    if (isExposed() && owner_ != nullptr) owner_->paint_frame();
  }

 private:
  GlView* owner_;
};

struct GlView::Gl {
  QPointer<GlSurface> surface;
  std::unique_ptr<QOpenGLContext> context;
  std::unique_ptr<QOffscreenSurface> offscreen;
  bool created_once = false;
  bool failed = false;
};

GlView::GlView() : gl_(std::make_unique<Gl>()) {}

GlView::~GlView() {
  if (gl_->surface) gl_->surface->detach();
  if (QGuiApplication::instance() == nullptr) {
    // Past the application's end (a view kept to program exit): the window
    // system is gone with it, so the context is not touched again.
    (void)gl_->context.release();
    (void)gl_->offscreen.release();
    return;
  }
  if (gl_->context) gl_->context->doneCurrent();
}

bool GlView::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* surface = new GlSurface(this);  // owned by the container
  QWidget* box = QWidget::createWindowContainer(surface, pw);
  box->setFocusPolicy(Qt::StrongFocus);
  attach(this, box);
  gl_->surface = surface;
  gl_->context = std::make_unique<QOpenGLContext>();
  gl_->context->setFormat(view_format());
  if (!gl_->context->create()) {
    gl_->context.reset();
    gl_->failed = true;
    log_error("OpenGL is not available here: the 3D view stays blank\n");
    return true;
  }
  gl_->offscreen = std::make_unique<QOffscreenSurface>();
  gl_->offscreen->setFormat(gl_->context->format());
  gl_->offscreen->create();
  if (Current c = make_current()) {
    gl_->created_once = true;
    on_gl_created();
  }
  return true;
}

bool GlView::has_context() const { return gl_->context != nullptr; }

GlView::Current GlView::make_current() {
  if (!gl_->context) return Current(false);
  QSurface* target = nullptr;
  if (gl_->surface && gl_->surface->isExposed()) target = gl_->surface.data();
  else if (gl_->offscreen && gl_->offscreen->isValid()) target = gl_->offscreen.get();
  if (target == nullptr) return Current(false);
  if (QOpenGLContext::currentContext() == gl_->context.get() && gl_->context->surface() == target) {
    return Current(true);
  }
  return Current(gl_->context->makeCurrent(target));
}

void GlView::swap_buffers() {
  if (!gl_->context || !gl_->surface || !gl_->surface->isExposed()) return;
  if (QOpenGLContext::currentContext() != gl_->context.get()) return;
  int bound = 0;
  gl_->context->functions()->glGetIntegerv(kFramebufferBinding, &bound);
  if (bound != 0) return;
  gl_->context->swapBuffers(gl_->surface.data());
}

void GlView::redraw() {
  if (gl_->surface) gl_->surface->requestUpdate();
}

Size GlView::device_size() const {
  const Size s = client_size();
  const double r = device_pixel_ratio();
  return Size{static_cast<int>(s.width * r + 0.5), static_cast<int>(s.height * r + 0.5)};
}

void GlView::set_surface_title(const std::string& title) {
  if (gl_->surface) gl_->surface->setTitle(QString::fromStdString(title));
}

double GlView::device_pixel_ratio() const { return gl_->surface ? gl_->surface->devicePixelRatio() : 1.0; }

void GlView::paint_frame() {
  if (!created() || !gl_->surface || !gl_->surface->isExposed()) return;
  Current c = make_current();
  if (!c) return;
  if (!gl_->created_once) {
    gl_->created_once = true;
    on_gl_created();
  }
  on_gl_paint();
}

std::vector<GlyphBitmap> render_glyph_bitmaps(int pixel_height) {
  std::vector<GlyphBitmap> out;
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_height);
  font.setWeight(QFont::Bold);
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics fm(font);
  for (int c = 32; c < 128; ++c) {
    const QChar ch(static_cast<char16_t>(c));
    GlyphBitmap g;
    g.advance = static_cast<float>(fm.horizontalAdvance(ch));
    const QRect box = fm.boundingRect(ch);
    if (box.width() > 0 && box.height() > 0) {
      QImage img(box.width(), box.height(), QImage::Format_Mono);
      img.fill(0);
      QPainter p(&img);
      p.setFont(font);
      p.setPen(QColor(Qt::color1));
      p.drawText(-box.left(), -box.top(), QString(ch));
      p.end();
      g.width = box.width();
      g.height = box.height();
      g.x_origin = static_cast<float>(-box.left());
      g.y_origin = static_cast<float>(box.bottom() + 1);  // rows below the baseline
      const int stride = (g.width + 7) / 8;
      g.bits.assign(static_cast<std::size_t>(stride * g.height), 0);
      for (int y = 0; y < g.height; ++y) {
        const int row = g.height - 1 - y;  // bottom first
        for (int x = 0; x < g.width; ++x) {
          if (img.pixelIndex(x, y) != 0) {
            g.bits[static_cast<std::size_t>(row * stride + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
          }
        }
      }
    }
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace tavix::ui
