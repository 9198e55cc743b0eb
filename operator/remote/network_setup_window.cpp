/*
 * Builds and runs the network setup dialog and packs the address packets it sends to the nodes and
 * the VYQ. The shared record is the centre of it all: the window fills its controls from a copy,
 * take_controls writes them back under the lock, and Save and Apply then go through
 * network_setup_apply. Ping, test, find and node reload run on a worker, and most other window
 * work gives way to it. A single window is kept and hidden on exit, so the free functions at the
 * end must cope with no window, a hidden one and an open one.
 */
#include "operator/remote/network_setup_window.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/le_bytes.h"
#include "common/log.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ipv4_edit.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/wizard_sheet.h"

namespace tavix::remote {

namespace {

constexpr int kSend = 1;
constexpr int kVyqReset = 31;

template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// An address in the record has four wider parts; each is cut to its low byte here, so parts are
// expected to lie in 0 to 255.
std::array<std::uint8_t, 4> bytes_of(const nwd::Address& a) {
  return {static_cast<std::uint8_t>(a[0]), static_cast<std::uint8_t>(a[1]), static_cast<std::uint8_t>(a[2]),
          static_cast<std::uint8_t>(a[3])};
}
nwd::Address address_of(const std::array<std::uint8_t, 4>& b) { return {b[0], b[1], b[2], b[3]}; }

// Writes four consecutive bytes from the given offset. The parameter hides the helper function of
// the same name inside this body.
void put_bytes(std::array<std::uint8_t, kAddressPacket>& p, std::size_t at, const nwd::Address& a) {
  for (std::size_t i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(a[i]);
}

}  // namespace

// Gives the window height in rows: 14 for up to three nodes, then one and a half rows for each
// further node, stopping at eight. Five nodes give 14 + 1.5 x 2 = 17, and eight or more give 21.5.
// The step matches kNodeStep, so a change to one needs the other.
double network_setup_rows(int nodes) { return 14.0 + 1.5 * std::max(0, std::min(nodes, 8) - 3); }

// The required flag wins: a node that is not required reads "Not required" even when its link is
// lost.
const char* node_link_text(bool required, bool lost) {
  if (!required) return "Not required";
  return lost ? "Not connected" : "Connected";
}

// Packs one address packet; node 0 stands for the VYQ and nodes count from 1. Bytes 4 to 7 hold
// the address, 22 to 25 the gateway and 26 to 29 the mask, while bytes not written stay zero. The
// caller must hold the lock if the record is the shared one.
std::array<std::uint8_t, kAddressPacket> network_address_packet(bool save, int node, const nwd::Record& r) {
  std::array<std::uint8_t, kAddressPacket> p{};
  p[0] = save ? 'T' : 'S';
  p[1] = static_cast<std::uint8_t>(node & 0x3F);
  store_u16le(&p[2], static_cast<std::uint16_t>(nwd::i16(r, nwd::network_buffer)));
  if (node == 0) {
    put_bytes(p, 4, nwd::address16(r, nwd::vyq_address));
    put_bytes(p, 22, nwd::address16(r, nwd::gateway));
    put_bytes(p, 26, nwd::address16(r, nwd::subnet_mask));
  } else {
    // Node n uses entry n - 1 of the record's tables, and each address takes 8 bytes there. Node 3
    // therefore reads its address at node_address + 16.
    const std::size_t k = at(node - 1);
    put_bytes(p, 4, nwd::address16(r, nwd::node_address + 8 * k));
    put_bytes(p, 22, nwd::address16(r, nwd::node_gateway + 8 * k));
    put_bytes(p, 26, nwd::address16(r, nwd::node_mask + 8 * k));
    // Tells whether a find has confirmed this node's mask and gateway. Without that the two fields
    // are normally zero, because take_controls writes zeros for blank boxes. The VYQ packet leaves
    // this byte at 0.
    p[31] = r[nwd::address_confirmed + k] != 0 ? 1 : 0;
  }
  p[30] = 0xA5;
  return p;
}

// Works in three stages: take everything needed from the record under the lock and announce
// loading, send the packets and readdress each node, then announce that loading is over. The
// caller must not hold the lock, since it is taken here several times. The lock, the record and
// config must be set; the other callbacks are tested before use.
void network_setup_apply(bool store, const NetworkSetupServices& svc) {
  const auto sleep = [&svc](int ms) {
    if (svc.sleep_ms) svc.sleep_ms(ms);
  };
  // Packets and link states run in parallel: entry i belongs to node i + 1. They are copies, so
  // the sending below needs no lock and cannot see a record that changes half way.
  std::vector<std::array<std::uint8_t, kAddressPacket>> packets;
  std::vector<bool> lost;
  bool vyq = false;
  bool vyq_lost = false;
  std::array<std::uint8_t, kAddressPacket> vyq_packet{};
  int unsync = 0;
  int sync = 0;
  {
    std::lock_guard<std::mutex> lock(*svc.lock);
    nwd::Record& r = *svc.record;
    // The settings are written before the loading flag is raised, so the stored copy does not
    // carry the flag set on the next line.
    if (store && svc.write_settings) (void)svc.write_settings(r);
    r[nwd::loading] = 1;
    (void)svc.config(kSend, r);
    // The count is clamped because it indexes the per-node tables; a bad value in the record would
    // otherwise read past them.
    const int nodes = std::clamp<int>(nwd::i16(r, nwd::node_count), 0, nwd::kNodes);
    for (int n = 1; n <= nodes; ++n) {
      packets.push_back(network_address_packet(store, n, r));
      lost.push_back(nwd::i16(r, nwd::node_link_lost + 2 * at(n - 1)) != 0);
    }
    vyq = r[nwd::vyq_present] != 0;
    vyq_lost = nwd::i16(r, nwd::vyq_link_lost) != 0;
    if (vyq) vyq_packet = network_address_packet(store, 0, r);
    unsync = nwd::i32(r, nwd::unsync_triggers);
    sync = nwd::i32(r, nwd::board_sync);
  }
  sleep(20);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const int node = static_cast<int>(i) + 1;
    // With heartbeat set, a node whose link is lost gets no packet. It is still readdressed below,
    // so the local side follows the record in either case.
    if (!(svc.heartbeat && lost[i]) && svc.user_packet) (void)svc.user_packet(packets[i].data());
    // The lock is taken afresh for each node and only after its packet has gone, so other users of
    // the record can get in between nodes.
    std::lock_guard<std::mutex> lock(*svc.lock);
    if (svc.readdress_node) svc.readdress_node(node, *svc.record);
  }
  if (vyq) {
    if (!(svc.heartbeat && vyq_lost) && svc.user_packet) (void)svc.user_packet(vyq_packet.data());
    std::lock_guard<std::mutex> lock(*svc.lock);
    if (svc.readdress_vyq) svc.readdress_vyq(*svc.record);
  }
  {
    std::lock_guard<std::mutex> lock(*svc.lock);
    nwd::Record& r = *svc.record;
    // The rebuild request is meant for one config call only: it is 1 in the record sent here and
    // put back to 0 straight after, so that a later config call does not ask for the rebuild
    // again. Loading is cleared in the same call, which ends the span opened at the start.
    nwd::put16(r, nwd::rebuild_board_map, 1);
    r[nwd::loading] = 0;
    (void)svc.config(kSend, r);
    nwd::put16(r, nwd::rebuild_board_map, 0);
  }
  // Both values were read under the first lock, so they match the settings the packets were built
  // from even if the record has changed since.
  if (svc.board_packet_l) svc.board_packet_l(unsync);
  if (svc.board_packet_m) svc.board_packet_m(sync);
}

// ---- The window ----

namespace {

constexpr int kRow = kNetworkSetupRowHeight;
// One and a half rows per node line, in step with the 1.5 used by network_setup_rows.
constexpr int kNodeStep = kRow * 3 / 2;

struct ConnectionRow {
  ui::Label name;
  ui::Ipv4Edit address;
  ui::ComboBox boards;
  ui::Label status;
  ui::Ipv4Edit mask, gateway;
  ui::Button load, reset;
};
struct DiagnosticsRow {
  ui::Label name;
  std::array<ui::Edit, 5> values;
  ui::Label time;
  ui::Button reset;
  ui::ComboBox level;
  // The base is the raw counter value at the last reset and shown is the difference now on
  // display. The node's own counters are not touched by a reset; only the base moves.
  std::array<int, 5> base{};
  std::array<int, 5> shown{};
};
struct SoftwareRow {
  ui::Label name, file;
  ui::Button select, load;
};

class NetworkSetupWindow;
// Points at the window owned by g_owner, or is null before the first opening and after a discard.
// Not null does not mean visible: the window's open flag tells that.
NetworkSetupWindow* g_window = nullptr;

class Tabs : public ui::TabBar {
 public:
  std::function<void(int)> changed;

 protected:
  void on_tab_changed(int index) override {
    if (changed) changed(index);
  }
};

// A page of the tab control: its buttons' commands go to the window.
class Page : public ui::Window {
 public:
  std::function<void(int)> command;

 protected:
  void on_command(int id) override {
    if (command) command(id);
  }
};

// Ids of row controls: 1000 + 100 x page + 10 x node + control.
int row_id(NetPage page, int node, int which) { return 1000 + 100 * static_cast<int>(page) + 10 * node + which; }

// The dialog itself. It is built once for a given node count, then shown and hidden as often as
// needed. Row vectors are indexed by node - 1 and hold as many entries as nodes says, which every
// loop over them relies on.
class NetworkSetupWindow : public ui::Window {
 public:
  // A copy of the caller's services, replaced when a hidden window is opened again. The lock, the
  // record and config are used without a test, so they must be valid for as long as the window
  // exists.
  NetworkSetupServices svc;
  // Fixed by build together with the VYQ flag. A different count in the record shows only after
  // discard_network_setup, when the window is built anew.
  int nodes = 0;
  bool vyq = false;
  Tabs tabs;
  std::array<Page, 4> pages;
  ui::Button save, apply, exit;
  // Connection page.
  ui::Button ping, test, find, revive;
  std::array<ui::Label, 5> headings;
  ui::Label computer_name;
  ui::Ipv4Edit computer;
  ui::Label vyq_name, vyq_status;
  ui::Ipv4Edit vyq_address;
  ui::Button vyq_load, vyq_reset;
  // Rows are held by pointer so that growing the vector moves the pointers only, and controls
  // already created stay where they are.
  std::vector<std::unique_ptr<ConnectionRow>> rows;
  // Settings page.
  ui::Label buffer_label, mimic_label;
  ui::Edit buffer, mimic;
  ui::CheckBox trigger_all, unsync, board_sync;
  ui::Label trigger_all_label, unsync_label, board_sync_label;
  ui::Button settings_test;
  // Diagnostics page.
  std::array<ui::Label, 6> diag_headings;
  std::vector<std::unique_ptr<DiagnosticsRow>> diag;
  // Software page.
  SoftwareRow soft_vyq;
  std::vector<std::unique_ptr<SoftwareRow>> soft;

  void build();
  void show_page(int index) {
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i].show(static_cast<int>(i) == index);
  }
  void take_controls(nwd::Record& r);
  void fill_found();
  void refresh();
  void launch(NodeTestOp op, int target);
  void reload_here(int target);
  void on_exit();
  void reload();
  // True from showing until on_exit. The periodic tick, the find result and the close call all do
  // nothing while it is false.
  bool open = false;

 protected:
  void on_command(int id) override;
  // A close request takes the same way out as the Exit button: the window is hidden and kept for
  // the next opening.
  bool on_close() override {
    on_exit();
    return false;
  }
};

void make(ui::Window& w, ui::Window* parent, const ui::Rect& r, int id, const std::string& text, const char* help = nullptr) {
  w.create(parent, r, id, text);
  if (help != nullptr) w.set_tool_tip(help);
  w.show();
}

// Creates every control of all four pages from one copy of the record, so the lock is not held
// while windows are made. Within a page, y runs down the rows and each block moves it on for the
// next. It must run once only, as it appends to the row vectors.
void NetworkSetupWindow::build() {
  const nwd::Record r = [this] {
    std::lock_guard<std::mutex> lock(*svc.lock);
    return *svc.record;
  }();
  nodes = std::clamp<int>(nwd::i16(r, nwd::node_count), 0, nwd::kNodes);
  vyq = r[nwd::vyq_present] != 0;
  // Must agree with the height show_network_setup gave the window, as the bottom buttons are
  // placed from it.
  const int height = static_cast<int>(network_setup_rows(nodes) * kRow);
  const int w = kNetworkSetupWidth;
  // Bottom row: three equal buttons.
  const int bw = (w - 40) / 3;
  const int by = height - kRow - 8;
  make(save, this, ui::Rect{10, by, 10 + bw, by + kRow}, kNetSave, "Save", "Sets the IP address of all connected nodes");
  make(apply, this, ui::Rect{20 + bw, by, 20 + 2 * bw, by + kRow}, kNetApply, "Apply",
       "Sends the addresses and settings to the nodes without storing them");
  make(exit, this, ui::Rect{30 + 2 * bw, by, 30 + 3 * bw, by + kRow}, kNetExit, "Exit", "Cancel the Dialog");
  tabs.create(this, ui::Rect{10, 6, w - 10, 6 + kRow + 4}, 0);
  // The order of these names must match the pages array and NetPage, since the tab index is used
  // directly as the page index.
  for (const char* t : {"Connection", "Settings", "Diagnostics", "Software"}) tabs.insert_tab(99, t);
  tabs.set_current(0);
  tabs.changed = [this](int i) { show_page(i); };
  tabs.show();
  const ui::Rect page{10, 8 + kRow + 4, w - 10, by - 8};
  for (Page& p : pages) {
    p.create(this, page, 0);
    p.command = [this](int id) { on_command(id); };
  }
  const int pw = page.right - page.left;

  // Connection page.
  ui::Window* c = &pages[0];
  // Four equal buttons with gaps of 10 between them and at both ends, hence the 50 taken off the
  // width.
  const int cbw = (pw - 50) / 4;
  make(ping, c, ui::Rect{10, 8, 10 + cbw, 8 + kRow}, kNetPing, "Ping",
       "Finds nodes on the network with an IP address specified in Nwdirect.ini");
  make(test, c, ui::Rect{20 + cbw, 8, 20 + 2 * cbw, 8 + kRow}, kNetTest, "Test", "Tests network reliability to all nodes");
  make(find, c, ui::Rect{30 + 2 * cbw, 8, 30 + 3 * cbw, 8 + kRow}, kNetFind, "Find", "Finds all nodes on the network");
  make(revive, c, ui::Rect{40 + 3 * cbw, 8, 40 + 4 * cbw, 8 + kRow}, kNetRevive, "Revive",
       "Broadcasts a command to all nodes to set their IP address to factory default");
  // Left edges of the columns: name, address, boards, status, mask, gateway, load and reset, with
  // the last value closing the reset column. Each control ends a little before the next edge; the
  // address heading, for instance, runs from 90 to 240 - 6 = 234.
  static constexpr std::array<int, 9> kX{10, 90, 240, 300, 430, 570, 710, 760, 810};
  static constexpr std::array<const char*, 5> kHeads{"IP Address", "Boards", "Status", "Subnet Mask", "Default Gateway"};
  static constexpr std::array<int, 5> kHeadX{1, 2, 3, 4, 5};
  int y = 8 + kRow + 12;
  for (std::size_t i = 0; i < kHeads.size(); ++i) {
    const int x = kX[at(kHeadX[i])];
    make(headings[i], c, ui::Rect{x, y, kX[at(kHeadX[i] + 1)] - 6, y + kRow - 6}, 0, kHeads[i]);
  }
  y += kRow;
  make(computer_name, c, ui::Rect{kX[0], y + 3, kX[1] - 6, y + kRow}, 0,
       svc.separate_controller ? "INtime:" : "Windows:");
  computer.create_fields(c, ui::Rect{kX[1], y, kX[2] - 10, y + kRow - 2}, 0);
  {
    const std::string a = svc.computer_address ? svc.computer_address() : std::string();
    int p[4] = {0, 0, 0, 0};
    // All four numbers must be read for the text to count. An empty or partial address falls back
    // to the controller address in the record, which is stored as four single bytes, unlike the
    // node addresses.
    if (std::sscanf(a.c_str(), "%d.%d.%d.%d", &p[0], &p[1], &p[2], &p[3]) == 4) {
      computer.set_address({static_cast<std::uint8_t>(p[0]), static_cast<std::uint8_t>(p[1]),
                            static_cast<std::uint8_t>(p[2]), static_cast<std::uint8_t>(p[3])});
    } else {
      computer.set_address(bytes_of({r[nwd::controller_address], r[nwd::controller_address + 1],
                                     r[nwd::controller_address + 2], r[nwd::controller_address + 3]}));
    }
  }
  computer.enable_fields(false);
  computer.show();
  y += kNodeStep;
  if (vyq) {
    make(vyq_name, c, ui::Rect{kX[0], y + 3, kX[1] - 6, y + kRow}, 0, "VYQ:");
    vyq_address.create_fields(c, ui::Rect{kX[1], y, kX[2] - 10, y + kRow - 2}, 0);
    vyq_address.set_address(bytes_of(nwd::address16(r, nwd::vyq_address)));
    vyq_address.show();
    make(vyq_status, c, ui::Rect{kX[3], y + 3, kX[4] - 6, y + kRow}, 0, "");
    make(vyq_load, c, ui::Rect{kX[6], y, kX[7] - 4, y + kRow - 2}, row_id(NetPage::Connection, 0, 1), "Load",
         "Reload only this node");
    make(vyq_reset, c, ui::Rect{kX[7], y, kX[8] - 4, y + kRow - 2}, row_id(NetPage::Connection, 0, 2), "Reset",
         "Reset only this noded");
    y += kNodeStep;
  }
  for (int n = 1; n <= nodes; ++n) {
    auto row = std::make_unique<ConnectionRow>();
    const std::size_t k = at(n - 1);
    make(row->name, c, ui::Rect{kX[0], y + 3, kX[1] - 6, y + kRow}, 0, format("Node %d:", n));
    row->address.create_fields(c, ui::Rect{kX[1], y, kX[2] - 10, y + kRow - 2}, row_id(NetPage::Connection, n, 0));
    row->address.set_address(bytes_of(nwd::address16(r, nwd::node_address + 8 * k)));
    row->address.show();
    make(row->boards, c, ui::Rect{kX[2], y, kX[3] - 10, y + kRow - 2}, row_id(NetPage::Connection, n, 3), "",
         "The number of boards this node appears to be to the software.");
    for (const char* b : {"1", "2", "3"}) row->boards.add_item(b);
    // The record holds the list index and not the number of boards: a stored 0 shows "1" and a
    // stored 2 shows "3".
    row->boards.set_current(std::clamp(nwd::i32(r, nwd::boards + 4 * k), 0, 2));
    make(row->status, c, ui::Rect{kX[3], y + 3, kX[4] - 6, y + kRow}, 0, "");
    row->mask.create_fields(c, ui::Rect{kX[4], y, kX[5] - 10, y + kRow - 2}, 0);
    row->gateway.create_fields(c, ui::Rect{kX[5], y, kX[6] - 10, y + kRow - 2}, 0);
    // Blank fields are the sign that no find has confirmed this node. take_controls and
    // network_setup_probe test the first mask field for it, so zeros must not be put here instead.
    for (ui::Ipv4Edit* e : {&row->mask, &row->gateway}) {
      e->enable_fields(false);
      for (int f = 0; f < 4; ++f) e->field(f).set_text("");
      e->show();
    }
    make(row->load, c, ui::Rect{kX[6], y, kX[7] - 4, y + kRow - 2}, row_id(NetPage::Connection, n, 1), "Load",
         "Reload only this node");
    make(row->reset, c, ui::Rect{kX[7], y, kX[8] - 4, y + kRow - 2}, row_id(NetPage::Connection, n, 2), "Reset",
         "Reset only this noded");
    rows.push_back(std::move(row));
    y += kNodeStep;
  }

  // Settings page.
  ui::Window* s = &pages[1];
  y = 12;
  make(buffer_label, s, ui::Rect{10, y + 3, 200, y + kRow}, 0, "Network Buffer Size:");
  make(buffer, s, ui::Rect{210, y, 270, y + kRow - 2}, 0, std::to_string(nwd::i16(r, nwd::network_buffer)));
  y += kNodeStep;
  make(mimic_label, s, ui::Rect{10, y + 3, 200, y + kRow}, 0, "Mimic Buffer Size:");
  make(mimic, s, ui::Rect{210, y, 270, y + kRow - 2}, 0, std::to_string(nwd::i16(r, nwd::mimic_buffer)));
  y += kNodeStep;
  // Lets the three check box rows share one loop; label and box get the same help text.
  struct Check {
    ui::Label* label;
    ui::CheckBox* box;
    const char* text;
    const char* help;
    bool on;
  };
  for (const Check& ch :
       {Check{&trigger_all_label, &trigger_all, "Triggers to all nodes?: ",
              "Send triggers to all nodess at once rather than just the currently selected node",
              nwd::i32(r, nwd::trigger_all) != 0},
        Check{&unsync_label, &unsync, "Unsynchronised Triggers?: ",
              "Apply triggers immediately (not synchronised to positions)", nwd::i32(r, nwd::unsync_triggers) != 0},
        Check{&board_sync_label, &board_sync, "Board Sync?: ", "Turn on board synchronisation",
              nwd::i32(r, nwd::board_sync) != 0}}) {
    make(*ch.label, s, ui::Rect{10, y + 3, 200, y + kRow}, 0, ch.text, ch.help);
    make(*ch.box, s, ui::Rect{210, y, 240, y + kRow - 2}, 0, "", ch.help);
    ch.box->set_checked(ch.on);
    y += kNodeStep;
  }
  make(settings_test, s, ui::Rect{10, y, 130, y + kRow}, kNetSettingsTest, "Test",
       "Tests network reliability to all nodes");

  // Diagnostics page.
  ui::Window* d = &pages[2];
  static constexpr std::array<const char*, 6> kDiag{"Buffer Errors", "Buffer -", "Buffer +", "Packet Errors", "Packet -", "Time"};
  static constexpr std::array<const char*, 6> kDiagHelp{
      "increments when position flow so wrong that we've had to do an unscheduled stop",
      "increments when node receiving positions too seldom", "increments when node receiving positions too often",
      "increments when so many absent packets that we've had to do an unscheduled stop",
      "increments when sequence nos of consecutive tick packets not contiguous", nullptr};
  // Column edges for the diagnostics page. Heading i sits over column i + 1, as column 0 holds the
  // node name, and the values below use the same shift.
  static constexpr std::array<int, 10> kDX{10, 90, 190, 290, 390, 490, 590, 670, 740, 818};
  y = 10;
  for (std::size_t i = 0; i < kDiag.size(); ++i) {
    make(diag_headings[i], d, ui::Rect{kDX[i + 1], y, kDX[i + 2] - 6, y + kRow - 4}, 0, kDiag[i], kDiagHelp[i]);
  }
  y += kRow;
  for (int n = 1; n <= nodes; ++n) {
    auto row = std::make_unique<DiagnosticsRow>();
    make(row->name, d, ui::Rect{kDX[0], y + 3, kDX[1] - 6, y + kRow}, 0, format("Node %d:", n));
    for (std::size_t v = 0; v < 5; ++v) {
      make(row->values[v], d, ui::Rect{kDX[v + 1], y, kDX[v + 2] - 10, y + kRow - 2}, 0, "0");
      row->values[v].set_read_only(true);
    }
    make(row->time, d, ui::Rect{kDX[6], y + 3, kDX[7] - 6, y + kRow}, 0, "00:00");
    make(row->reset, d, ui::Rect{kDX[7], y, kDX[8] - 6, y + kRow - 2}, row_id(NetPage::Diagnostics, n, 1), "Reset",
         "Reset diagnostics for only this node");
    // The id is 0 because no command is tied to this list; refresh and take_controls read the
    // choice from it.
    make(row->level, d, ui::Rect{kDX[8], y, kDX[9], y + kRow - 2}, 0, "",
         "Stream network diagnostics for this node to the root output file");
    for (const char* l : {"None", "Terse", "Terse Full", "Verbose"}) row->level.add_item(l);
    row->level.set_current(std::clamp(nwd::i32(r, nwd::diagnostics_level + 4 * at(n - 1)), 0, 3));
    diag.push_back(std::move(row));
    y += kNodeStep;
  }

  // Software page.
  ui::Window* sw = &pages[3];
  y = 12;
  // Adds one row and moves y down, so the order of the calls is the order on the page. Node 0 is
  // the VYQ.
  const auto software_row = [&](SoftwareRow& row, int node, const std::string& label) {
    make(row.name, sw, ui::Rect{10, y + 3, 90, y + kRow}, 0, label);
    make(row.file, sw, ui::Rect{90, y + 3, 560, y + kRow}, 0, svc.program_name ? svc.program_name(node) : "");
    make(row.select, sw, ui::Rect{570, y, 670, y + kRow - 2}, row_id(NetPage::Software, node, 1), "Select");
    make(row.load, sw, ui::Rect{680, y, 780, y + kRow - 2}, row_id(NetPage::Software, node, 2), "Load");
    y += kNodeStep;
  };
  if (vyq) software_row(soft_vyq, 0, "VYQ:");
  for (int n = 1; n <= nodes; ++n) {
    soft.push_back(std::make_unique<SoftwareRow>());
    software_row(*soft.back(), n, format("Node %d:", n));
  }
  show_page(0);
}

// Copies every editable control into the record. The caller must hold the lock. Nothing is sent
// from here; that is left to network_setup_apply or the worker.
void NetworkSetupWindow::take_controls(nwd::Record& r) {
  for (int n = 1; n <= nodes; ++n) {
    ConnectionRow& row = *rows[at(n - 1)];
    const std::size_t k = at(n - 1);
    nwd::put_address16(r, nwd::node_address + 8 * k, address_of(row.address.address()));
    // A blank first mask field means not confirmed, and then mask and gateway are both written as
    // zero without reading either box.
    if (row.mask.field(0).text().empty()) {
      nwd::put_address16(r, nwd::node_mask + 8 * k, {0, 0, 0, 0});
      nwd::put_address16(r, nwd::node_gateway + 8 * k, {0, 0, 0, 0});
    } else {
      nwd::put_address16(r, nwd::node_mask + 8 * k, address_of(row.mask.address()));
      nwd::put_address16(r, nwd::node_gateway + 8 * k, address_of(row.gateway.address()));
    }
    // A list with nothing selected may report a negative index, which is stored as 0.
    nwd::put32(r, nwd::boards + 4 * k, std::max(0, row.boards.current()));
    nwd::put32(r, nwd::diagnostics_level + 4 * k, std::max(0, diag[k]->level.current()));
  }
  if (vyq) nwd::put_address16(r, nwd::vyq_address, address_of(vyq_address.address()));
  // Text that is no number counts as 0. The network buffer is held to 1 to 25 and the mimic buffer
  // to 0 to 25, so "40" becomes 25 in both, while an empty box gives 1 and 0. The boxes are then
  // rewritten to show what was really stored.
  const int b = std::atoi(buffer.text().c_str());
  nwd::put16(r, nwd::network_buffer, std::clamp(b, 1, 25));
  nwd::put16(r, nwd::mimic_buffer, std::clamp(std::atoi(mimic.text().c_str()), 0, 25));
  buffer.set_text(std::to_string(nwd::i16(r, nwd::network_buffer)));
  mimic.set_text(std::to_string(nwd::i16(r, nwd::mimic_buffer)));
  nwd::put32(r, nwd::trigger_all, trigger_all.checked() ? 1 : 0);
  nwd::put32(r, nwd::unsync_triggers, unsync.checked() ? 1 : 0);
  nwd::put32(r, nwd::board_sync, board_sync.checked() ? 1 : 0);
}

// What a find confirmed: the node's mask and gateway shown and enabled.
void NetworkSetupWindow::fill_found() {
  const nwd::Record r = [this] {
    std::lock_guard<std::mutex> lock(*svc.lock);
    return *svc.record;
  }();
  for (int n = 1; n <= nodes; ++n) {
    ConnectionRow& row = *rows[at(n - 1)];
    const std::size_t k = at(n - 1);
    // Rows without confirmation keep their blank, disabled fields.
    if (r[nwd::address_confirmed + k] == 0) continue;
    row.mask.set_address(bytes_of(nwd::address16(r, nwd::node_mask + 8 * k)));
    row.gateway.set_address(bytes_of(nwd::address16(r, nwd::node_gateway + 8 * k)));
    row.mask.enable_fields(true);
    row.gateway.enable_fields(true);
  }
  // The first node's address box is also brought up to date from the record, confirmed or not.
  // Otherwise the next take_controls would write the old text back over it.
  if (!rows.empty()) rows[0]->address.set_address(bytes_of(nwd::address16(r, nwd::node_address)));
}

// Brings link states and counters up to date, called on opening and on each tick. The record is
// changed and copied under one lock, and the controls are then filled from the copy after the lock
// is released.
void NetworkSetupWindow::refresh() {
  // While the worker runs nothing is refreshed, so a confirmation cannot be withdrawn in the
  // middle of its work.
  if (svc.worker != nullptr && svc.worker->running()) return;
  // Starts as zeros, so without a get_status callback the counters and times read as zero.
  std::array<std::uint8_t, kNetStatusBytes> status{};
  if (svc.get_status) (void)svc.get_status(status.data());
  std::vector<int> dropped;
  nwd::Record r{};
  {
    std::lock_guard<std::mutex> lock(*svc.lock);
    nwd::Record& live = *svc.record;
    for (int n = 1; n <= nodes; ++n) {
      // The chosen diagnostics level reaches the record here too, without waiting for Save or
      // Apply.
      nwd::put32(live, nwd::diagnostics_level + 4 * at(n - 1), std::max(0, diag[at(n - 1)]->level.current()));
    }
    for (int n = 1; n <= nodes; ++n) {
      const std::size_t k = at(n - 1);
      const bool lost = nwd::i16(live, nwd::node_link_lost + 2 * k) != 0;
      const bool required = nwd::i16(live, nwd::node_required + 2 * k) != 0;
      // A confirmation lasts only while the link does. When a required node is lost, its flag,
      // mask and gateway are cleared once; on the next refresh the flag is already 0, so the node
      // is not dropped again.
      if (required && lost && live[nwd::address_confirmed + k] != 0) {
        live[nwd::address_confirmed + k] = 0;
        nwd::put_address16(live, nwd::node_mask + 8 * k, {0, 0, 0, 0});
        nwd::put_address16(live, nwd::node_gateway + 8 * k, {0, 0, 0, 0});
        dropped.push_back(n);
      }
    }
    // Config is called only when a confirmation was withdrawn, not on every tick.
    if (!dropped.empty()) (void)svc.config(kSend, live);
    r = live;
  }
  if (vyq) {
    vyq_status.set_text(node_link_text(nwd::i16(r, nwd::vyq_required) != 0, nwd::i16(r, nwd::vyq_link_lost) != 0));
  }
  for (int n : dropped) {
    ConnectionRow& row = *rows[at(n - 1)];
    for (ui::Ipv4Edit* e : {&row.mask, &row.gateway}) {
      for (int f = 0; f < 4; ++f) e->field(f).set_text("");
      e->enable_fields(false);
    }
  }
  for (int n = 1; n <= nodes; ++n) {
    const std::size_t k = at(n - 1);
    rows[k]->status.set_text(
        node_link_text(nwd::i16(r, nwd::node_required + 2 * k) != 0, nwd::i16(r, nwd::node_link_lost + 2 * k) != 0));
    DiagnosticsRow& d = *diag[k];
    // The status block holds one table after another, and this puts them in the order of the
    // column headings. For node 2, k is 1 and the values come from offsets 2, 68, 36, 18 and 100.
    const std::array<int, 5> now{load_u16le(&status[0 + 2 * k]), load_i32le(&status[64 + 4 * k]),
                                 load_i32le(&status[32 + 4 * k]), load_u16le(&status[16 + 2 * k]),
                                 load_i32le(&status[96 + 4 * k])};
    for (std::size_t v = 0; v < 5; ++v) {
      const int shown = now[v] - d.base[v];
      // The text is set only when the number has changed, which spares needless redrawing on each
      // tick.
      if (shown != d.shown[v] || d.values[v].text().empty()) {
        d.shown[v] = shown;
        d.values[v].set_text(std::to_string(shown));
      }
    }
    d.time.set_text(format("%02d:%02d", load_u16le(&status[128 + 2 * k]), load_u16le(&status[144 + 2 * k])));
  }
}

// Starts a worker operation with the values now in the controls. It does nothing without a worker
// or its services, or for a test while no boards are loaded; when the worker is busy it logs a
// refusal.
void NetworkSetupWindow::launch(NodeTestOp op, int target) {
  if (svc.worker == nullptr || !svc.worker_services) return;
  const bool is_test = op == NodeTestOp::TestBoards || op == NodeTestOp::TestQuality;
  if (is_test && svc.load_boards == 0) return;
  if (svc.worker->running()) {
    log_info("%s", node_test_refusal(op));
    return;
  }
  {
    // The controls go into the record first, so the worker sees addresses just typed even if they
    // were never applied. The lock is released before the launch.
    std::lock_guard<std::mutex> lock(*svc.lock);
    take_controls(*svc.record);
  }
  (void)svc.worker->launch(op, target, svc.worker_services());
}

// Runs the reload steps on the calling thread and returns only when they are done. Unlike launch,
// it does not take the controls into the record first.
void NetworkSetupWindow::reload_here(int target) {
  if (!svc.window_services) return;
  if (svc.worker != nullptr && svc.worker->running()) {
    log_info("%s", node_test_refusal(NodeTestOp::Reload));
    return;
  }
  // Nothing can set this flag, so the steps are never asked to stop early.
  const std::atomic<bool> stop{false};
  node_reload_steps(target, svc.window_services(), stop);
}

void NetworkSetupWindow::on_exit() {
  // The worker is joined before the lock is taken; if it were waiting for that lock, joining while
  // holding it would never end.
  if (svc.worker != nullptr) svc.worker->join(svc.pump);
  {
    std::lock_guard<std::mutex> lock(*svc.lock);
    nwd::Record& r = *svc.record;
    // Clears the confirmations of all possible nodes, not just those with a row, so the next
    // opening starts with none.
    for (std::size_t k = 0; k < static_cast<std::size_t>(nwd::kNodes); ++k) {
      r[nwd::address_confirmed + k] = 0;
      nwd::put_address16(r, nwd::node_mask + 8 * k, {0, 0, 0, 0});
      nwd::put_address16(r, nwd::node_gateway + 8 * k, {0, 0, 0, 0});
    }
    (void)svc.config(kSend, r);
  }
  if (svc.refresh_timer) svc.refresh_timer(false);
  open = false;
  hide();
}

// On opening again: the addresses as the record has them, the masks and
// gateways empty until a find confirms them.
void NetworkSetupWindow::reload() {
  const nwd::Record r = [this] {
    std::lock_guard<std::mutex> lock(*svc.lock);
    return *svc.record;
  }();
  for (int n = 1; n <= nodes; ++n) {
    ConnectionRow& row = *rows[at(n - 1)];
    // Address edits that were never saved or applied are replaced by what the record holds.
    row.address.set_address(bytes_of(nwd::address16(r, nwd::node_address + 8 * at(n - 1))));
    for (ui::Ipv4Edit* e : {&row.mask, &row.gateway}) {
      for (int f = 0; f < 4; ++f) e->field(f).set_text("");
      e->enable_fields(false);
    }
  }
  if (vyq) vyq_address.set_address(bytes_of(nwd::address16(r, nwd::vyq_address)));
}

void NetworkSetupWindow::on_command(int id) {
  switch (id) {
    case kNetSave:
    case kNetApply: {
      {
        // The lock covers only the copying of the controls. It must be free again before
        // network_setup_apply, which locks the same mutex itself.
        std::lock_guard<std::mutex> lock(*svc.lock);
        take_controls(*svc.record);
      }
      network_setup_apply(id == kNetSave, svc);
      return;
    }
    case kNetExit: on_exit(); return;
    case kNetPing: launch(NodeTestOp::Ping, -1); return;
    case kNetTest: launch(NodeTestOp::TestBoards, 0); return;
    case kNetSettingsTest: launch(NodeTestOp::TestQuality, 0); return;
    case kNetFind: launch(NodeTestOp::FindAll, 0); return;
    case kNetRevive: launch(NodeTestOp::Revive, -1); return;
    default: break;
  }
  // Takes apart what row_id put together: 1231 gives page 2, node 3 and control 1. This holds only
  // while node and control are each a single digit.
  const int page = (id - 1000) / 100;
  const int node = (id - 1000 - 100 * page) / 10;
  const int which = id % 10;
  // Ids below 1000 belong to no row, and a node beyond the built rows would index past the
  // vectors.
  if (id < 1000 || node > nodes) return;
  if (page == static_cast<int>(NetPage::Connection)) {
    if (which == 1) launch(NodeTestOp::Reload, node);
    if (which == 2) {
      // reset_node counts nodes from 0, so node 1 is passed as 0, and the VYQ has a number of its
      // own.
      if (svc.reset_node) (void)svc.reset_node(node == 0 ? kVyqReset : node - 1, 0);
      log_level(1, "Unicast Reset sent\n");
    }
  } else if (page == static_cast<int>(NetPage::Diagnostics) && which == 1 && node >= 1) {
    DiagnosticsRow& d = *diag[at(node - 1)];
    // Adding what is shown brings the base up to the raw counter. With a raw value of 17 and a
    // base of 5, 12 is shown; after the reset the base is 17 and the next refresh shows 0 until
    // the counter moves.
    for (std::size_t v = 0; v < 5; ++v) {
      d.base[v] += d.shown[v];
      d.shown[v] = 0;
      d.values[v].set_text("0");
    }
  } else if (page == static_cast<int>(NetPage::Software)) {
    SoftwareRow& row = node == 0 ? soft_vyq : *soft[at(node - 1)];
    if (which == 1 && svc.choose_program) {
      // If no program is chosen, the name and the label stay as they were.
      if (const std::optional<std::string> path = svc.choose_program()) {
        if (svc.set_program_name) svc.set_program_name(node, *path);
        row.file.set_text(*path);
      }
    }
    if (which == 2) reload_here(node);
  }
}

// Stands below the class because destroying the window needs its complete type.
std::unique_ptr<NetworkSetupWindow> g_owner;

}  // namespace

// Opens the dialog in one of three ways: an open window is only raised, a hidden one gets the new
// services and reloaded addresses, and otherwise a new one is created in the middle of the screen.
// The caller must not hold the lock.
void show_network_setup(const NetworkSetupServices& svc) {
  if (g_window != nullptr) {
    if (!g_window->open) {
      g_window->svc = svc;
      g_window->reload();
    }
  } else {
    auto w = std::make_unique<NetworkSetupWindow>();
    w->svc = svc;
    const int nodes = [&svc] {
      std::lock_guard<std::mutex> lock(*svc.lock);
      return std::clamp<int>(nwd::i16(*svc.record, nwd::node_count), 0, nwd::kNodes);
    }();
    const int height = static_cast<int>(network_setup_rows(nodes) * kRow);
    const ui::Size screen = ui::screen_size();
    const ui::Rect at{(screen.width - kNetworkSetupWidth) / 2, (screen.height - height) / 2,
                      (screen.width + kNetworkSetupWidth) / 2, (screen.height + height) / 2};
    // If creation fails, the new object is dropped and both globals stay null, so a later call can
    // try again.
    if (!w->create(nullptr, at, kCmdNetworkSetup, "Network Setup", ui::WindowKind::TopLevel)) return;
    w->build();
    g_owner = std::move(w);
    g_window = g_owner.get();
  }
  g_window->show();
  g_window->raise();
  if (!g_window->open) {
    g_window->open = true;
    // One refresh at once, so that the states are filled in before the timer's first tick.
    g_window->refresh();
    if (g_window->svc.refresh_timer) g_window->svc.refresh_timer(true);
  }
}

// Destroys the window for good, so the next opening builds it from the current node count. An open
// window goes through on_exit first, which joins the worker and clears the confirmations.
void discard_network_setup() {
  if (g_window == nullptr) return;
  if (g_window->open) g_window->on_exit();
  g_window->destroy();
  // The plain pointer is cleared before the owner frees the object, so it never points at a freed
  // window.
  g_window = nullptr;
  g_owner.reset();
}

void network_setup_tick() {
  if (g_window != nullptr && g_window->open) g_window->refresh();
}

void network_setup_show_confirmed() {
  if (g_window != nullptr && g_window->open) g_window->fill_found();
}

void close_network_setup() {
  if (g_window != nullptr && g_window->open) g_window->on_exit();
}

// Gives null for a hidden window, unlike the button and probe functions below, which also work on
// a hidden one.
ui::Window* network_setup_window() { return g_window != nullptr && g_window->open ? g_window : nullptr; }

// Reads back what the controls show, not what the record holds. It returns false and leaves the
// output untouched if no window has been built.
bool network_setup_probe(NetworkSetupProbe& out) {
  if (g_window == nullptr) return false;
  NetworkSetupWindow& w = *g_window;
  out = NetworkSetupProbe{};
  out.nodes = w.nodes;
  out.height = w.client_size().height;
  out.page = static_cast<NetPage>(std::max(0, w.tabs.current()));
  out.vyq_status = w.vyq ? w.vyq_status.text() : std::string();
  for (int n = 1; n <= w.nodes; ++n) {
    ConnectionRow& row = *w.rows[at(n - 1)];
    out.status.push_back(row.status.text());
    out.mask_enabled.push_back(row.mask.field(0).enabled());
    // Blank fields are reported as four zeros, so the enabled flag is needed to tell an
    // unconfirmed mask from a mask of zeros.
    out.mask.push_back(row.mask.field(0).text().empty() ? std::array<std::uint8_t, 4>{} : row.mask.address());
    out.gateway.push_back(row.gateway.field(0).text().empty() ? std::array<std::uint8_t, 4>{} : row.gateway.address());
    const DiagnosticsRow& d = *w.diag[at(n - 1)];
    std::array<int, 5> v{};
    for (std::size_t i = 0; i < 5; ++i) v[i] = std::atoi(d.values[i].text().c_str());
    out.diagnostics.push_back(v);
    out.time.push_back(d.time.text());
  }
  return true;
}

ui::Window* network_setup_button(int id) {
  if (g_window == nullptr) return nullptr;
  NetworkSetupWindow& w = *g_window;
  switch (id) {
    case kNetSave: return &w.save;
    case kNetApply: return &w.apply;
    case kNetExit: return &w.exit;
    case kNetPing: return &w.ping;
    case kNetTest: return &w.test;
    case kNetFind: return &w.find;
    case kNetRevive: return &w.revive;
    case kNetSettingsTest: return &w.settings_test;
    default: return nullptr;
  }
}

ui::Window* network_setup_node_address(int node) {
  if (g_window == nullptr || node < 1 || node > g_window->nodes) return nullptr;
  return &g_window->rows[at(node - 1)]->address;
}

// Here 0 picks the first button of a row and any other value the second, while the ids made by
// row_id count them from 1. The diagnostics page has one button per node and none for node 0, and
// the settings page has no rows.
ui::Window* network_setup_row_button(NetPage page, int node, int which) {
  if (g_window == nullptr || node < 0 || node > g_window->nodes) return nullptr;
  NetworkSetupWindow& w = *g_window;
  switch (page) {
    case NetPage::Connection:
      if (node == 0) return which == 0 ? &w.vyq_load : &w.vyq_reset;
      return which == 0 ? &w.rows[at(node - 1)]->load : &w.rows[at(node - 1)]->reset;
    case NetPage::Diagnostics:
      return node >= 1 ? &w.diag[at(node - 1)]->reset : nullptr;
    case NetPage::Software:
      if (node == 0) return which == 0 ? &w.soft_vyq.select : &w.soft_vyq.load;
      return which == 0 ? &w.soft[at(node - 1)]->select : &w.soft[at(node - 1)]->load;
    case NetPage::Settings: return nullptr;
  }
  return nullptr;
}

// Shows the page directly after setting the tab, so it does not depend on the tab control
// reporting the change.
void network_setup_select_page(NetPage page) {
  if (g_window == nullptr) return;
  g_window->tabs.set_current(static_cast<int>(page));
  g_window->show_page(static_cast<int>(page));
}

}  // namespace tavix::remote
