/*
 * Turns parsed FBX elements into plain geometry structs: meshes, blend-shape targets, skin
 * clusters and textures. Numeric lists pass through element_numbers, which hides whether the file
 * stored one array or loose values, and index lists then go through to_ints, which marks unusable
 * entries as -1. The readers keep no shared state and report no errors; damaged input becomes
 * empty lists, zeros or identity matrices. Within read_mesh the order matters, because normals are
 * expanded from the polygon lists built before them.
 */
#include "platform/fbx/fbx_geometry_read.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tavix::fbx {

namespace {

// Largest list a mesh element may give; a file beyond it is damaged.
constexpr std::size_t kMaxListLength = 1u << 28;

// Unknown or missing names give kMapNone, which read_mesh answers with zero normals.
int mapping_of(std::string_view s) {
  if (s == "ByPolygonVertex") return kMapByPolygonVertex;
  if (s == "ByVertice" || s == "ByVertex" || s == "ByControlPoint") return kMapByControlPoint;
  if (s == "ByPolygon") return kMapByPolygon;
  if (s == "ByEdge") return kMapByEdge;
  if (s == "AllSame") return kMapAllSame;
  return kMapNone;
}

std::string_view child_text(const Element& e, std::string_view name) {
  const Element* c = e.child(name);
  return c ? c->text(0) : std::string_view();
}

// Fractions are cut toward zero, and NaN, infinity or a magnitude of 2.0e9 and up becomes -1.
// Entries are replaced rather than removed, so position k still matches position k of a parallel
// list such as weights or offsets.
std::vector<int> to_ints(const std::vector<double>& v) {
  std::vector<int> out;
  out.reserve(v.size());
  for (const double d : v) out.push_back(std::isfinite(d) && std::fabs(d) < 2.0e9 ? static_cast<int>(d) : -1);
  return out;
}

// The first layer element of a name with layer index 0 (or the first one).
const Element* layer_element(const Element& mesh, std::string_view name) {
  const Element* first = nullptr;
  for (const Element& c : mesh.children) {
    if (c.name != name) continue;
    if (!c.values.empty() && c.values[0].is_number() && c.values[0].as_int() == 0) return &c;
    if (!first) first = &c;
  }
  return first;
}

// Yields identity unless the element holds exactly 16 finite numbers.
std::array<double, 16> matrix_of(const Element* e) {
  std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::vector<double> v = element_numbers(e);
  if (v.size() != 16) return m;
  for (std::size_t k = 0; k < 16; ++k) {
    // Starts again from identity, because m may already hold the first k values and a half-copied
    // matrix would be meaningless.
    if (!std::isfinite(v[k])) return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m[k] = v[k];
  }
  return m;
}

}  // namespace

std::vector<double> element_numbers(const Element* e) {
  std::vector<double> out;
  if (!e) return out;
  // One array value is the whole list; a single plain number fails this test and is handled by the
  // loop below.
  if (e->values.size() == 1 && e->values[0].is_array()) {
    const Value& a = e->values[0];
    const std::size_t n = std::min(a.array_size(), kMaxListLength);
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) out.push_back(a.real_at(k));
    return out;
  }
  out.reserve(e->values.size());
  for (const Value& v : e->values) {
    // Values that are not numbers are skipped, so later numbers move up and positions may differ
    // from those in e->values.
    if (v.is_number()) out.push_back(v.as_real());
  }
  return out;
}

Mesh read_mesh(const Element& e) {
  Mesh m;
  const std::vector<double> v = element_numbers(e.child("Vertices"));
  m.points.reserve(v.size() / 3);
  // An incomplete last triple is dropped: 7 numbers give 2 points. Bad coordinates become 0.0
  // instead of removing the point, since polygon indexes refer to points by position.
  for (std::size_t k = 0; k + 2 < v.size(); k += 3) {
    m.points.push_back({std::isfinite(v[k]) ? v[k] : 0.0, std::isfinite(v[k + 1]) ? v[k + 1] : 0.0,
                        std::isfinite(v[k + 2]) ? v[k + 2] : 0.0});
  }
  const std::vector<int> pvi = to_ints(element_numbers(e.child("PolygonVertexIndex")));
  const int n = static_cast<int>(m.points.size());
  int size = 0;
  for (std::size_t k = 0; k < pvi.size(); ++k) {
    // A negative index ends a polygon: its vertex is the index's complement.
    const bool last = pvi[k] < 0;
    // With at least 4 points, the list 0, 1, 2, -4 gives vertices 0, 1, 2, 3 and one polygon of
    // size 4, as ~(-4) is 3.
    const int idx = last ? ~pvi[k] : pvi[k];
    if (idx < 0 || idx >= n) {  // an index past the points: the polygons are not trusted
      m.polygon_sizes.clear();
      m.polygon_vertices.clear();
      size = 0;
      break;
    }
    m.polygon_vertices.push_back(idx);
    ++size;
    // The end of the list also closes a polygon that has no negative index, so the sizes add up to
    // the number of polygon vertices. The normals loop below depends on that sum.
    if (last || k + 1 == pvi.size()) {
      m.polygon_sizes.push_back(size);
      size = 0;
    }
  }
  // Taken after the loop, so dropped polygons give 0 here and no normals are produced.
  const std::size_t pv = m.polygon_vertices.size();

  m.has_layer0 = e.child("Layer") != nullptr || e.child("LayerElementUV") != nullptr ||
                 e.child("LayerElementNormal") != nullptr;
  if (const Element* uv = layer_element(e, "LayerElementUV")) {
    const std::vector<double> d = element_numbers(uv->child("UV"));
    for (std::size_t k = 0; k + 1 < d.size(); k += 2) m.uv.uvs.push_back({d[k], d[k + 1]});
    m.uv.mapping = mapping_of(child_text(*uv, "MappingInformationType"));
    // A missing reference type also counts as indexed. If the file then has no UVIndex, the index
    // list stays empty.
    if (child_text(*uv, "ReferenceInformationType") != "Direct") {
      m.uv.index = to_ints(element_numbers(uv->child("UVIndex")));
    }
  }
  if (const Element* ne = layer_element(e, "LayerElementNormal")) {
    const std::vector<double> d = element_numbers(ne->child("Normals"));
    std::vector<std::array<double, 3>> listed;
    for (std::size_t k = 0; k + 2 < d.size(); k += 3) listed.push_back({d[k], d[k + 1], d[k + 2]});
    std::vector<int> index;
    if (child_text(*ne, "ReferenceInformationType") != "Direct") index = to_ints(element_numbers(ne->child("NormalsIndex")));
    const int mapping = mapping_of(child_text(*ne, "MappingInformationType"));
    auto at = [&](std::size_t k) -> std::array<double, 3> {
      // An empty index list means k addresses the normals directly. A negative or too large
      // position is mapped to listed.size(), which the next line turns into a zero normal; with
      // index 2, 0 and k = 1 the result is listed[0].
      const std::size_t j = index.empty() ? k : (k < index.size() && index[k] >= 0 ? static_cast<std::size_t>(index[k]) : listed.size());
      return j < listed.size() ? listed[j] : std::array<double, 3>{0.0, 0.0, 0.0};
    };
    // Kept by polygon vertex, whatever the file's mapping.
    m.normals.reserve(pv);
    // Tracks which polygon vertex k lies in. For sizes 3 and 4, left reaches 0 after k = 2, so k =
    // 3 moves on to polygon 1 with left = 4.
    std::size_t polygon = 0, left = m.polygon_sizes.empty() ? 0 : static_cast<std::size_t>(m.polygon_sizes[0]);
    for (std::size_t k = 0; k < pv; ++k) {
      while (left == 0 && polygon + 1 < m.polygon_sizes.size()) left = static_cast<std::size_t>(m.polygon_sizes[++polygon]);
      --left;
      switch (mapping) {
        case kMapByPolygonVertex: m.normals.push_back(at(k)); break;
        case kMapByControlPoint: m.normals.push_back(at(static_cast<std::size_t>(m.polygon_vertices[k]))); break;
        case kMapByPolygon: m.normals.push_back(at(polygon)); break;
        case kMapAllSame: m.normals.push_back(at(0)); break;
        // Edge mapping and unknown mappings end here; a zero is still pushed so that m.normals
        // keeps one entry per polygon vertex.
        default: m.normals.push_back({0.0, 0.0, 0.0}); break;
      }
    }
  }
  return m;
}

ShapeTarget read_shape(const Element& e, std::span<const std::array<double, 3>> base) {
  ShapeTarget s;
  s.points.assign(base.begin(), base.end());
  const std::vector<int> idx = to_ints(element_numbers(e.child("Indexes")));
  const std::vector<double> d = element_numbers(e.child("Vertices"));
  // Offset k occupies numbers 3k to 3k + 2, and the loop stops at whichever list runs out first.
  // An index listed twice has both offsets added.
  for (std::size_t k = 0; k < idx.size() && 3 * k + 2 < d.size(); ++k) {
    if (idx[k] < 0 || static_cast<std::size_t>(idx[k]) >= s.points.size()) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::isfinite(d[3 * k + c])) s.points[static_cast<std::size_t>(idx[k])][c] += d[3 * k + c];
    }
  }
  return s;
}

SkinCluster read_cluster(const Element& e) {
  SkinCluster c;
  c.indices = to_ints(element_numbers(e.child("Indexes")));
  c.weights = element_numbers(e.child("Weights"));
  // Weight k belongs to index k, so with unequal lengths there is no telling which weights are
  // missing, and both lists are emptied.
  if (c.indices.size() != c.weights.size()) {  // lists that disagree move nothing
    c.indices.clear();
    c.weights.clear();
  }
  for (double& w : c.weights) {
    if (!std::isfinite(w)) w = 0.0;
  }
  c.transform = matrix_of(e.child("Transform"));
  c.transform_link = matrix_of(e.child("TransformLink"));
  c.transform_associate = matrix_of(e.child("TransformAssociateModel"));
  const std::string_view mode = child_text(e, "Mode");
  // Other modes leave link_mode at the value SkinCluster starts with.
  if (mode == "Additive") c.link_mode = kLinkAdditive;
  else if (mode == "TotalOne" || mode == "Total1") c.link_mode = kLinkTotalOne;
  return c;
}

Texture read_texture(const Element& e) {
  Texture t;
  t.file_name = std::string(child_text(e, "FileName"));
  // The element name is found under two spellings; the second is tried when the first is absent or
  // empty.
  if (t.file_name.empty()) t.file_name = std::string(child_text(e, "Filename"));
  t.relative_name = std::string(child_text(e, "RelativeFilename"));
  return t;
}

}  // namespace tavix::fbx
