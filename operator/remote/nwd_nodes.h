#pragma once
// Bringing the network-direct nodes up at start-up: locate them with find
// pings, offer a hot boot when they already run their driver programs,
// reset them, stream each node's firmware (BTL) file in 1024-byte
// datagrams, send each its start-up packet; afterwards check every found
// node's firmware version, and after a hot boot fetch the nodes' positions.
//
// Window thread, at start-up. Every wait goes through services.sleep_ms,
// which pumps the window's events (tests: virtual time). These functions
// take no lock on the record: they run at start-up, before the node
// service worker can be started to share it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/nwd_record.h"

namespace tavix::remote {

inline constexpr std::size_t kBtlDatagram = 1024;
inline constexpr std::size_t kNodePacket = 24;
inline constexpr int kVyqNode = 31;
inline constexpr int kAllNodes = 9;        // a datagram to every node
inline constexpr int kResetAllNodes = 8;   // a reset of every node
inline constexpr int kLocateRounds = 99;
inline constexpr int kFirmwareNeeded = 500;  // 5.00

// What a node runs: its loader only (no driver program) or a driver.
bool nwd_loader_code(int program_code);

// The controller calls and window steps the node start needs.
struct NodeServices {
  std::function<int(int flags, nwd::Record& r)> config;  // 1 send, 2 send and fetch
  std::function<int(int count)> open_sockets;
  std::function<int(int node, const std::uint8_t* bytes, std::size_t n)> sock_out;
  std::function<int(int capacity, std::uint8_t* buf, int* got)> sock_in;
  std::function<int(int node, int wait)> reset_node;
  std::function<void(int ms)> sleep_ms;
  std::function<void(const std::string& text)> info_text;  // "" clears the information window
  std::function<void(const std::string& title, int ms)> progress;
  std::function<bool(const std::string& question)> ask_yes_no;
  std::function<void(const std::string& text)> warning;
  std::function<void(int code)> socket_warning;  // 76 loopback, 77 other subnet
  std::function<std::optional<std::vector<std::uint8_t>>(const std::string& relative_path)> read_btl;
};

// One axis of the job as the node start sees it.
struct NodeAxis {
  int board = -1;     // 1..8: the node; below 1 none
  int channel = 0;    // 0..3 on its board (the record's port minus one)
  float scale = 1.0f;
  bool on_node = false;  // flag bit 4: the axis is driven by a node
};

struct NodeSettings {
  int load_boards = 0;
  bool heartbeat = false;
  bool auto_recalibrate = false;
  bool skip_loading = false;
  bool skip_locating = false;
  bool head_selection = false;
  bool shared_network = false;
  bool reflash = false;
  bool bridge_dropouts = false;
  bool hotboot_requested = false;  // the HOTBOOT request at start-up
  int ms_per_tick = 20;
  std::uint8_t camera_byte = 0;   // low byte of the camera record's word at 192
  bool realtime_controller = false;  // controller kind 4
  std::string acode;                 // the default axis-board program ("btls\...")
  std::array<std::string, 8> acode_node{};
  std::string tcode;                 // the rig I/O node's program
  int slippage_on = 0, slipping_axis = -1, reference_axis = -1;
  std::vector<NodeAxis> axes;        // the job's axes
  // Node command, controller receive, node reset and broadcast ports.
  std::array<int, 4> ports{25002, 25000, 24999, 25001};
};

struct NodeStart {
  bool hot_boot = false;                   // set: nothing is loaded
  std::array<int, 9> program_code{};       // per node 1..8 (index 0: the rig I/O node), as located
  std::array<bool, 9> located{};
  std::array<int, 8> generation{};         // 1 or 2 per node
  int located_count = 0;
  int waited_rounds = 0;
  std::vector<float> positions;            // hot-boot positions per axis
  std::string missing_program;             // the program file that could not be read (results 2, 5)
};

// The 24-byte start-up packet for node n (1..8; 0 the rig I/O node).
std::array<std::uint8_t, kNodePacket> nwd_startup_packet(const nwd::Record& r, const NodeSettings& s, int node);
// Which program file node i (0..7) loads and its generation (1, 2).
std::string nwd_node_program(const NodeSettings& s, int node_index);
int nwd_program_generation(const std::string& file);

// 0 done, 1 the sockets did not open, 2 an axis-board program missing, 5 the rig I/O program missing.
int nwd_boot_nodes(nwd::Record& r, const NodeSettings& s, const NodeServices& svc, NodeStart& st);
// The firmware version of find slot 0..7 in hundredths (0 empty); warns when too old.
int nwd_check_firmware(const nwd::Record& r, int slot, const NodeServices& svc);
// The last start-up step: a find, then every found node's firmware checked.
void nwd_find_and_check_nodes(nwd::Record& r, const NodeServices& svc);
// After a hot boot: every node's positions, per axis of the job.
void nwd_hotboot_positions_all(nwd::Record& r, const NodeSettings& s, const NodeServices& svc, NodeStart& st);

}  // namespace tavix::remote
