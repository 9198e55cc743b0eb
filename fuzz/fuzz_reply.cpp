// The operator program's side of a reply: the input is a reply frame as the
// controller sends it; it is parsed, its value copied into buffers of
// several sizes and its text line routed (the operations it triggers only
// recorded). The same bytes go to the text router as a line of their own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/host_packet.h"
#include "fuzz/fuzz_support.h"
#include "operator/link/link_host.h"
#include "operator/link/reply_reader.h"
#include "operator/link/reply_text.h"

using namespace tavix;

namespace {

// Does nothing the program would do; never ends the process.
class QuietHost final : public link::LinkHost {
 public:
  void error_box(const std::string&) override { ++calls; }
  void warning_box(const std::string&) override { ++calls; }
  void inform_box(const std::string&) override { ++calls; }
  void message_box(const std::string&, const std::string&) override { ++calls; }
  bool ask_ok_cancel(const std::string&) override { return true; }
  void beep(int, int) override {}
  void exit_program(int) override {}
  void refresh_control_modes() override { ++calls; }
  void camera_turnover() override { ++calls; }
  void step_forward() override { ++calls; }
  void operator_stop() override { ++calls; }
  void goto_limits_window() override {}
  void progress_window(const std::string&, float) override {}
  void restart_run_monitor() override {}
  int calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QuietHost host;
  static const bool ready = [] {
    fuzz::quiet_logs();
    link::set_link_host(&host);
    return true;
  }();
  (void)ready;
  if (const auto reply = parse_host_reply(data, size)) {
    static std::array<std::uint8_t, kHostMaxFrame> out;
    for (const std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{4}, out.size()}) {
      (void)link::take_reply(*reply, out.data(), capacity, capacity == out.size());
    }
    (void)link::take_reply(*reply, nullptr, 0, false);
  }
  link::handle_controller_text(reinterpret_cast<const char*>(data), size);
  return 0;
}
