#pragma once
// printf-style formatting into a std::string of whatever length it needs.

#include <cstdarg>
#include <span>
#include <string>
#include <string_view>

namespace tavix {

// Formats like vprintf; a null format gives an empty text.
std::string vformat(const char* fmt, va_list ap);
// Formats like vprintf into `small` when the text fits (no allocation for the
// usual short line), else into `spill`; the text stays valid while both do.
// A null format or a format error gives an empty text.
std::string_view vformat_to(std::span<char> small, std::string& spill, const char* fmt, va_list ap);
std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavix
