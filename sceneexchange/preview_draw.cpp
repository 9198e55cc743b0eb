// What a draw of the preview puts on the screen: every node below the
// root, posed for the time, as a small line figure of its kind, and every
// mesh deformed on the processor (point cache, or shapes then skins) and
// drawn as wire frame, shaded or textured polygons. Nothing is kept from
// one draw to the next.

#include <GL/gl.h>

#include <cmath>

#include "platform/fbx/fbx_time.h"
#include "sceneexchange/preview_draw.h"

// The BGR pixel format (OpenGL 1.2), under its extension name.
#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif

namespace tavix::quobel {

using fbx::Mat4;
using fbx::Vec3;

namespace {

// Draws the scene by walking the node tree once per call. Each node's world matrix is computed
// afresh for the preview's time, widened by the node's geometric offset and handed to a figure
// chosen by attribute kind. Line figures are issued straight to OpenGL, while mesh points are
// first deformed on the processor in the mesh's own space and then placed by the same matrix.
// Shapes must run before skins, because skinning moves the points the shapes produced. The
// deformation functions share no state beyond the point array they are given and rewrite in place.
constexpr double kPi = 3.14159265358979323846;

// The scene pointer is dereferenced without a check, so a scene must be present before any drawing
// or deforming call.
const fbx::Scene& scene_of(const FBXPreviewState& p) { return *p.scene; }

// OpenGL wants the columns one after the other.
std::array<GLdouble, 16> gl_matrix(const Mat4& m) {
  std::array<GLdouble, 16> a{};
  for (std::size_t c = 0; c < 4; ++c) {
    // Translation sits in column 3 of a Mat4, so m[0][3], m[1][3] and m[2][3] land in a[12], a[13]
    // and a[14], where OpenGL expects them.
    for (std::size_t r = 0; r < 4; ++r) a[c * 4 + r] = m.m[r][c];
  }
  return a;
}

// A matrix the file stores column by column (translation in 12..14).
Mat4 from_columns(const std::array<double, 16>& a) {
  Mat4 m;
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t r = 0; r < 4; ++r) m.m[r][c] = a[c * 4 + r];
  }
  return m;
}

// Multiplies onto the current matrix instead of replacing it, so the caller's modelview stays in
// force; callers wrap it in a push and pop to keep one node's placement from leaking into the
// next.
void mult_matrix(const Mat4& m) {
  const auto a = gl_matrix(m);
  glMultMatrixd(a.data());
}

double length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The matrix with its rotation replaced by r, its translation and the
// lengths of its axes (its scaling) kept.
Mat4 with_rotation(const Mat4& m, const Mat4& r) {
  // The length of each column is the scale along that axis. Lengths are not negative, so a
  // mirroring in m is not carried over.
  const Vec3 s{length(m.column(0)), length(m.column(1)), length(m.column(2))};
  return fbx::translation_matrix(m.translation()) * r * fbx::scaling_matrix(s);
}

// The rotation that turns the X axis towards d by the shortest way.
Mat4 x_axis_towards(const Vec3& d) {
  const double l = length(d);
  // With no direction to turn to, for example a target at the camera's own position, there is no
  // rotation, and the division below is avoided.
  if (l <= 0.0) return Mat4::identity();
  const Vec3 u{d.x / l, d.y / l, d.z / l};
  Vec3 axis{0.0, -u.z, u.y};  // X cross u
  // For unit vectors the length of the cross product is the sine of the angle between them, and
  // the X component of u is its cosine, so no trigonometric call is needed.
  const double s = length(axis), c = u.x;
  // When d lies along X the cross product vanishes and cannot be normalised. The same direction
  // needs no turn; the opposite one takes a half turn about Z, one of many equally short ways.
  if (s < 1e-12) return c > 0.0 ? Mat4::identity() : fbx::euler_matrix({0.0, 0.0, 180.0}, fbx::kXYZ);
  axis = {axis.x / s, axis.y / s, axis.z / s};
  Mat4 r = Mat4::identity();
  // Axis-angle rotation matrix. For d = (0, 5, 0), u is (0, 1, 0), the axis (0, 0, 1), s = 1 and c
  // = 0, so the first column becomes (0, 1, 0): X is carried onto Y.
  const double t = 1.0 - c;
  const double x = axis.x, y = axis.y, z = axis.z;
  r.m[0] = {t * x * x + c, t * x * y - s * z, t * x * z + s * y, 0.0};
  r.m[1] = {t * x * y + s * z, t * y * y + c, t * y * z - s * x, 0.0};
  r.m[2] = {t * x * z - s * y, t * y * z + s * x, t * z * z + c, 0.0};
  return r;
}

// Evaluates one component's curve on the current layer at the preview's time; a component without
// a curve gives the fallback, so callers decide what an unanimated value means.
double curve_at(const FBXPreviewState& p, int node, fbx::Channel ch, int component, double fallback) {
  const fbx::Curve* c = scene_of(p).find_curve(p.layer(), node, ch, component);
  return c ? c->evaluate(p.time) : fallback;
}

// --- wire figures ---------------------------------------------------------

void wire_cube(double edge) {
  const double h = edge / 2.0;
  glBegin(GL_LINES);
  for (int axis = 0; axis < 3; ++axis) {
    // For each axis, the four sign pairs of the other two coordinates give its four parallel
    // edges, 12 in all. An edge of 2 puts the corners at plus and minus 1.
    for (int a = -1; a <= 1; a += 2) {
      for (int b = -1; b <= 1; b += 2) {
        double p0[3], p1[3];
        p0[axis] = -h;
        p1[axis] = h;
        p0[(axis + 1) % 3] = p1[(axis + 1) % 3] = a * h;
        p0[(axis + 2) % 3] = p1[(axis + 2) % 3] = b * h;
        glVertex3dv(p0);
        glVertex3dv(p1);
      }
    }
  }
  glEnd();
}

// Along +Z: the base circle at z = 0, the apex at z = height.
void wire_cone(double base, double height, int slices, int stacks) {
  for (int st = 0; st < stacks; ++st) {
    // Radius falls linearly with height: base 6, height 15 and 3 stacks give a ring of radius 4 at
    // z = 5 for st = 1. The loop stops before the apex, where the ring would be a point.
    const double z = height * st / stacks, r = base * (1.0 - static_cast<double>(st) / stacks);
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < slices; ++k) {
      const double a = 2.0 * kPi * k / slices;
      glVertex3d(r * std::cos(a), r * std::sin(a), z);
    }
    glEnd();
  }
  glBegin(GL_LINES);
  for (int k = 0; k < slices; ++k) {
    const double a = 2.0 * kPi * k / slices;
    glVertex3d(base * std::cos(a), base * std::sin(a), 0.0);
    glVertex3d(0.0, 0.0, height);
  }
  glEnd();
}

// About the Z axis: stacks - 1 circles of latitude and `slices` meridians.
void wire_sphere(double radius, int slices, int stacks) {
  // Starts at 1 and stops before stacks because both ends are poles, where a circle has no radius.
  for (int st = 1; st < stacks; ++st) {
    const double phi = kPi * st / stacks, z = radius * std::cos(phi), r = radius * std::sin(phi);
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < slices; ++k) {
      const double a = 2.0 * kPi * k / slices;
      glVertex3d(r * std::cos(a), r * std::sin(a), z);
    }
    glEnd();
  }
  for (int k = 0; k < slices; ++k) {
    const double a = 2.0 * kPi * k / slices;
    glBegin(GL_LINE_STRIP);
    // Includes both poles, unlike the circles above, so each strip runs the whole way from +Z to
    // -Z.
    for (int st = 0; st <= stacks; ++st) {
      const double phi = kPi * st / stacks;
      glVertex3d(radius * std::sin(phi) * std::cos(a), radius * std::sin(phi) * std::sin(a), radius * std::cos(phi));
    }
    glEnd();
  }
}

// --- figures --------------------------------------------------------------

void draw_marker_glyph(const Mat4& go) {
  glColor3f(0.0f, 1.0f, 1.0f);
  glLineWidth(1.0f);
  glPushMatrix();
  mult_matrix(go);
  wire_cube(2.0);
  glPopMatrix();
}

// The arms reach 3 units each way in the node's own space, so they turn and scale with the node.
void draw_null_cross(const Mat4& go) {
  glColor3f(1.0f, 1.0f, 1.0f);
  glLineWidth(1.0f);
  glPushMatrix();
  mult_matrix(go);
  glBegin(GL_LINES);
  glVertex3d(-3.0, 0.0, 0.0);
  glVertex3d(3.0, 0.0, 0.0);
  glVertex3d(0.0, -3.0, 0.0);
  glVertex3d(0.0, 3.0, 0.0);
  glVertex3d(0.0, 0.0, -3.0);
  glVertex3d(0.0, 0.0, 3.0);
  glEnd();
  glPopMatrix();
}

// Both ends are already world positions, so no node matrix is pushed. The line runs from the
// parent's origin, without its geometric offset, to this node's origin with its own offset
// included.
void draw_limb_line(const FBXPreviewState& p, int node, const Mat4& parent, const Mat4& go) {
  const fbx::Node& n = scene_of(p).nodes[static_cast<std::size_t>(node)];
  // A limb directly under the root has no bone to start from, and the next test likewise drops
  // limbs whose parent is not a skeleton node.
  if (n.skeleton_type != fbx::kSkelLimbNode || n.parent <= 0) return;
  if (scene_of(p).nodes[static_cast<std::size_t>(n.parent)].attr_type != fbx::kAttrSkeleton) return;
  glColor3f(1.0f, 0.0f, 0.0f);
  glLineWidth(2.0f);
  const Vec3 a = parent.translation(), b = go.translation();
  glBegin(GL_LINES);
  glVertex3d(a.x, a.y, a.z);
  glVertex3d(b.x, b.y, b.z);
  glEnd();
}

void draw_camera_glyph(const FBXPreviewState& p, int node, const Mat4& go) {
  const fbx::Node& n = scene_of(p).nodes[static_cast<std::size_t>(node)];
  Mat4 figure = go;
  // With a target, the figure's +X axis is turned towards it in world space, replacing the node's
  // own rotation but keeping its position and scale. Otherwise the node's matrix is used as it is.
  if (n.target > 0) {
    const Vec3 at = go.translation();
    const Vec3 q = node_global_at(p, n.target, p.time).translation();
    figure = with_rotation(go, x_axis_towards({q.x - at.x, q.y - at.y, q.z - at.z}));
  }
  const double roll = n.attr_type == fbx::kAttrCamera ? curve_at(p, node, fbx::Channel::Roll, 0, n.camera.roll_deg) : 0.0;
  glColor3f(1.0f, 1.0f, 1.0f);
  glLineWidth(1.0f);
  glPushMatrix();
  mult_matrix(figure);
  // Applied after the figure's matrix, so the roll spins the figure about its own X axis,
  // whichever way that was aimed.
  glRotated(roll, 1.0, 0.0, 0.0);
  // Side profile in the XY plane: the front edge lies at x = 0 and the body extends back to x =
  // -23, so the figure faces +X. It is drawn at z = 4.5 and z = -4.5, and ten lines join the two.
  static constexpr double kOutline[10][2] = {{0, 5.5},    {-3, 4.5},   {-3, 7.5},  {-6, 10.5}, {-23, 10.5},
                                             {-23, -4.5}, {-20, -7.5}, {-3, -7.5}, {-3, -4.5}, {0, -5.5}};
  for (const double z : {4.5, -4.5}) {
    glBegin(GL_LINE_LOOP);
    for (const auto& pt : kOutline) glVertex3d(pt[0], pt[1], z);
    glEnd();
  }
  glBegin(GL_LINES);
  for (const auto& pt : kOutline) {
    glVertex3d(pt[0], pt[1], -4.5);
    glVertex3d(pt[0], pt[1], 4.5);
  }
  glEnd();
  glPopMatrix();
}

void draw_light_glyph(const FBXPreviewState& p, int node, const Mat4& go) {
  const fbx::Node& n = scene_of(p).nodes[static_cast<std::size_t>(node)];
  // Only animated colours are read: a light without colour curves is white.
  double rgb[3];
  for (int k = 0; k < 3; ++k) rgb[k] = curve_at(p, node, fbx::Channel::Color, k, 1.0);
  // A node with no light record is drawn as a point light, that is, as a sphere.
  const int type = n.light >= 0 ? scene_of(p).lights[static_cast<std::size_t>(n.light)].light_type : fbx::kLightPoint;
  const double cone = type == fbx::kLightSpot ? curve_at(p, node, fbx::Channel::ConeAngle, 0, 0.0) : 0.0;
  // Turns the cone's +Z axis onto the node's +Y, so the base circle is centred on the light's
  // origin and the cone widens towards -Y.
  const Mat4 figure = go * fbx::euler_matrix({-90.0, 0.0, 0.0}, fbx::kXYZ);
  glColor3d(rgb[0], rgb[1], rgb[2]);
  glLineWidth(1.0f);
  glPushMatrix();
  mult_matrix(figure);
  if (type == fbx::kLightSpot) {
    // The curve holds the full opening angle in degrees, so half of it gives the base radius: 90
    // degrees gives tan(45) * 15, about 15.
    wire_cone(std::tan(cone * 3.1416 / 180.0 / 2.0) * 15.0, 15.0, 18, 1);  // 3.1416 as the figure was drawn
  } else {
    wire_sphere(10.0, 10, 10);
  }
  glPopMatrix();
}

// --- meshes ---------------------------------------------------------------

// The first listed image of the mesh node's first material's first
// diffuse texture, or null.
const FBXPreviewTexture* mesh_texture(const FBXPreviewState& p, const fbx::Node& n) {
  if (n.materials.empty()) return nullptr;
  const fbx::Material& m = scene_of(p).materials[static_cast<std::size_t>(n.materials.front())];
  if (m.diffuse_textures.empty()) return nullptr;
  for (const FBXPreviewTexture& t : p.textures) {
    // Matched by the scene's texture index. If no image was listed for that texture the result is
    // null, and the mesh drawing falls back to wire.
    if (t.texture == m.diffuse_textures.front()) return &t;
  }
  return nullptr;
}

void draw_preview_mesh(const FBXPreviewState& p, int node, const Mat4& go) {
  const fbx::Node& n = scene_of(p).nodes[static_cast<std::size_t>(node)];
  if (n.mesh < 0) return;
  const fbx::Mesh& mesh = scene_of(p).meshes[static_cast<std::size_t>(n.mesh)];
  if (mesh.points.empty()) return;
  PointArray points;
  // The deformed points stay in the mesh's local space; go is applied by OpenGL below, which is
  // why skinning multiplies by the inverse of go.
  deform_preview_mesh(p, node, go, p.time, points);

  int m = p.draw_mode;
  // A local copy of the mode is changed, so one mesh falling back to wire leaves the others as
  // chosen. Without UVs this happens only if the mesh has a layer 0; otherwise it goes on to the
  // texture lookup.
  if (m == kDrawTextured && mesh.uv.uvs.empty() && mesh.has_layer0) m = kDrawWire;
  const FBXPreviewTexture* tex = nullptr;
  if (m == kDrawTextured) {
    tex = mesh_texture(p, n);
    if (!tex) m = kDrawWire;
  }
  glColor3f(0.5f, 0.5f, 0.5f);
  glLineWidth(1.0f);
  glPushMatrix();
  mult_matrix(go);
  if (m == kDrawTextured) {
    glEnable(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Only level 0 is uploaded. The default minifying filter needs mipmaps, and without them
    // OpenGL treats the texture as incomplete and does not apply it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Texels replace the grey set above instead of being multiplied by it, so the image shows in
    // its own colours.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The image's rows of 3-byte pixels are not padded to 4 bytes: read as
    // padded rows, an odd width would read past the end of the pixels. The
    // caller's unpacking is put back after.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Uploaded again for each textured mesh on each draw, into whatever texture object the caller
    // has bound. The 3 asks for three colour components, and the source rows are blue, green, red.
    glTexImage2D(GL_TEXTURE_2D, 0, 3, tex->width, tex->height, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE, tex->pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  }
  static const GLfloat kAmbient[4] = {0.0f, 0.0f, 0.5f, 0.0f};
  static const GLfloat kDiffuse[4] = {0.5f, 0.5f, 0.5f, 0.0f};
  static const GLfloat kSpecular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const bool by_polygon_vertex = mesh.uv.mapping == fbx::kMapByPolygonVertex;
  if (m == kDrawShaded) {
    // One material for every vertex of the mesh: set once, before its
    // polygons, it shades each vertex as the same material set before each
    // vertex would, and leaves the same material behind. Set per vertex it
    // was four state changes a point inside the polygons, most of a draw.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, kAmbient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kDiffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kSpecular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
  }
  std::size_t pv = 0;  // polygon vertex counted over the mesh
  for (const int size : mesh.polygon_sizes) {
    glBegin(m == kDrawWire ? GL_LINE_LOOP : GL_POLYGON);
    // pv is not reset between polygons: with sizes 4 and 3 the second polygon starts at pv = 4.
    // The sizes must therefore add up to no more than the length of polygon_vertices, which is not
    // checked here.
    for (int v = 0; v < size; ++v, ++pv) {
      const int cp = mesh.polygon_vertices[pv];
      if (m == kDrawTextured) {
        std::size_t index = static_cast<std::size_t>(cp);
        if (by_polygon_vertex) {
          // Direct UVs are read at pv, indexed ones through the index list. A missing or negative
          // entry is given uvs.size(), one past the end, which the range test below turns into the
          // coordinate (0, 0).
          index = mesh.uv.index.empty() ? pv : (pv < mesh.uv.index.size() && mesh.uv.index[pv] >= 0
                                                     ? static_cast<std::size_t>(mesh.uv.index[pv])
                                                     : mesh.uv.uvs.size());
          if (pv < mesh.normals.size()) {
            const auto& nv = mesh.normals[pv];
            glNormal3f(static_cast<float>(nv[0]), static_cast<float>(nv[1]), static_cast<float>(nv[2]));
          }
        }
        if (!mesh.uv.uvs.empty()) {
          static const GLdouble kZero[2] = {0.0, 0.0};
          glTexCoord2dv(index < mesh.uv.uvs.size() ? mesh.uv.uvs[index].data() : kZero);
        }
      }
      // cp is not range-checked: each polygon vertex must be a valid control point index.
      glVertex3dv(points[static_cast<std::size_t>(cp)].data());
    }
    glEnd();
  }
  // Left enabled, texturing would also affect the line figures of the nodes drawn next.
  if (m == kDrawTextured) glDisable(GL_TEXTURE_2D);
  glPopMatrix();
}

void draw_preview_node(const FBXPreviewState& p, int node, const Mat4& parent, const Mat4& go) {
  switch (scene_of(p).nodes[static_cast<std::size_t>(node)].attr_type) {
    case fbx::kAttrNone:
    case fbx::kAttrNull: draw_null_cross(go); break;
    case fbx::kAttrMarker: draw_marker_glyph(go); break;
    case fbx::kAttrSkeleton: draw_limb_line(p, node, parent, go); break;
    case fbx::kAttrMesh: draw_preview_mesh(p, node, go); break;
    case fbx::kAttrCamera: draw_camera_glyph(p, node, go); break;
    case fbx::kAttrLight: draw_light_glyph(p, node, go); break;
    default: break;  // surfaces left untriangulated and other kinds
  }
}

void draw_subtree(const FBXPreviewState& p, int node, const Mat4& parent) {
  const fbx::Node& n = scene_of(p).nodes[static_cast<std::size_t>(node)];
  // Computed from the scene for each node, not by multiplying the parent's matrix; parent is
  // passed along only for the limb line.
  const Mat4 g = node_global_at(p, node, p.time);
  // The geometric offset applies to this node's figure alone. The children receive g without it,
  // so it does not spread down the tree.
  draw_preview_node(p, node, parent, g * geometric_offset(n));
  for (const int child : n.children) draw_subtree(p, child, g);
}

}  // namespace

Mat4 node_global_at(const FBXPreviewState& p, int node, std::int64_t t) {
  // The conversion is the leftmost factor, so it acts last, on the finished scene-space transform.
  return p.conversion * fbx::global_transform(scene_of(p), p.layer(), node, t, false);
}

Mat4 geometric_offset(const fbx::Node& n) {
  // Read from right to left: a point is scaled, then rotated, then translated.
  return fbx::translation_matrix(n.geometric_translation) * fbx::euler_matrix(n.geometric_rotation_deg, fbx::kXYZ) *
         fbx::scaling_matrix(n.geometric_scaling);
}

Mat4 affine_inverse(const Mat4& m) {
  const auto& a = m.m;
  // Cofactors of the first row, used both for the determinant and as the first column of the
  // inverse.
  const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  // Written as a negated comparison so that a NaN determinant, which fails every comparison, also
  // returns identity.
  if (!(std::fabs(det) > 1e-300)) return Mat4::identity();
  Mat4 r = Mat4::identity();
  auto& b = r.m;
  const double k = 1.0 / det;
  b[0][0] = c00 * k;
  b[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * k;
  b[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * k;
  b[1][0] = c01 * k;
  b[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * k;
  b[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * k;
  b[2][0] = c02 * k;
  b[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * k;
  b[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * k;
  // The inverse translation is the inverse 3x3 part applied to the negated translation. Scaling by
  // 2 with an x offset of 10 inverts to 0.5 and -5. The bottom row of m is not read; it is taken
  // to be 0, 0, 0, 1.
  for (std::size_t i = 0; i < 3; ++i) b[i][3] = -(b[i][0] * a[0][3] + b[i][1] * a[1][3] + b[i][2] * a[2][3]);
  return r;
}

void deform_preview_mesh(const FBXPreviewState& p, int node, const Mat4& go, std::int64_t t, PointArray& points) {
  const fbx::Node& n = scene_of(p).nodes[static_cast<std::size_t>(node)];
  const fbx::Mesh& mesh = scene_of(p).meshes[static_cast<std::size_t>(n.mesh)];
  const std::size_t count = mesh.points.size();
  points.resize(count);
  // Starts from the undeformed points on each call, so whatever the caller's array held does not
  // matter and times can be asked for in any order.
  for (std::size_t k = 0; k < count; ++k) points[k] = {mesh.points[k][0], mesh.points[k][1], mesh.points[k][2], 1.0};
  if (!mesh.caches.empty() && mesh.caches.front().active) {
    // The cache's frame is counted in the preview scene's own time mode.
    const std::size_t at = static_cast<std::size_t>(n.mesh);
    // The cache lists are indexed by mesh and may be shorter than the mesh list or hold nulls;
    // either case counts as no cache. A PC2 cache is preferred when both exist.
    fbx::Pc2Cache* cache = at < p.caches.size() ? p.caches[at].get() : nullptr;
    const fbx::MayaCache* maya = at < p.maya_caches.size() ? p.maya_caches[at].get() : nullptr;
    if (cache || maya) {
      const fbx::GlobalSettings& gs = scene_of(p).settings;
      const double rate = fbx::frame_rate(gs.time_mode, gs.custom_frame_rate);
      const double frame = static_cast<double>(fbx::ticks_to_frame(t, rate));
      std::vector<double> buf(3 * count);
      // A Maya cache is read at the frame's time, in its own ticks, from the
      // deformer's channel; a channel it does not hold reads nothing.
      const bool read = cache ? cache->read(frame, buf.data(), static_cast<int>(count))
                              : maya->read(maya->channel_index(mesh.caches.front().channel),
                                           frame / rate * fbx::kMayaTicksPerSecond, buf.data(), static_cast<int>(count));
      // Values are packed three to a point, so point 2 comes from buf[6] to buf[8]. If the read
      // fails, the undeformed points stay.
      if (read) {
        for (std::size_t k = 0; k < count; ++k) {
          points[k][0] = buf[3 * k];
          points[k][1] = buf[3 * k + 1];
          points[k][2] = buf[3 * k + 2];
        }
      }
    }
    // An active cache excludes shapes and skins even when it could not be opened or read.
    return;
  }
  if (!mesh.shapes.empty()) apply_shape_weights(p, n.mesh, t, points);
  // Skins may exist without clusters; counting first avoids the skinning work when none has any.
  std::size_t clusters = 0;
  for (const fbx::Skin& s : mesh.skins) clusters += s.clusters.size();
  if (clusters > 0) apply_skin_clusters(p, node, go, t, points);
}

void apply_shape_weights(const FBXPreviewState& p, int mesh_index, std::int64_t t, PointArray& points) {
  const fbx::Mesh& mesh = scene_of(p).meshes[static_cast<std::size_t>(mesh_index)];
  // Offsets are measured from this copy, not from the running result, so the shapes add up
  // independently of order. With base x = 1 and targets 3 at 50% and 5 at 25%, the result is 1 + 1
  // + 1 = 3.
  const PointArray base = points;
  for (std::size_t i = 0; i < mesh.shapes.size(); ++i) {
    // Curves are looked up by mesh index, not node index, with the shape's position in the list as
    // the component. A shape without a curve adds nothing.
    const fbx::Curve* c = scene_of(p).find_curve(p.layer(), mesh_index, fbx::Channel::DeformPercent, static_cast<int>(i));
    if (!c) continue;
    const double w = c->evaluate(t) / 100.0;  // weights are percentages
    const auto& target = mesh.shapes[i].points;
    // A target shorter than the mesh moves only the points it covers.
    for (std::size_t k = 0; k < points.size() && k < target.size(); ++k) {
      for (std::size_t a = 0; a < 3; ++a) points[k][a] += (target[k][a] - base[k][a]) * w;
    }
  }
}

void apply_skin_clusters(const FBXPreviewState& p, int node, const Mat4& go, std::int64_t t, PointArray& points) {
  const fbx::Scene& s = scene_of(p);
  const fbx::Node& n = s.nodes[static_cast<std::size_t>(node)];
  const fbx::Mesh& mesh = s.meshes[static_cast<std::size_t>(n.mesh)];
  const std::size_t count = points.size();
  const fbx::Skin* first = nullptr;
  for (const fbx::Skin& sk : mesh.skins) {
    if (!sk.clusters.empty()) {
      first = &sk;
      break;
    }
  }
  // The mode of the first skin's first cluster holds for every cluster.
  const int mode = !mesh.skins.empty() && !mesh.skins.front().clusters.empty() ? mesh.skins.front().clusters.front().link_mode
                   : first ? first->clusters.front().link_mode
                           : fbx::kLinkNormalize;
  // Additive mode chains matrices by multiplication, so each point starts at identity; the other
  // modes sum weighted matrices onto a default Mat4.
  std::vector<Mat4> blended(count, mode == fbx::kLinkAdditive ? Mat4::identity() : Mat4{});
  std::vector<double> total(count, 0.0);
  const Mat4 mesh_offset = geometric_offset(n);
  for (const fbx::Skin& sk : mesh.skins) {
    for (const fbx::SkinCluster& c : sk.clusters) {
      // A cluster with no linked node, or linked to index 0, is left out.
      if (c.link <= 0) continue;
      Mat4 ri, rc;
      // An additive cluster with an associate node measures the bone's motion relative to that
      // node, using its stored and current matrices, instead of relative to the mesh.
      if (mode == fbx::kLinkAdditive && c.associate > 0) {
        ri = from_columns(c.transform_associate);
        rc = node_global_at(p, c.associate, t) * geometric_offset(s.nodes[static_cast<std::size_t>(c.associate)]);
      } else {
        ri = from_columns(c.transform) * mesh_offset;
        rc = go;
      }
      const Mat4 li = from_columns(c.transform_link);
      const Mat4 lc = node_global_at(p, c.link, t);
      // Read from right to left: mesh space to world at bind time, into the bone's space at bind
      // time, out to world with the bone's current pose, and back into the current reference
      // space. If neither bone nor reference has moved since binding, this is identity and the
      // points stay put.
      const Mat4 v = (affine_inverse(rc) * lc) * (affine_inverse(li) * ri);
      for (std::size_t j = 0; j < c.indices.size(); ++j) {
        const int k = c.indices[j];
        const double w = c.weights[j];
        // Out-of-range indices and zero weights are skipped, so a point with only such entries
        // counts as untouched. The weights list must be at least as long as the indices; that is
        // not checked.
        if (k < 0 || static_cast<std::size_t>(k) >= count || w == 0.0) continue;
        const std::size_t at = static_cast<std::size_t>(k);
        Mat4 weighted = v;
        for (auto& row : weighted.m) {
          for (double& e : row) e *= w;
        }
        if (mode == fbx::kLinkAdditive) {
          // Blends the motion with identity: at w = 0.25 a pure translation of 8 becomes 2, and
          // the diagonal returns to 0.25 + 0.75 = 1. Later clusters multiply from the left, so
          // they act after earlier ones.
          for (std::size_t d = 0; d < 4; ++d) weighted.m[d][d] += 1.0 - w;
          blended[at] = weighted * blended[at];
          // Only marks the point as touched, since additive mode neither divides by the total nor
          // fills it up.
          total[at] = 1.0;
        } else {
          for (std::size_t r = 0; r < 4; ++r) {
            for (std::size_t col = 0; col < 4; ++col) blended[at].m[r][col] += weighted.m[r][col];
          }
          total[at] += w;
        }
      }
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    // Points without influence keep their place, and the division below cannot meet a zero total.
    if (total[k] == 0.0) continue;
    const auto& m = blended[k].m;
    const auto& pt = points[k];
    // pt refers to the array being rewritten, so the result is gathered here first; writing x at
    // once would spoil the y and z rows.
    std::array<double, 3> q{};
    for (std::size_t r = 0; r < 3; ++r) q[r] = m[r][0] * pt[0] + m[r][1] * pt[1] + m[r][2] * pt[2] + m[r][3];
    if (mode == fbx::kLinkNormalize) {
      // Weights need not sum to 1: with 0.5 and 0.25 the sum is divided by 0.75.
      for (double& e : q) e /= total[k];
    } else if (mode == fbx::kLinkTotalOne) {
      // The weight missing from 1 is given to the unskinned point. At total 0.5, with x = 4 and a
      // bone that carries it to 10, the result is 5 + 2 = 7.
      for (std::size_t r = 0; r < 3; ++r) q[r] += pt[r] * (1.0 - total[k]);
    }
    points[k][0] = q[0];
    points[k][1] = q[1];
    points[k][2] = q[2];
  }
}

void draw_preview_scene(const FBXPreviewState& p) {
  // The root has no figure of its own; its children get identity as the parent matrix, and the
  // load's conversion comes in through node_global_at.
  for (const int child : scene_of(p).nodes[fbx::Scene::kRoot].children) draw_subtree(p, child, Mat4::identity());
}

}  // namespace tavix::quobel
