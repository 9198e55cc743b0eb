#pragma once
// printf-style formatting into a std::string of whatever length it needs.

#include <cstdarg>
#include <string>

namespace tavix {

// Formats like vprintf; a null format gives an empty text.
std::string vformat(const char* fmt, va_list ap);

}  // namespace tavix
