// "Network Setup" offscreen with real widgets and clicks against recording
// controller calls: its size by node count, the address packets Apply and
// Save build, a lost link clearing what a find confirmed, a diagnostics
// Reset, and the service buttons reaching the worker.

#include "operator/remote/network_setup_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/le_bytes.h"
#include "platform/ui/app.h"
#include "platform/ui/ipv4_edit.h"
#include "testing/ui/input_glue.h"

namespace tavix::remote {
namespace {

using Packet = std::array<std::uint8_t, kAddressPacket>;

// Per-node addresses, masks and gateways sit 8 bytes apart because each of the four octets takes
// two bytes, so node 2 is at offset 8. The required and link-lost words are 2 bytes apart, and the
// confirmed flags are single bytes.
nwd::Record two_nodes() {
  nwd::Record r{};
  nwd::put16(r, nwd::node_count, 2);
  nwd::put16(r, nwd::network_buffer, 12);
  nwd::put_address16(r, nwd::node_address, {127, 0, 0, 2});
  nwd::put_address16(r, nwd::node_address + 8, {127, 0, 0, 3});
  // With 4 here and the link-lost words left at zero, both rows read "Connected".
  nwd::put16(r, nwd::node_required, 4);
  nwd::put16(r, nwd::node_required + 2, 4);
  return r;
}

TEST(NetworkSetupLayout, FourteenRowsUpToThreeNodesAndOneAndAHalfForEachMore) {
  struct Case {
    int nodes;
    double rows;
  };
  // Five nodes give 14 + 2 * 1.5 = 17 rows and eight give 14 + 5 * 1.5 = 21.5. Twelve gives the
  // same as eight, the largest count the record's node range covers.
  for (const Case& c : {Case{1, 14}, Case{2, 14}, Case{3, 14}, Case{5, 17}, Case{8, 21.5}, Case{12, 21.5}}) {
    EXPECT_EQ(network_setup_rows(c.nodes), c.rows) << c.nodes;
  }
}

TEST(NetworkSetupPackets, SaveAndApplyPacketsByteForByte) {
  nwd::Record r = two_nodes();
  nwd::put_address16(r, nwd::node_mask + 8, {255, 255, 255, 0});
  nwd::put_address16(r, nwd::node_gateway + 8, {127, 0, 0, 254});
  r[nwd::address_confirmed + 1] = 1;
  Packet t{};
  t[0] = 'T';
  t[1] = 2;
  // The record's network buffer value, 12 from two_nodes, travels in byte 2 of both the saving and
  // the applying packet.
  t[2] = 12;
  t[4] = 127, t[7] = 3;
  // The gateway fills bytes 22 to 25 and the mask bytes 26 to 29. The octets not set here are zero
  // in the record too.
  t[22] = 127, t[25] = 254;
  t[26] = 255, t[27] = 255, t[28] = 255;
  t[30] = 0xA5;
  // Byte 31 follows the node's confirmed flag, which was set for node 2 above. Node 1 has none, so
  // its packet below expects zero there.
  t[31] = 1;
  EXPECT_EQ(network_address_packet(true, 2, r), t);
  Packet s{};
  s[0] = 'S';
  s[1] = 1;
  s[2] = 12;
  s[4] = 127, s[7] = 2;
  s[30] = 0xA5;
  EXPECT_EQ(network_address_packet(false, 1, r), s);
  // The rig I/O node's: node number 0, the network's mask and gateway, and
  // nothing left over in byte 31.
  nwd::put_address16(r, nwd::vyq_address, {127, 0, 0, 9});
  nwd::put_address16(r, nwd::subnet_mask, {255, 0, 0, 0});
  nwd::put_address16(r, nwd::gateway, {127, 0, 0, 1});
  const Packet v = network_address_packet(false, 0, r);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ((std::array<std::uint8_t, 4>{v[4], v[5], v[6], v[7]}), (std::array<std::uint8_t, 4>{127, 0, 0, 9}));
  EXPECT_EQ(v[26], 255);
  EXPECT_EQ(v[22], 127);
  EXPECT_EQ(v[31], 0);
}

class NetworkSetupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    record = two_nodes();
  }
  // The window's callbacks capture this fixture, so the window goes first. The join must come
  // before the members are destroyed, because boxes and box_lock are declared after the worker and
  // so die before it, while its thread may still use them.
  void TearDown() override {
    discard_network_setup();
    worker.join();
  }

  NetworkSetupServices services() {
    NetworkSetupServices s;
    s.lock = &lock;
    s.record = &record;
    s.config = [this](int flags, nwd::Record& r) {
      // Only plain sends are recorded, each as a copy, so a test can compare the record's state at
      // one send with its state at a later one. A call that also takes the record back succeeds
      // and leaves it as it was.
      if (flags == 1) sent.push_back(r);
      return 0;
    };
    s.get_status = [this](std::uint8_t* b) {
      std::copy(status.begin(), status.end(), b);
      return 0;
    };
    s.user_packet = [this](const std::uint8_t* p) {
      // Copied out of the caller's buffer, since the pointer is only good for the duration of the
      // call.
      Packet q{};
      std::copy_n(p, q.size(), q.begin());
      packets.push_back(q);
      return 0;
    };
    s.reset_node = [this](int node, int) {
      resets.push_back(node);
      return 0;
    };
    s.board_packet_l = [this](int v) { board_packets.push_back({'l', v}); };
    s.board_packet_m = [this](int v) { board_packets.push_back({'m', v}); };
    s.write_settings = [this](nwd::Record& r) {
      // Only node 2's address is kept, the one the Save test types into.
      saved = nwd::address16(r, nwd::node_address + 8);
      return true;
    };
    s.readdress_node = [this](int node, nwd::Record&) { readdressed.push_back(node); };
    // Recorded as 0, which cannot be mistaken for a node numbered 1 to 8.
    s.readdress_vyq = [this](nwd::Record&) { readdressed.push_back(0); };
    s.refresh_timer = [this](bool on) { timer_on = on; };
    s.worker = &worker;
    s.worker_services = [this] {
      NodeTestServices t;
      t.lock = &lock;
      t.record = &record;
      // Sends from the worker's thread are not recorded in the sent list, which has no lock of its
      // own and which the tests read on the window thread.
      t.config = [](int, nwd::Record&) { return 0; };
      t.box = [this](const std::string& text, NodeBoxIcon) {
        // The box call can come from the worker's thread, hence a separate mutex for the texts.
        std::lock_guard<std::mutex> l(box_lock);
        boxes.push_back(text);
      };
      return t;
    };
    s.load_boards = 2;
    // Copied when services() runs, so a test must set the fixture's flag before it shows the
    // window.
    s.heartbeat = heartbeat;
    return s;
  }

  static void click(ui::Window* w) {
    // A failed ASSERT leaves only this helper. The calling test runs on, and its later
    // expectations fail as well.
    ASSERT_NE(w, nullptr);
    tavix::testing::mouse_click(*w, ui::MouseButton::Left, tavix::testing::centre_of(*w));
  }
  // Builds the status block for one node: 16-bit counts from bytes 0 and 16, then 32-bit counts
  // from 32, 64 and 96, with eight nodes in each group. Node 2 has k = 1 and so uses bytes 2, 18,
  // 36, 68 and 100. The arguments follow the order shown on the page, under before over, while the
  // block holds over first.
  void set_status(int node, int buffer_errors, int under, int over, int packet_errors, int breaks) {
    const auto k = static_cast<std::size_t>(node - 1);
    store_u16le(&status[2 * k], static_cast<std::uint16_t>(buffer_errors));
    store_u16le(&status[16 + 2 * k], static_cast<std::uint16_t>(packet_errors));
    store_i32le(&status[32 + 4 * k], over);
    store_i32le(&status[64 + 4 * k], under);
    store_i32le(&status[96 + 4 * k], breaks);
  }

  std::mutex lock;
  nwd::Record record{};
  std::array<std::uint8_t, kNetStatusBytes> status{};
  std::vector<nwd::Record> sent;
  std::vector<Packet> packets;
  std::vector<int> resets, readdressed;
  std::vector<std::pair<char, int>> board_packets;
  // Stays empty until the settings are written, which is how a test tells Save from Apply.
  std::optional<nwd::Address> saved;
  bool timer_on = false;
  bool heartbeat = false;
  NodeTestWorker worker;
  std::mutex box_lock;
  std::vector<std::string> boxes;
};

TEST_F(NetworkSetupWindowTest, OpensOnceSizedForItsNodesWithTheTimerRunningUntilExit) {
  show_network_setup(services());
  ui::Window* w = network_setup_window();
  ASSERT_NE(w, nullptr);
  show_network_setup(services());
  // The second call must bring back the same window and not build another.
  EXPECT_EQ(network_setup_window(), w);
  NetworkSetupProbe p;
  ASSERT_TRUE(network_setup_probe(p));
  EXPECT_EQ(p.nodes, 2);
  EXPECT_EQ(p.height, 14 * kNetworkSetupRowHeight);
  EXPECT_EQ(p.status, (std::vector<std::string>{"Connected", "Connected"}));
  // Mask fields stay disabled until a find has confirmed the node.
  EXPECT_EQ(p.mask_enabled, (std::vector<bool>{false, false}));
  EXPECT_TRUE(timer_on);
  // TAVIX_GRAB_PNG: each page's picture, for a person to look at.
  if (const char* png = std::getenv("TAVIX_GRAB_PNG"); png != nullptr && *png) {
    for (NetPage page : {NetPage::Connection, NetPage::Settings, NetPage::Diagnostics, NetPage::Software}) {
      network_setup_select_page(page);
      ui::process_events();
      (void)w->grab_png(std::string(png) + "-network-setup-" + std::to_string(static_cast<int>(page)) + ".png");
    }
    network_setup_select_page(NetPage::Connection);
  }
  click(network_setup_button(kNetExit));
  EXPECT_FALSE(timer_on);
  EXPECT_EQ(network_setup_window(), nullptr);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()[nwd::address_confirmed], 0);
}

TEST_F(NetworkSetupWindowTest, SaveSendsEachNodeItsTypedAddressAndStoresIt) {
  show_network_setup(services());
  auto* address = dynamic_cast<ui::Ipv4Edit*>(network_setup_node_address(2));
  ASSERT_NE(address, nullptr);
  address->field(3).set_text("");
  tavix::testing::type_text(address->field(3), "9");
  click(network_setup_button(kNetSave));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, (nwd::Address{127, 0, 0, 9}));
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1][0], 'T');
  EXPECT_EQ(packets[1][1], 2);
  EXPECT_EQ(packets[1][7], 9);
  // Both nodes are announced to the controller, the unchanged one too. No 0 in the list means the
  // rig I/O node was left alone.
  EXPECT_EQ(readdressed, (std::vector<int>{1, 2}));
  EXPECT_EQ(board_packets.size(), 2u);
  // Loading on, then off with the board map rebuilt.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front()[nwd::loading], 1);
  EXPECT_EQ(sent.back()[nwd::loading], 0);
  // The rebuild request is set in the record that was sent but is back at zero in the shared one,
  // so a later send does not repeat it.
  EXPECT_EQ(nwd::i16(sent.back(), nwd::rebuild_board_map), 1);
  EXPECT_EQ(nwd::i16(record, nwd::rebuild_board_map), 0);

  // Emptied so that what follows can only come from Apply.
  packets.clear();
  saved.reset();
  click(network_setup_button(kNetApply));
  EXPECT_FALSE(saved.has_value());
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0][0], 'S');
}

TEST_F(NetworkSetupWindowTest, WithTheHeartbeatALostNodeIsOnlyReaddressed) {
  heartbeat = true;
  nwd::put16(record, nwd::node_link_lost, 1);
  show_network_setup(services());
  click(network_setup_button(kNetApply));
  // Node 1 is marked lost, so the single packet is node 2's, yet the controller is still told to
  // re-read both addresses.
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0][1], 2);
  EXPECT_EQ(readdressed, (std::vector<int>{1, 2}));
}

TEST_F(NetworkSetupWindowTest, ALostLinkClearsWhatAFindConfirmedWithinOneRefresh) {
  show_network_setup(services());
  {
    // The block frees the mutex before the window is called, because the window takes the same
    // lock to touch the record.
    std::lock_guard<std::mutex> l(lock);
    record[nwd::address_confirmed + 1] = 1;
    nwd::put_address16(record, nwd::node_mask + 8, {255, 255, 255, 0});
    nwd::put_address16(record, nwd::node_gateway + 8, {127, 0, 0, 254});
  }
  network_setup_show_confirmed();
  NetworkSetupProbe p;
  ASSERT_TRUE(network_setup_probe(p));
  EXPECT_EQ(p.mask_enabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(p.mask[1], (std::array<std::uint8_t, 4>{255, 255, 255, 0}));

  // Drops the sends made so far, so the count below is that of one refresh.
  sent.clear();
  {
    std::lock_guard<std::mutex> l(lock);
    nwd::put16(record, nwd::node_link_lost + 2, 1);
  }
  network_setup_tick();
  ASSERT_TRUE(network_setup_probe(p));
  EXPECT_EQ(p.status[1], "Not connected");
  EXPECT_EQ(p.mask_enabled, (std::vector<bool>{false, false}));
  EXPECT_EQ(p.mask[1], (std::array<std::uint8_t, 4>{}));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][nwd::address_confirmed + 1], 0);
  // The mask is wiped in the record that goes to the controller as well as on screen.
  EXPECT_EQ(nwd::address16(sent[0], nwd::node_mask + 8), (nwd::Address{0, 0, 0, 0}));
}

TEST_F(NetworkSetupWindowTest, ADiagnosticsResetShowsZerosUntilTheCountersMove) {
  show_network_setup(services());
  set_status(1, 1, 2, 3, 4, 5);
  // Two further groups of 16-bit words hold the time parts. For node 1, 7 and 5 are shown as
  // "07:05", each padded to two digits.
  store_u16le(&status[128], 7);
  store_u16le(&status[144], 5);
  network_setup_tick();
  NetworkSetupProbe p;
  ASSERT_TRUE(network_setup_probe(p));
  EXPECT_EQ(p.diagnostics[0], (std::array<int, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(p.time[0], "07:05");
  network_setup_select_page(NetPage::Diagnostics);
  click(network_setup_row_button(NetPage::Diagnostics, 1, 1));
  network_setup_tick();
  ASSERT_TRUE(network_setup_probe(p));
  // The status block still holds 1 to 5, so the zeros come from the window subtracting the values
  // it noted at the Reset.
  EXPECT_EQ(p.diagnostics[0], (std::array<int, 5>{}));
  set_status(1, 1, 2, 3, 6, 5);
  network_setup_tick();
  ASSERT_TRUE(network_setup_probe(p));
  // Packet errors went from 4 at the Reset to 6, which shows as 2. The unchanged counters stay at
  // zero.
  EXPECT_EQ(p.diagnostics[0], (std::array<int, 5>{0, 0, 0, 2, 0}));
}

TEST_F(NetworkSetupWindowTest, ResetButtonsSendUnicastResetsAndServiceButtonsLaunchTheWorker) {
  show_network_setup(services());
  click(network_setup_row_button(NetPage::Connection, 2, 1));
  // The row is node 2, but reset_node counts from zero, so index 1 is expected.
  EXPECT_EQ(resets, std::vector<int>{1});
  click(network_setup_button(kNetPing));
  // The worker writes the record from its own thread, so it must finish before the target is read.
  // Ping leaves -1 there and Find leaves 0.
  worker.join();
  EXPECT_EQ(nwd::i16(record, nwd::target), -1);
  click(network_setup_button(kNetFind));
  worker.join();
  EXPECT_EQ(nwd::i16(record, nwd::target), 0);
}

}  // namespace
}  // namespace tavix::remote
