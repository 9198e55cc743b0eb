#pragma once
// The reflash dialog: with ReflashEther on, every node starts the reflash
// utility instead of its driver program, and this dialog then streams a
// chosen program image into one chosen node's flash memory, datagram by
// datagram, each acknowledged by that node. It stays up for any number of
// reflashes; closing it lets the start-up go on.
//
// Window thread. Its waits pump the window's events (tests: virtual time).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/nwd_record.h"

namespace tavix::ui {
class Window;
}

namespace tavix::remote {

inline constexpr int kReflashDialogId = 197;
inline constexpr int kReflashProgram = 7360;
inline constexpr std::array<int, 8> kReflashHeadIds{7386, 7389, 7390, 7402, 7375, 7376, 7377, 7378};
inline constexpr std::array<int, 6> kReflashImageIds{7346, 7347, 7387, 7388, 7391, 7392};
inline constexpr std::size_t kReflashBlock = 1024;
inline constexpr int kReflashRequestWaits = 50;
inline constexpr int kReflashBlockWaits = 100;
inline constexpr int kReflashWaitMs = 100;

struct ReflashImage {
  const char* button;
  const char* file_text;
  const char* path;  // relative to the home folder
};
const std::array<ReflashImage, 6>& reflash_images();

struct ReflashServices {
  // Node 0..7 (head - 1).
  std::function<void(int node, const std::uint8_t* bytes, std::size_t n)> send;
  // One waiting datagram into buf (at most `capacity` bytes); its length,
  // 0 when none waits.
  std::function<int(std::uint8_t* buf, int capacity)> receive;
  std::function<void(int ms)> sleep_ms;
  std::function<std::optional<std::vector<std::uint8_t>>(const std::string& path)> read_image;
  std::function<void(const std::string& text)> message;
  std::function<void(const std::string& status, const std::optional<std::string>& advice)> show;
};

// The 24-byte request that starts a reflash of `head` (1..8).
std::array<std::uint8_t, 24> reflash_request(int head);
// Whether a datagram acknowledges: 'Q' or 'P' first, from the node at
// `address` (the address it carries in bytes 4..7).
bool reflash_ack(const std::uint8_t* bytes, int n, const nwd::Address& address);

// "Program": `head` -1 none chosen, else 1..8; `image` the chosen image's
// path ("" none). True when every block was acknowledged.
bool reflash_program(int head, const std::string& image, const nwd::Address& address, const ReflashServices& svc);

// Shows the dialog modally (nothing without a screen).
void show_reflash_dialog(const ReflashServices& svc, const std::array<nwd::Address, 8>& addresses, int node_count);
ui::Window* reflash_window();
// Tests show it offscreen.
void show_reflash_without_screen(bool on);

}  // namespace tavix::remote
