#include "operator/storage/text_lines.h"

#include <exception>
#include <istream>

namespace tavix::storage {

namespace {

bool read_raw_chars(std::istream& in, std::streambuf& buf, std::string& line, std::string* eol) {
  bool any = false;
  for (;;) {
    int c = buf.sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
      return any;
    }
    any = true;
    if (c == '\n') {
      if (eol != nullptr) *eol = "\n";
      return true;
    }
    if (c == '\r') {
      // CR LF is one line end; a CR alone ends the line too.
      if (buf.sgetc() == '\n') {
        buf.sbumpc();
        if (eol != nullptr) *eol = "\r\n";
      } else if (eol != nullptr) {
        *eol = "\r";
      }
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
}

}  // namespace

bool read_raw_line(std::istream& in, std::string& line, std::string* eol) {
  line.clear();
  if (eol != nullptr) eol->clear();
  std::istream::sentry ok(in, true);
  if (!ok) return false;
  // A file buffer throws when the read itself fails (a folder opened as a
  // file, a device error): that ends the input as a bad stream, not the program.
  try {
    return read_raw_chars(in, *in.rdbuf(), line, eol);
  } catch (const std::exception&) {
    line.clear();
    if (eol != nullptr) eol->clear();
    in.setstate(std::ios::badbit | std::ios::failbit);
    return false;
  }
}

bool read_text_line(std::istream& in, std::string& line, bool skip_comments) {
  while (read_raw_line(in, line)) {
    if (line.size() > kMaxTextLine) line.resize(kMaxTextLine);
    if (skip_comments && (line.empty() || line[0] == '#')) continue;
    return true;
  }
  return false;
}

}  // namespace tavix::storage
