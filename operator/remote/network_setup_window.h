#pragma once
// "Network Setup": the operator's window onto the network-direct nodes. It
// shows each node's address, boards, link state, subnet mask and gateway,
// sends changed addresses and settings to the nodes (Apply) and also stores
// them (Save), starts the node service operations (ping, test, find,
// revive, reload), shows each node's link diagnostics and chooses and loads
// the nodes' programs. Built on first use; opening it again brings it
// forward. Its refresh runs on main-window timer 33 while it is open.
//
// Window thread. The record is touched only under its lock; the refresh
// is skipped while a service operation runs.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/nwd_record.h"
#include "operator/remote/node_test_worker.h"

namespace tavix::ui {
class Window;
}

namespace tavix::remote {

inline constexpr int kCmdNetworkSetup = 478;
inline constexpr int kNetworkSetupWidth = 850;
inline constexpr int kNetworkSetupRowHeight = 26;
inline constexpr int kNetworkSetupRefreshMs = 250;
inline constexpr std::size_t kAddressPacket = 80;
inline constexpr std::size_t kNetStatusBytes = 160;

// Control ids.
inline constexpr int kNetSave = 7412;
inline constexpr int kNetApply = 7415;
inline constexpr int kNetExit = 450;
inline constexpr int kNetPing = 7420;
inline constexpr int kNetTest = 7421;
inline constexpr int kNetFind = 7422;
inline constexpr int kNetRevive = 7423;
inline constexpr int kNetSettingsTest = 7424;

enum class NetPage { Connection = 0, Settings = 1, Diagnostics = 2, Software = 3 };

struct NetworkSetupServices {
  std::mutex* lock = nullptr;
  nwd::Record* record = nullptr;
  // Called with the lock held: 1 sends the record, 2 also takes it back.
  std::function<int(int flags, nwd::Record& r)> config;
  std::function<int(std::uint8_t* block160)> get_status;
  std::function<int(const std::uint8_t* packet80)> user_packet;
  std::function<int(int node, int wait)> reset_node;  // 0..7, 31 the rig I/O node
  std::function<void(int unsync_triggers)> board_packet_l;
  std::function<void(int board_sync)> board_packet_m;
  std::function<void(int ms)> sleep_ms;
  // The settings file (with its backup in head-selection mode); with the lock held.
  std::function<bool(nwd::Record& r)> write_settings;
  std::function<void(int node, nwd::Record& r)> readdress_node;  // lock held
  std::function<void(nwd::Record& r)> readdress_vyq;             // lock held
  std::function<void(bool on)> refresh_timer;                    // timer 33
  // The node service operations.
  NodeTestWorker* worker = nullptr;
  std::function<NodeTestServices()> worker_services;   // for the worker thread
  std::function<NodeTestServices()> window_services;    // for the window thread
  std::function<void()> pump;                           // while Exit joins the worker
  // The Software page's program names: node 1..8, 0 the rig I/O node.
  std::function<std::string(int node)> program_name;
  std::function<void(int node, const std::string& path)> set_program_name;
  std::function<std::optional<std::string>()> choose_program;  // the file dialog
  int load_boards = 0;
  bool heartbeat = false;
  bool separate_controller = false;  // the controller runs in its own machine
  std::function<std::string()> computer_address;  // "" when none
};

// The window's height in control rows for `nodes` configured nodes.
double network_setup_rows(int nodes);
// The 80-byte address packet of node n (1..8), or of the rig I/O node
// (node 0, `vyq`): 'T' when saving, else 'S'. Built from zeros.
std::array<std::uint8_t, kAddressPacket> network_address_packet(bool save, int node, const nwd::Record& r);
// "Not required", "Connected" or "Not connected".
const char* node_link_text(bool required, bool lost);

// Apply (store false) and Save (store true), with the controls already
// taken into the record.
void network_setup_apply(bool store, const NetworkSetupServices& svc);

// The window.
void show_network_setup(const NetworkSetupServices& svc);
void network_setup_tick();
// The nodes a find confirmed show their mask and gateway (and node 1 its
// address after a revive).
void network_setup_show_confirmed();
void close_network_setup();  // as Exit
// Exit, then the window destroyed (uninstall, tests).
void discard_network_setup();
ui::Window* network_setup_window();

// What a test reads from the open window.
struct NetworkSetupProbe {
  int nodes = 0;
  int height = 0;
  NetPage page = NetPage::Connection;
  std::vector<std::string> status;         // per node
  std::string vyq_status;
  std::vector<bool> mask_enabled;
  std::vector<std::array<std::uint8_t, 4>> mask, gateway;
  std::vector<std::array<int, 5>> diagnostics;  // per node, as shown
  std::vector<std::string> time;
};
bool network_setup_probe(NetworkSetupProbe& out);
// Controls for tests' clicks and typing.
ui::Window* network_setup_button(int id);
ui::Window* network_setup_node_address(int node);  // the Ipv4Edit of node 1..8
ui::Window* network_setup_row_button(NetPage page, int node, int which);  // which 0 Load/Reset(diag), 1 Reset
void network_setup_select_page(NetPage page);

}  // namespace tavix::remote
