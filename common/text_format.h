#pragma once
// printf-style formatting into a std::string of whatever length it needs.

#include <cstdarg>
#include <string>

namespace tavix {

// Formats like vprintf; a null format gives an empty text.
std::string vformat(const char* fmt, va_list ap);
std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavix
