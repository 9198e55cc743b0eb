#include "operator/storage/text_lines.h"

#include <cstring>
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

// As read_raw_chars, for a held text: the line end is looked for in memory.
bool read_held_chars(std::istream& in, HeldText& held, std::string& line, std::string* eol) {
  const std::string_view rest = held.rest();
  if (rest.empty()) {
    in.setstate(std::ios::eofbit | std::ios::failbit);
    return false;
  }
  const void* lf = std::memchr(rest.data(), '\n', rest.size());
  const std::size_t lf_at = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data()) : rest.size();
  const void* cr = std::memchr(rest.data(), '\r', lf_at);
  const std::size_t end = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - rest.data()) : lf_at;
  line.assign(rest.data(), end);
  if (end == rest.size()) {
    held.skip(end);
    in.setstate(std::ios::eofbit);
    return true;
  }
  std::size_t used = end + 1;
  const char* found = "\n";
  if (rest[end] == '\r') {
    // CR LF is one line end; a CR alone ends the line too.
    if (end + 1 < rest.size() && rest[end + 1] == '\n') {
      found = "\r\n";
      ++used;
    } else {
      found = "\r";
    }
  }
  if (eol != nullptr) *eol = found;
  held.skip(used);
  return true;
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
    if (auto* held = dynamic_cast<HeldText*>(in.rdbuf())) return read_held_chars(in, *held, line, eol);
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

bool read_rest(std::istream& in, std::string& text, std::size_t max_bytes) {
  // A file buffer throws when a read fails (see read_raw_line).
  try {
    char chunk[4096];
    for (std::streamsize n; (n = in.rdbuf()->sgetn(chunk, sizeof chunk)) > 0;) {
      if (text.size() + static_cast<std::size_t>(n) > max_bytes) return false;
      text.append(chunk, static_cast<std::size_t>(n));
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

HeldText::HeldText(std::string_view text) {
  char* begin = const_cast<char*>(text.data());  // only ever read
  setg(begin, begin, begin + text.size());
}

HeldText::pos_type HeldText::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) {
  const off_type size = egptr() - eback();
  const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : size;
  if ((which & std::ios_base::in) == 0 || off < -base || off > size - base) return pos_type(off_type(-1));
  setg(eback(), eback() + base + off, egptr());
  return pos_type(base + off);
}

HeldText::pos_type HeldText::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace tavix::storage
