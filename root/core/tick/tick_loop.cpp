#include "root/core/tick/tick_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "root/core/state/controller_log.h"
#include "root/core/tick/run_state.h"

namespace tavix::root {

using namespace rs;  // NOLINT: the run states read best unqualified here

namespace {
std::int32_t whole_ms(float ms) { return static_cast<std::int32_t>(std::trunc(ms)); }
}  // namespace

TickTock::TickTock(CoreState& s, const RunSeams& seams, BoardIo& boards, TickMessages& messages, rtk::Clock& clock)
    : s_(s), seams_(seams), boards_(boards), messages_(messages), clock_(clock) {}

std::int32_t TickTock::now_ms() const {
  return static_cast<std::int32_t>((clock_.now() - origin_) / rtk::kTicksPerMs);
}

void TickTock::start() {
  // The over-time threshold is the tick length in force now; a later engage
  // at another rate does not change it.
  threshold_s_ = s_.timing.tick_ms / 1000.0f;
  origin_ = clock_.now();
  s_.run.r_timeinc = 0.0;
  s_.run.r_rtime = 0.0;
  s_.run.r_rtime_base = 0.0f;
  s_.timing.next_due = now_ms() + whole_ms(s_.timing.tick_ms);
}

void TickTock::run(const std::atomic<bool>& stop) {
  while (!stop.load(std::memory_order_relaxed) && !rtk::stop_requested()) pass();
}

// The whole pass holds the core's lock but for its waits: the host-link side
// takes it between ticks and while the tick waits for its deadline.
void TickTock::pass() {
  const std::lock_guard<TablesMutex> lock(s_.tables_mutex);
  TickTiming& t = s_.timing;
  t.loop_now = now_ms();
  if (t.engaged && t.tick_due) {
    one_tick();
    if (messages_.answer_pending()) messages_.answer_tick();
  }
  if (messages_.pending()) {
    const std::uint8_t msg = messages_.take();
    t.current_msg = msg;
    t.last_msg = msg;
    // Its arguments come from the host-link thread, which never holds the
    // lock while it posts.
    messages_.process(msg);
    return;  // the next pass follows at once
  }
  if ((boards_.link_type() == kLinkPc104 || boards_.link_type() == kLinkUdp) && boards_.board_timing()) {
    t.tick_due = boards_.readtickdue(s_);
    if (t.tick_due) due_at_ = clock_.now();
    // Boards that are not engaged may give no ticks: an answer waiting for a
    // device is looked at every tick length by the clock.
    if (t.engaged == 0 && messages_.answer_pending()) {
      const std::int32_t at = now_ms();
      if (t.next_due - at <= 1) {
        t.next_due = at + std::max<std::int32_t>(1, whole_ms(t.tick_ms));
        messages_.answer_tick();
      }
    }
    return;
  }
  const rtk::KernelTime due = origin_ + static_cast<rtk::KernelTime>(t.next_due - 1) * rtk::kTicksPerMs;
  const rtk::KernelTime now = clock_.now();
  if (t.engaged == 0) {
    // Nothing ticks until engaged: sleep until a message comes, looking again
    // once a second. The deadlines move on in whole ticks meanwhile, so an
    // engage finds the next one ahead of it, not a backlog to run.
    // An answer waiting for a device is looked at every tick.
    const bool answering = messages_.answer_pending();
    {
      const TablesUnlocked waiting(s_.tables_mutex);
      messages_.wait(clock_, answering ? std::max(due, now) : now + kIdleWaitTicks);
    }
    const std::int32_t step = std::max<std::int32_t>(1, whole_ms(t.tick_ms));
    const std::int32_t at = now_ms();
    if (t.next_due - at <= 1) {
      if (t.robot_type != 1) t.tick_due = 1;
      t.next_due += step * ((at + 1 - t.next_due) / step + 1);
      due_at_ = origin_ + static_cast<rtk::KernelTime>(t.next_due - step - 1) * rtk::kTicksPerMs;
      if (answering) messages_.answer_tick();
    }
    return;
  }
  if (t.robot_type == 1) {
    // The robot's timer thread raises tick_due: look for it every kernel tick.
    {
      const TablesUnlocked waiting(s_.tables_mutex);
      clock_.sleep_until(std::min<rtk::KernelTime>(now + 1, std::max(due, now)));
    }
    ResolvedSeams x(seams_);
    if (x.robot.staubli_tick_due()) {
      t.tick_due = 1;
      due_at_ = clock_.now();
      t.next_due = now_ms() + whole_ms(t.tick_ms);
      return;
    }
  } else if (due > now) {
    // One absolute sleep to the moment the tick falls due (1 ms before the
    // deadline in whole milliseconds). A posted message ends it early: it is
    // served in the next pass, and the sleep to the same moment follows.
    const TablesUnlocked waiting(s_.tables_mutex);
    messages_.wait(clock_, due);
  } else {
    // Late (a tick that overran its period): the tick runs at once, but lets
    // the host side in for a kernel tick first, so an overrunning tick never
    // shuts the host link out of the core's state.
    const TablesUnlocked waiting(s_.tables_mutex);
    clock_.sleep_until(now + 1);
  }
  if (t.next_due - now_ms() <= 1) {
    if (t.robot_type != 1) t.tick_due = 1;  // the robot's own timer raises it otherwise
    due_at_ = due;
    t.next_due += whole_ms(t.tick_ms);
  }
}

// One tick: the phases of tick_phases.md, in its order (it says why each
// runs where it does).
void TickTock::one_tick() {
  start_tick_clock();         // 1 tick clock
  robot_step();               // 2 robot pacing
  board_exchange();           // 3 board output and input
  device_inputs();            // 4 device inputs
  mimic_inputs();             // 5 mimic inputs
  runstatetick(s_, seams_);   // 6 state machine and demands
  frame_bookkeeping();        // 7 frame bookkeeping and triggers
  if (on_tick_done) on_tick_done();
  check_overtime();           // 8 over-time check
  s_.timing.tick_due = 0;     // served
}

void TickTock::start_tick_clock() {
  TickTiming& t = s_.timing;
  t.prev_tick = t.last_tick;
  t.last_tick = t.tickstart;
  t.tickstart = now_ms();
  if (on_tick) on_tick(due_at_, clock_.now());
  ++t.test_ticks;
  ++t.total_ticks;
  ++t.move_ticks;
  if (t.test_ticks > t.ticks_per_second - 1) t.test_ticks = 0;
  t.gottick = 0;
}

void TickTock::check_overtime() {
  TickTiming& t = s_.timing;
  t.procend = now_ms();
  const std::int32_t took = t.procend - t.tickstart;
  if (t.test_ticks == 0 && s_.rec.move.i32(mvd::timing_log)) {
    logmsg("R: tickstart %ld procend %ld took %ld last tick %d\n", static_cast<long>(t.tickstart),
             static_cast<long>(t.procend), static_cast<long>(took), t.last_tick);
  }
  if (static_cast<float>(took) > threshold_s_ * 1000.0f) {
    ++overtime_;
    logmsg("I: Error time taken is %d test_ticks %d \n", took, t.test_ticks);
  }
}

void TickTock::robot_step() {
  TickTiming& t = s_.timing;
  ResolvedSeams x(seams_);
  if (t.robot_type == 0) return;
  if (t.robot_type != 2) {
    x.robot.staubli_tick();
    return;
  }
  // The UDP robot paces the tick: the next deadline follows its telegram,
  // pulled in further when the telegram did not come.
  if (x.robot.kuka_tickwait()) {
    t.next_due = whole_ms(static_cast<float>(now_ms()) + t.tick_ms - 2.0f);
    return;
  }
  t.next_due = whole_ms(static_cast<float>(now_ms()) + t.tick_ms - 5.0f);
  if (++t.robot_misses > 4) t.robot_fail = {1, 1};
}

void TickTock::tickio() {
  board_exchange();
  device_inputs();
}

void TickTock::board_exchange() {
  TickTiming& t = s_.timing;
  t.tick_due = 0;
  if (t.estop_hold != 0) --t.estop_hold;
  const std::int32_t io_mode = s_.rec.move.i32(mvd::tick_io_mode);
  if (io_mode >= 0) boards_.sendtrig(s_);
  boards_.sendtick(s_);
  if (io_mode == 0 || io_mode >= 2) boards_.videosync(s_);
  boards_.safetycheck(s_);
  boards_.sendremotemove(s_);
}

void TickTock::device_inputs() {
  ResolvedSeams x(seams_);
  x.live.hhb_buttons_step();
  timecode_trigger();
  x.live.tracker_step();
  x.ext_camera.extcam_tick();
  camera_poll();
}

void TickTock::timecode_trigger() {
  ResolvedSeams x(seams_);
  TickTiming& t = s_.timing;
  std::int32_t cur = 0;
  const bool valid = x.timecode.timecode_read(&cur);
  if (x.timecode.timecode_mode() != 1) return;
  const int st = s_.run.r_runstate;
  if (valid && (st == R_RRDY || st == 45 || st == 46)) {
    const std::int32_t trig = s_.rec.move.i32(mvd::timecode_trigger_frame);
    const std::int32_t prev = t.timecode_prev;
    const bool forward = s_.rec.move.f32(mvd::timecode_trigger_direction) > 1.0f;
    if (cur == trig) {
      x.planning.startmove();
      logmsg("Timecode trigger move at %d \n", cur);
      t.timecode_prev = 0;
    } else if (prev != 0 && forward && prev < trig && trig < cur) {
      if (cur <= trig + 5) {
        x.planning.startmove();
        logmsg("Z: Trigger move missed tc last %d curr %d trig %d\n", prev, cur, trig);
      } else {
        logmsg("Z: DON'T Trigger move missed tc last %d curr %d trig %d\n", prev, cur, trig);
      }
      t.timecode_prev = 0;
    } else if (prev != 0 && !forward && prev > trig && trig > cur) {
      if (cur >= trig - 5) {
        x.planning.startmove();
        logmsg("Z: Reverse Trigger move missed tc last %d curr %d trig %d\n", prev, cur, trig);
      } else {
        logmsg("Z: Reverse DON'T Trigger move missed tc last %d curr %d trig %d\n", prev, cur, trig);
      }
      t.timecode_prev = 0;
    }
  }
  t.timecode_prev = cur;
}

void TickTock::camera_poll() {
  ResolvedSeams x(seams_);
  std::int32_t& poll = s_.timing.camera_poll;
  if (poll == 0) return;
  if (poll > 5) {  // no answer for five ticks
    x.film_camera.arri_flush();
    x.film_camera.arri_request();
    poll = 0;
    return;
  }
  const int st = x.film_camera.arri_status();
  if (st == 0) {
    ++poll;
  } else if (st == '0' || st == '2' || st == '4') {
    poll = 0;
  } else if (st == '1') {
    x.film_camera.arri_request();
    poll = 0;
  } else {
    x.film_camera.arri_flush();
    x.film_camera.arri_request();
    poll = 0;
  }
}

void TickTock::mimic_inputs() {
  AxisTables& t = s_.axes;
  int input = 0;
  for (int a = 0; a < t.naxes; ++a) {
    const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
    if (r.type == kTypeMimicInput && input < kMimicInputs) {
      const auto k = static_cast<std::size_t>(input++);
      const std::int32_t p = t.act(a);
      if (p > t.mi_high[k]) {
        t.mi_high[k] = p;
        t.mi_dir[k] = -1;
      }
      if (p < t.mi_low[k]) {
        t.mi_low[k] = p;
        t.mi_dir[k] = 1;
      }
    }
    const std::int16_t ms = t.mimic_state[static_cast<std::size_t>(a)];
    if (ms == 1 || ms == 2 || ms == 4 || r.mimic_type >= 2) {
      const int ctl = r.mimic_controller == 0 ? a : r.mimic_controller;
      // An input axis is never driven: its demand follows where it is.
      if (t.valid_axis(ctl)) t.cmd(ctl) = t.act(ctl);
    }
  }
  // The same for the Cartesian values that an input drives.
  if (t.naxes == 0) return;
  for (int c = 0; c < 16; ++c) {
    const Cartdata& cart = s_.rec.cart[static_cast<std::size_t>(c)];
    const int ctl = std::clamp(cart.mimic_controller, 0, t.naxes - 1);
    const std::int16_t ms = t.cart_mimic_state[static_cast<std::size_t>(c)];
    if (ms == 1 || ms == 2 || ms == 4 || cart.mimic_type >= 2) {
      const int axis = ctl == 0 ? c : ctl;
      if (t.valid_axis(axis)) t.cmd(axis) = t.act(axis);
    }
  }
}

void TickTock::get_comms_state() {
  mimic_inputs();
  runstatetick(s_, seams_);
  frame_bookkeeping();
}

void TickTock::frame_bookkeeping() {
  ResolvedSeams x(seams_);
  x.triggers.frame_step();
}

}  // namespace tavix::root
