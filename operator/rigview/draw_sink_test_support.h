#pragma once
// For the rig view's tests: a sink that records what the drawing issues
// (faces with their normal and corners, the corners carried through the
// model-view steps the drawing took, and every material call) instead of
// drawing it, put in with ScopedDrawSink.

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "operator/rigview/draw_sink.h"

namespace tavix::rigview::testing {

using Point = std::array<float, 3>;

struct RecordedFace {
  GLenum mode = 0;
  Point normal{};  // the last normal given before the corners
  std::vector<Point> corners;
};

struct RecordedMaterial {
  GLenum pname = 0;
  std::array<float, 4> values{};
};

// What one display list id holds: the faces and materials of its last
// compile.
struct RecordedList {
  std::vector<RecordedFace> faces;
  std::vector<RecordedMaterial> materials;
  int compiles = 0;
};

class RecordingSink : public DrawSink {
 public:
  std::vector<RecordedFace> faces;
  std::vector<RecordedMaterial> materials;
  int depth = 0;  // matrix pushes not yet popped
  std::map<int, RecordedList> lists;  // by id
  std::vector<int> compiled;          // ids in the order compiled
  int open_list = -1;

  void new_list(int id) override {
    RecordedList& l = lists[id];
    l.faces.clear();
    l.materials.clear();
    ++l.compiles;
    compiled.push_back(id);
    open_list = id;
  }
  void end_list() override { open_list = -1; }
  std::vector<int> called;  // list ids replayed, in order
  std::vector<std::array<float, 16>> called_matrix;  // the model-view matrix at each
  void call_list(int id) override {
    called.push_back(id);
    called_matrix.push_back(m_);
  }
  // The model-view matrix now (column-major, as GL keeps it).
  const std::array<float, 16>& matrix() const { return m_; }
  std::vector<float> line_widths;
  void line_width(float width) override { line_widths.push_back(width); }
  // The faces of list `id` (none when it was never compiled).
  const std::vector<RecordedFace>& list_faces(int id) const {
    static const std::vector<RecordedFace> none;
    const auto it = lists.find(id);
    return it == lists.end() ? none : it->second.faces;
  }

  void begin(GLenum mode) override {
    faces.push_back(RecordedFace{mode, normal_, {}});
    open_ = true;
  }
  void normal(float x, float y, float z) override {
    normal_ = turn({x, y, z}, 0.0f);
    if (open_) faces.back().normal = normal_;
  }
  void vertex(float x, float y, float z) override {
    if (open_) faces.back().corners.push_back(turn({x, y, z}, 1.0f));
  }
  void end() override {
    if (open_ && open_list >= 0 && !faces.empty()) lists[open_list].faces.push_back(faces.back());
    open_ = false;
  }
  void material(GLenum, GLenum pname, const float* v) override {
    RecordedMaterial m{pname, {v[0], 0, 0, 0}};
    if (pname != GL_SHININESS) m.values = {v[0], v[1], v[2], v[3]};
    materials.push_back(m);
    if (open_list >= 0) lists[open_list].materials.push_back(m);
  }
  void push_matrix() override {
    stack_.push_back(m_);
    ++depth;
  }
  void pop_matrix() override {
    if (stack_.empty()) return;
    m_ = stack_.back();
    stack_.pop_back();
    --depth;
  }
  void translate(float x, float y, float z) override {
    for (int r = 0; r < 3; ++r) m_[12 + r] += m_[r] * x + m_[4 + r] * y + m_[8 + r] * z;
  }
  void rotate(float degrees, float x, float y, float z) override {
    const float len = std::sqrt(x * x + y * y + z * z);
    x /= len;
    y /= len;
    z /= len;
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a), t = 1 - c;
    const std::array<float, 16> r{t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0,
                                  t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0,
                                  t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0,
                                  0,                 0,                 0,                 1};
    std::array<float, 16> out{};
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        float v = 0;
        for (int k = 0; k < 4; ++k) v += m_[4 * k + row] * r[4 * col + k];
        out[4 * col + row] = v;
      }
    }
    m_ = out;
  }

 private:
  Point turn(const Point& p, float w) const {
    Point o;
    for (int r = 0; r < 3; ++r) o[r] = m_[r] * p[0] + m_[4 + r] * p[1] + m_[8 + r] * p[2] + w * m_[12 + r];
    return o;
  }
  std::array<float, 16> m_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<std::array<float, 16>> stack_;
  Point normal_{};
  bool open_ = false;
};

}  // namespace tavix::rigview::testing
