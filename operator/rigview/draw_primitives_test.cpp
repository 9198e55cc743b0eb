/*
 * Checks the drawing primitives by what they issue. A RecordingSink stands in for GL while a
 * ScopedDrawSink lives, so each draw call sits in its own brace scope and the recorded faces,
 * normals and materials are read after it. Shapes are mostly judged by their extent and by normals
 * pointing outward, which leaves the order of faces free. The last test goes through a real GL
 * context instead and is skipped where none can be made.
 */
#include "operator/rigview/draw_primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "operator/rigview/draw_sink_test_support.h"
#include "testing/gl_offscreen.h"

namespace tavix::rigview {
namespace {

using testing::Point;
using testing::RecordedFace;
using testing::RecordingSink;

void expect_point(const Point& p, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(p[0], x, tol);
  EXPECT_NEAR(p[1], y, tol);
  EXPECT_NEAR(p[2], z, tol);
}

// The box of one face's corners.
std::array<float, 6> extent(const std::vector<RecordedFace>& faces) {
  // Starts inside out, so the first corner replaces both ends on each axis; with no faces the box
  // stays inverted.
  std::array<float, 6> e{1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
  for (const auto& f : faces) {
    for (const auto& c : f.corners) {
      for (int k = 0; k < 3; ++k) {
        e[k] = std::min(e[k], c[k]);
        e[3 + k] = std::max(e[3 + k], c[k]);
      }
    }
  }
  return e;
}

// Each face's normal points away from the solid's centre.
void expect_outward(const std::vector<RecordedFace>& faces, Point centre) {
  for (const auto& f : faces) {
    Point mid{0, 0, 0};
    for (const auto& c : f.corners) {
      for (int k = 0; k < 3; ++k) mid[k] += c[k] / static_cast<float>(f.corners.size());
    }
    // The dot product of the normal with the way from the centre to the face's middle. Only its
    // sign counts, so a normal need not have unit length; the test suits convex solids whose
    // centre lies inside.
    float d = 0;
    for (int k = 0; k < 3; ++k) d += (mid[k] - centre[k]) * f.normal[k];
    EXPECT_GT(d, 0.0f);
  }
}

TEST(DrawPrimitives, NegativeBoxSizesFoldOntoTheSameBox) {
  RecordingSink folded, plain;
  {
    ScopedDrawSink s(folded);
    // Sizes come first, then the corner: x runs from 10 by -1 to 9, and z from 30 by -3 to 27,
    // which is the plain box below.
    draw_box(-1, 2, -3, 10, 20, 30);
  }
  {
    ScopedDrawSink s(plain);
    draw_box(1, 2, 3, 9, 20, 27);
  }
  ASSERT_EQ(folded.faces.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    // Exact equality, corner order included: a fold that left the faces wound the other way would
    // fail here, though the extent would still match.
    EXPECT_EQ(folded.faces[i].corners, plain.faces[i].corners);
    EXPECT_EQ(folded.faces[i].normal, plain.faces[i].normal);
  }
  const auto e = extent(folded.faces);
  EXPECT_EQ(e, (std::array<float, 6>{9, 20, 27, 10, 22, 30}));
  expect_outward(folded.faces, {9.5f, 21, 28.5f});
}

TEST(DrawPrimitives, BoxAtCoversTheSameBoxInItsOwnFrame) {
  RecordingSink at, box;
  {
    ScopedDrawSink s(at);
    // Here the corner comes first and the sizes after, the reverse of draw_box: x 5..7, y 6..9, z
    // 7..11, so the centre is (6, 7.5, 9).
    draw_box_at(5, 6, 7, 2, 3, 4);
  }
  {
    ScopedDrawSink s(box);
    draw_box(2, 3, 4, 5, 6, 7);
  }
  // Every matrix push was popped; a leftover one would shift whatever is drawn next.
  EXPECT_EQ(at.depth, 0);
  EXPECT_EQ(extent(at.faces), extent(box.faces));
  expect_outward(at.faces, {6, 7.5f, 9});
}

TEST(DrawPrimitives, NormalsOfTheFirstThreeCorners) {
  // The edges from the first corner are (-2, 0, -2) and (-2, 2, 0); their cross product (4, 4, -4)
  // scales to 0.57735 on each axis, with z negative.
  float tri[9] = {2, 0, 0, 0, 0, -2, 0, 2, 0};
  float n[3];
  triangle_normal(tri, n);
  for (const float v : {n[0], n[1], -n[2]}) EXPECT_NEAR(v, 0.57732f, 1e-4f);
  // Two equal corners give a zero cross product; the normal must come back as zeros, not as the
  // NaN of a division by zero length.
  float zero[9] = {1, 1, 1, 1, 1, 1, 2, 2, 2};
  triangle_normal(zero, n);
  EXPECT_EQ(n[0], 0.0f);
  EXPECT_EQ(n[1], 0.0f);
  EXPECT_EQ(n[2], 0.0f);
  float v[3] = {3, 4, 0};
  EXPECT_NEAR(normalise_vector(v), 5.0f, 1e-3f);
  RecordingSink oct;
  {
    ScopedDrawSink s(oct);
    draw_octahedron(2);
  }
  ASSERT_EQ(oct.faces.size(), 8u);
  expect_outward(oct.faces, {0, 0, 0});
}

TEST(DrawPrimitives, CylinderSliceRanges) {
  struct Case {
    int first, end, slices;
    int drawn;
  };
  // An end of 0 stands for the slice count, so 50..0 of 60 draws 10. A negative start is allowed
  // (-15..15 draws 30), and a range past a full turn is held to it (0..90 draws 60).
  for (const Case c : {Case{15, 45, 60, 30}, Case{0, 0, 60, 60}, Case{-15, 15, 60, 30}, Case{0, 90, 60, 60},
                       Case{50, 0, 60, 10}}) {
    SCOPED_TRACE(::testing::Message() << c.first << ".." << c.end << " of " << c.slices);
    RecordingSink rec;
    {
      ScopedDrawSink s(rec);
      draw_cylinder_y(0, 10, 5, c.slices, static_cast<short>(c.first), c.end);
    }
    // Three faces for each slice drawn: 30 slices record 90.
    ASSERT_EQ(rec.faces.size(), static_cast<std::size_t>(3 * c.drawn));
    // The first side facet starts at the first slice's angle.
    const float t0 = static_cast<float>(c.first) * 6.2831855f / static_cast<float>(c.slices);
    // Angles start on +z and turn towards +x: slice 15 of 60 is a quarter turn, so the corner is
    // (5, 10, 0).
    expect_point(rec.faces[0].corners[0], 5 * std::sin(t0), 10, 5 * std::cos(t0), 1e-4f);
    if (c.drawn == c.slices) expect_outward(rec.faces, {0, 5, 0});
  }
  RecordingSink z;
  {
    ScopedDrawSink s(z);
    draw_cylinder_z(0, 10, 1, 8, 0, 0);
  }
  const auto e = extent(z.faces);
  // A height of 10 along z runs from 0 down to -10, not up.
  EXPECT_NEAR(e[2], -10, 1e-4f);
  EXPECT_NEAR(e[5], 0, 1e-4f);
  expect_outward(z.faces, {0, 0, -5});
  EXPECT_EQ(z.depth, 0);
}

TEST(DrawPrimitives, VariantsWithoutARowAreWhite) {
  for (const int variant : {3, 15}) {
    RecordingSink rec;
    {
      ScopedDrawSink s(rec);
      set_variant_material(variant);
    }
    ASSERT_EQ(rec.materials.size(), 4u);
    EXPECT_EQ(rec.materials[0].values, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(rec.materials[1].values, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(rec.materials[3].values[0], 1.0f);
  }
  RecordingSink red;
  {
    ScopedDrawSink s(red);
    set_variant_material(kVariantRed);
    set_material_colour(0.2f, 0.4f, 0.6f, 1);
  }
  EXPECT_EQ(red.materials[0].values, (std::array<float, 4>{0.5f, 0, 0, 0}));
  // The variant takes entries 0 to 3, so entry 6 is the third call of set_material_colour; its
  // alpha is 0 although 1 was passed.
  EXPECT_EQ(red.materials[6].pname, static_cast<GLenum>(GL_EMISSION));
  EXPECT_EQ(red.materials[6].values, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0}));
}

// The same calls through GL into a display list, played back in feedback
// mode: the list holds the six faces of the box, each with its four corners.
TEST(DrawPrimitives, CompiledListHoldsTheFaces) {
  tavix::testing::GlOffscreen gl(64, 64);
  if (!gl.ok()) GTEST_SKIP() << "no surfaceless EGL context here";
  glNewList(5, GL_COMPILE);
  // No ScopedDrawSink is in place, so draw_sink() falls back to GL and the calls land in the open
  // list.
  draw_box(1, 2, 3, 9, 20, 27);
  glEndList();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Wide enough to hold the whole box; clipping would change the corner counts below.
  glOrtho(-100, 100, -100, 100, -100, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Culled faces return nothing in feedback mode, which would leave only those facing the viewer.
  glDisable(GL_CULL_FACE);
  std::vector<GLfloat> buffer(4096);
  // GL needs the buffer before feedback mode is entered.
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
  (void)glRenderMode(GL_FEEDBACK);
  glCallList(5);
  // Leaving feedback mode returns the number of floats written, or a negative number if the buffer
  // overflowed.
  const GLint used = glRenderMode(GL_RENDER);
  ASSERT_GT(used, 0);
  // Mesa hands polygons back as triangles: twelve make the six faces.
  int triangles = 0;
  for (GLint i = 0; i < used;) {
    const auto token = static_cast<GLint>(buffer[static_cast<std::size_t>(i)]);
    ASSERT_EQ(token, GL_POLYGON_TOKEN);
    const auto n = static_cast<GLint>(buffer[static_cast<std::size_t>(i + 1)]);
    ASSERT_GE(n, 3);
    // A record is the token, the corner count n and n corners of three floats. Counting n - 2
    // triangles gives 12 whether six quads or twelve triangles come back.
    triangles += n - 2;
    i += 2 + 3 * n;
  }
  EXPECT_EQ(triangles, 12);
  glDeleteLists(5, 1);
}

}  // namespace
}  // namespace tavix::rigview
