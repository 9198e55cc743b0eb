// The pan-and-tile job file: any text reads without harm into finite values,
// and what the data writes reads back to the same text.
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
  (void)d.Read(text);
  for (float v : {d.total_area_pan, d.total_area_pan_origin, d.total_area_pan_end, d.total_area_tilt,
                  d.total_area_tilt_origin, d.total_area_tilt_end, d.field_size_pan, d.field_size_tilt,
                  d.focal_length, d.overlap, d.custom_gate_pan, d.custom_gate_tilt}) {
    if (!std::isfinite(v)) std::abort();
  }
  // A gate name with a line break or a comment mark does not survive a
  // write; the rest does.
  if (d.gate.find_first_of("\r\n;#, \t\f") != std::string::npos) return 0;
  const std::string written = d.Write();
  tools::CDrovaneData back;
  if (!back.Read(written).empty()) std::abort();
  if (back.Write() != written) std::abort();
  return 0;
}
