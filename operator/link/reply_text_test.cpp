#include "operator/link/reply_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "operator/link/link_test_support.h"

namespace tavix::link {
namespace {

using ReplyTextTest = testing::LinkTest;

struct RouteCase {
  const char* line;
  std::vector<std::string> events;
  std::string logged;  // the error-class line written through output_line
  const char* info;    // an information line it also writes, or null
};

TEST_F(ReplyTextTest, RoutesByFirstPrefix) {
  const RouteCase cases[] = {
      {"abc S:halt", {"error:halt", "stop"}, "abc ", "Vorn Stop halt\n"},
      {"W:Lens", {"warning:Lens"}, "", "Root warning Lens\n"},
      {"Z: axis 3\n", {}, "Z: axis 3\n", nullptr},
      {"O:", {"toggles"}, "", "Check the togs Root my have knocked out a flag\n"},
      {"X:C", {"turnover"}, "", nullptr},
      {"xyX:S", {"step"}, "xy", "Do a step \n"},
      {"X:Q then S:no", {}, "", nullptr},  // X: with another letter ends the scan
      {"W:a S:b", {"warning:a S:b"}, "", "Root warning a S:b\n"},
  };
  for (const RouteCase& c : cases) {
    host.events.clear();
    log.lines.clear();
    handle_controller_text(c.line, std::strlen(c.line) + 1);
    EXPECT_EQ(host.events, c.events) << c.line;
    ASSERT_FALSE(log.lines.empty()) << c.line;
    EXPECT_EQ(log.lines.back().first, LogClass::Error) << c.line;
    EXPECT_EQ(log.lines.back().second, c.logged) << c.line;
    if (c.info != nullptr) {
      EXPECT_TRUE(log.contains(c.info)) << c.line;
    }
  }
}

// A line without its NUL is read only as far as its length says.
TEST_F(ReplyTextTest, NeverReadsPastTheLine) {
  const char frame[] = {'W', ':', 'a', 'b', 'S', ':', 'x'};
  handle_controller_text(frame, 4);
  EXPECT_EQ(host.events, (std::vector<std::string>{"warning:ab"}));
  host.events.clear();
  handle_controller_text("S", 1);  // a prefix cut by the end is no prefix
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ(log.lines.back().second, "S");
}

}  // namespace
}  // namespace tavix::link
