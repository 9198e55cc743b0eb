/*
 * Connects the node service windows to the controller link, the settings and the main window by
 * filling tables of callbacks. One worker object and one node record, guarded by the link's mutex,
 * are shared by the setup window, the node tests, the lamps and the reflash dialog. Work that may
 * run on the worker's thread gets its own variant of the services: it sleeps plainly and hands
 * boxes, progress and axis table access to the window thread. Uninstalling takes the menu command
 * away first, then joins the worker, then drops the window and the callbacks.
 */
#include "operator/tavix/network_setup_wiring.h"

#include <netdb.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_state.h"
#include "operator/remote/network_setup_window.h"
#include "operator/remote/node_test_reload.h"
#include "operator/remote/node_test_worker.h"
#include "operator/remote/nwd_settings.h"
#include "operator/remote/password_prompt.h"
#include "operator/remote/reflash_dialog.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll.h"
#include "operator/shell/progress_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/widgets/status_led.h"
#include "platform/ui/answering_wait.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"

namespace tavix::app {

namespace {

// One worker for the whole program, made on first use. The poll's running flag, the setup window,
// the hold and the final join all have to see this same object.
remote::NodeTestWorker& worker() {
  static remote::NodeTestWorker w;
  return w;
}

// Callers pass lambdas that capture locals by reference and read a result straight afterwards, so
// the work must have finished when this returns.
void on_window_thread(const std::function<void()>& work) { ui::run_on_window_thread(work); }

// Node 1's factory address: TAVIX_NWD_FACTORY_ADDRESS moves it (tests keep
// every datagram on the loopback network).
nwd::Address factory_address() {
  nwd::Address a{192, 168, 1, 236};
  if (const char* env = std::getenv("TAVIX_NWD_FACTORY_ADDRESS"); env != nullptr && *env != '\0') {
    nwd::Address q{};
    if (std::sscanf(env, "%d.%d.%d.%d", &q[0], &q[1], &q[2], &q[3]) == 4) a = q;
  }
  return a;
}

// The node start's services for a reload run from `on_worker`'s thread:
// boxes and the progress window handed to the window thread.
remote::NodeServices reload_services(bool on_worker) {
  remote::NodeServices svc = node_services();
  // On the window thread the node start's own services serve unchanged; the replacements below are
  // for a caller on another thread.
  if (!on_worker) return svc;
  svc.sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  svc.progress = [](const std::string& title, int ms) {
    on_window_thread([&] { shell::progress_start(title, 100); });
    // The wait is spread over 100 steps while the window thread stays free to paint. The division
    // drops the remainder: 2550 ms becomes 100 sleeps of 25 ms, 2500 in all, and anything under
    // 100 ms does not sleep.
    for (int i = 1; i <= 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms / 100));
      on_window_thread([i] { (void)shell::progress_step(i); });
    }
    on_window_thread([] { (void)shell::progress_end(); });
  };
  svc.warning = [](const std::string& text) {
    on_window_thread([&] { shell::message_box("Tavix", text, shell::BoxIcon::Warning); });
  };
  svc.info_text = nullptr;
  return svc;
}

// Builds the services for one node operation. The flag must match the thread that will run it,
// since it selects the kind of sleep and is passed on to the reload and firmware check.
remote::NodeTestServices test_services(bool on_worker) {
  const storage::MainSettings& m = storage::main_settings();
  remote::NodeTestServices svc;
  // The lock and the record are handed over as pointers to the link's own, so changes made by an
  // operation are seen by the lamps and the setup window.
  svc.lock = &link::nwd_mutex();
  svc.record = &link::link_state().nwd_dat;
  svc.config = [](int flags, nwd::Record& r) { return static_cast<int>(link::ctl_nwd_config(flags, r.data())); };
  if (on_worker) {
    svc.sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  } else {
    // A plain sleep here would block the window thread and freeze the program's windows for the
    // whole wait.
    svc.sleep_ms = [](int ms) { ui::wait_answering(ms); };
  }
  svc.box = [](const std::string& text, remote::NodeBoxIcon icon) {
    on_window_thread([&] {
      shell::message_box("Tavix", text,
                         icon == remote::NodeBoxIcon::Error ? shell::BoxIcon::Error : shell::BoxIcon::Information);
    });
  };
  svc.ask_ok_cancel = [](const std::string& q) {
    // Starts as a refusal; the answer is written from the window thread and returned to the
    // operation on its own thread.
    bool ok = false;
    on_window_thread([&] { ok = shell::ask_ok_cancel("Tavix", q); });
    return ok;
  };
  svc.ask_revive_password = [] {
    bool ok = false;
    on_window_thread([&] {
      ok = remote::ask_service_password(storage::main_settings().RevivePassword, remote::network_setup_window());
    });
    return ok;
  };
  svc.progress_start = [](const std::string& title, int steps) {
    on_window_thread([&] { shell::progress_start(title, steps); });
  };
  svc.progress_step = [](int step) { on_window_thread([step] { (void)shell::progress_step(step); }); };
  svc.progress_end = [] { on_window_thread([] { (void)shell::progress_end(); }); };
  // The built-in core broadcasts to the node network; a separate controller
  // sends to every free address of the node subnet.
  const bool builtin = m.Hardware == 0;
  // The choice is captured by value when the services are built, so an operation under way keeps
  // its route even if the Hardware setting changes.
  svc.broadcast = [builtin](const std::uint8_t* b, std::size_t n) {
    if (builtin) {
      (void)link::ctl_nwd_sock_broadcast(b, n);
    } else {
      (void)link::ctl_nwd_send_raw(b, n);
    }
  };
  svc.read_btl = node_services().read_btl;
  svc.reload_node = [on_worker](int node) {
    // Settings are read at each reload, not when the services are built, so a program chosen in
    // between is the one used.
    const remote::NodeSettings s = node_settings();
    return remote::nwd_reload_node(node, link::nwd_mutex(), link::link_state().nwd_dat, s, reload_services(on_worker),
                                   [](int axis) {
                                     // The axis table is read on the window thread, and the axis
                                     // is captured by value. An axis outside the table is skipped
                                     // without a message.
                                     on_window_thread([axis] {
                                       std::vector<Axisdata>& records = shell::axis_tables().records;
                                       if (axis < 0 || static_cast<std::size_t>(axis) >= records.size()) return;
                                       (void)link::tio_set_axis_record(axis, &records[static_cast<std::size_t>(axis)], 1);
                                     });
                                   });
  };
  svc.check_firmware = [on_worker](const nwd::Record& r, int slot) {
    return remote::nwd_check_firmware(r, slot, reload_services(on_worker));
  };
  svc.write_ini = [] { return remote::nwd_write_ini(storage::home_folder(), link::link_state().nwd_dat); };
  svc.readdress_node = [](int node) {
    remote::nwd_readdress_node(node, link::link_state().nwd_dat, node_services());
  };
  svc.nodes_confirmed = [] { on_window_thread([] { remote::network_setup_show_confirmed(); }); };
  // Copies the callback assigned just above, so it has to stay after that assignment; both events
  // refresh the confirmed nodes in the window.
  svc.node1_address_changed = svc.nodes_confirmed;
  svc.heartbeat = m.HeartBeat;
  svc.node1_first_generation = node_start_results().generation[0] == 1;
  svc.revive_address = factory_address();
  return svc;
}

// Node 0 has its own setting and nodes 1 to 8 map to entries 0 to 7, so node 3 reads Acode3. The
// index is not checked, so callers must keep to 0..8.
std::string program_name(int node) {
  const storage::MainSettings& m = storage::main_settings();
  if (node == 0) return m.Tcode;
  const std::array<const std::string*, 8> own{&m.Acode1, &m.Acode2, &m.Acode3, &m.Acode4,
                                              &m.Acode5, &m.Acode6, &m.Acode7, &m.Acode8};
  const std::string& text = *own[static_cast<std::size_t>(node - 1)];
  // An own entry of fewer than three characters counts as unset, and the node then shares the
  // common Acode.
  return text.size() < 3 ? m.Acode : text;
}

// Writes the node's own entry and leaves the common Acode alone. A path shorter than three
// characters is stored, but program_name then answers with the common one. The node must be 0..8.
void set_program_name(int node, const std::string& path) {
  storage::MainSettings& m = storage::main_settings();
  if (node == 0) {
    m.Tcode = path;
    return;
  }
  const std::array<std::string*, 8> own{&m.Acode1, &m.Acode2, &m.Acode3, &m.Acode4,
                                        &m.Acode5, &m.Acode6, &m.Acode7, &m.Acode8};
  *own[static_cast<std::size_t>(node - 1)] = path;
}

// This computer's first address by its host name; "" when it has none.
std::string host_address() {
  // Zero filled and one byte held back, because gethostname need not end a name that it had to cut
  // short.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return {};
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  // The address points into this list, so the list is freed after the text has been made from it.
  freeaddrinfo(found);
  return text;
}

// Collects what the setup window needs, afresh at each opening. Values captured from the settings
// here hold until the window is opened again.
remote::NetworkSetupServices setup_services() {
  const storage::MainSettings& m = storage::main_settings();
  remote::NetworkSetupServices svc;
  svc.lock = &link::nwd_mutex();
  svc.record = &link::link_state().nwd_dat;
  svc.config = [](int flags, nwd::Record& r) { return static_cast<int>(link::ctl_nwd_config(flags, r.data())); };
  svc.get_status = [](std::uint8_t* block) { return static_cast<int>(link::ctl_nwd_get_status(block)); };
  svc.user_packet = [](const std::uint8_t* p) {
    return static_cast<int>(link::ctl_nwd_user_packet(p, remote::kAddressPacket));
  };
  svc.reset_node = [](int node, int wait) { return static_cast<int>(link::ctl_nwd_reset_node(node, wait)); };
  svc.board_packet_l = [](int v) { (void)link::ctl_board_packet_l(static_cast<std::int16_t>(v)); };
  svc.board_packet_m = [](int v) { (void)link::ctl_board_packet_m(static_cast<std::int16_t>(v)); };
  svc.sleep_ms = [](int ms) { ui::wait_answering(ms); };
  const bool head_selection = m.HeadSelection;
  svc.write_settings = [head_selection](nwd::Record& r) {
    if (!head_selection) return remote::nwd_write_ini(storage::home_folder(), r);
    std::vector<int> selected;
    for (int line = 0; line < nwd::kNodes; ++line) {
      if (r[nwd::in_use + static_cast<std::size_t>(line)] != 0) selected.push_back(line);
    }
    return remote::nwd_write_ini_with_backup(storage::home_folder(), selected, r);
  };
  svc.readdress_node = [](int node, nwd::Record& r) { remote::nwd_readdress_node(node, r, node_services()); };
  svc.readdress_vyq = [](nwd::Record& r) { remote::nwd_readdress_vyq(r, node_services()); };
  svc.refresh_timer = [](bool on) {
    shell::CMainWindow* main = shell::main_window();
    // The timer belongs to the main window, which may not exist yet or may already be gone; the
    // request is then dropped.
    if (main == nullptr || !main->created()) return;
    if (on) {
      main->set_timer(shell::TIMER_NETWORK_SETUP, remote::kNetworkSetupRefreshMs);
    } else {
      main->kill_timer(shell::TIMER_NETWORK_SETUP);
    }
  };
  svc.worker = &worker();
  // Given as factories, so each operation gets services built from the settings in force when it
  // starts, for the thread it runs on.
  svc.worker_services = [] { return test_services(true); };
  svc.window_services = [] { return test_services(false); };
  svc.pump = [] { ui::process_events(); };
  svc.program_name = program_name;
  svc.set_program_name = set_program_name;
  svc.choose_program = [] {
    return ui::open_file_dialog(remote::network_setup_window(), "Select", storage::home_folder(),
                                "Btl files (*.btl)|*.btl|All Files (*.*)|*.*||");
  };
  svc.load_boards = m.LoadBoards;
  svc.heartbeat = m.HeartBeat;
  svc.separate_controller = m.Hardware != 0;
  svc.computer_address = [separate = m.Hardware != 0]() -> std::string {
    // With a separate controller the text stays empty, as the address looked up would be this
    // computer's and not the controller's.
    if (separate) return {};
    return host_address();
  };
  return svc;
}

remote::ReflashServices reflash_services() {
  remote::ReflashServices svc;
  svc.send = [](int node, const std::uint8_t* b, std::size_t n) { (void)link::ctl_nwd_sock_out(node, b, n); };
  svc.receive = [](std::uint8_t* buf, int capacity) {
    std::int32_t got = 0;
    // A failed read is reported as zero bytes, so the dialog cannot tell it from nothing having
    // arrived.
    if (link::ctl_nwd_sock_in(capacity, buf, &got) != 0) return 0;
    return static_cast<int>(got);
  };
  svc.sleep_ms = [](int ms) { ui::wait_answering(ms); };
  svc.read_image = node_services().read_btl;
  svc.message = [](const std::string& text) { shell::message_box("Tavix", text, shell::BoxIcon::Information); };
  return svc;
}

}  // namespace

void install_network_setup() {
  shell::poll_services().nwd_board_test_running = [] { return worker().running(); };
  shell::timer_services().network_setup_tick = [] { remote::network_setup_tick(); };
  // A node's lamp: found while the controller counts it, red while its link is lost.
  widgets::led_services().node_flags = [](int node) {
    // The node service worker may be changing the record on its own thread, so both flags are read
    // under one lock.
    std::lock_guard<std::mutex> lock(link::nwd_mutex());
    const nwd::Record& r = link::link_state().nwd_dat;
    if (node == 0) return widgets::NodeFlags{nwd::i16(r, nwd::vyq_required) != 0, nwd::i16(r, nwd::vyq_link_lost) != 0};
    if (node < 1 || node > nwd::kNodes) return widgets::NodeFlags{};
    // The flags are 16-bit entries, hence two bytes per node: node 3 gives k = 2 and an offset of
    // 4.
    const std::size_t k = static_cast<std::size_t>(node - 1);
    return widgets::NodeFlags{nwd::i16(r, nwd::node_required + 2 * k) != 0,
                              nwd::i16(r, nwd::node_link_lost + 2 * k) != 0};
  };
  shell::hardware_services().nwd_reflash_dialog = [] {
    std::array<nwd::Address, 8> addresses{};
    int nodes = 0;
    {
      // Count and addresses are copied under the lock, and the inner block releases it before the
      // dialog opens, so the record is not held while the dialog stands. Addresses lie 8 bytes
      // apart: node 3's starts at offset 16.
      std::lock_guard<std::mutex> lock(link::nwd_mutex());
      const nwd::Record& r = link::link_state().nwd_dat;
      nodes = nwd::i16(r, nwd::node_count);
      for (std::size_t i = 0; i < addresses.size(); ++i) addresses[i] = nwd::address16(r, nwd::node_address + 8 * i);
    }
    remote::show_reflash_dialog(reflash_services(), addresses, nodes);
  };
}

void install_network_setup_commands() {
  shell::main_commands().add(remote::kCmdNetworkSetup, [](int) { remote::show_network_setup(setup_services()); });
}

void uninstall_network_setup() {
  shell::main_commands().remove(remote::kCmdNetworkSetup);
  // Events are processed during the join because the worker may be waiting for the window thread
  // to run a box or progress step; a bare join could then wait forever. The command is removed
  // beforehand so that these events cannot open the window from the menu again.
  worker().join([] { ui::process_events(); });
  remote::discard_network_setup();
  shell::poll_services().nwd_board_test_running = nullptr;
  shell::timer_services().network_setup_tick = nullptr;
  widgets::led_services().node_flags = nullptr;
  shell::hardware_services().nwd_reflash_dialog = nullptr;
}

// A true result keeps the worker from starting until release_node_worker is called, so each
// successful hold needs its release.
bool hold_node_worker() { return worker().hold(); }
void release_node_worker() { worker().release(); }

}  // namespace tavix::app
