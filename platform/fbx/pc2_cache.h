#pragma once
// Point caches in the PC2 format: a 32-byte header ("POINTCACHE2", a
// version, the number of points, the first frame, the frames between
// samples and the number of samples) and then, sample after sample, three
// little-endian floats a point.

#include <cstdint>
#include <fstream>
#include <string>

namespace tavix::fbx {

class Pc2Cache {
 public:
  // Opens the file and checks its header against its length; false (and
  // the cache closed) when it cannot be read.
  bool open(const std::string& path);
  bool is_open() const { return open_; }
  int points() const { return points_; }
  // Reads the n points of the sample at `frame` into xyz (3 x n doubles);
  // false when the cache is not open, the frame has no sample or n is not
  // the cache's count.
  bool read(double frame, double* xyz, int n);

 private:
  std::ifstream file_;
  bool open_ = false;
  int points_ = 0;
  int samples_ = 0;
  float start_ = 0.0f;
  float rate_ = 1.0f;
};

}  // namespace tavix::fbx
