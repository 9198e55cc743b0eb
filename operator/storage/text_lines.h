#pragma once
// The shared text-line reader of the settings files: a line ends at LF, at
// CR LF or at a CR alone (files saved by old editors), the line end removed,
// at most 300 characters kept.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tavix::storage {

inline constexpr std::size_t kMaxTextLine = 300;

// Reads one raw line of any length, without its line end; `eol` (when given)
// receives the line end found ("\n", "\r\n", "\r", or empty at the end of
// the file). False at end of file with nothing read.
bool read_raw_line(std::istream& in, std::string& line, std::string* eol = nullptr);

// Reads the next line into `line`. With `skip_comments`, empty lines and
// lines whose first character is "#" are skipped. Characters beyond 300 are
// dropped with the rest of their line (never taken for a further line).
// False at end of file.
bool read_text_line(std::istream& in, std::string& line, bool skip_comments);

}  // namespace tavix::storage
