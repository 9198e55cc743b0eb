#include "operator/shell/shell_services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <string>

#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"

namespace tavix::shell {
namespace {

TEST(ShellServices, ZeroedBlocksAndOverflow) {
  auto block = alloc_zeroed(100, 8);
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 800; ++i) EXPECT_EQ(block[static_cast<size_t>(i)], 0);
  EXPECT_EQ(alloc_zeroed(std::numeric_limits<std::size_t>::max() / 2, 4), nullptr);
}

TEST(ShellServices, SystemMessagesNameTheCode) {
  EXPECT_NE(std::string(system_error_text(ENOENT)).find("No such file"), std::string::npos);
  ui::ensure_application();
  std::string shown;
  ui::set_message_box_hook([&](const ui::BoxRequest& r) {
    shown = r.caption + ": " + r.text;
    return ui::BoxAnswer::Ok;
  });
  EXPECT_EQ(show_system_message("Open", EACCES), EACCES);
  ui::set_message_box_hook({});
  EXPECT_EQ(shown, std::string("Open: ") + system_error_text(EACCES));
}

}  // namespace
}  // namespace tavix::shell
