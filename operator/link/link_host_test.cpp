#include "operator/link/link_host.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tavix::link {
namespace {

// Keeps what reaches the progress window.
class ProgressHost : public LinkHost {
 public:
  void progress_start(const std::string& caption, int steps) override {
    shown.push_back(caption + "/" + std::to_string(steps));
  }
  std::vector<std::string> shown;
};

TEST(GotoProgress, OnlyGotosOverFourSecondsShowOneStepPerTick) {
  ProgressHost host;
  LinkHost* previous = set_link_host(&host);
  struct Case {
    float secs;
    const char* shown;
  };
  const Case cases[] = {
      {4.0f, " No /0"},
      {4.02f, " Moving to Position /201"},
      {201 * 0.02f, " Moving to Position /201"},  // a time made from the controller's ticks
      {3.0f, " No /0"},
      {60.0f, " Moving to Position /3000"},
      {-1.0f, " No /0"},
  };
  for (const Case& c : cases) {
    host.shown.clear();
    goto_progress_window(c.secs);
    EXPECT_EQ(host.shown, std::vector<std::string>{c.shown}) << c.secs;
  }
  // A length that is no number shows nothing.
  host.shown.clear();
  host.progress_window("x", std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(host.shown, std::vector<std::string>{"x/0"});
  set_link_host(previous);
}

}  // namespace
}  // namespace tavix::link
