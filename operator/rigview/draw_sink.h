#pragma once
// Where the rig view's geometry goes: one small sink of OpenGL's
// immediate-mode calls (begin, normal, vertex, end, material, and the
// model-view matrix steps). The program sends them to GL, either drawn at
// once or recorded into the display list being compiled; tests put a
// recording sink in its place and read back faces, corners and normals.
//
// Window thread (the thread whose GL context is current).

#include <GL/gl.h>

namespace tavix::rigview {

class DrawSink {
 public:
  virtual ~DrawSink() = default;
  virtual void begin(GLenum mode) = 0;
  virtual void normal(float x, float y, float z) = 0;
  virtual void vertex(float x, float y, float z) = 0;
  virtual void end() = 0;
  // Four floats for colours, one for GL_SHININESS.
  virtual void material(GLenum face, GLenum pname, const float* values) = 0;
  virtual void push_matrix() = 0;
  virtual void pop_matrix() = 0;
  virtual void translate(float x, float y, float z) = 0;
  virtual void rotate(float degrees, float x, float y, float z) = 0;
  // A display list compiled at `id` (GL_COMPILE) until end_list: what comes
  // between replaces what the id held.
  virtual void new_list(int id) = 0;
  virtual void end_list() = 0;
  virtual void line_width(float width) = 0;
  // Replays display list `id`.
  virtual void call_list(int id) = 0;
};

// One list compiled for the scope's life (new_list .. end_list).
class ListScope {
 public:
  explicit ListScope(int id);
  ~ListScope();
  ListScope(const ListScope&) = delete;
  ListScope& operator=(const ListScope&) = delete;
};

// The sink that calls GL.
DrawSink& gl_sink();
// The sink the drawing uses now: GL unless a test put another in.
DrawSink& draw_sink();

// Puts `sink` in for its lifetime, then the one before it back.
class ScopedDrawSink {
 public:
  explicit ScopedDrawSink(DrawSink& sink);
  ~ScopedDrawSink();
  ScopedDrawSink(const ScopedDrawSink&) = delete;
  ScopedDrawSink& operator=(const ScopedDrawSink&) = delete;

 private:
  DrawSink* previous_;
};

}  // namespace tavix::rigview
