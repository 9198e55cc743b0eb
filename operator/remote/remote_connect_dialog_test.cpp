/*
 * Drives the start-up question through its real window and checks the answer each way out gives.
 * The fixture turns on the dialog for screenless platforms, and ask() arms a timer that waits for
 * the window, acts on it and lets the blocking call return its result.
 */
#include "operator/remote/remote_connect_dialog.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "platform/ui/one_shot.h"
#include "testing/ui/input_glue.h"

namespace tavix::remote {
namespace {

class ConnectDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    // Where ui::no_screen() holds, the question would otherwise go to a message box and the poll
    // below would find no window.
    show_connect_without_screen(true);
  }
  void TearDown() override { show_connect_without_screen(false); }
  // Asks, and once the dialog is up acts on it as the operator would.
  bool ask(const std::function<void(ui::Window&)>& act) {
    // ask_remote_connect blocks in its own loop, so the action must be scheduled beforehand. The
    // check re-arms itself until the window exists, then acts once.
    ui::OneShot poll;
    std::function<void()> check;
    check = [&] {
      if (ui::Window* w = remote_connect_window()) {
        EXPECT_EQ(w->text(), "Connection to Equipment");
        act(*w);
        return;
      }
      poll.start(10, check);
    };
    poll.start(0, check);
    return ask_remote_connect();
  }
};

TEST_F(ConnectDialog, InitialiseRigIsYesAndEverythingElseReconnects) {
  EXPECT_TRUE(ask([](ui::Window& w) {
    ui::Window* b = w.child(kConnectInitialise);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "Initialise Rig");
    testing::mouse_click(*b, ui::MouseButton::Left, testing::centre_of(*b));
  }));
  EXPECT_FALSE(ask([](ui::Window& w) {
    ui::Window* b = w.child(kConnectReconnect);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "Reconnect to Rig");
    testing::mouse_click(*b, ui::MouseButton::Left, testing::centre_of(*b));
  }));
  EXPECT_FALSE(ask([](ui::Window& w) { testing::key_click(w, ui::kKeyEscape); })) << "Escape reconnects";
  EXPECT_FALSE(ask([](ui::Window& w) { w.close(); })) << "so does the close box";
  EXPECT_EQ(remote_connect_window(), nullptr);
}

}  // namespace
}  // namespace tavix::remote
