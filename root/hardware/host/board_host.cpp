#include "root/hardware/host/board_host.h"
#include "root/hardware/host/hardware_install.h"
#include "root/hardware/live/live_control.h"

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "common/engine_error.h"
#include "root/core/tick/board_seam.h"
#include "root/core/commands/downloads.h"
#include "root/core/state/controller_log.h"
#include "root/core/commands/device_commands.h"
#include "root/core/commands/dispatcher.h"
#include "root/core/process/host_link.h"
#include "root/core/commands/plan_commands.h"
#include "root/core/commands/run_commands.h"
#include "root/core/state/run_vars_core.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/plan/core_planner.h"

namespace tavix::hw {

namespace {

std::atomic<BoardSet*> g_set{nullptr};

constexpr std::uint8_t kTmResetPipe = 67;

std::int16_t h_sethardware(root::CommandArgs& a) {
  BoardSet* b = g_set.load();
  return b ? sethardware(*b, a.sub, a.link.param_i16) : std::int16_t{E_UNIMPLEMENTED};
}
std::int16_t h_resetpipe(root::CommandArgs& a) {
  BoardSet* b = g_set.load();
  return b ? resetpipe(*b, a.sub) : std::int16_t{E_UNIMPLEMENTED};
}
std::int16_t h_setmacaddress(root::CommandArgs& a) {
  BoardSet* b = g_set.load();
  return b ? setmacaddress(*b, a.block(), a.size) : std::int16_t{E_UNIMPLEMENTED};
}
std::int16_t h_pingboards(root::CommandArgs&) {
  BoardSet* b = g_set.load();
  return b ? pingboards(*b) : std::int16_t{E_UNIMPLEMENTED};
}

}  // namespace

BoardSet::BoardSet(root::CoreState& state, rtk::Clock& clock, devices::PortIo& ports)
    : s(state), link(state, clock, ports), boards(link), boot(link, state), ops(state, boards, boot), nodes(state, clock) {
  link.set_nodes(&nodes);
  boards.stream = &stream;
}

std::int16_t sethardware(BoardSet& b, int selector, std::int16_t value) {
  const int d = value & 0xFF;
  if (selector == 1) {
    BoardLinkLock lock(b.link.mutex());
    b.link.set_type(d);
    root::logmsg("I: VYQ Hardware is %d\n", d);
    if (d == kLinkPc104) {
      root::logmsg("I: Standard PC 104 Hardware %d\n", d);
    } else if (d == kLinkUdp) {
      root::logmsg("I: Ethernet VYQ Init\n");
      std::string error;
      if (!b.link.open_udp(b.net, error)) {
        const int err = errno;
        root::logmsg("Error while opening UDP socket %d: %d %s\n", -1, err, error.c_str());
        // No sockets, no board link: nothing is sent that could only fail
        // (and end the controller as a link lost while booting).
        b.link.set_type(0);
        return E_BOARDDEAD;
      }
    } else {
      b.link.set_rtc_booted(true);  // no boards to boot
    }
    return 0;
  }
  if (selector == 2) {
    b.nwdmode = d != 0;
    b.link.set_network_direct(b.nwdmode);
    root::device_state().network_direct = d;
    root::logmsg("Z: Setting NWDirect to %d\n", d);
    return 0;
  }
  if (selector == 3) {
    root::conprint("Remote robot %d 1=Staubli 2=Kuka Use Debug Port %d %4x\n", d, (value >> 9) & 1,
                   static_cast<unsigned>(value & 0xFFFF));
    if (d == 2 && b.kuka_start) return b.kuka_start(value);
    if (d == 1 && b.staubli_start) return b.staubli_start(value);
    if (d == 1 || d == 2) {
      root::logmsg("Z: Remote robots are not part of this controller\n");
      return E_UNIMPLEMENTED;
    }
    root::logmsg("I: Illegal Robot type %d\n", d);
    return 80;
  }
  return 0;
}

std::int16_t resetpipe(BoardSet& b, int selector) {
  if (selector == 0) {
    b.link.reset_link();  // locks only while the reset goes out, not through its waits
    return 0;
  }
  root::TickHandoff& h = root::tick_handoff();
  if (selector == 1 || selector == 2) {
    root::logmsg(selector == 1 ? "I: Reset the Main pipe\n" : "I: Reset the Aux pipe\n");
    h.sendtick_byte(kTmResetPipe);
    h.sendtick_int(selector);
  }
  h.sendtick_byte(kTmResetPipe);
  h.sendtick_int(5);
  return 0;
}

std::int16_t setmacaddress(BoardSet& b, const std::uint8_t* text, int n) {
  BoardLinkLock lock(b.link.mutex());
  b.link.set_mac(reinterpret_cast<const char*>(text), n > 0 ? static_cast<std::size_t>(n) : 0);
  return 0;
}

std::int16_t pingboards(BoardSet& b) {
  BoardPacket p;
  p.set_header(BC_TICK_DUE, 0);
  BoardLinkLock lock(b.link.mutex());
  (void)b.link.ChanOut(kTopipe, p);
  p.set_link(0);
  return b.link.ChanIn(kFrompipe, p) ? std::int16_t{0} : std::int16_t{E_BOARDDEAD};
}

void install_board_set(BoardSet* set) {
  g_set.store(set);
  root::set_board_io(set ? &set->boards : nullptr);
  root::planning_seams().tick_ops = set ? &set->ops : nullptr;
  // What the host commands read of the boards.
  root::CommandSeams& c = root::command_seams();
  if (set) {
    c.board_link_type = [set] { return set->link.type(); };
    c.link_stats = [set](std::array<std::int16_t, 80>& out) {
      std::array<std::int16_t, 144> all{};
      set->boards.linkstats_block(all.data());
      std::copy(all.begin(), all.begin() + 80, out.begin());
      return true;
    };
    // The identity word of the last board version reply (the handler has
    // just had the tick thread ask that board).
    c.board_identity = [set](int) { return set->boards.board_version_word(0); };
    // In network-direct mode: the status byte the axis's node reported for
    // its channel; 255 otherwise.
    c.node_state = [set](int axis) {
      if (!set->link.network_direct() || !set->s.axes.valid_axis(axis)) return 255;
      const Axisdata& r = set->s.axes.axis[static_cast<std::size_t>(axis)];
      if (r.board < 1 || r.board > 63 || r.port < 0 || r.port > 3) return 255;
      BoardLinkLock lock(set->link.mutex());
      return static_cast<int>(set->nodes.channel((r.board - 1) * 4 + r.port).status);
    };
    c.clear_node_checks = [set] {
      BoardLinkLock lock(set->link.mutex());
      set->nodes.clear_checks();
    };
    // The axis's fault word: its trip code from the last board reply, in
    // bits 4-7, with bit 0 (tripped) set while there is one. Bits 1-3 (the
    // limits) and the high byte are the state word's and the node's.
    c.axis_fault = [set](int axis) -> std::int32_t {
      const root::AxisTables& t = set->s.axes;
      if (!t.valid_axis(axis) || static_cast<std::size_t>(axis) >= t.trip_code.size()) return 0;
      const std::int32_t trip = t.trip_code[static_cast<std::size_t>(axis)] & 0xF;
      return trip != 0 ? 1 | (trip << 4) : 0;
    };
  } else {
    c.board_link_type = nullptr;
    c.link_stats = nullptr;
    c.board_identity = nullptr;
    c.node_state = nullptr;
    c.clear_node_checks = nullptr;
    c.axis_fault = nullptr;
  }
  root::set_command_handler(CMD_SET_HARDWARE, set ? &h_sethardware : nullptr);
  root::set_command_handler(CMD_RESET_PIPE, set ? &h_resetpipe : nullptr);
  root::set_command_handler(CMD_SET_MAC_ADDRESS, set ? &h_setmacaddress : nullptr);
  root::set_command_handler(CMD_PING_BOARDS, set ? &h_pingboards : nullptr);
  install_node_commands(set);
  if (set) {
    // A dead node link stops the run in order.
    set->nodes.stop_move = [] {
      if (root::RunPlanning* planning = root::planning_seams().run.planning) {
        planning->stopmove(root::core_state().timing.engaged);
      }
    };
  }
  install_live_control(set);
}

BoardSet* installed_board_set() { return g_set.load(); }

namespace {

// A board set with the ports it reaches them through.
struct OwnedBoardSet {
  devices::HostPortIo ports;  // the builtin set's are never opened: "no card"
  BoardSet set{root::core_state(), rtk::system_clock(), ports};
};
// Never destroyed: a set refers to the core state, which the program's end
// may destroy first, and the tick thread may still use it then.
std::unique_ptr<OwnedBoardSet>& keldrun_set() {
  static auto* s = new std::unique_ptr<OwnedBoardSet>;
  return *s;
}
std::unique_ptr<OwnedBoardSet>& builtin_set() {
  static auto* s = new std::unique_ptr<OwnedBoardSet>;
  return *s;
}

}  // namespace

void reset_board_sets() {
  install_board_set(nullptr);
  keldrun_set().reset();
  builtin_set().reset();
}

void install_keldrun_boards() {
  std::unique_ptr<OwnedBoardSet>& slot = keldrun_set();
  if (!slot) slot = std::make_unique<OwnedBoardSet>();
  devices::HostPortIo& ports = slot->ports;
  BoardSet& set = slot->set;
  std::string error;
  if (!ports.open(devices::kPc104Base, devices::kPc104PortCount, error)) {
    // Without the card's ports the link starts as no board link (as if the
    // host had said so) rather than a card link that fails its first packet;
    // the host's CMD_SET_HARDWARE still chooses.
    root::conprint("PC104 ports not available (%s): no board link until one is set\n", error.c_str());
    set.link.set_type(0);
  }
  set.net = board_net_from_environment();
  if (const char* dir = std::getenv("TAVIX_BOOT_DIR"); dir && *dir) set.boot.set_boot_folder(dir);
  install_board_set(&set);
}

void install_builtin_boards() {
  std::unique_ptr<OwnedBoardSet>& slot = builtin_set();
  if (!slot) slot = std::make_unique<OwnedBoardSet>();
  BoardSet& set = slot->set;
  set.link.set_type(0);
  install_board_set(&set);
}

}  // namespace tavix::hw
