#include "operator/storage/text_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace tavix::storage {
namespace {

std::vector<std::string> lines_of(const std::string& text, bool skip_comments) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string line;
  while (read_text_line(in, line, skip_comments)) out.push_back(line);
  return out;
}

TEST(TextLines, EveryKindOfLineEndEndsOneLine) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"*A: 1\n*B: 2\n", {"*A: 1", "*B: 2"}},
      {"*A: 1\r\n*B: 2\r\n", {"*A: 1", "*B: 2"}},
      {"*A: 1\r*B: 2\r", {"*A: 1", "*B: 2"}},
      {"*A: 1\r*B: 2", {"*A: 1", "*B: 2"}},          // no end on the last line
      {"*A: 1\r\r\n*B: 2", {"*A: 1", "", "*B: 2"}},  // CR, then CR LF
      {"*A: 1\n\r*B: 2\n", {"*A: 1", "", "*B: 2"}},  // LF, then a CR alone
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.text, false), c.lines) << c.text;
  EXPECT_EQ(lines_of("# note\r\r*A: 1\r", true), (std::vector<std::string>{"*A: 1"}));
}

TEST(TextLines, RawLineReportsItsLineEnd) {
  std::istringstream in("a\rb\r\nc\nd");
  std::string line, eol;
  std::vector<std::string> ends;
  while (read_raw_line(in, line, &eol)) ends.push_back(eol);
  EXPECT_EQ(ends, (std::vector<std::string>{"\r", "\r\n", "\n", ""}));
}

TEST(TextLines, AFolderOpenedAsAFileReadsAsNoLines) {
  // Opening a folder succeeds; its first read fails inside the file buffer.
  std::ifstream in(std::filesystem::temp_directory_path(), std::ios::binary);
  ASSERT_TRUE(in.is_open());
  std::string line = "old";
  EXPECT_FALSE(read_text_line(in, line, true));
  EXPECT_TRUE(line.empty());
  EXPECT_TRUE(in.bad());
}

}  // namespace
}  // namespace tavix::storage
