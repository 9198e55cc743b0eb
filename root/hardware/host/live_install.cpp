// Live control and the hand-held box in a controller process: made over the
// installed board set and put in every seam that waits for them.

#include <atomic>
#include <memory>

#include "common/engine_error.h"
#include "common/param_kind.h"
#include "root/core/commands/curve_transfer.h"
#include "root/core/commands/dispatcher.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/commands/run_commands.h"
#include "root/core/commands/system_start.h"
#include "root/core/compose/horizon_services.h"
#include "root/core/plan/core_planner.h"
#include "root/hardware/host/hardware_install.h"
#include "root/hardware/host/board_host.h"
#include "root/hardware/live/live_control.h"
#include "root/hardware/live/live_recording.h"
#include "root/hardware/live/mimic_follow.h"

namespace tavix::hw {

namespace {

// Declaration order is construction order, and it matters here: live takes a reference to box, and
// mimic takes references to live and, when nothing lies beneath, to no_evals. Moving box or
// no_evals below its users would hand out references to members not yet built.
struct LiveParts {
  LiveParts(BoardSet& boards, root::LiveInputs* beneath, root::AxisEvaluators* evals_beneath)
      : box(boards.boards),
        live(boards.s, box, root::command_state().move_by_command, beneath),
        mimic(boards.s, live, evals_beneath ? *evals_beneath : no_evals),
        recorder(boards.s),
        set(boards),
        inner(beneath),
        inner_evals(evals_beneath) {}
  HhbBox box;
  LiveControl live;
  root::AxisEvaluators no_evals;
  MimicFollow mimic;
  LiveRecorder recorder;
  BoardSet& set;
  // What stood in the run seams before this installation, possibly null; install_live_control puts
  // both pointers back when it uninstalls.
  root::LiveInputs* inner;
  root::AxisEvaluators* inner_evals;
};

// Non-owning view of the parts for the host commands and the seam callbacks; parts_slot owns them.
// Null means not installed, and each handler loads it once and works with that one value.
std::atomic<LiveParts*> g_parts{nullptr};

// Never destroyed while the process runs: the tick thread may still hold them.
std::unique_ptr<LiveParts>& parts_slot() {
  static auto* p = new std::unique_ptr<LiveParts>;
  return *p;
}

int naxes() { return root::system_tables().naxes; }

// The core's start runs first and the box is initialised only when it returns 0, so a refused
// start leaves the mappings and queued keys alone. After a successful start the host has to send
// its axis mappings again, because hhbinit clears them.
std::int16_t h_startsystem(root::CommandArgs& a) {
  const std::int16_t status = root::startsystem(a.sub, a.link.param_i32);
  LiveParts* p = g_parts.load();
  if (status == 0 && p) p->box.hhbinit(p->set.s, p->set.link.type());
  return status;
}
std::int16_t h_showtext(root::CommandArgs& a) {
  LiveParts* p = g_parts.load();
  if (!p) return E_UNIMPLEMENTED;
  p->box.show_text(a.sub, a.block(), a.size > 0 ? static_cast<std::size_t>(a.size) : 0);
  return 0;
}
std::int16_t h_setspeed(root::CommandArgs& a) {
  LiveParts* p = g_parts.load();
  if (!p) return E_UNIMPLEMENTED;
  p->box.set_speed(a.link.param_f32);
  return 0;
}
template <int Bank>
std::int16_t h_mapkey(root::CommandArgs& a) {
  LiveParts* p = g_parts.load();
  // The cast to uint16_t keeps bit 15 as a plain flag: -32763 arrives as 0x8005, which map_key
  // splits into key index 5 and the down direction.
  return p ? p->box.map_key(Bank, a.sub, static_cast<std::uint16_t>(a.link.param_i16), naxes())
           : std::int16_t{E_UNIMPLEMENTED};
}
template <int Bank>
std::int16_t h_mapfunction(root::CommandArgs& a) {
  LiveParts* p = g_parts.load();
  return p ? p->box.map_function(Bank, a.sub, static_cast<std::uint16_t>(a.link.param_i16))
           : std::int16_t{E_UNIMPLEMENTED};
}
template <bool Grip>
std::int16_t h_mapstick(root::CommandArgs& a) {
  LiveParts* p = g_parts.load();
  return p ? p->box.map_stick(a.sub, static_cast<std::uint16_t>(a.link.param_i16), naxes(), Grip)
           : std::int16_t{E_UNIMPLEMENTED};
}
// Index 0 takes the next function out of the queue, so each such request consumes an event; an
// empty queue answers -1 with status 0. An index above 7 also carries -1, but with status 15.
std::int16_t h_getkey(root::CommandArgs& a) {
  LiveParts* p = g_parts.load();
  if (!p) return E_UNIMPLEMENTED;
  a.link.replykind = static_cast<std::int16_t>(ParamKind::Int16);
  a.link.param_i16 = p->box.get_key(a.sub);
  return a.sub <= 7 ? std::int16_t{0} : std::int16_t{15};
}
std::int16_t h_getkeys(root::CommandArgs& a) {
  LiveParts* p = g_parts.load();
  if (!p) return E_UNIMPLEMENTED;
  std::size_t bytes = 0;
  const std::int16_t status = p->box.get_keys(a.sub, a.block(), bytes);
  a.link.replykind = static_cast<std::int16_t>(ParamKind::Block);
  a.link.replyblock = nullptr;  // written in place
  a.link.replylen = static_cast<std::int32_t>(bytes);
  return status;
}

void set_handlers(bool on) {
  root::set_command_handler(CMD_START_SYSTEM, on ? &h_startsystem : nullptr);
  root::set_command_handler(CMD_SHOW_HHB_TEXT, on ? &h_showtext : nullptr);
  root::set_command_handler(CMD_SET_HHB_SPEED, on ? &h_setspeed : nullptr);
  // For these two commands the template argument picks the key bank, 0 or 1; up or down comes from
  // bit 15 of the parameter, in map_key.
  root::set_command_handler(CMD_MAP_UP_BUTTON, on ? &h_mapkey<0> : nullptr);
  root::set_command_handler(CMD_MAP_DOWN_BUTTON, on ? &h_mapkey<1> : nullptr);
  root::set_command_handler(CMD_MAP_FUNCTION_BUTTON, on ? &h_mapfunction<0> : nullptr);
  root::set_command_handler(CMD_MAP_BUTTON_FUNCTION, on ? &h_mapfunction<1> : nullptr);
  root::set_command_handler(CMD_MAP_STICK, on ? &h_mapstick<false> : nullptr);
  root::set_command_handler(CMD_MAP_FORCE_STICK, on ? &h_mapstick<true> : nullptr);
  root::set_command_handler(CMD_GET_HHB_KEY, on ? &h_getkey : nullptr);
  root::set_command_handler(CMD_GET_HHB_KEYS, on ? &h_getkeys : nullptr);
}

}  // namespace

void install_live_control(BoardSet* set) {
  root::RunSeams& run = root::planning_seams().run;
  std::unique_ptr<LiveParts>& slot = parts_slot();
  root::LiveInputs* inner = run.live;
  // Without this, a second installation would record the old parts as its own lower layer, and
  // inner would point into an object about to be replaced.
  if (slot && inner == &slot->live) inner = slot->inner;  // installed again over itself
  root::AxisEvaluators* inner_evals = run.evals;
  if (slot && inner_evals == &slot->mimic) inner_evals = slot->inner_evals;
  // The published pointers are withdrawn first, so commands and callbacks arriving from here on
  // find null and back off before the parts behind them change.
  g_parts.store(nullptr);
  root::live_eval_services().store(nullptr);
  root::live_recording_setup().store(nullptr);
  if (slot && run.live == &slot->live) run.live = slot->inner;
  if (slot && run.evals == &slot->mimic) run.evals = slot->inner_evals;
  root::CommandSeams& c = root::command_seams();
  if (!set) {
    set_handlers(false);
    c.hhb_raw = nullptr;
    root::path_curve_builders().reset_cart_recorder = nullptr;
    root::installable_download_seams().mimic_insert_values = nullptr;
    slot.reset();  // uninstalled at the process reset, with the threads stopped
    return;
  }
  // The old parts stay alive (the tick may be in them); only a reset with
  // the threads stopped drops them, through a fresh install.
  slot.reset(new LiveParts(*set, inner, inner_evals));
  LiveParts* p = slot.get();
  run.live = &p->live;
  run.evals = &p->mimic;
  p->live.set_recorder(&p->recorder);
  root::live_recording_setup().store(&p->recorder);
  root::live_eval_services().store(&p->live);
  g_parts.store(p);
  set_handlers(true);
  // The callback looks the parts up at call time instead of capturing p, so it stays usable across
  // a reinstallation and does nothing while g_parts is null.
  root::path_curve_builders().reset_cart_recorder = [](int cart) {
    if (LiveParts* q = g_parts.load()) q->recorder.forget_cart(cart);
  };
  root::installable_download_seams().mimic_insert_values = [](float out[6]) {
    if (LiveParts* q = g_parts.load()) q->recorder.insert_values(out);
  };
  // This one reads the set directly, not through g_parts, so the captured pointer must stay valid
  // until an uninstall clears hhb_raw.
  c.hhb_raw = [set](int input) -> std::int32_t {
    const int ch = input;
    if (ch < 0 || ch >= kGripChannelsWithData) return 0;  // the board delivers four grip channels
    const auto hi = static_cast<std::size_t>(2 * ch);
    return set->boards.grip[hi] * 255 + set->boards.grip[hi + 1];
  };
}

}  // namespace tavix::hw
