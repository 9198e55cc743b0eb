#include "operator/tavix/remote_wiring.h"

#include "operator/remote/onboard_panel.h"
#include "operator/remote/head_select.h"
#include "operator/remote/remote_connect_dialog.h"

#include "operator/tavix/api_wiring.h"
#include "operator/tavix/dmx_wiring.h"
#include "operator/tavix/onboard_wiring.h"
#include "operator/tavix/multicam_wiring.h"
#include "operator/tavix/tablet_wiring.h"
#include "operator/tavix/network_setup_wiring.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "common/seam.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_state.h"
#include "operator/remote/api_commands.h"
#include "operator/remote/api_server.h"
#include "operator/remote/nwd_nodes.h"
#include "operator/remote/nwd_settings.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll.h"
#include "operator/shell/progress_windows.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "platform/ui/app.h"

namespace tavix::app {

namespace {

// The node start's results, kept for the hot-boot positions and the
// hardware start's question whether a node runs.
remote::NodeStart g_node_start;

// A start-up wait that keeps the windows answering, ending at `end` (in
// slices of at most 5 ms, the last one no longer than what is left).
void pumping_sleep_until(std::chrono::steady_clock::time_point end) {
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    ui::process_events();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(5)));
  }
}
void pumping_sleep(int ms) { pumping_sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)); }

}  // namespace

remote::NodeServices node_services() {
  remote::NodeServices svc;
  svc.config = [](int flags, nwd::Record& r) { return static_cast<int>(link::ctl_nwd_config(flags, r.data())); };
  svc.open_sockets = [](int count) { return static_cast<int>(link::ctl_nwd_open_sockets(count)); };
  svc.sock_out = [](int node, const std::uint8_t* b, std::size_t n) {
    return static_cast<int>(link::ctl_nwd_sock_out(node, b, n));
  };
  svc.sock_in = [](int capacity, std::uint8_t* buf, int* got) {
    std::int32_t n = 0;
    const int status = link::ctl_nwd_sock_in(capacity, buf, &n);
    *got = n;
    return status;
  };
  svc.reset_node = [](int node, int wait) { return static_cast<int>(link::ctl_nwd_reset_node(node, wait)); };
  svc.sleep_ms = pumping_sleep;
  svc.info_text = [](const std::string& text) {
    if (text.empty()) {
      (void)shell::close_inform_box();
    } else {
      (void)shell::inform_box("%s", text.c_str());
    }
  };
  // A hundred steps, each on its own mark from the start: the window's
  // drawing does not stretch the wait.
  svc.progress = [](const std::string& title, int ms) {
    shell::progress_start(title, 100);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 100; ++i) {
      pumping_sleep_until(start + std::chrono::milliseconds(static_cast<long long>(ms) * i / 100));
      (void)shell::progress_step(i);
    }
    (void)shell::progress_end();
  };
  svc.ask_yes_no = [](const std::string& q) { return shell::ask_yes_no("Tavix", q); };
  svc.warning = [](const std::string& text) { shell::message_box("Tavix", text, shell::BoxIcon::Warning); };
  svc.socket_warning = [](int code) {
    shell::message_box("Tavix",
                       code == 76 ? "No other device answers on the network adapter (loopback)"
                                  : "The network adapter is on another subnet than the nodes",
                       shell::BoxIcon::Warning);
  };
  // Program files are named as "btls\..." relative to the home folder.
  svc.read_btl = [](const std::string& name) -> std::optional<std::vector<std::uint8_t>> {
    const std::string path = storage::native_path(storage::make_absolute_path(name, storage::home_folder()));
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  return svc;
}

// The ports the nodes use: TAVIX_NWD_PORTS="node,receive,reset,broadcast"
// moves them (tests run their nodes on free ports).
std::array<int, 4> node_ports() {
  std::array<int, 4> p{25002, 25000, 24999, 25001};
  if (const char* env = std::getenv("TAVIX_NWD_PORTS"); env != nullptr && *env != '\0') {
    std::array<int, 4> q{};
    if (std::sscanf(env, "%d,%d,%d,%d", &q[0], &q[1], &q[2], &q[3]) == 4) p = q;
  }
  return p;
}

remote::NodeSettings node_settings() {
  const storage::MainSettings& m = storage::main_settings();
  remote::NodeSettings s;
  s.load_boards = m.LoadBoards;
  s.heartbeat = m.HeartBeat;
  s.auto_recalibrate = m.AutoRecalibrate;
  s.skip_loading = m.SkipLoadingNWD;
  s.skip_locating = m.SkipLocatingNWD;
  s.head_selection = m.HeadSelection;
  s.shared_network = m.SharedNetwork;
  s.reflash = m.ReflashEther;
  s.bridge_dropouts = m.BridgeNetworkDropouts;
  s.hotboot_requested = shell::startup_state().hot_boot.nd_hotboot_try != 0;
  s.ms_per_tick = m.MillisecondsPerTick;
  s.realtime_controller = m.Hardware == 4;
  s.acode = m.Acode;
  s.acode_node = {m.Acode1, m.Acode2, m.Acode3, m.Acode4, m.Acode5, m.Acode6, m.Acode7, m.Acode8};
  s.tcode = m.Tcode;
  s.ports = node_ports();
  // The reference-axis setup's slippage correction and the external
  // camera's word the nodes take at start-up.
  const storage::SettingsState& state = storage::settings_state();
  s.slippage_on = state.config.reference.slippage_correction;
  s.slipping_axis = state.config.reference.slipping_axis;
  s.reference_axis = state.config.reference.reference_axis;
  s.camera_byte = static_cast<std::uint8_t>(state.config.camera.words_192[0] & 0xFF);
  for (const Axisdata& a : shell::axis_tables().records) {
    remote::NodeAxis ax;
    ax.board = a.board;
    // The record numbers its ports from 1; the node's channels count from 0.
    ax.channel = a.port - 1;
    ax.scale = a.display_scale;
    s.axes.push_back(ax);
  }
  return s;
}

const remote::NodeStart& node_start_results() { return g_node_start; }


void install_remote(shell::MainWindowServices& services) {
  remote::reset_api_commands();
  remote::ApiServer& server = remote::api_server();
  server.execute = [](remote::stApiPacket& p) { remote::api_execute_packet(p); };
  services.start_api_server = [](int transport, int port) {
    return remote::api_server().start(transport, port, storage::main_settings().ApiAddress);
  };
  // One waiting packet a poll tick.
  // The poll runs once the hardware has started: the tablet's listener
  // opens at its first tick.
  shell::poll_services().api_step = [] {
    ipad_open_listener();
    (void)remote::api_server().process_next();
    after_api_packet();
  };
  install_api();
  install_multicam();
  install_tablet();
  install_dmx(services);
  install_onboard();
  install_network_setup();

  services.read_node_addresses = [] {
    const storage::MainSettings& m = storage::main_settings();
    std::lock_guard<std::mutex> lock(link::nwd_mutex());
    return remote::nwd_read_ini(storage::home_folder(), m.HeadSelection, {m.VYQNWDBoard, m.VYQNWDLink},
                                link::link_state().nwd_dat);
  };
  // The node start's waits pump window events, so it holds no lock across
  // them: the node service worker is held off the record instead.
  shell::HardwareServices& hw = shell::hardware_services();
  hw.nwd_boot_nodes = [](std::string& missing) {
    g_node_start = remote::NodeStart{};
    g_node_start.hot_boot = shell::startup_state().hot_boot.nd_hotboot_is != 0;
    const bool held = hold_node_worker();
    const int result = remote::nwd_boot_nodes(link::link_state().nwd_dat, node_settings(), node_services(), g_node_start);
    if (held) release_node_worker();
    if (g_node_start.hot_boot) shell::startup_state().hot_boot.nd_hotboot_is = 1;
    missing = g_node_start.missing_program;
    return result;
  };
  hw.nwd_fetch_start_positions = [] {
    const remote::NodeSettings s = node_settings();
    const bool held = hold_node_worker();
    remote::nwd_hotboot_positions_all(link::link_state().nwd_dat, s, node_services(), g_node_start);
    if (held) release_node_worker();
    std::vector<float>& last = shell::last_positions();
    if (last.size() < g_node_start.positions.size()) last.resize(g_node_start.positions.size(), 0.0f);
    // A silent node's axes keep the positions the hardware start has.
    for (std::size_t a = 0; a < g_node_start.positions.size(); ++a) {
      if (!std::isnan(g_node_start.positions[a])) last[a] = g_node_start.positions[a];
    }
  };
  // With head selection: a line that is reconnected, not booted, runs.
  hw.node_running = [](int node) {
    const nwd::Record& r = link::link_state().nwd_dat;
    if (node < 1 || node > nwd::kNodes) return false;
    const auto i = static_cast<std::size_t>(node - 1);
    return r[nwd::in_use + i] != 0 && r[nwd::boot_line + i] == 0;
  };
  // The poll's network-direct steps: the record read back, the node states
  // taken from it and an onboard run the nodes report opening its panel.
  // The record's layout gives the remote slot request and the command
  // letter no place, so there is nothing to read for them.
  shell::poll_services().network_direct_poll = [](int, shell::NodeStates& nodes) {
    {
      std::lock_guard<std::mutex> lock(link::nwd_mutex());
      nwd::Record& r = link::link_state().nwd_dat;
      if (link::ctl_nwd_config(2, r.data()) != 0) return false;
      nodes.vyq_failed = nwd::i16(r, nwd::vyq_link_lost) != 0;
      for (std::size_t n = 0; n < nodes.node_failed.size(); ++n) {
        nodes.node_failed[n] = nwd::i16(r, nwd::node_link_lost + 2 * n) != 0;
      }
    }
    // An onboard run the nodes report that no panel follows: the panel
    // opens on it (outside the record's lock: it sends the record).
    remote::remote_panel_auto_open();
    return true;
  };
  // Its waits answer the windows: the node service worker is held off the
  // record meanwhile (a button pressed then is refused with its line).
  services.nwd_find_and_check_nodes = [] {
    if (!hold_node_worker()) {
      log_info("The start-up's node find is left out: a node service operation runs\n");
      return;
    }
    remote::nwd_find_and_check_nodes(link::link_state().nwd_dat, node_services());
    release_node_worker();
  };
}

void uninstall_remote() {
  remote::reset_api_server();
  uninstall_onboard();
  uninstall_network_setup();
  uninstall_dmx();
  uninstall_api();
  uninstall_tablet();
  uninstall_multicam();
  remote::reset_api_commands();
  shell::poll_services().api_step = nullptr;
  shell::HardwareServices& hw = shell::hardware_services();
  hw.nwd_boot_nodes = nullptr;
  hw.nwd_fetch_start_positions = nullptr;
  hw.node_running = nullptr;
  shell::poll_services().network_direct_poll = nullptr;
}

void install_remote_commands() {
  install_dmx_commands();
  install_network_setup_commands();
  install_onboard_commands();
  install_multicam_commands();
}

bool RemoteStartupSteps::remote_connection_dialog() { return remote::ask_remote_connect(); }

void RemoteStartupSteps::select_head() {
  const std::array<int, 4> ports = node_ports();
  (void)remote::show_head_select(storage::home_folder(), static_cast<std::uint16_t>(ports[0]),
                                 static_cast<std::uint16_t>(ports[1]));
}

}  // namespace tavix::app
