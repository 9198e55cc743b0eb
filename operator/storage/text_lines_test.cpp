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

// Text held in memory reads as the same text in a stream: the same lines,
// line ends and stream states, and a position taken can be gone back to.
TEST(TextLines, HeldTextReadsAsAStream) {
  const std::string long_line(400, 'x');
  for (const std::string& text : {std::string(), std::string("a"), std::string("\r"), std::string("\n\n"),
                                  std::string("a\rb\r\nc\nd"), std::string("a\r\r\n\rb\r"),
                                  "#c\n" + long_line + "\r\n*K: 1", std::string("x\0y\nz", 6)}) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::istringstream stream(text);
    HeldText held(text);
    std::istream in(&held);
    for (int round = 0; round < 2; ++round) {
      std::string a, b, eol_a, eol_b;
      for (;;) {
        const bool got_a = read_raw_line(stream, a, &eol_a);
        const bool got_b = read_raw_line(in, b, &eol_b);
        ASSERT_EQ(got_a, got_b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(eol_a, eol_b);
        EXPECT_EQ(stream.rdstate(), in.rdstate());
        if (!got_a) break;
      }
      // Back to the start, as the section walk does.
      stream.clear();
      stream.seekg(0);
      in.clear();
      in.seekg(0);
      EXPECT_EQ(in.tellg(), std::streampos(0));
    }
  }
  HeldText held("one\ntwo\n");
  std::istream in(&held);
  std::string line;
  ASSERT_TRUE(read_text_line(in, line, false));
  const auto after_one = in.tellg();
  EXPECT_EQ(after_one, std::streampos(4));
  ASSERT_TRUE(read_text_line(in, line, false));
  in.seekg(after_one);
  ASSERT_TRUE(read_text_line(in, line, false));
  EXPECT_EQ(line, "two");
  in.seekg(100);
  EXPECT_TRUE(in.fail());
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
