#pragma once
// The shared text-line reader of the settings files: a line ends at LF, at
// CR LF or at a CR alone (files saved by old editors), the line end removed,
// at most 300 characters kept.

#include <cstddef>
#include <iosfwd>
#include <streambuf>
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

// Appends the rest of `in` to `text`. False when a read failed part-way or
// more than `max_bytes` would be held (then `text` holds what was read).
bool read_rest(std::istream& in, std::string& text, std::size_t max_bytes);

// A stream over text held elsewhere (which outlives it): a file read whole
// once is walked, looked ahead in and read again without the file.
class HeldText final : public std::streambuf {
 public:
  explicit HeldText(std::string_view text);
  // What is left to read, and a step over part of it (the line reader
  // finds its lines here, not a character at a time).
  std::string_view rest() const { return {gptr(), static_cast<std::size_t>(egptr() - gptr())}; }
  void skip(std::size_t n) { setg(eback(), gptr() + n, egptr()); }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};

}  // namespace tavix::storage
