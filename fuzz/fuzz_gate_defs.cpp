// The gate definitions: any text gives a list of gates with finite,
// non-negative sizes and names without commas.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "operator/tools/pantile/drovane_data.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tools::CDrovaneData d;
  (void)d.ReadGates(text, "GateDefs.ini");
  for (const tools::CGate& g : d.gates) {
    if (!std::isfinite(g.pan) || !std::isfinite(g.tilt) || g.pan < 0.0f || g.tilt < 0.0f) std::abort();
    if (g.name.find(',') != std::string::npos) std::abort();
  }
  return 0;
}
