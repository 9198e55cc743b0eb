/*
 * Brings network nodes from reset to running, reaching the controller and the window through the
 * callbacks in NodeServices. The boot writes the settings into the record, opens the sockets and
 * looks for nodes; it then either stops for a hot boot or resets, streams the programs and sends
 * the start-up packets, in that order. What was located is kept in NodeStart and decides whether a
 * hot boot is offered; the positions are fetched by a separate call after it. The firmware check
 * works from the record's find slots instead and needs no NodeStart.
 */
#include "operator/remote/nwd_nodes.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "common/log.h"

namespace tavix::remote {

namespace {

constexpr int kSend = 1;
constexpr int kFetch = 2;
constexpr int kLoopback = 76;
constexpr int kOtherSubnet = 77;
constexpr std::size_t kFindReplyMax = 40;
constexpr std::size_t kWhereReplyMax = 84;

// snprintf cuts the text at 255 characters. The arguments pass through C varargs, so strings must
// come as c_str().
std::string format(const char* fmt, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

void sleep(const NodeServices& svc, int ms) {
  if (svc.sleep_ms) svc.sleep_ms(ms);
}
void info(const NodeServices& svc, const std::string& text) {
  if (svc.info_text) svc.info_text(text);
}

nwd::Address node_address(const nwd::Record& r, int i) {
  return nwd::address16(r, nwd::node_address + 8 * static_cast<std::size_t>(i));
}

// Streams a program in 1024-byte datagrams, `gap_ms` apart, to each node in
// `to`. The last read is padded with zeros, and a file whose size is a
// multiple of 1024 still ends with one datagram (of zeros).
void stream_btl(const std::vector<std::uint8_t>& file, const std::vector<int>& to, int gap_ms, const NodeServices& svc) {
  std::size_t at = 0;
  for (;;) {
    std::array<std::uint8_t, kBtlDatagram> block{};
    // `at` never passes the file size, so the subtraction can't wrap. For 5000 bytes n is 1024
    // four times, then 904; for 2048 it is 1024 twice, then 0.
    const std::size_t n = std::min(kBtlDatagram, file.size() - at);
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + n),
              block.begin());
    at += n;
    // Send results are ignored, so a failed send to one node doesn't stop the stream to the
    // others.
    for (int node : to) (void)svc.sock_out(node, block.data(), block.size());
    sleep(svc, gap_ms);
    if (n < kBtlDatagram) break;
  }
}

}  // namespace

// A loader code keeps a node out of the hot-boot count and silences the firmware warning. Any
// other value, 0 included, counts as a driver.
bool nwd_loader_code(int code) { return code == 101 || code == 111 || code == 201; }

// Index 5 is just past the "btls\" prefix. In "btls\Vesk_Ether_II.btl" the pair is found at 16,
// giving 2; a name too short to reach a pair gives 1.
int nwd_program_generation(const std::string& file) {
  // Characters 5 up to 29, stopping at the first '.': two 'I' in a row mark
  // a second-generation program ("..._II.btl").
  for (std::size_t i = 5; i + 1 < file.size() && i < 29; ++i) {
    if (file[i] == '.') break;
    if (file[i] == 'I' && file[i + 1] == 'I') return 2;
  }
  return 1;
}

// i counts from 0 and must be below 8, as it isn't checked. An own entry of three characters or
// fewer counts as unset.
std::string nwd_node_program(const NodeSettings& s, int i) {
  const std::string& own = s.acode_node[static_cast<std::size_t>(i)];
  const std::string file = own.size() > 3 ? own : s.acode;
  // The generation comes from the program the node would otherwise load. Both utility names yield
  // that same generation when nwd_boot_nodes evaluates them again.
  if (s.reflash) return nwd_program_generation(file) == 2 ? "btls\\Reflash_Ether_II.btl" : "btls\\Reflash_Ether.btl";
  return file;
}

// Bytes 3 and 18 to 23 stay zero in every packet. Wider values are cut to their low byte, so 256
// would go out as 0.
std::array<std::uint8_t, kNodePacket> nwd_startup_packet(const nwd::Record& r, const NodeSettings& s, int node) {
  std::array<std::uint8_t, kNodePacket> p{};
  p[0] = 'U';
  p[1] = static_cast<std::uint8_t>(node);
  p[2] = static_cast<std::uint8_t>(nwd::i16(r, nwd::network_buffer));
  p[4] = '>';
  p[5] = 'T';
  p[6] = s.auto_recalibrate ? 1 : 0;
  p[7] = static_cast<std::uint8_t>(s.ms_per_tick);
  p[8] = s.camera_byte;
  p[9] = static_cast<std::uint8_t>(nwd::i32(r, nwd::unsync_triggers));
  p[10] = s.realtime_controller ? 2 : 0;
  p[11] = 1;
  p[12] = 1;
  p[13] = static_cast<std::uint8_t>(nwd::i32(r, nwd::board_sync));
  p[14] = s.bridge_dropouts ? 1 : 0;
  if (node == 0) return p;  // the rig I/O node: nothing of the slippage
  const int slip = nwd::i32(r, nwd::slipping_axis);
  const auto axis = [&s](int a) -> const NodeAxis* {
    return a >= 0 && static_cast<std::size_t>(a) < s.axes.size() ? &s.axes[static_cast<std::size_t>(a)] : nullptr;
  };
  const NodeAxis* slipping = axis(slip);
  // Only the node that carries the slipping axis hears of the correction. With that axis on board
  // 2, channel 3, and the reference axis on channel 1, node 2 gets 1, 3, 1 in bytes 15 to 17 and
  // other nodes get zeros.
  if (nwd::i32(r, nwd::slippage_correction) != 0 && slipping != nullptr && slipping->board == node) {
    p[15] = 1;
    p[16] = static_cast<std::uint8_t>(slipping->channel);
    if (const NodeAxis* ref = axis(nwd::i32(r, nwd::reference_axis))) p[17] = static_cast<std::uint8_t>(ref->channel);
  }
  return p;
}

// The slot indexes the find results and is not a node number; that number is in found_head, where
// -1 marks an empty slot. The range test stands first, so a bad slot never indexes the record.
int nwd_check_firmware(const nwd::Record& r, int slot, const NodeServices& svc) {
  const auto s = static_cast<std::size_t>(slot);
  if (slot < 0 || slot >= nwd::kNodes || nwd::i16(r, nwd::found_head + 2 * s) == -1) return 0;
  const int byte = r[nwd::firmware_byte + s];
  // Below 245 the byte is the version itself, 244 being 2.44. From 245 up the version is in the
  // 16-bit word, as with byte 250 and word 499 for 4.99.
  const int version = byte < 245 ? byte : load_u16le(&r[nwd::firmware_word + 2 * s]);
  // Returning before the warning means an old version on a node in its loader reaches the caller
  // but not the user.
  if (nwd_loader_code(r[nwd::program_code + s])) return version;
  if (version < kFirmwareNeeded && svc.warning) {
    svc.warning(format("The BTL for Node %d is not compatible with this version of Tavix\n\nThe BTL you have is "
                       "Version %3.2f\nVersion 5.00 or above is needed, please update your BTL",
                       nwd::i16(r, nwd::found_head + 2 * s), version / 100.0));
  }
  return version;
}

void nwd_find_and_check_nodes(nwd::Record& r, const NodeServices& svc) {
  nwd::put16(r, nwd::find_listen, 1);
  nwd::put16(r, nwd::find_ping_request, 1);
  nwd::put16(r, nwd::find_counter, 0);
  nwd::put16(r, nwd::find_progress, 0);
  for (std::size_t i = 0; i < 8; ++i) nwd::put16(r, nwd::found_head + 2 * i, -1);
  (void)svc.config(kSend, r);
  for (int i = 0; i < 20; ++i) {
    sleep(svc, 20);
    (void)svc.config(kFetch, r);
  }
  int count = 0;
  for (std::size_t i = 0; i < 8; ++i) count += nwd::i16(r, nwd::found_head + 2 * i) != -1 ? 1 : 0;
  // The count serves as the range of slots to check, so this relies on found slots being filled
  // from 0 without gaps.
  for (int s = 0; s < count; ++s) (void)nwd_check_firmware(r, s, svc);
  nwd::put16(r, nwd::find_listen, 0);
  nwd::put16(r, nwd::find_ping_request, 0);
  (void)svc.config(kSend, r);
}

namespace {

void send_find_ping(const NodeServices& svc, int node) {
  std::array<std::uint8_t, kNodePacket> p{};
  p[0] = 'Q';
  p[4] = 180;
  (void)svc.sock_out(node, p.data(), p.size());
}

// The locate rounds: find pings every 20 rounds, one datagram read a round.
void locate(const nwd::Record& r, const NodeSettings& s, const NodeServices& svc, NodeStart& st, int expected) {
  const bool vyq = r[nwd::vyq_present] != 0;
  const int nodes = nwd::i16(r, nwd::node_count);
  info(svc, "Locating Nodes");
  std::array<std::uint8_t, kFindReplyMax> buf{};
  // Discards up to ten waiting datagrams, so that an old reply isn't taken for an answer to the
  // pings below.
  for (int i = 0; i < 10; ++i) {
    int got = 0;
    if (svc.sock_in(static_cast<int>(buf.size()), buf.data(), &got) != 0 || got <= 0) break;
  }
  int last_new = 0;
  bool vyq_seen = false;
  int t = 1;
  for (; t <= kLocateRounds; ++t) {
    // True in rounds 1, 21, 41, 61 and 81, so a ping goes out before the first read.
    if (t % 20 == 1) {
      send_find_ping(svc, kAllNodes);
      if (vyq) send_find_ping(svc, kVyqNode);
    }
    sleep(svc, 100);
    // Without this, a short datagram would leave address or program bytes of an earlier reply in
    // place.
    buf.fill(0);
    int got = 0;
    const int status = svc.sock_in(static_cast<int>(buf.size()), buf.data(), &got);
    if (status == 0 && got > 0) {
      const bool find_reply = buf[0] == 'Q' || buf[0] == 'P';
      if (find_reply) {
        // The sender is recognised only by the address in bytes 4 to 7, compared with the record's
        // table.
        const nwd::Address from{buf[4], buf[5], buf[6], buf[7]};
        int node = -1;
        for (int i = 0; i < nodes && i < nwd::kNodes; ++i) {
          if (node_address(r, i) == from) node = i;
        }
        if (node >= 0) {
          // Index 0 belongs to the rig I/O node, hence node + 1. A repeated reply refreshes the
          // program code but leaves the count and last_new alone, so one node answering again
          // can't prolong the search.
          auto& seen = st.located[static_cast<std::size_t>(node + 1)];
          st.program_code[static_cast<std::size_t>(node + 1)] = buf[17];
          if (!seen) {
            seen = true;
            ++st.located_count;
            last_new = t;
          }
          log_info("Got a PING response from node %d  %d:%d:%d:%d\n", node + 1, from[0], from[1], from[2], from[3]);
        } else if (vyq && nwd::address16(r, nwd::vyq_address) == from) {
          st.program_code[0] = buf[17];
          if (!st.located[0]) {
            st.located[0] = true;
            ++st.located_count;
            last_new = t;
          }
          vyq_seen = true;
          log_info("Got a PING response from the VYQ  %d:%d:%d:%d\n", from[0], from[1], from[2], from[3]);
          break;
        } else if (!vyq_seen) {
          log_info("Got a PING response from unknown node %d:%d:%d:%d\n", from[0], from[1], from[2], from[3]);
        }
      } else if (buf[0] != 'Z') {
        log_info("Got an unexpected packet back %d\n", buf[0]);
      }
    }
    if (st.located_count == expected) break;
    // Once a node is found, 51 rounds without a new one end the search: a last find in round 5
    // stops it in round 56.
    if (st.located_count > 0 && t - last_new > 50) break;
  }
  // When the rounds run out, t has reached 100 and is brought back to 99.
  st.waited_rounds = std::min(t, kLocateRounds);
  (void)s;
}

}  // namespace

// A hot boot and skipped loading return 0 too, so st.hot_boot is what tells a hot boot from a full
// load. Pass a fresh st: the located flags and count are added to, not cleared.
int nwd_boot_nodes(nwd::Record& r, const NodeSettings& s, const NodeServices& svc, NodeStart& st) {
  // 1. The record as the start-up sends it.
  nwd::put16(r, nwd::node_count, s.load_boards);
  nwd::put32(r, nwd::node_port, s.ports[0]);
  nwd::put32(r, nwd::receive_port, s.ports[1]);
  nwd::put32(r, nwd::reset_port, s.ports[2]);
  nwd::put32(r, nwd::broadcast_port, s.ports[3]);
  nwd::put16(r, nwd::heartbeat, s.heartbeat ? 1 : 0);
  nwd::put16(r, nwd::rebuild_board_map, 1);
  nwd::put16(r, nwd::auto_recalibrate, s.auto_recalibrate ? 1 : 0);
  r[nwd::cleared_byte] = 0;
  nwd::put32(r, nwd::remote_status, 0);
  nwd::put16(r, nwd::remote_aux, 0);
  nwd::put_address16(r, nwd::fixed_address, {192, 168, 1, 211});
  nwd::put32(r, nwd::slippage_correction, s.slippage_on);
  nwd::put32(r, nwd::slipping_axis, s.slipping_axis);
  nwd::put32(r, nwd::reference_axis, s.reference_axis);
  (void)svc.config(kSend, r);
  // The rebuild request went out with the send just made; clearing it keeps later sends from
  // repeating it.
  nwd::put16(r, nwd::rebuild_board_map, 0);
  r[nwd::onboard_run_kind] = 2;
  for (std::size_t i = 0; i < 8; ++i) {
    nwd::put16(r, nwd::sent + 2 * i, 0);
    nwd::put16(r, nwd::acknowledged + 2 * i, 0);
  }

  // 2. The node sockets.
  const int opened = svc.open_sockets(s.load_boards);
  (void)svc.config(kFetch, r);
  if (opened == 0) {
    r[nwd::sockets_open] = 1;
    log_info("Ethernet Communications Started Successfully\n");
  } else if (!s.skip_loading) {
    // Codes 76 and 77 warn, mark the sockets open and go on; other nonzero results end the start
    // with 1. With skip_loading this branch isn't entered, so a failed open is passed over without
    // marking the sockets open.
    if (opened == kLoopback) {
      if (svc.socket_warning) svc.socket_warning(kLoopback);
      r[nwd::sockets_open] = 1;
      log_info("Loopback error but user proceeding anyway\n");
    } else if (opened == kOtherSubnet) {
      (void)svc.config(kFetch, r);
      if (svc.socket_warning) svc.socket_warning(kOtherSubnet);
      r[nwd::sockets_open] = 1;
      log_info("Mismatching subnet but user proceeding anyway\n");
    } else {
      return 1;
    }
  }

  // 3.
  (void)svc.config(kSend, r);
  sleep(svc, 100);

  // 4.
  if (st.hot_boot || s.skip_loading) return 0;

  // 5, 6. Locate.
  const int nodes = nwd::i16(r, nwd::node_count);
  const bool vyq = r[nwd::vyq_present] != 0;
  const int expected = nodes + (vyq ? 1 : 0);
  const bool locating = !s.skip_locating && !s.head_selection;
  // Without locating, a fresh st keeps its zero counts, so no hot boot is offered and the waiting
  // time reads 0.0.
  if (locating) locate(r, s, svc, st, expected);
  const double waited = st.waited_rounds / 10.0;

  // 7. The hot-boot offer.
  if (s.hotboot_requested && st.located_count > 0 && !s.head_selection) {
    int loaded = 0;
    for (std::size_t i = 0; i < st.located.size(); ++i) {
      if (st.located[i] && !nwd_loader_code(st.program_code[i])) ++loaded;
    }
    if (loaded != 0) {
      std::string q;
      if (loaded == expected && expected == 1) {
        q = "The Node is already loaded - do you want to hot boot ?";
      } else if (loaded == expected) {
        q = "All Nodes are already loaded - do you want to hot boot ?";
      } else if (loaded == 1) {
        q = "1 Node is already loaded - do you want to hot boot ?";
      } else {
        q = format("%d Nodes are already loaded - do you want to hot boot ?", loaded);
      }
      // An unset ask_yes_no counts as no. On yes the return comes before the reset, so the nodes
      // are neither reset nor reloaded.
      if (svc.ask_yes_no && svc.ask_yes_no(q)) {
        info(svc, "");
        st.hot_boot = true;
        return 0;
      }
    }
  }

  // 8. The progress text.
  std::string title;
  if (!s.head_selection) {
    std::string text;
    if (st.located_count == nodes && nodes == 1) {
      text = format("Booting Node  - (located the Node after %4.1f seconds)", waited);
      title = "Loading board";
    } else if (st.located_count == nodes && nodes == 2) {
      text = format("Booting Nodes  - (located both Nodes after %4.1f seconds)", waited);
      title = "Loading board";
    } else if (st.located_count == nodes && nodes > 0) {
      text = format("Booting Nodes  - (located all %d Nodes after %4.1f seconds)", expected, waited);
      title = "Loading boards";
    } else if (st.located_count > 0) {
      text = format("Booting Nodes  - (located %d Nodes of %d - waited %4.1f seconds)", st.located_count, expected,
                    waited);
      title = "Loading Nodes";
    } else {
      text = format("Booting Nodes  - (no Nodes located -expected %d - waited %4.1f seconds)", expected, waited);
      title = format("Loading Nodes  - (no Nodes located - expected %d)", expected);
    }
    info(svc, text);
  }

  // 9. Reset.
  if (s.head_selection) {
    // With head selection only nodes both in use and marked for booting are reset, one at a time.
    for (int i = 0; i < nwd::kNodes; ++i) {
      if (r[nwd::in_use + static_cast<std::size_t>(i)] != 0 && r[nwd::boot_line + static_cast<std::size_t>(i)] != 0) {
        (void)svc.reset_node(i, 0);
      }
    }
    sleep(svc, 2000);
  } else if (s.shared_network) {
    (void)svc.reset_node(kResetAllNodes, 0);
    if (vyq) (void)svc.reset_node(kVyqNode, 0);
    log_info("A Reset has been sent to each Node\n");
    sleep(svc, 2500);
  } else {
    (void)svc.reset_node(kResetAllNodes, 5000);
    log_info("Broadcast Reset sent\n");
    if (svc.progress) svc.progress("Resetting all Nodes", 5000);
  }

  // 10. The driver programs, one file to every node that uses it.
  for (int l = 0; l <= nodes && l <= nwd::kNodes; ++l) {
    std::vector<int> to;
    std::string file;
    for (int i = 0; i < nodes && i < nwd::kNodes; ++i) {
      // This limit must match the one in nwd_node_program, or a node would be grouped with nodes
      // that load a different file.
      const int index = s.acode_node[static_cast<std::size_t>(i)].size() > 3 ? i + 1 : 0;
      if (index != l) continue;
      if (s.head_selection && r[nwd::boot_line + static_cast<std::size_t>(i)] == 0) continue;
      to.push_back(i);
      file = nwd_node_program(s, i);
      st.generation[static_cast<std::size_t>(i)] = nwd_program_generation(file);
    }
    if (to.empty()) continue;
    const auto bytes = svc.read_btl(file);
    // By now the reset is done and earlier passes may have been streamed. After this return no
    // node gets a start-up packet.
    if (!bytes) {
      log_info("Axis Board code %s is not in this Tavix folder\n", file.c_str());
      st.missing_program = file;
      return 2;
    }
    log_info("Acode%d: %s has been opened successfully\n", l, file.c_str());
    stream_btl(*bytes, to, 25, svc);
  }

  // 11. The rig I/O node's program.
  if (vyq) {
    const auto bytes = svc.read_btl(s.tcode);
    if (!bytes) {
      log_info("VYQ Board code %s is not in this Tavix folder", s.tcode.c_str());
      st.missing_program = s.tcode;
      return 5;
    }
    log_info("%s has been opened successfully\n", s.tcode.c_str());
    stream_btl(*bytes, {kVyqNode}, 50, svc);
  }

  // 12, 13.
  if (s.reflash) {
    info(svc, "The Reflash Utility is now loaded on all boards");
  } else {
    log_info("BTLS have been sent to all heads\n");
  }
  if (svc.progress) svc.progress(title, 3000);

  // 14. The start-up packets.
  for (int i = 0; i < nodes && i < nwd::kNodes; ++i) {
    // The packet carries the node number from 1, while sock_out takes the index from 0.
    const auto p = nwd_startup_packet(r, s, i + 1);
    (void)svc.sock_out(i, p.data(), p.size());
  }
  if (vyq) {
    const auto p = nwd_startup_packet(r, s, 0);
    (void)svc.sock_out(kVyqNode, p.data(), p.size());
  }
  return 0;
}

// Asks all the nodes first and then takes the replies in any order, so a single wait serves them
// all. NaN in st.positions tells the caller to leave that axis as it is.
void nwd_hotboot_positions_all(nwd::Record& r, const NodeSettings& s, const NodeServices& svc, NodeStart& st) {
  const int nodes = std::min<int>(nwd::i16(r, nwd::node_count), nwd::kNodes);
  for (int n = 1; n <= nodes; ++n) {
    std::array<std::uint8_t, kNodePacket> p{};
    p[0] = 'G';
    p[1] = static_cast<std::uint8_t>(n);
    (void)svc.sock_out(n - 1, p.data(), p.size());
  }
  sleep(svc, 50);
  // Raw positions by channel: node n's channels follow those of the nodes before it.
  std::array<int, 8> first_channel{};
  int channel = 4 * nwd::i16(r, nwd::board_base);
  for (int n = 0; n < nwd::kNodes; ++n) {
    first_channel[static_cast<std::size_t>(n)] = channel;
    // The clamp allows one to three boards of four channels, so a node takes 4, 8 or 12 entries
    // whatever the record holds.
    channel += 4 * (std::clamp(nwd::i32(r, nwd::boards + 4 * static_cast<std::size_t>(n)), 0, 2) + 1);
  }
  std::vector<std::int32_t> raw(static_cast<std::size_t>(channel), 0);
  std::array<bool, 9> answered{};
  for (;;) {
    std::array<std::uint8_t, kWhereReplyMax> buf{};
    int got = 0;
    if (svc.sock_in(static_cast<int>(buf.size()), buf.data(), &got) != 0 || got <= 0) break;
    // Low byte 3 marks a position reply and bits 8 to 13 hold the node number, so 0x0103 comes
    // from node 1.
    const std::uint32_t word = load_u32le(buf.data());
    const int node = static_cast<int>((word >> 8) & 0x3F);
    if ((word & 0xFF) != 3 || node < 1 || node > nwd::kNodes) continue;
    const int boards = std::clamp(nwd::i32(r, nwd::boards + 4 * static_cast<std::size_t>(node - 1)), 0, 2) + 1;
    // As far as the reply came.
    const int values = std::min(4 * boards, (got - 4) / 4);
    for (int k = 0; k < values; ++k) {
      raw[static_cast<std::size_t>(first_channel[static_cast<std::size_t>(node - 1)] + k)] =
          load_i32le(&buf[4 + 4 * static_cast<std::size_t>(k)]);
    }
    answered[static_cast<std::size_t>(node)] = true;
    log_level(3, "Hotboot start posns (%d bytes) received for head %d ax1: %ld ax2: %ld\n", got, node,
              static_cast<long>(values > 0 ? load_i32le(&buf[4]) : 0),
              static_cast<long>(values > 1 ? load_i32le(&buf[8]) : 0));
  }
  // An axis whose board is outside the node range keeps this 0 and does not become NaN.
  st.positions.assign(s.axes.size(), 0.0f);
  for (std::size_t a = 0; a < s.axes.size(); ++a) {
    const NodeAxis& ax = s.axes[a];
    if (ax.board < 1 || ax.board > nwd::kNodes) continue;
    if (!answered[static_cast<std::size_t>(ax.board)]) {
      // A silent node's axes keep the position the hardware start gave them.
      st.positions[a] = std::numeric_limits<float>::quiet_NaN();
      continue;
    }
    const int index = (ax.board - 1) * 4 + ax.channel;
    if (index < 0 || static_cast<std::size_t>(index) >= raw.size()) {
      log_info("Axis %d: its channel %d of node %d is outside the position table; its position is kept\n",
               static_cast<int>(a), ax.channel, ax.board);
      st.positions[a] = std::numeric_limits<float>::quiet_NaN();
      continue;
    }
    st.positions[a] = static_cast<float>(raw[static_cast<std::size_t>(index)]) * ax.scale;
  }
  // Covers each node that was asked, even one that carries no axis of the job.
  for (int n = 1; n <= nodes; ++n) {
    if (!answered[static_cast<std::size_t>(n)]) {
      log_info("Node %d did not report its positions: its axes keep their start positions\n", n);
    }
  }
}

}  // namespace tavix::remote
