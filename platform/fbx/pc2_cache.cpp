/*
 * Reads single samples of a point cache from disk on demand. open() decodes the header and
 * compares the length it implies with the file's, and read() turns a frame into a sample index,
 * seeks there and widens the floats to doubles. Both use the one stream, and read() refuses to run
 * until open() has succeeded.
 */
#include "platform/fbx/pc2_cache.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace tavix::fbx {

namespace {
constexpr std::size_t kHeaderBytes = 32;
std::int32_t le32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
float lef(const unsigned char* p) {
  const std::uint32_t u = static_cast<std::uint32_t>(le32(p));
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
}  // namespace

bool Pc2Cache::open(const std::string& path) {
  // Cleared first, so a failed reopen leaves the cache closed.
  open_ = false;
  file_ = std::ifstream(path, std::ios::binary | std::ios::ate);
  if (!file_) return false;
  const std::streamoff size = file_.tellg();
  unsigned char h[kHeaderBytes];
  file_.seekg(0);
  if (size < static_cast<std::streamoff>(kHeaderBytes) || !file_.read(reinterpret_cast<char*>(h), kHeaderBytes)) return false;
  // Twelve bytes take in the terminating zero after the eleven letters.
  if (std::memcmp(h, "POINTCACHE2", 12) != 0) return false;
  points_ = le32(h + 16);
  start_ = lef(h + 20);
  rate_ = lef(h + 24);
  samples_ = le32(h + 28);
  if (points_ <= 0 || samples_ <= 0 || !std::isfinite(start_) || !std::isfinite(rate_) || !(rate_ > 0.0f)) return false;
  const std::uint64_t need = kHeaderBytes + static_cast<std::uint64_t>(points_) * 12u * static_cast<std::uint64_t>(samples_);
  if (static_cast<std::uint64_t>(size) < need) return false;
  open_ = true;
  return true;
}

bool Pc2Cache::read(double frame, double* xyz, int n) {
  if (!open_ || n != points_) return false;
  // The nearest sample is taken, without blending: with start 10 and rate 2, frame 13 gives 1.5
  // and so sample 2. The negated test below also refuses NaN.
  const double s = std::round((frame - start_) / rate_);
  if (!(s >= 0.0) || s >= samples_) return false;
  const std::uint64_t at = kHeaderBytes + static_cast<std::uint64_t>(s) * static_cast<std::uint64_t>(points_) * 12u;
  std::vector<unsigned char> buf(static_cast<std::size_t>(points_) * 12u);
  // An earlier failed read leaves the stream's fail bit set, and seekg would then do nothing.
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(at));
  if (!file_.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()))) return false;
  for (std::size_t k = 0; k < static_cast<std::size_t>(points_) * 3u; ++k) xyz[k] = lef(&buf[k * 4]);
  return true;
}

}  // namespace tavix::fbx
