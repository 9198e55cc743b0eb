#include "root/curves/bezier_path.h"

#include <algorithm>
#include <cmath>

#include "root/curves/curve_memory.h"

namespace tavix::root {

namespace {

// Halves of an interval agree with their whole within this length (metres).
constexpr double kAgree = 0.00001;
// Every interval is halved at least this many times less one (16 leaves).
constexpr int kStartDepth = 5;
// No interval is halved more often than this: at a cusp the halves never
// agree with their whole, and the walk would otherwise never end.
constexpr int kMaxHalvings = 24;
// Shorter segments are degenerate.
constexpr double kDegenerate = 1e-7;

// One interval of the adaptive integration; a leaf has no halves. Lengths
// are kept in double so that the agreement test means the same on a long
// path as on a short one.
struct dnode {
  double a;
  double b;
  double len1;
  double len2;
  dnode* left;
  dnode* right;
};

void free_tree(dnode* n) {
  if (n == nullptr) return;
  free_tree(n->left);
  free_tree(n->right);
  curve_free(n);
}

template <class F>
double simpson(const F& f, double a, double b) {
  const double m = 0.5 * (a + b);
  return (b - a) * (f(a) + 4.0 * f(m) + f(b)) / 6.0;
}

// The tree of [a, b] whose whole length is estimated as W; null when memory
// runs out (nothing of it is kept).
template <class F>
dnode* integrate(const F& f, double a, double b, double W, int d, int halvings) {
  auto* n = static_cast<dnode*>(curve_alloc(sizeof(dnode)));
  if (n == nullptr) return nullptr;
  const double m = 0.5 * (a + b);
  *n = dnode{a, b, simpson(f, a, m), simpson(f, m, b), nullptr, nullptr};
  bool split = true;
  if (!(std::fabs(W - (n->len1 + n->len2)) > kAgree)) split = --d > 0;
  if (!split || halvings >= kMaxHalvings) return n;
  n->left = integrate(f, a, m, n->len1, d, halvings + 1);
  if (n->left != nullptr) n->right = integrate(f, m, b, n->len2, d, halvings + 1);
  if (n->left == nullptr || n->right == nullptr) {
    free_tree(n);
    return nullptr;
  }
  n->len1 = n->left->len1 + n->left->len2;
  n->len2 = n->right->len1 + n->right->len2;
  return n;
}

// One linear segment of the arc-length curve after `tail`: it lasts `share`
// of the travelled fraction and runs the parameter from p0 to p1.
bool emit_piece(cseg*& tail, double share, double p0, double p1) {
  const auto dur = static_cast<float>(share);
  const float vel = dur != 0.0f ? static_cast<float>((p1 - p0) / share) : 0.0f;
  CsegChain piece = cseg_new(tail->end, dur, static_cast<float>(p0), vel, 0.0f, 0.0f);
  if (!piece) return false;
  cseg* s = piece.release();
  tail->next = s;
  s->prev = tail;
  tail = s;
  return true;
}

// The leaves of a tree in order, two pieces each; k is added to the parameter.
bool emit(const dnode* n, cseg*& tail, double S, double k) {
  if (n->left != nullptr) return emit(n->left, tail, S, k) && emit(n->right, tail, S, k);
  const double m = 0.5 * (n->a + n->b);
  const double s1 = S != 0.0 ? n->len1 / S : 0.0;
  const double s2 = S != 0.0 ? n->len2 / S : 0.0;
  return emit_piece(tail, s1, k + n->a, k + m) && emit_piece(tail, s2, k + m, k + n->b);
}

// Drops the scratch head of a built chain (or keeps it, `keep_head`) and
// closes the chain at exactly 1.0.
CsegChain finish(CsegChain& chain, cseg* tail, bool keep_head) {
  tail->next = nullptr;
  if (tail->end != 1.0f) tail->end = 1.0f;
  if (keep_head) {
    chain->prev = nullptr;
    return std::move(chain);
  }
  CsegChain rest = chain.split_after(chain.get());
  if (rest) rest->prev = nullptr;
  return rest;
}

class Trees {
 public:
  explicit Trees(std::size_t n) : t_(n, nullptr) {}
  ~Trees() {
    for (dnode* n : t_) free_tree(n);
  }
  Trees(const Trees&) = delete;
  Trees& operator=(const Trees&) = delete;
  dnode*& operator[](std::size_t i) { return t_[i]; }

 private:
  std::vector<dnode*> t_;
};

float speed_of(const cseg* head, double t) {
  const cseg* s = cseg_find(head, nullptr, static_cast<float>(t));
  return s != nullptr && s->table == 0 ? cseg_vel(s, static_cast<float>(t)) : 0.0f;
}

}  // namespace

void BezPath::relink() {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    nodes_[i].prev = i > 0 ? &nodes_[i - 1] : nullptr;
    nodes_[i].next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
  }
}

void bezfree(BezPath& path) {
  path.nodes_.clear();
  path.nodes_.shrink_to_fit();
}

double bez3(double u, float b0, float b1, float b2, float b3) {
  const double v = 1.0 - u;
  return b0 * v * v * v + 3.0 * b1 * u * v * v + 3.0 * b2 * u * u * v + b3 * u * u * u;
}

float bez3d(float u, float b0, float b1, float b2, float b3) {
  const float v = 1.0f - u;
  return 3.0f * (b1 - b0) * v * v + 6.0f * (b2 - b1) * u * v + 3.0f * (b3 - b2) * u * u;
}

const bezseg* bezpoint(float out[3], const bezseg* path, double s) {
  if (path == nullptr) return nullptr;
  const double whole = std::trunc(s);
  double frac = s - whole;
  const bezseg* p = path;
  for (double k = 0; k < whole && p->next != nullptr; ++k) p = p->next;
  if (p->next == nullptr) {
    if (p->prev == nullptr) {
      std::copy(p->pt, p->pt + 3, out);
      return p;
    }
    // Ran off the end: the last segment, extrapolated.
    p = p->prev;
    frac += 1.0;
  }
  const bezseg* q = p->next;
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(bez3(frac, p->pt[i], p->out[i], q->in[i], q->pt[i]));
  return p;
}

double speedmap(double t, const bezseg* path, std::int16_t mode, double tick_secs) {
  if (path == nullptr) return t;
  const bezseg* p = path;
  double gathered = 0.0;
  while (p->pt[0] < t && p->next != nullptr && p->next->pt[0] <= t && p->next->next != nullptr) {
    gathered += p->integral * p->scale;
    p = p->next;
  }
  const double r = t - p->pt[0];
  if (mode == 1) {
    const double v = p->poly[0] + r * (p->poly[1] + r * (p->poly[2] + r * p->poly[3]));
    return std::clamp(v, 0.0, 1.0);
  }
  if (mode == 2) {
    return gathered +
           r * (p->poly[0] + r * (p->poly[1] / 2.0 + r * (p->poly[2] / 3.0 + r * p->poly[3] / 4.0))) * p->scale;
  }
  const bezseg* q = p->next;
  if (q == nullptr) return std::clamp(static_cast<double>(p->pt[1]), 0.0, 1.0);
  const double stop = tick_secs / 20.0;
  // The segment's own ends are exact: where the time axis flattens there
  // (a speed that eases in or out) Newton creeps towards the end and would
  // stop short of it, leaving the path short of its last point at the
  // move's end.
  if (t >= q->pt[0]) return std::clamp(static_cast<double>(q->pt[1]), 0.0, 1.0);
  if (t <= p->pt[0]) return std::clamp(static_cast<double>(p->pt[1]), 0.0, 1.0);
  double u = 0.5;
  for (int i = 0; i < 500; ++i) {
    const double x = bez3(u, p->pt[0], p->out[0], q->in[0], q->pt[0]);
    const float dx = bez3d(static_cast<float>(u), p->pt[0], p->out[0], q->in[0], q->pt[0]);
    // A flat spot of the time axis: no step to take, stay where we are.
    if (dx == 0.0f || !std::isfinite(dx)) break;
    const double step = (x - t) / dx;
    u = std::clamp(u - step, 0.0, 1.0);
    if (std::fabs(step) <= stop) break;
  }
  return std::clamp(bez3(u, p->pt[1], p->out[1], q->in[1], q->pt[1]), 0.0, 1.0);
}

void xformpoint(float x, float y, float z, const float m[16], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

CsegChain bez2cseg(BezPath& path, CsegChain& old, std::vector<float>& distances) {
  if (path.empty()) {
    curve_log("Call to build bex with NULL bezseg\n");
    return {};
  }
  if (path.size() < 2) return {};
  const std::size_t n = path.size() - 1;
  Trees trees(n);
  std::vector<double> lengths(n, 0.0);
  double c = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const bezseg& p = path[j];
    const bezseg& q = path[j + 1];
    auto f = [&](double u) {
      const auto uf = static_cast<float>(u);
      double sum = 0.0;
      for (int i = 0; i < 3; ++i) {
        const double d = bez3d(uf, p.pt[i], p.out[i], q.in[i], q.pt[i]);
        sum += d * d;
      }
      return std::sqrt(sum);
    };
    const double L = simpson(f, 0.0, 1.0);
    trees[j] = integrate(f, 0.0, 1.0, L, kStartDepth, 0);
    if (trees[j] == nullptr) {
      curve_log("Z: out of memory integrating on pass %d\n", static_cast<int>(j));
      return {};
    }
    lengths[j] = trees[j]->len1 + trees[j]->len2;
    c += lengths[j];
  }
  const double S = c;
  std::vector<float> dist(n + 1, 0.0f);
  double before = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    dist[j] = static_cast<float>(before);
    before += lengths[j];
  }
  dist[n] = static_cast<float>(S);

  CsegChain chain = cseg_const(0.0f, 0.0f);
  if (!chain) return {};
  cseg* tail = chain.get();
  for (std::size_t j = 0; j < n; ++j) {
    if (!emit(trees[j], tail, S, static_cast<double>(j))) {
      tail->next = nullptr;
      return {};
    }
  }
  // Built: the node lengths, the distances and the old curve go over.
  double run = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    run += lengths[j];
    path[j].degenerate = lengths[j] < kDegenerate ? 1 : 0;
    path[j].seglen = static_cast<float>(S != 0.0 ? run / S : 0.0);
    if (path[j].degenerate != 0) run = 0.0;
  }
  path[n].seglen = static_cast<float>(S != 0.0 ? run / S : 0.0);
  distances = std::move(dist);
  old.reset();
  return finish(chain, tail, false);
}

CsegChain buildcurvecseg(cseg* x, const cseg* y, const cseg* z, CsegChain& old) {
  // Sections: runs of unmarked segments, each closed by the next marked one
  // (the last by the end of the curve at 1.0).
  struct Section {
    double start;
    double end;
  };
  std::vector<Section> sections;
  bool open = false;
  for (const cseg* s = x; s != nullptr; s = s->next) {
    if (s->break_mark == 0 && !open) {
      sections.push_back({s->start, 1.0});
      open = true;
    } else if (s->break_mark != 0 && open) {
      sections.back().end = s->start;
      open = false;
    }
  }
  if (sections.empty()) {
    curve_log("R: Error in buildcurvecseg, no sections to the curve\n");
    return {};
  }
  auto f = [&](double t) {
    const double vx = speed_of(x, t);
    const double vy = speed_of(y, t);
    const double vz = speed_of(z, t);
    return std::sqrt(vx * vx + vy * vy + vz * vz);
  };
  Trees trees(sections.size());
  std::vector<double> lengths(sections.size(), 0.0);
  double S = 0.0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const double L = simpson(f, sections[i].start, sections[i].end);
    trees[i] = integrate(f, sections[i].start, sections[i].end, L, kStartDepth, 0);
    if (trees[i] == nullptr) {
      curve_log("Z: out of memory integrating cubic\n");
      return {};
    }
    lengths[i] = trees[i]->len1 + trees[i]->len2;
    S += lengths[i];
  }
  CsegChain chain = cseg_const(0.0f, 0.0f);
  if (!chain) return {};
  cseg* tail = chain.get();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!emit(trees[i], tail, S, 0.0)) {
      tail->next = nullptr;
      return {};
    }
  }
  // Each x segment's share of the total: a marked segment counts with the
  // section it closes; marks before the first section cover nothing.
  std::size_t sec = 0;
  open = false;
  for (cseg* s = x; s != nullptr; s = s->next) {
    if (s->break_mark == 0 && !open) open = true;
    const bool closes = s->break_mark != 0 && open;
    s->dist_share = open && S != 0.0 ? static_cast<float>(lengths[sec] / S) : 0.0f;
    if (closes) {
      open = false;
      ++sec;
    }
  }
  old.reset();
  return finish(chain, tail, true);
}

}  // namespace tavix::root
