/*
 * Forwards the drawing calls to OpenGL unless a scope has put another sink in. One shared pointer
 * holds the choice, null meaning GL, and draw_sink() looks it up at each call.
 */
#include "operator/rigview/draw_sink.h"

namespace tavix::rigview {

namespace {

class GlSink final : public DrawSink {
 public:
  void begin(GLenum mode) override { glBegin(mode); }
  void normal(float x, float y, float z) override { glNormal3f(x, y, z); }
  void vertex(float x, float y, float z) override { glVertex3f(x, y, z); }
  void end() override { glEnd(); }
  void material(GLenum face, GLenum pname, const float* values) override { glMaterialfv(face, pname, values); }
  void push_matrix() override { glPushMatrix(); }
  void pop_matrix() override { glPopMatrix(); }
  void translate(float x, float y, float z) override { glTranslatef(x, y, z); }
  void rotate(float degrees, float x, float y, float z) override { glRotatef(degrees, x, y, z); }
  void new_list(int id) override { glNewList(static_cast<GLuint>(id), GL_COMPILE); }
  void end_list() override { glEndList(); }
  void line_width(float width) override { glLineWidth(width); }
  void call_list(int id) override { glCallList(static_cast<GLuint>(id)); }
};

// Shared without a lock, so drawing and swapping sinks must stay on one thread.
DrawSink*& current() {
  static DrawSink* s = nullptr;
  return s;
}

}  // namespace

DrawSink& gl_sink() {
  static GlSink s;
  return s;
}

DrawSink& draw_sink() { return current() != nullptr ? *current() : gl_sink(); }

// The old pointer is saved before the body overwrites it, so scopes nest; they must end in reverse
// order, and `sink` must outlive its scope.
ScopedDrawSink::ScopedDrawSink(DrawSink& sink) : previous_(current()) { current() = &sink; }
ScopedDrawSink::~ScopedDrawSink() { current() = previous_; }

ListScope::ListScope(int id) { draw_sink().new_list(id); }
// Looks the sink up again, so the one in place must be the same as at construction.
ListScope::~ListScope() { draw_sink().end_list(); }

}  // namespace tavix::rigview
