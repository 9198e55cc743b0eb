#pragma once
// "Head Select": at start-up with head selection on, the heads of
// "Nwdirect.ini" are listed, found on the network (a 'Q' request to each,
// their 'Q'/'P' replies), and the operator picks the heads of this session
// and whether each is booted afresh or reconnected. START records the choice
// in "Nwdirect.ini", the session file and the network-direct record.
//
// Window thread, except the finder's receive thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/nwd_record.h"
#include "platform/net/udp.h"
#include "platform/ui/window.h"

namespace tavix::remote {

inline constexpr int kHeadSelectStart = 7313;
inline constexpr int kHeadSelectFind = 7314;
inline constexpr int kMaxSessionHeads = 8;
inline constexpr int kMaxFindReplies = 100;
inline constexpr int kFindMs = 2000;  // a find is over this long after its requests

struct HeadSelectData {
  std::array<int, 4> address{};
  bool in_use = false;
  int boards = 0;   // boards minus one
  int program = 0;  // of the last reply; 0: none ("Absent")
  std::array<int, 4> mask{};
  std::array<int, 4> gateway{};
};

// The heads of a "Nwdirect.ini" text, in file order.
std::vector<HeadSelectData> head_select_read(std::string_view ini_text);

struct FindReply {
  int head = 0;
  int program = 0;
  std::array<int, 4> address{};
  std::array<int, 4> mask{};
  std::array<int, 4> gateway{};
  bool has_mask = false;  // a 'P' reply
};
// The find request: 'Q', 180 at byte 4, zeros.
std::array<std::uint8_t, 24> find_request();
// A find reply ('Q' or 'P', at least 30 bytes); false for anything else.
bool parse_find_reply(std::span<const std::uint8_t> bytes, FindReply& out);
// Loader programs: the node runs only its loader and must be booted.
bool program_is_loader(int program);

// What a row shows after a find.
struct HeadRowView {
  std::string status;  // "Present", "Connected", "Absent"
  bool reset_checked = false;
  bool reset_enabled = false;
};
// The heads refreshed from the replies; one view per head.
std::vector<HeadRowView> head_select_refresh(std::vector<HeadSelectData>& heads, const std::vector<FindReply>& replies);
// START's count check: "" when 1..8 heads are checked, else the text to show.
std::string head_select_count_text(int checked);

// The discovery: a receive socket of its own and a thread filling the reply
// table (under its lock); replies are taken only from the address they name.
class HeadFinder {
 public:
  HeadFinder() = default;
  ~HeadFinder() { close(); }
  HeadFinder(const HeadFinder&) = delete;
  HeadFinder& operator=(const HeadFinder&) = delete;

  // Binds the receive port; false with the reason.
  bool open(std::uint16_t receive_port, std::uint16_t node_port, std::string& error);
  void close();
  bool is_open() const { return thread_.joinable(); }
  // Clears the table and sends the request to every address.
  void find(const std::vector<std::array<int, 4>>& addresses);
  std::vector<FindReply> replies() const;

 private:
  void run();
  net::UdpSocket receive_, send_;
  std::uint16_t node_port_ = 25002;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<FindReply> replies_;
};

// The modal dialog; true when START closed it (the choice recorded), false
// when it was closed any other way. `ports`: node (send) and receive ports.
bool show_head_select(const std::string& home, std::uint16_t node_port, std::uint16_t receive_port);
// Tests show the dialog on the offscreen platform too.
void show_head_select_without_screen(bool on);
// The dialog while it is up (null otherwise), and its row controls, for tests.
ui::Window* head_select_window();
enum class HeadControl { Use, Boards, Mask, Gateway, Status, Reset };
ui::Window* head_select_control(int row, HeadControl c);

}  // namespace tavix::remote
