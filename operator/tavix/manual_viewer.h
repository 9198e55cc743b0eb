#pragma once
// The user manual: "Tavix User Manual" and every dialog's help button send
// a topic to the manual viewer, a small program of ours kept in the home
// folder (or beside this program). The viewer shows
// <home>/Documentation/TavixManual.htm under the window title
// "TavixManual.htm - Tavix Manual" and listens on a Unix-domain socket named
// for that title in the home folder. A topic goes as three kinds of
// message, each 12 bytes (three little-endian 32-bit integers: the message
// 0x8000, its first and its second value): (1, 0) begins the topic, (2, four
// bytes of the text as a little-endian integer) carries each piece, the last
// piece padded with zero bytes, and (3, 0) ends it. Window thread only.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavix::app {

inline constexpr const char* kManualViewerProgram = "tavix-manual";
inline constexpr const char* kManualViewerTitle = "TavixManual.htm - Tavix Manual";

using ManualMessage = std::array<std::int32_t, 3>;
// The messages that send `topic`.
std::vector<ManualMessage> manual_topic_messages(const std::string& topic);
// The viewer's socket in the home folder.
std::string manual_viewer_socket();

// Sends `topic` to the viewer, starting it when it is not running.
void open_manual_topic(const std::string& topic);

void install_manual_commands();
void uninstall_manual_commands();

}  // namespace tavix::app
