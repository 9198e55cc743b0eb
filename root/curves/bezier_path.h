#pragma once
// Bezier paths of target tracking and the curves that walk them: camera,
// target and up paths (cubic bezier segments between nodes), the speed maps
// (bezier paths whose x is the move's normalised time and whose y the share
// of a path travelled), and the arc-length curves that turn a travelled share
// into a path parameter (or into a time on three Cartesian curves).
//
// One code for the controller and the operator program: both hand their own
// point records over as a `BezPath`.
//
// Threads: the builders (bez2cseg, buildcurvecseg) run at set-up, on the
// host-link request that asks for them (controller) or the window thread
// (operator program). bez3, bez3d, bezpoint, speedmap and xformpoint run on
// the tick and allocate nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "root/curves/cseg.h"

namespace tavix::root {

// One node of a bezier path. The segment between node k and node k+1 is the
// cubic with control points pt(k), out(k), in(k+1), pt(k+1); a path parameter
// s runs from 0 at the first node, its whole part the segment index and its
// fraction the local bezier parameter.
struct bezseg {
  float in[3] = {0.0f, 0.0f, 0.0f};   // incoming handle x, y, z
  float pt[3] = {0.0f, 0.0f, 0.0f};   // the node's point
  float out[3] = {0.0f, 0.0f, 0.0f};  // outgoing handle
  // Cumulative length to the end of this node's segment over the path's
  // total (written by bez2cseg).
  float seglen = 0.0f;
  std::int16_t degenerate = 0;  // 1: this node's segment is shorter than 1e-7
  double integral = 0.0;        // area of the speed segment from here (speed maps, mode 2)
  double scale = 1.0;           // factor on that area
  bezseg* prev = nullptr;
  bezseg* next = nullptr;
  float poly[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // speed cubic q0..q3 in (x - pt.x), modes 1 and 2
};

// The nodes of one path held together, linked in order. Built at set-up;
// `head()` is null for an empty path.
class BezPath {
 public:
  BezPath() = default;
  explicit BezPath(std::vector<bezseg> nodes) : nodes_(std::move(nodes)) { relink(); }
  BezPath(const BezPath& o) : nodes_(o.nodes_) { relink(); }
  BezPath& operator=(const BezPath& o) {
    if (this != &o) {
      nodes_ = o.nodes_;
      relink();
    }
    return *this;
  }
  BezPath(BezPath&& o) noexcept : nodes_(std::move(o.nodes_)) { relink(); }
  BezPath& operator=(BezPath&& o) noexcept {
    nodes_ = std::move(o.nodes_);
    relink();
    return *this;
  }

  bezseg* head() { return nodes_.empty() ? nullptr : nodes_.data(); }
  const bezseg* head() const { return nodes_.empty() ? nullptr : nodes_.data(); }
  std::size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  bezseg& operator[](std::size_t i) { return nodes_[i]; }
  const bezseg& operator[](std::size_t i) const { return nodes_[i]; }
  void push_back(const bezseg& n) {
    nodes_.push_back(n);
    relink();
  }
  friend void bezfree(BezPath& path);

 private:
  void relink();
  std::vector<bezseg> nodes_;
};

// Frees every node of the path (it is empty afterwards).
void bezfree(BezPath& path);

// b0(1-u)^3 + 3 b1 u(1-u)^2 + 3 b2 u^2(1-u) + b3 u^3, and its derivative.
double bez3(double u, float b0, float b1, float b2, float b3);
float bez3d(float u, float b0, float b1, float b2, float b3);

// The point of a path at parameter s into `out`; returns the node that begins
// the segment used. Past the last node the last segment is extrapolated (its
// fraction goes on beyond 1). An empty path leaves `out` alone and gives null;
// a path of one node gives that node's point.
const bezseg* bezpoint(float out[3], const bezseg* path, double s);

// Speed map: the share of a path travelled at the move's normalised time t.
// Without a path the result is t. Mode 0 solves the segment's bezier for
// x = t by Newton's method (steps stop once one changes u by no more than
// tick_secs / 20, or after 500), mode 1 evaluates the speed cubic, mode 2 its
// integral; modes 0 and 1 are limited to 0..1.
double speedmap(double t, const bezseg* path, std::int16_t mode, double tick_secs);

// out = R (x, y, z) + translation; m is a 4 x 4 column-major matrix with the
// translation in elements 12..14.
void xformpoint(float x, float y, float z, const float m[16], float out[3]);

// Arc-length curve of a bezier path: a chain of linear segments over the
// travelled share 0..1 (last end exactly 1.0) whose value is the path
// parameter that bezpoint takes. On success `old` is freed, `distances`
// becomes the n + 1 cumulative raw lengths before each of the n segments
// and then the total, and each node's `seglen` and `degenerate` are written.
// Empty for a path of fewer than two nodes or when memory runs out; `old` and
// `distances` are then left as they were.
[[nodiscard]] CsegChain bez2cseg(BezPath& path, CsegChain& old, std::vector<float>& distances);

// Arc-length curve of the path given by three Cartesian curves over
// normalised time 0..1: its value is the time on the curves. The sections
// between the x curve's break marks are measured apart; each x segment
// receives the share of the total length its section covers in `dist_share`.
// On success `old` is freed. Empty when the x curve has no section or memory
// runs out (`old` then kept).
[[nodiscard]] CsegChain buildcurvecseg(cseg* x, const cseg* y, const cseg* z, CsegChain& old);

}  // namespace tavix::root
