#pragma once
// An offscreen OpenGL context of a test's or benchmark's own: Mesa's
// surfaceless EGL platform, a compatibility profile, no display needed,
// with its pixels read back. Made current when made; ok() says whether it
// could be had. Link OpenGL::EGL and OpenGL::GL.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tavix::testing {

class GlOffscreen {
 public:
  GlOffscreen(int width, int height) : width_(width), height_(height) {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return;
    display_ = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) return;
    eglBindAPI(EGL_OPENGL_API);
    const EGLint config_attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                   EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig config;
    EGLint n = 0;
    if (!eglChooseConfig(display_, config_attrs, &config, 1, &n) || n < 1) return;
    const EGLint surface_attrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config, surface_attrs);
    const EGLint context_attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attrs);
    ok_ = surface_ != EGL_NO_SURFACE && context_ != EGL_NO_CONTEXT && eglMakeCurrent(display_, surface_, surface_, context_);
  }
  ~GlOffscreen() {
    if (display_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    // The display stays initialised for the process: terminated, Mesa
    // unloads its driver and leaves what it allocated behind as leaks.
  }
  GlOffscreen(const GlOffscreen&) = delete;
  GlOffscreen& operator=(const GlOffscreen&) = delete;

  bool ok() const { return ok_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // A view straight down -Z onto x, y in [-half, half] (one unit a pixel
  // when half is width / 2), cleared to black, the modelview current.
  void look(double half) {
    glViewport(0, 0, width_, height_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half, half, -half * height_ / width_, half * height_ / width_, -1000.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Red, green, blue of every pixel, bottom row first.
  std::vector<std::array<std::uint8_t, 3>> pixels() const {
    glFinish();
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(width_ * height_) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    std::vector<std::array<std::uint8_t, 3>> out(static_cast<std::size_t>(width_ * height_));
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = {raw[3 * k], raw[3 * k + 1], raw[3 * k + 2]};
    return out;
  }
  // Writes the picture as a PPM for a person to look at.
  void save_ppm(const std::string& path) const {
    const auto px = pixels();
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << width_ << " " << height_ << "\n255\n";
    for (int y = height_ - 1; y >= 0; --y) {
      for (int x = 0; x < width_; ++x) f.write(reinterpret_cast<const char*>(px[static_cast<std::size_t>(y * width_ + x)].data()), 3);
    }
  }

 private:
  int width_, height_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool ok_ = false;
};

}  // namespace tavix::testing
