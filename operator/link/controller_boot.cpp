#include "operator/link/controller_boot.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/host_packet.h"
#include "common/log.h"
#include "common/text_format.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_host.h"
#include "operator/link/link_open.h"
#include "operator/link/link_transact.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "platform/rtk/catalogue.h"

namespace tavix::link {

namespace {

constexpr std::size_t kBootBlock = 8192;
constexpr std::size_t kBootChunk = 1024;

const char* pipe_name(int pipe) { return pipe == 2 ? "Aux" : "Main"; }

// A boot file named in the configuration: back-slashes become the folder
// separator; a relative name is in the home folder.
std::string resolve_boot_file(const std::string& name, const std::string& home) {
  std::string n = name;
  for (char& c : n) {
    if (c == '\\') c = '/';
  }
  if (n.empty() || n.front() == '/' || home.empty()) return n;
  return (std::filesystem::path(home) / n).string();
}

// Ends the program after a board could not be loaded: the controller is
// stopped first, then the program ends through its own shutdown.
void fatal_board_failure(const std::string& text) {
  link_host().message_box("Error", text);
  (void)controller_stop(1, true);
  link_host().exit_program(1);
}

// One board boot frame and its reply: the reply frame, or empty when the
// write or the read failed.
std::vector<std::uint8_t> boot_frame(std::uint8_t tag, int board, const std::uint8_t* chunk, std::size_t n) {
  LinkState& st = link_state();
  if (!st.transport) return {};
  std::vector<std::uint8_t> f(5 + n);
  put_le16(f.data(), static_cast<std::int16_t>(n + 3));
  f[2] = tag;
  f[3] = static_cast<std::uint8_t>(board & 0xFF);
  f[4] = static_cast<std::uint8_t>(n & 0xFF);
  if (n > 0) std::memcpy(f.data() + 5, chunk, n);
  if (st.transport->write(f.data(), f.size()) != 0) return {};
  if (st.transport->read_frame(st.receive_timeout_ms) != ReadStatus::Ok) return {};
  const FrameReader& r = st.transport->reader();
  return std::vector<std::uint8_t>(r.frame(), r.frame() + r.bytes());
}

}  // namespace

BootSettings boot_settings_from_config() {
  const storage::MainSettings& m = storage::main_settings();
  BootSettings b;
  b.tcode = m.Tcode;
  b.acode = m.Acode;
  const std::array<const std::string*, 9> a{&m.Acode1, &m.Acode2, &m.Acode3, &m.Acode4, &m.Acode5,
                                            &m.Acode6, &m.Acode7, &m.Acode8, &m.Acode9};
  for (std::size_t i = 0; i < a.size(); ++i) b.acode_n[i + 1] = *a[i];
  b.xcode = m.Xcode;
  const std::array<const std::string*, 4> x{&m.Xcode1, &m.Xcode2, &m.Xcode3, &m.Xcode4};
  for (std::size_t i = 0; i < x.size(); ++i) b.xcode_n[i + 1] = *x[i];
  b.scode = m.Scode;
  b.load_boards = m.LoadBoards;
  b.load_xboards = m.LoadXBoards;
  b.fast_boot = m.FastBoot;
  b.auto_hotboot = m.AutoHotboot;
  b.vyq_hardware = m.VyqHardware;
  b.reset_vyq = m.ResetVYQ;
  b.kill_rt_app = m.KillRtApp;
  b.intime_memory = m.IntimeMemory;
  b.developer = m.Developer;
  b.home = storage::home_folder();
  return b;
}

std::string board_boot_file(const BootSettings& b, int board, int pipe) {
  if (pipe == 2) {
    if (board >= 1 && board < static_cast<int>(b.xcode_n.size()) && b.xcode_n[static_cast<std::size_t>(board)].size() > 3) {
      return b.xcode_n[static_cast<std::size_t>(board)];
    }
    return b.xcode;
  }
  if (board < 0) return b.scode;
  if (board == 0) return b.tcode;
  if (board < static_cast<int>(b.acode_n.size()) && b.acode_n[static_cast<std::size_t>(board)].size() > 3) {
    return b.acode_n[static_cast<std::size_t>(board)];
  }
  return b.acode;
}

int boot_axis_boards(const std::string& file, int board, int pipe, const BootSettings& boot) {
  LinkHost& host = link_host();
  const std::string path = resolve_boot_file(file, boot.home);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    const int err = errno;
    log_error("Boot file %d  %s open error %d\n", board, path.c_str(), err);
    host.message_box("Error", format_text("Error opening file %s board %d %s pipe\n", path.c_str(), board,
                                          pipe_name(pipe)));
    return 68;
  }
  std::vector<std::uint8_t> data;
  long long code_bytes = 0;
  if (boot.fast_boot) {
    std::error_code size_error;
    const auto size = std::filesystem::file_size(path, size_error);
    if (!size_error) code_bytes = static_cast<long long>(size);
    char head[4] = {};
    const std::size_t n = std::fread(head, 1, 4, f);
    std::fclose(f);
    if (n == 4 && (head[0] | 0x20) == 'b' && (head[1] | 0x20) == 'o' && (head[2] | 0x20) == 'o' &&
        (head[3] | 0x20) == 't') {
      fatal_board_failure(format_text(
          "Old style fast boot using text file %s \n please name boot file directly in .ini file\n", path.c_str()));
      return 68;
    }
    // The controller reads the boot file itself: the frame names it. The
    // name goes through a private temporary file, as a file boot always has.
    std::string name = "BOOT";
    name += std::filesystem::absolute(path).string();
    name.push_back('\0');
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavixtempXXXXXX").string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
      log_error("Boot file %d  %s open error %d\n", board, tmpl.c_str(), errno);
      return 68;
    }
    ::unlink(tmpl.c_str());
    f = ::fdopen(fd, "w+");
    if (f == nullptr) {
      ::close(fd);
      return 68;
    }
    (void)std::fwrite(name.data(), 1, name.size(), f);
    std::rewind(f);
  }
  const std::uint8_t tag = pipe == 2 ? CMD_BOOT_PIPE2 : CMD_BOOT_PIPE;
  std::vector<std::uint8_t> block(kBootBlock);
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), f);
    if (got == 0) break;
    log_info("Loading %s board %d with %s, %d bytes\n", pipe_name(pipe), board, path.c_str(), static_cast<int>(got));
    if (boot.verbose) {
      host.inform_box(format_text("Loading %s board %d with %s %d bytes.", pipe_name(pipe), board, path.c_str(),
                                  static_cast<int>(got)));
    }
    std::size_t acked = 0;
    for (std::size_t at = 0; at < got; at += kBootChunk) {
      const std::size_t n = std::min(kBootChunk, got - at);
      const auto reply = boot_frame(tag, board, block.data() + at, n);
      if (reply.size() < 4) {
        std::fclose(f);
        const std::string text = format_text("\nError Loading %s Axis board %d  Fatal\n   Loaded %d bytes of %d ",
                                             pipe_name(pipe), board, static_cast<int>(acked), static_cast<int>(got));
        log_error("Board %d on %s pipe %s", board, pipe == 2 ? "Auxiliary" : "Main", text.c_str());
        fatal_board_failure(text);
        return 64;
      }
      // The controller's status for the chunk: anything but 0 is a failed load.
      if (reply[kHostOffStatus] != 0) {
        std::fclose(f);
        const std::string text =
            format_text("Error Loading Axis board %d - on %s network -  Fatal\n   file %s code %d ", board,
                        pipe_name(pipe), path.c_str(), reply[kHostOffStatus]);
        log_error("Board %d %s Pipe %s", board, pipe_name(pipe), text.c_str());
        fatal_board_failure(text);
        return 64;
      }
      acked += n;
    }
    if (!boot.fast_boot) code_bytes += static_cast<long long>(acked);
  }
  std::fclose(f);
  const auto end = boot_frame(tag, board, nullptr, 0);
  if (end.size() < 4 || end[kHostOffCommand] != tag || end[kHostOffStatus] != 0) {
    log_error("Boot failure on %s board %d - ack timeout / corruption %d != D_BOTX/DBOTX\n", pipe_name(pipe), board,
              end.size() >= 4 ? end[kHostOffCommand] : -1);
    host.message_box("Error", "Boot end failure");
    return 64;
  }
  log_info(" - done\n");
  link_state().boot_code_bytes += code_bytes;
  return 0;
}

int link_boot(const LinkSettings& settings, const BootSettings& boot) {
  LinkSettings s = settings;
  if (s.link_name.empty()) s.link_name = "LPT1";
  if (s.link_name.size() > 40) s.link_name.resize(40);
  if (!link_open(s)) return 0;  // has said why (and closed the link)
  return boot_open_link(s, boot);
}

int boot_open_link(const LinkSettings& s, const BootSettings& boot) {
  LinkHost& host = link_host();
  LinkState& st = link_state();
  // The built-in core has no controller to boot and no boards behind it.
  if (st.settings.controller_type == CT_NONE) return 1;
  const LinkType type = link_type_for_name(s.link_name, s.use_remote);
  // The real-time controller was found running when the link opened and the
  // operator chose to attach to it.
  if (type == LINK_RTX && st.hot_booted) {
    log_level(2, "I am trying to HOT boot it\n");
    return 1;
  }
  // A hot boot asked for at start-up attaches to what runs behind the link:
  // the controller and its boards keep their programs. The file and USB
  // links have a device of their own to show for it; a TCP link has none,
  // but is open and attached just the same.
  if (type != LINK_RTX && s.hot_boot) {
    log_level(2, "I am trying to HOT boot it\n");
    st.hot_booted = true;
    const int handle = type == LINK_TCP ? 0 : 1;
    log_level(2, "Linkname %s opened as %d\n", s.link_name.c_str(), handle);
    return 1;
  }
  if (boot.vyq_hardware != 0) {
    // Boards behind a board link the controller could not set up would
    // never hear their programs: the boot stops here.
    if (const int status = ctl_set_hardware(1, static_cast<std::int16_t>(boot.vyq_hardware)); status != 0) {
      log_error("Setting the board link hardware %d failed code %d\n", boot.vyq_hardware, status);
      host.error_box(format_text("The controller could not set up the board link (code %d)\n", status));
      return 0;
    }
    if (boot.vyq_hardware == 3) return 1;
  }
  BootSettings b = boot;
  st.boot_code_bytes = 0;
  if (type == LINK_RTX) {
    if (b.reset_vyq != 0 || host.ask_ok_cancel("Do you wish to Reset the Axis Pipe?")) (void)ctl_reset_axis_pipe(0);
  } else {
    b.fast_boot = false;
  }
  link_set_timeout(s.ppi_timeout_secs);
  auto boot_board = [&](int board, int pipe) {
    if (b.vyq_hardware == 2) ::usleep(2000 * 1000);  // the rig I/O board's own start
    const std::string file = board_boot_file(b, board, pipe);
    const int code = boot_axis_boards(file, board, pipe, b);
    if (code == 0) return;
    std::string text;
    if (pipe == 2) text = format_text("Error Loading Aux Axis board %d - Fatal\n   file %s code %d ", board, file.c_str(), code);
    else if (board < 0) text = format_text("Error Loading Serial Tram  - Fatal\n  file %s code %d", file.c_str(), code);
    else if (board == 0) text = format_text("Error Loading RTC - Fatal \n  file %s code %d ", file.c_str(), code);
    else text = format_text("Error Loading Axis board %d - Fatal\n   file %s code %d ", board, file.c_str(), code);
    log_error("Board %d %s", board, text.c_str());
    fatal_board_failure(text);
  };
  if (!b.scode.empty()) {
    if (type == LINK_RTX) log_info("Scode parameter not valid with INtime - ignored\n");
    else boot_board(-1, 1);
  }
  for (int board = 0; board <= b.load_boards && st.transport; ++board) boot_board(board, 1);
  for (int board = 1; board <= b.load_xboards && st.transport; ++board) boot_board(board, 2);
  if (!st.transport) {
    log_error("Boot root failure.\n");
    link_close();
    return 0;
  }
  if (b.verbose) host.inform_box("All Boards Loaded");
  return 1;
}

int controller_boot(const LinkSettings& link, const BootSettings& boot) {
  if (link_boot(link, boot)) return 0;
  log_error("Error starting hardware\n");
  return 53;
}

int controller_stop(int kill_mode, bool shutdown) {
  LinkState& st = link_state();
  if (shutdown && st.transport) (void)ctl_shutdown();
  const bool rtx = st.transport && st.transport->type() == LINK_RTX;
  if (rtx && (kill_mode == 1 || kill_mode == 2)) {
    if (kill_mode == 2 && !link_host().ask_yes_no("Do you wish to Kill the RT App?")) return 0;
    if (!st.exit_mbx) {
      link_host().error_box("Process is not running");
      return 12;
    }
    const std::int32_t request = rtk::kExitRequest;
    if (ntx::send_data(*st.exit_mbx, &request, sizeof request, 1000) != 0) {
      link_host().error_box("Failed to kill process");
      return 12;
    }
    log_info("Killed the RT app\n");
    st.exit_mbx.reset();
    st.rootinfo.reset();
    link_close();
    // A controller this program started is waited for, so none is left behind.
    if (st.controller) (void)st.controller->wait_exit(5000);
    st.controller.reset();
    return 0;
  }
  if (st.transport && st.settings.use_remote) (void)ctl_quit();
  return 0;
}

void poll_controller_messages() {
  LinkState& st = link_state();
  if (st.rootinfo) {
    char buf[129] = {};
    const unsigned n = ntx::receive_data(*st.rootinfo, buf, sizeof buf - 1, 0);
    if (n != ntx::kReceiveFailed && n > 0 && buf[0] != '\0') log_info("--%s", buf);
    return;
  }
  if (st.settings.controller_type != CT_NONE) (void)ctl_fetch_message();
}

}  // namespace tavix::link
