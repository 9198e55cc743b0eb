#include "operator/storage/text_lines.h"

#include <istream>

namespace tavix::storage {

bool read_text_line(std::istream& in, std::string& line, bool skip_comments) {
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.size() > kMaxTextLine) line.resize(kMaxTextLine);
    if (skip_comments && (line.empty() || line[0] == '#')) continue;
    return true;
  }
  return false;
}

}  // namespace tavix::storage
