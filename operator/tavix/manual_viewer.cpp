/*
 * Opens the manual at a topic by handing the topic to a separate viewer process over a local
 * socket. A request first tries to connect to a running viewer; failing that, it starts one and
 * keeps trying to connect for a limited time. Once connected, the topic is cut into fixed-size
 * messages and written in order. The menu command and the dialogs' help hook both come through
 * this one path.
 */
#include "operator/tavix/manual_viewer.h"

#include <filesystem>
#include <system_error>

#include "operator/shell/command_map.h"
#include "operator/shell/messages.h"
#include "operator/storage/paths.h"
#include "operator/widgets/dialog_window.h"
#include "platform/net/local_socket.h"
#include "platform/ui/app.h"
#include "platform/ui/desktop.h"
#include "platform/ui/dialogs.h"

namespace tavix::app {

namespace {

constexpr int kCmdUserManual = 6011;
constexpr std::int32_t kTopicMessage = 0x8000;
constexpr std::int32_t kBegin = 1, kPiece = 2, kEnd = 3;
// With the interval below, 20 looks of 400 ms give a new viewer about 8 seconds to start
// listening.
constexpr int kLooks = 20;
constexpr int kLookIntervalMs = 400;
constexpr int kSendTimeoutMs = 2000;

// The viewer program: in the home folder, else beside this program.
std::string viewer_path() {
  namespace fs = std::filesystem;
  const fs::path home = fs::path(storage::home_folder()) / kManualViewerProgram;
  std::error_code ec;
  if (fs::exists(home, ec)) return home.string();
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = self.parent_path() / kManualViewerProgram;
    if (fs::exists(beside, ec)) return beside.string();
  }
  // Neither place has the program, so the home path is returned for the caller's warning to name.
  return home.string();
}

bool send_topic(net::TcpStream& viewer, const std::string& topic) {
  for (const ManualMessage& m : manual_topic_messages(topic)) {
    std::uint8_t bytes[12];
    for (std::size_t i = 0; i < 3; ++i) {
      const auto v = static_cast<std::uint32_t>(m[i]);
      // Shifting out the low byte first fixes the wire order whatever the byte order of the
      // machine.
      for (std::size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
    // Stops at the first failed send, since later pieces would make no sense without this one.
    if (viewer.send_all(bytes, sizeof bytes, kSendTimeoutMs) != net::IoStatus::Ok) return false;
  }
  return true;
}

net::TcpStream find_viewer() {
  std::string error;
  return net::local_connect(manual_viewer_socket(), error);
}

}  // namespace

// "Tavix" gives four messages: begin, 0x69766154 for "Tavi", 0x78 for "x", and end. An empty topic
// gives just begin and end.
std::vector<ManualMessage> manual_topic_messages(const std::string& topic) {
  std::vector<ManualMessage> out;
  out.push_back({kTopicMessage, kBegin, 0});
  for (std::size_t at = 0; at < topic.size(); at += 4) {
    std::uint32_t piece = 0;
    for (std::size_t b = 0; b < 4 && at + b < topic.size(); ++b) {
      // Without the unsigned char step, a byte above 0x7F could sign-extend and overwrite the
      // piece's higher bytes.
      piece |= static_cast<std::uint32_t>(static_cast<unsigned char>(topic[at + b])) << (8 * b);
    }
    out.push_back({kTopicMessage, kPiece, static_cast<std::int32_t>(piece)});
  }
  out.push_back({kTopicMessage, kEnd, 0});
  return out;
}

std::string manual_viewer_socket() {
  return (std::filesystem::path(storage::home_folder()) / (std::string(kManualViewerTitle) + ".sock")).string();
}

void open_manual_topic(const std::string& topic) {
  net::TcpStream viewer = find_viewer();
  if (!viewer.is_open()) {
    const std::string program = viewer_path();
    const std::string manual =
        (std::filesystem::path(storage::home_folder()) / "Documentation" / "TavixManual.htm").string();
    // The viewer listens on the path passed here, which must be the one find_viewer() connects to.
    if (!ui::start_program(program, {manual, manual_viewer_socket()})) {
      (void)ui::message_box(nullptr, "The manual viewer " + program + " was not found.", "", ui::BoxButtons::Ok,
                            ui::BoxIcon::Warning);
      return;
    }
    // The viewer takes a moment to open its window; the program stays live
    // while it is looked for.
    for (int look = 0; look < kLooks && !viewer.is_open(); ++look) {
      (void)ui::run_until([] { return false; }, kLookIntervalMs);
      viewer = find_viewer();
    }
    if (!viewer.is_open()) {
      shell::inform_box("Could not open Manual %s\n", program.c_str());
      return;
    }
  }
  (void)send_topic(viewer, topic);
}

// Must run after install_menu_commands(), which clears this same command map.
void install_manual_commands() {
  shell::main_commands().add(kCmdUserManual, [](int) { open_manual_topic("TavixManual"); });
  widgets::dialog_services().open_manual_topic = [](const std::string& topic) { open_manual_topic(topic); };
}

void uninstall_manual_commands() {
  shell::main_commands().remove(kCmdUserManual);
  widgets::dialog_services().open_manual_topic = nullptr;
}

}  // namespace tavix::app
