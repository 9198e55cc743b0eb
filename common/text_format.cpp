#include "common/text_format.h"

#include <cstdio>

namespace tavix {

std::string vformat(const char* fmt, va_list ap) {
  if (fmt == nullptr) return {};
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
  return out;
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
