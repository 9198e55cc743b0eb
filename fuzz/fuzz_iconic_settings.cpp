// "iconic.xml": the icon window's settings file, read through its declared
// code page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "operator/tools/iconic/iconic_settings.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const iconic::IconicSettingsFile f =
      iconic::parse_iconic_settings(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  if (f.capacity && (*f.capacity < iconic::kMinSlots || *f.capacity > iconic::kMaxSlots)) __builtin_trap();
  // What was read writes back and reads again the same.
  const iconic::IconicSettingsFile again =
      iconic::parse_iconic_settings(iconic::iconic_settings_text(f.capacity.value_or(1), {}, f.axes), "fuzz");
  if (f.loaded && again.axes != f.axes) __builtin_trap();
  return 0;
}
