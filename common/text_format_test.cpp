#include "common/text_format.h"

#include <gtest/gtest.h>

#include <string>

namespace tavix {
namespace {

// Lines around the size formatted in one pass come out whole.
TEST(TextFormat, LinesOfEveryLengthComeOutWhole) {
  for (std::size_t length : {0u, 1u, 254u, 255u, 256u, 257u, 1000u}) {
    const std::string body(length, 'x');
    EXPECT_EQ(format_text("<%s>%d", body.c_str(), 7), "<" + body + ">7") << length;
  }
  EXPECT_EQ(format_text("%s", ""), "");
}

}  // namespace
}  // namespace tavix
