/*
 * Evaluates and edits animation curves and maintains the scene's node tree, curve bindings and
 * units. Nodes and curves are referred to by index into the Scene's vectors, so those lists may
 * grow without breaking links, though references to their entries may go stale. A curve is six
 * parallel lists with times ascending; after add_key or insert_key, compute_auto_tangents must run
 * for automatic slopes to show in evaluate. Trees built with link_parent need check_tree
 * afterwards, since only set_parent looks for loops.
 */
#include "platform/fbx/fbx_scene.h"

#include <algorithm>
#include <cctype>

#include "platform/fbx/fbx_time.h"

namespace tavix::fbx {

namespace {
// Subtracts as integers first, so two large, close times lose no precision.
double secs_between(std::int64_t a, std::int64_t b) { return ticks_to_seconds(b - a); }
}  // namespace

// Outside the keys the first or last value is held; with no keys default_value is the answer.
// Inside, the interpolation of the key to the left rules the segment.
double Curve::evaluate(std::int64_t t) const {
  const std::size_t n = times.size();
  if (n == 0) return default_value;
  if (t <= times.front()) return values.front();
  if (t >= times.back()) return values.back();
  const auto it = std::upper_bound(times.begin(), times.end(), t);
  // The last key at or before t. The two returns above ensure that a key follows it, so i + 1 is
  // in range.
  const std::size_t i = static_cast<std::size_t>(it - times.begin()) - 1;
  const double v0 = values[i], v1 = values[i + 1];
  const double dt = secs_between(times[i], times[i + 1]);
  if (interp[i] == Interp::Constant || dt <= 0.0) return v0;
  const double s = secs_between(times[i], t) / dt;
  if (interp[i] == Interp::Linear) return v0 + (v1 - v0) * s;
  // Cubic Hermite between the two keys with their slopes in value per second.
  const double m0 = right_slope[i] * dt, m1 = left_slope[i + 1] * dt;
  const double s2 = s * s, s3 = s2 * s;
  // With v0 = 0, v1 = 10, both slopes 0 and s = 0.25, this gives 10 * (0.1875 - 0.03125) = 1.5625.
  return (2 * s3 - 3 * s2 + 1) * v0 + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * v1 + (s3 - s2) * m1;
}

double Curve::right_derivative(std::size_t k) const {
  if (k + 1 >= times.size()) return 0.0;
  const double dt = secs_between(times[k], times[k + 1]);
  switch (interp[k]) {
    case Interp::Constant:
      return 0.0;
    case Interp::Linear:
      return dt > 0.0 ? (values[k + 1] - values[k]) / dt : 0.0;
    case Interp::Cubic:
      return right_slope[k];
  }
  return 0.0;
}

double Curve::left_derivative(std::size_t k) const {
  if (k == 0 || k >= times.size()) return 0.0;
  const double dt = secs_between(times[k - 1], times[k]);
  // The segment arriving at key k belongs to the key before it, hence interp[k - 1].
  switch (interp[k - 1]) {
    case Interp::Constant:
      return 0.0;
    case Interp::Linear:
      return dt > 0.0 ? (values[k] - values[k - 1]) / dt : 0.0;
    case Interp::Cubic:
      return left_slope[k];
  }
  return 0.0;
}

// Grows all six lists together, as the other methods index them alike. Slopes start at 0 for the
// caller to set.
void Curve::add_key(std::int64_t t, float v, Interp i, bool auto_tan) {
  times.push_back(t);
  values.push_back(v);
  interp.push_back(i);
  right_slope.push_back(0.0f);
  left_slope.push_back(0.0f);
  auto_tangent.push_back(auto_tan);
}

void Curve::reserve(std::size_t n) {
  times.reserve(n);
  values.reserve(n);
  interp.reserve(n);
  right_slope.reserve(n);
  left_slope.reserve(n);
  auto_tangent.reserve(n);
}

void Curve::insert_key(std::int64_t t, float v, Interp i, bool auto_tan) {
  const auto it = std::lower_bound(times.begin(), times.end(), t);
  const auto k = it - times.begin();
  // An existing key keeps its slopes; only value, interpolation and the automatic flag change.
  if (it != times.end() && *it == t) {
    values[static_cast<std::size_t>(k)] = v;
    interp[static_cast<std::size_t>(k)] = i;
    auto_tangent[static_cast<std::size_t>(k)] = auto_tan;
    return;
  }
  times.insert(it, t);
  values.insert(values.begin() + k, v);
  interp.insert(interp.begin() + k, i);
  right_slope.insert(right_slope.begin() + k, 0.0f);
  left_slope.insert(left_slope.begin() + k, 0.0f);
  auto_tangent.insert(auto_tangent.begin() + k, auto_tan);
}

void Curve::compute_auto_tangents() {
  const std::size_t n = times.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (!auto_tangent[k]) continue;
    // Central difference inside the curve, one-sided at its ends.
    const std::size_t a = k == 0 ? 0 : k - 1;
    const std::size_t b = k + 1 < n ? k + 1 : k;
    // Values 0, 2, 9 at 0, 1 and 3 seconds give slopes 2, 3 and 3.5. A lone key has a == b, so dt
    // is 0 and so is its slope.
    const double dt = secs_between(times[a], times[b]);
    const float slope = dt > 0.0 ? static_cast<float>((values[b] - values[a]) / dt) : 0.0f;
    right_slope[k] = slope;
    left_slope[k] = slope;
  }
}

Scene::Scene() {
  nodes.emplace_back();
  nodes[0].name = "RootNode";
}

int Scene::add_node(const std::string& name, int parent) {
  Node n;
  n.name = name;
  nodes.push_back(std::move(n));
  const int id = static_cast<int>(nodes.size()) - 1;
  if (parent >= 0) set_parent(id, parent);
  return id;
}

void Scene::set_parent(int node, int parent) {
  if (node <= 0 || parent < 0 || node == parent) return;
  // Refuse a link that would close a loop.
  for (int p = parent; p >= 0; p = nodes[static_cast<std::size_t>(p)].parent) {
    if (p == node) return;
  }
  Node& n = nodes[static_cast<std::size_t>(node)];
  if (n.parent >= 0) {
    // The old parent's list must drop the node, or it would be reached through two parents.
    auto& sib = nodes[static_cast<std::size_t>(n.parent)].children;
    sib.erase(std::remove(sib.begin(), sib.end(), node), sib.end());
  }
  n.parent = parent;
  nodes[static_cast<std::size_t>(parent)].children.push_back(node);
}

void Scene::link_parent(int node, int parent) {
  if (node <= 0 || parent < 0 || node == parent) return;
  Node& n = nodes[static_cast<std::size_t>(node)];
  if (n.parent >= 0) return;
  n.parent = parent;
  nodes[static_cast<std::size_t>(parent)].children.push_back(node);
}

bool Scene::check_tree(int max_depth) const {
  // Depth of every node, each chain walked once: -1 not known yet.
  std::vector<int> depth(nodes.size(), -1);
  depth[kRoot] = 0;
  std::vector<int> path;
  for (std::size_t start = 1; start < nodes.size(); ++start) {
    path.clear();
    int n = static_cast<int>(start);
    while (n >= 0 && depth[static_cast<std::size_t>(n)] < 0) {
      // A loop never reaches a known depth, so its path grows until this limit ends the walk.
      if (static_cast<int>(path.size()) > max_depth) return false;
      path.push_back(n);
      n = nodes[static_cast<std::size_t>(n)].parent;
    }
    if (n < 0) {
      // A chain that ends without reaching the root: nodes no link placed.
      depth[static_cast<std::size_t>(path.back())] = 1;
      path.pop_back();
      n = -2;
    }
    int d = n >= 0 ? depth[static_cast<std::size_t>(n)] : 1;
    // Walks back down from the known ancestor: for a path c, b, a under the root, a gets 1, b 2
    // and c 3.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      depth[static_cast<std::size_t>(*it)] = ++d;
      if (d > max_depth) return false;
    }
  }
  return true;
}

const Curve* Scene::find_curve(const AnimLayer* layer, int node, Channel ch, int component) const {
  if (!layer) return nullptr;
  for (const Binding& b : layer->bindings) {
    if (b.node == node && b.channel == ch && b.component == component && b.curve >= 0 &&
        static_cast<std::size_t>(b.curve) < curves.size()) {
      return &curves[static_cast<std::size_t>(b.curve)];
    }
  }
  return nullptr;
}

Curve& Scene::curve_for(AnimLayer& layer, int node, Channel ch, int component) {
  for (const Binding& b : layer.bindings) {
    if (b.node == node && b.channel == ch && b.component == component) return curves[static_cast<std::size_t>(b.curve)];
  }
  curves.emplace_back();
  layer.bindings.push_back({node, ch, component, static_cast<int>(curves.size()) - 1});
  return curves.back();
}

const TakeInfo* Scene::take_info(const std::string& name) const {
  for (const TakeInfo& t : takes) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

namespace {
bool same_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) return false;
  }
  return true;
}
}  // namespace

int Scene::find_node_nocase(const std::string& name) const {
  std::vector<int> stack{kRoot};
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    if (same_nocase(nodes[static_cast<std::size_t>(n)].name, name)) return n;
    const auto& ch = nodes[static_cast<std::size_t>(n)].children;
    // Pushed in reverse so that the first child is popped first, which makes the result the first
    // match in tree order.
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
  }
  return -1;
}

void Scene::convert_to_metres() {
  // A factor of 1 (centimetres) gives f = 0.01, so a translation of 250 becomes 2.5.
  const double f = settings.unit_scale_factor / 100.0;
  if (f == 1.0) return;
  auto scale = [f](Vec3& v) {
    v.x *= f;
    v.y *= f;
    v.z *= f;
  };
  for (Node& n : nodes) {
    scale(n.translation);
    scale(n.rotation_offset);
    scale(n.rotation_pivot);
    scale(n.scaling_offset);
    scale(n.scaling_pivot);
    scale(n.camera.position);
    scale(n.camera.interest);
  }
  std::vector<bool> done(curves.size(), false);
  for (AnimStack& s : stacks) {
    for (AnimLayer& l : s.layers) {
      for (const Binding& b : l.bindings) {
        if (b.channel != Channel::Translation || b.curve < 0) continue;
        const auto c = static_cast<std::size_t>(b.curve);
        // A curve may have several bindings; done keeps it from being scaled twice.
        if (c >= curves.size() || done[c]) continue;
        done[c] = true;
        Curve& cv = curves[c];
        cv.default_value *= f;
        for (float& v : cv.values) v = static_cast<float>(v * f);
        // Slopes are value per second, so they scale by the same factor as the values.
        for (float& v : cv.right_slope) v = static_cast<float>(v * f);
        for (float& v : cv.left_slope) v = static_cast<float>(v * f);
      }
    }
  }
  // Makes a second call return at once, as f is then 1.
  settings.unit_scale_factor = 100.0;
}

}  // namespace tavix::fbx
