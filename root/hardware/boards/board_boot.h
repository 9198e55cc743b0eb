#pragma once
// Booting the boards behind the board link: first the RTC board (the board
// that runs the link), then the axis boards of the main and auxiliary pipes.
// The operator program sends each board's program as boot frames, either the
// program itself or "BOOT" and the name of a boot file that the controller
// reads from its own boot folder. Each frame becomes one call of bootcards.
//
// Boot file names are confined to the boot folder (a name that leads out of
// it is refused like a file that does not open) and to 256 characters.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "root/hardware/boards/board_link.h"

namespace tavix::hw {

inline constexpr std::size_t kBootNameMax = 256;
// Longest boot file taken into the buffer.
inline constexpr std::size_t kBootFileMax = 16u << 20;

// The file `name` names inside `folder`; empty when the name is empty, longer
// than kBootNameMax, or leads outside the folder.
std::string confine_boot_path(const std::string& folder, const std::string& name);

class BoardBoot {
 public:
  BoardBoot(BoardLinkHw& link, root::CoreState& s) : link_(link), s_(s) {}

  void set_boot_folder(std::string folder) { folder_ = std::move(folder); }
  const std::string& boot_folder() const { return folder_; }

  // One boot request: code 1 or 34 with the frame's data, 7 or 35 for an end
  // frame. Returns the status the host gets.
  std::int16_t bootcards(int code, const std::uint8_t* data, std::size_t n);

  // The boards' start after the end of a main-pipe boot: 100 ms, on the
  // board link's clock (tick thread, outside the link's lock).
  static constexpr int kBootedSettleMs = 100;
  void wait_boards_started() { link_.clock().sleep_ticks(kBootedSettleMs * rtk::kTicksPerMs); }

  int rtcfileboot();
  int axisfileboot(int code);

  bool ready() const { return ready_; }
  bool file_boot() const { return file_boot_; }
  const std::string& file_name() const { return name_; }

 private:
  bool read_file(const char* what, std::vector<std::uint8_t>& out);
  void take_name(const std::uint8_t* data, std::size_t n, bool append);

  BoardLinkHw& link_;
  root::CoreState& s_;
  std::string folder_ = ".";
  bool ready_ = true;
  bool file_boot_ = false;
  bool boards_ready_ = false;  // flow control of a file boot, kept between boards
  std::string name_;
};

}  // namespace tavix::hw
