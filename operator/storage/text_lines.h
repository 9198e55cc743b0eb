#pragma once
// The shared text-line reader of the settings files: CRLF and LF lines both
// read, the line end removed, at most 300 characters kept.

#include <cstddef>
#include <iosfwd>
#include <string>

namespace tavix::storage {

inline constexpr std::size_t kMaxTextLine = 300;

// Reads the next line into `line`. With `skip_comments`, empty lines and
// lines whose first character is "#" are skipped. Characters beyond 300 are
// dropped with the rest of their line (never taken for a further line).
// False at end of file.
bool read_text_line(std::istream& in, std::string& line, bool skip_comments);

}  // namespace tavix::storage
