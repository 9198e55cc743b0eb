#include "common/text_format.h"

#include <cstdio>

namespace tavix {

std::string_view vformat_to(std::span<char> small, std::string& spill, const char* fmt, va_list ap) {
  if (fmt == nullptr) return {};
  // Formatted once when it fits, not measured first.
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(small.data(), small.size(), fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  const auto length = static_cast<std::size_t>(n);
  if (length < small.size()) return {small.data(), length};
  spill.assign(length, '\0');
  std::vsnprintf(spill.data(), length + 1, fmt, ap);
  return spill;
}

std::string vformat(const char* fmt, va_list ap) {
  char small[256];
  std::string spill;
  const std::string_view text = vformat_to(small, spill, fmt, ap);
  if (!spill.empty()) return spill;
  return std::string(text);
}

}  // namespace tavix

namespace tavix {

std::string format_text(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = vformat(fmt, ap);
  va_end(ap);
  return out;
}

}  // namespace tavix
