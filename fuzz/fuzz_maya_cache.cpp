// Maya caches, as the model preview reads them: a description file, a NUL,
// then the bytes of its one data file. Every channel is read at times
// before, on and between its samples for point counts up to four.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/fbx/maya_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t split = nul ? static_cast<std::size_t>(nul - data) : size;
  const std::string_view xml(reinterpret_cast<const char*>(data), split);
  std::vector<std::uint8_t> bytes;
  if (split < size) bytes.assign(data + split + 1, data + size);
  tavix::fbx::MayaCache cache;
  if (!cache.open_in_memory(xml, std::move(bytes)).empty()) return 0;
  double xyz[12];
  for (int channel = -1; channel < 3; ++channel) {
    for (const double t : {-1.0, 0.0, 125.0, 250.0, 1.0e18}) {
      for (int n = 0; n <= 4; ++n) (void)cache.read(channel, t, xyz, n);
    }
  }
  return 0;
}
