#pragma once
// The link's module state: the road (built-in core or a transport), the
// settings it was opened with, the receive time-out, the consecutive-error
// count, the hold flags, the last reply size, the last status of the
// wrappers, and the replies still owed by the controller after a time-out.
// reset_link_state() starts it clean (start-up, and tests before each case).
//
// Everything here runs on the operator program's window thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/host_packet.h"
#include "common/nwd_record.h"
#include "operator/link/link_types.h"
#include "operator/link/transport.h"
#include "platform/ntx/ntx.h"

namespace tavix::link {

class LinkHost;

// The settings the link reads from the main configuration file.
struct LinkSettings {
  int controller_type = CT_NONE;            // "Hardware"
  std::string link_name = "LPT1";           // "Link"
  bool use_remote = false;                  // "UseRemote"
  std::string remote_server = "localhost";  // "RemoteServerName"
  std::string root_server = "localhost";    // "RootServerName"
  int ppi_timeout_secs = 3;                 // "PPI_Timeout"
  bool ignore_reset = false;                // "IgnoreReset"
  int measure_type = 0;                     // "MeasureType"
  int configured_axes = 0;                  // axes of the configuration
  std::string application = "";             // "Rcode": the controller's program file
  std::string mailbox_folder = "";          // empty: this machine's default
  bool hot_boot = false;                    // attach to a running controller (start-up's hot-boot request)
  bool developer = false;                   // "Developer"
  int intime_memory = 12;                   // "IntimeMemory", MB
};

// How many timed-out requests the link remembers as owing a reply.
inline constexpr int kOwedReplies = 8;

// A request whose reply a window timer takes on a later tick rather than
// holding the window while the controller answers.
struct AwaitedRequest {
  bool active = false;    // sent, its reply not yet taken
  bool answered = false;  // the reply (or the failure) is in
  std::uint8_t command = 0;
  std::chrono::steady_clock::time_point deadline{};
  bool paid = false;      // a late reply of an earlier request was taken meanwhile
  std::uint16_t result = 0;
  std::array<std::uint8_t, kHostMaxData> value{};
  std::size_t size = 0;
  // Which begin this is: a caller that began a request knows it is still
  // its own (another caller's begin settles it and takes the slot).
  std::uint32_t sequence = 0;
};

struct LinkState {
  LinkSettings settings;
  std::unique_ptr<LinkTransport> transport;  // null: no link open
  std::unique_ptr<ntx::Process> controller;  // a controller process this program started
  // The controller process's information and exit mailboxes (real-time link).
  std::unique_ptr<rtk::DataMailbox> rootinfo;
  std::unique_ptr<rtk::DataMailbox> exit_mbx;
  bool hot_booted = false;  // the link attached to a controller that was running
  // The boot code the boards were loaded with at this start (bytes the
  // controller acknowledged; a fast boot counts the file it read itself).
  long long boot_code_bytes = 0;
  int receive_timeout_ms = 3000;
  int error_count = 0;
  bool link_poll_hold = false;
  bool link_setup_hold = false;
  std::size_t last_reply_size = 0;
  std::int32_t last_status = 0;  // the last EngineError a wrapper kept

  // Commands whose reply did not come in time, oldest first: their replies
  // may still arrive and must not answer a later request.
  std::array<std::uint8_t, kOwedReplies> owed{};
  int owed_count = 0;
  AwaitedRequest awaited;

  // Host copies of the mimic states the wrappers set.
  std::array<std::int16_t, 32> axis_mimic{};
  std::array<std::int16_t, 32> cart_mimic{};
  bool mimic_changed = false;
  // Commanded positions of the axes as the last readings gave them.
  std::array<float, 32> commanded{};
  // The program's own network-direct configuration (its 863-byte record);
  // nwd_mutex() guards it where a worker thread shares it.
  nwd::Record nwd_dat{};

  LinkHost* host = nullptr;  // null: the default host
};

// The one link state (a plain object: every wrapper reaches it, the editor's
// cell reads included).
extern LinkState g_link_state;
inline LinkState& link_state() { return g_link_state; }
// Closes any open transport and starts clean (the settings and the host are
// kept unless `all`).
void reset_link_state(bool all = true);

// The lock of the network-direct record: the window thread and the node
// service worker both change and send it.
std::mutex& nwd_mutex();

// True when commands go to the built-in core in this program.
inline bool builtin_road() { return link_state().settings.controller_type == CT_NONE; }

}  // namespace tavix::link
