/*
 * Keeps a robot arm in step with the controller over UDP. The exchange thread takes one telegram
 * at a time, stores the reported joint angles, answers with corrections and the telegram's own
 * IPOC, and then raises flag_. The tick side waits for that in kuka_tickwait; tick_step turns the
 * angles into axis counts, and axis commands into the demands that later replies use. Angles,
 * demands and the history rings are shared under m_, while counters and switches are atomics.
 * Missed telegrams add up until the robot counts as lost, which stops a run it drives.
 */
#include "root/hardware/robots/kuka_robot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/engine_error.h"
#include "common/le_bytes.h"
#include "common/rigdata.h"
#include "platform/rtk/catalogue.h"
#include "platform/rtk/thread.h"
#include "root/core/commands/device_commands.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/commands/run_commands.h"
#include "root/core/plan/core_planner.h"
#include "root/core/process/shell.h"
#include "root/core/state/controller_log.h"
#include "common/movedata.h"
#include "root/curves/mimic_state.h"
#include "root/hardware/devices/device_ports.h"

namespace tavix::hw {

namespace {

constexpr int kKukaPriority = 130;
constexpr std::size_t kKukaStack = 4096;
constexpr const char* kKukaThread = "Kuka Timer";
// The debug echo stays on this machine: a technician listens on the
// loopback, nothing of the robot's traffic leaves the controller unasked.
constexpr std::uint32_t kDebugAddress = 0x0100007Fu;  // 127.0.0.1, first number lowest

std::uint8_t addr_byte(std::uint32_t a, int k) { return static_cast<std::uint8_t>((a >> (8 * k)) & 0xFF); }

// Entries are four bytes each, so the 160-byte block holds entries 0 to 39; entry must stay in
// that range.
void put_i32(std::span<std::uint8_t, 160> out, std::size_t entry, std::int32_t v) {
  store_u32le(out.data() + 4 * entry, static_cast<std::uint32_t>(v));
}
void put_f32(std::span<std::uint8_t, 160> out, std::size_t entry, float v) {
  std::uint32_t u = 0;
  std::memcpy(&u, &v, 4);
  store_u32le(out.data() + 4 * entry, u);
}

}  // namespace

std::array<int, kKukaJoints> robot_joint_axes(const Rigdata& rig) {
  std::array<int, kKukaJoints> out{};
  out.fill(-1);
  constexpr int kRobotModel = 11;
  // For another model the joints stay at -1, which tick_step and switch_robot_joint both skip, so
  // no axis is driven.
  if (rig.model() != kRobotModel) return out;
  const std::array<std::size_t, kKukaJoints> fields{rig::kAxisRotate, rig::kAxisLift, rig::kAxisOuterArm,
                                                    rig::kAxisPan,    rig::kAxisTilt, rig::kAxisRoll};
  for (std::size_t j = 0; j < fields.size(); ++j) out[j] = rig.i32(fields[j]);
  return out;
}

// The thread's loop uses this object, so it is joined before the members go.
KukaRobot::~KukaRobot() { stop_thread(); }

std::int16_t KukaRobot::open(const Serialdata& record, bool debug) {
  const std::uint32_t a = record.ip_address;
  const bool blocking = record.words_56[4] != 0;  // the blocking flag, byte 72
  root::logmsg("I: Init Kuka address %d.%d.%d.%d Port %d %sBlocking\n", addr_byte(a, 0), addr_byte(a, 1),
               addr_byte(a, 2), addr_byte(a, 3), static_cast<int>(record.socket_port), blocking ? " " : "Non-");
  // The robot's socket: UDP, bound to the record's port on the adapter that
  // faces the robot, answering the robot's address. It never blocks: the
  // exchange polls it with its own time-out.
  Serialdata rec = record;
  rec.function = kRobotSlot;
  rec.mode = 1;
  rec.link = 1;
  rec.direction = 3;
  const std::int16_t status = ports_.socket_set(kRobotSlot, rec);
  root::device_state().robot_device.handle = rec.handle;
  // Off while the debug socket is set up again, and left off if that fails; the status returned is
  // that of the robot's socket alone.
  debug_.store(false);
  if (debug) {
    Serialdata d{};
    d.function = kRobotDebugSlot;
    d.mode = 1;
    d.link = 1;
    d.direction = 2;
    d.socket_port = kRobotDebugPort;
    d.ip_address = kDebugAddress;
    if (ports_.socket_set(kRobotDebugSlot, d) == 0) debug_.store(true);
    root::logmsg("I: Init debug to address %d.%d.%d.%d Port %d \n", addr_byte(kDebugAddress, 0),
                 addr_byte(kDebugAddress, 1), addr_byte(kDebugAddress, 2), addr_byte(kDebugAddress, 3),
                 kRobotDebugPort);
  }
  return status;
}

bool KukaRobot::start_thread() {
  if (thread_ != nullptr) return true;  // one exchange thread whatever the host selects again
  // stop_thread leaves stop_ set, so without this a restarted loop would end at once.
  stop_.store(false);
  std::string error;
  std::unique_ptr<rtk::RtThread> t = rtk::RtThread::create(kKukaThread, kKukaPriority, kKukaStack, [this] {
    while (!stop_.load() && !rtk::stop_requested()) {
      if (kuka_exchange()) flag_.fetch_add(1);
    }
  }, error);
  if (!t) {
    root::fatalerror("Cannot create kuka rtime process");
    return false;
  }
  thread_ = std::move(t);
  root::ShellState& sh = root::shell();
  if (sh.dir && !sh.dir->catalog(kKukaThread, thread_)) {
    root::fatalerror("Cannot catalog thread Kuka Timer");
    return false;
  }
  root::logmsg("Kuka inited using semaphores\n");
  return true;
}

// kuka_exchange tests stop_ while it waits, so the join need not last the full receive wait. Call
// it without m_ held: the exchange takes that lock, and the join could then never end.
void KukaRobot::stop_thread() {
  stop_.store(true);
  if (thread_) thread_->join();
  thread_.reset();
}

void KukaRobot::record_telegram(float bytes, std::uint64_t ask, std::uint64_t get) {
  // The caller holds m_. The index moves first, so telegram_at_ is the newest entry.
  telegram_at_ = (telegram_at_ + 1) % kKukaHistory;
  telegram_ring_[static_cast<std::size_t>(telegram_at_)] = {bytes, ask, get};
}

// Both the exchange thread and a timed-out tick count here, so a silence adds misses from two
// sides. Setting first_ makes the next whole telegram supply new starting angles.
void KukaRobot::miss() {
  const int n = misses_.fetch_add(1) + 1;
  if (n < kKukaLostAfter) return;
  if (lost_.exchange(1) == 0) {
    root::logmsg("R: Kuka robot lost after %d missed telegrams\n", n);
  }
  first_.store(1);
}

bool KukaRobot::kuka_exchange() {
  // One byte more than a receive may fill, and zeroed, so the text stays zero-ended.
  std::array<std::uint8_t, kKukaBuffer + 1> rx{};
  const std::uint64_t ask = clock_.now();
  int got = 0;
  for (;;) {
    got = ports_.socket_receive(kRobotSlot, rx.data(), static_cast<int>(kKukaBuffer));
    const std::uint64_t elapsed = clock_.now() - ask;
    if (got >= 1 || elapsed >= kKukaReceiveWait || stop_.load()) break;
    clock_.sleep_ticks(kKukaReceivePause);
  }
  const std::uint64_t get = clock_.now();
  last_receive_.store(got);
  if (got < 1) {
    const bool was_lost = lost_.load() != 0;
    miss();
    if (!was_lost && lost_.load() != 0) kuka_debug_dump(0, 0);
    return false;
  }
  const auto* text = reinterpret_cast<const char*>(rx.data());
  if (debug_.load()) {
    const int sent = ports_.send_udp(kRobotDebugSlot, rx.data(), got);
    if (sent != 0) {
      std::lock_guard<std::mutex> lock(m_);
      // The clock difference over 10 is printed as milliseconds: 120 ticks show as 12.0.
      root::logmsg("Debug %d time %d delay %3.1fms bytes %d\n", sent, static_cast<int>(get),
                   static_cast<double>(get - last_echo_) / 10.0, got);
      last_echo_ = get;
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    record_telegram(static_cast<float>(got), ask, get);
  }
  // Taken before the reply is built, so that the reply carries this telegram's IPOC and, for a
  // joint without a demand, its angle.
  kuka_take_telegram(text, static_cast<std::size_t>(got));
  std::array<char, kKukaBuffer> reply{};
  const std::size_t n = kuka_build_reply(reply.data(), reply.size());
  if (n == 0) return false;
  return ports_.send_udp(kRobotSlot, reinterpret_cast<const std::uint8_t*>(reply.data()), static_cast<int>(n)) >= 1;
}

void KukaRobot::kuka_take_telegram(const char* text, std::size_t n) {
  // Parsed while lost_ still shows the old state: the parser uses it to see that the robot has
  // come back. Any received bytes clear the loss, even when no angles could be read.
  kuka_parse_telegram(text, n);
  lost_.store(0);
  misses_.store(0);
  counter1_.fetch_add(1);
  counter2_.fetch_add(1);
}

void KukaRobot::kuka_parse_telegram(const char* text, std::size_t n) {
  const KukaTelegram t = kuka_read_telegram(text, n);
  std::lock_guard<std::mutex> lock(m_);
  // Only a whole line of six angles is taken: a part of one would leave
  // joints without the angle their corrections start from.
  if (t.axisact && t.values == kKukaJoints) {
    const bool first = first_.load() != 0;
    for (std::size_t j = 0; j < kKukaJoints; ++j) {
      // rel is the reading less its offset, and the sign then turns it into the sense the axes
      // use. For an offset of 90 and a sign of -1, 100 degrees give rel 10 and reported_ -10.
      const float rel = t.degrees[j] - kKukaOffset[j];
      if (first) initial_[j] = rel;
      slot_[j] = rel * kKukaSign[j];
      reported_[j] = slot_[j];
    }
    reported_mask_ = (1u << kKukaJoints) - 1;
    fresh_ = true;
    // A robot found again (or found at last): its joint demands take its
    // angles before anything drives it.
    if (lost_.load() != 0 || first) follow_pending_ = true;
    // first_ stays set through telegrams without six angles, even after the loss is cleared, so
    // the starting angles come from a whole line.
    first_.store(0);
  }
  if (t.has_ipoc) ipoc_ = t.ipoc;
}

std::size_t KukaRobot::kuka_build_reply(char* out, std::size_t size) {
  std::array<float, kKukaJoints> c{};
  std::array<char, kKukaIpocMax + 1> ipoc{};
  {
    std::lock_guard<std::mutex> lock(m_);
    for (std::size_t j = 0; j < kKukaJoints; ++j) {
      // A joint whose demand the tick has not given (no axis, the axis off,
      // or the robot just found) is told to stay where it is.
      const bool has_demand = (demand_mask_ & (1u << j)) != 0 && !follow_pending_ && axis_on_[j].load() != 0;
      const float target = has_demand ? demand_[j] : reported_[j];
      // Corrections count from the starting angles, so holding still is not a correction of zero.
      // With initial_ 10 and sign 1, a reported 11 answers 1 and a demand of 12.5 answers 2.5.
      // slot_ held the reported angle until now; robot_data shows whichever was written last.
      slot_[j] = target * kKukaSign[j] - initial_[j];
      c[j] = slot_[j];
    }
    ipoc = ipoc_;
  }
  // The hw:: is needed: inside the class the plain name means this member, not the free function.
  return hw::kuka_build_reply(out, size, c, ipoc.data());
}

int KukaRobot::kuka_tickwait() {
  const std::uint64_t start = clock_.now();
  std::uint64_t empty = 0;
  int count = 0;
  for (;;) {
    // Takes the whole count and leaves 0 in one step, so an exchange that ends meanwhile is kept
    // for the next tick. A count of 2 means two telegrams were answered since the last call.
    count = flag_.exchange(0);
    if (count != 0) break;
    const std::uint64_t now = clock_.now();
    empty = now;
    if (now - start >= kKukaTickWait) break;
    clock_.sleep_ticks(kKukaTickPause);
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    tick_at_ = (tick_at_ + 1) % kKukaTickHistory;
    tick_ring_[static_cast<std::size_t>(tick_at_)] = {count, start, empty};
  }
  if (count == 0) miss();
  return count;
}

// Holds m_ to its end, stop_move included, so that callback must not call a method here that takes
// the lock. lost is read once so that the whole step goes by one answer.
void KukaRobot::tick_step(root::CoreState& s) {
  const std::array<int, kKukaJoints> axes = robot_joint_axes(s.rec.rig);
  const bool lost = lost_.load() != 0;
  std::lock_guard<std::mutex> lock(m_);
  // The angles of the telegrams since the last tick into the joint axes'
  // readings; while the robot is lost, just found, or a joint's axis is
  // off, the demand follows too. (A silent robot moves nothing: the demands
  // a stop plans are left alone.)
  const bool follow_all = lost || follow_pending_;
  std::array<float, kKukaJoints> demand{};
  unsigned mask = 0;
  bool drives = false;
  for (std::size_t j = 0; j < kKukaJoints; ++j) {
    const int a = axes[j];
    if (!s.axes.valid_axis(a)) continue;
    drives = true;
    const auto i = static_cast<std::size_t>(a);
    const float scale = s.axes.axis[i].display_scale;
    const bool on = axis_on_[j].load() != 0;
    if (fresh_ && (reported_mask_ & (1u << j)) != 0 && scale != 0.0f && std::isfinite(scale)) {
      // At a scale of 0.001 an angle of 45 becomes 45000 counts. The 2.0e9 bound keeps the cast
      // inside a 32-bit integer, and a zero or non-finite scale was already turned away.
      const double counts = std::round(static_cast<double>(reported_[j]) / static_cast<double>(scale));
      if (std::isfinite(counts) && std::fabs(counts) < 2.0e9) {
        const auto c = static_cast<std::int32_t>(counts);
        // While the axis is off the command tracks the robot, so switching it on starts from where
        // the arm stands rather than from an old demand.
        if (follow_all || !on) s.axes.cmd(a) = c;
        s.axes.act(a) = c;
      }
    }
    s.axes.state_word[i] = (s.axes.state_word[i] & ~1) | ((on && !lost) ? 1 : 0);
    s.axes.limit_flags[i] = 0;
    // Read after the command may have followed the robot, so a robot just found gets its own angle
    // back as its demand.
    demand[j] = static_cast<float>(s.axes.cmd(a)) * scale;
    if (std::isfinite(demand[j])) mask |= 1u << j;
  }
  // The parser sets both flags under one lock, so the tick that clears follow_pending_ also had
  // fresh angles to follow.
  follow_pending_ = false;
  fresh_ = false;
  demand_ = demand;
  demand_mask_ = mask;
  // A run whose robot is lost stops under control, once each time, when
  // the robot drives any of the rig's axes.
  stop_run_of_lost_robot(s, "Kuka", lost, drives, stop_sent_, stop_move);
}

int switch_robot_joint(const root::CoreState& s, std::span<std::atomic<int>, kKukaJoints> axis_on, int on, int axis) {
  const std::array<int, kKukaJoints> axes = robot_joint_axes(s.rec.rig);
  int result = -1;
  for (std::size_t j = 0; j < kKukaJoints; ++j) {
    // Joints without an axis hold -1, so without the axis < 0 test a request for axis -1 would
    // switch them. With no match the result stays -1; otherwise it is on as passed.
    if (axes[j] != axis || axis < 0) continue;
    axis_on[j].store(on != 0 ? 1 : 0);
    result = on;
    if (s.rec.move.i32(tavix::mvd::log_level) > 5 && s.axes.valid_axis(axis)) {
      root::logmsg("Turning %s robot axis %d id %d state is %d\n", on != 0 ? "On" : "Off", axis, static_cast<int>(j),
                   s.axes.state_word[static_cast<std::size_t>(axis)]);
    }
  }
  return result;
}

void stop_run_of_lost_robot(const root::CoreState& s, const char* robot, bool lost, bool drives, bool& stop_sent,
                            const std::function<void()>& stop_move) {
  // An answer from the robot clears the latch, which gives one stop per loss. An idle run does not
  // set it, so a move started later while the robot is still lost is stopped too.
  if (!lost) {
    stop_sent = false;
    return;
  }
  if (drives && !stop_sent && !root::is_idle_state(s.run.r_runstate)) {
    stop_sent = true;
    root::logmsg("W: The %s robot does not answer: the move is stopped\n", robot);
    if (stop_move) stop_move();
  }
}

int KukaRobot::robot_axis_switch(const root::CoreState& s, int on, int axis) {
  return switch_robot_joint(s, axis_on_, on, axis);
}

void KukaRobot::set_robot_mount(std::int32_t mount) {
  mount_offset_.store(mount == 1 ? 90.0f : mount == 2 ? -90.0f : 0.0f);
}

void KukaRobot::robot_data(int code, std::span<std::uint8_t, 160> out, const root::TickTiming& t) {
  const int test_ticks = t.test_ticks;
  // The commands run before m_ is taken because the dumps lock it themselves, and a std::mutex may
  // not be locked twice by one thread. A code outside 1 to 4 just fills the block.
  switch (code) {
    case 1:
      counter1_.store(0);
      counter2_.store(0);
      misses_.store(0);
      break;
    case 2: robot_debug_dump(0, t.robot_type, test_ticks); break;
    case 3: robot_debug_dump(1, t.robot_type, test_ticks); break;
    case 4:
      root::logmsg("Test Ticks %d \n", test_ticks);
      root::logmsg("Robot Alive %d Robot Fails  %d  Robot is %d\n", counter1_.load(), misses_.load(), lost_.load());
      root::logmsg("Tickproc end %d tickproc_now  %d  nowits %d\n", t.next_due, t.tickstart, t.loop_now);
      break;
    default: break;
  }
  std::lock_guard<std::mutex> lock(m_);
  for (std::size_t e = 13; e <= 18; ++e) put_f32(out, e, 0.0f);
  for (std::size_t j = 0; j < kKukaJoints; ++j) put_f32(out, kukadata::kJointSlots + j, slot_[j]);
  const auto at = static_cast<std::size_t>(tick_at_);
  const auto before = static_cast<std::size_t>((tick_at_ + kKukaTickHistory - 1) % kKukaTickHistory);
  put_i32(out, kukadata::kTickGap, static_cast<std::int32_t>(tick_ring_[at].start - tick_ring_[before].start));
  // Until a telegram has been counted, at the start or after code 1, this entry keeps what the
  // caller put there.
  if (counter1_.load() != 0) {
    const auto tn = static_cast<std::size_t>(telegram_at_);
    const auto tb = static_cast<std::size_t>((telegram_at_ + kKukaHistory - 1) % kKukaHistory);
    put_i32(out, kukadata::kTelegramGap, static_cast<std::int32_t>(telegram_ring_[tn].get - telegram_ring_[tb].get));
  }
  put_i32(out, kukadata::kCounter1, counter1_.load());
  put_i32(out, kukadata::kCounter2, counter2_.load());
  put_i32(out, kukadata::kMisses, misses_.load());
  put_i32(out, kukadata::kLastReceive, last_receive_.load());
}

void KukaRobot::robot_debug_dump(int which, int robot_type, int test_ticks) {
  if (robot_type == 2) {
    kuka_debug_dump(which, test_ticks);
    return;
  }
  std::lock_guard<std::mutex> lock(m_);
  // Runs from the oldest entry to the newest, so the first line's difference compares the oldest
  // entry with the newest.
  for (int k = 1; k <= kKukaHistory; ++k) {
    const int i = (telegram_at_ + k) % kKukaHistory;
    const int p = (i + kKukaHistory - 1) % kKukaHistory;
    const TelegramEntry& e = telegram_ring_[static_cast<std::size_t>(i)];
    const TelegramEntry& b = telegram_ring_[static_cast<std::size_t>(p)];
    root::logmsg("Pkt %d DC %12.5f Delay %12.5f  Delta %d \n", i, static_cast<double>(e.ask) / 1000000.0,
                 (static_cast<double>(e.ask) - static_cast<double>(b.ask)) / 1000000.0, static_cast<int>(e.get));
  }
  root::logmsg("Test Ticks %d recposptr %d\n", test_ticks, telegram_at_);
}

void KukaRobot::kuka_debug_dump(int which, int test_ticks) {
  std::lock_guard<std::mutex> lock(m_);
  if (which == 0) {
    for (int k = 1; k <= kKukaHistory; ++k) {
      const int i = (telegram_at_ + k) % kKukaHistory;
      const int p = (i + kKukaHistory - 1) % kKukaHistory;
      const TelegramEntry& e = telegram_ring_[static_cast<std::size_t>(i)];
      const TelegramEntry& b = telegram_ring_[static_cast<std::size_t>(p)];
      root::logmsg("%03d Bytes %4.1f ask %4d Get %4d Ask delay %3d Recv Delay %3d \n", i, static_cast<double>(e.bytes),
                   static_cast<int>(e.ask), static_cast<int>(e.get), static_cast<int>(e.ask - b.ask),
                   static_cast<int>(e.get - b.get));
    }
  } else {
    for (int k = 1; k <= kKukaTickHistory; ++k) {
      const int i = (tick_at_ + k) % kKukaTickHistory;
      const int p = (i + kKukaTickHistory - 1) % kKukaTickHistory;
      const TickEntry& e = tick_ring_[static_cast<std::size_t>(i)];
      const TickEntry& b = tick_ring_[static_cast<std::size_t>(p)];
      root::logmsg("%03d Sema1 %d Sema2 %4.1f Sema3 %4.1f Ask delay %3d Recv Delay %3d \n", i, e.count,
                   static_cast<double>(e.start) / 10.0, static_cast<double>(e.empty) / 10.0,
                   static_cast<int>(e.start - b.start), static_cast<int>(e.empty - b.empty));
    }
  }
  root::logmsg("Kuka: Test Ticks %d recposptr %d - recsemaptr %d\n", test_ticks, telegram_at_, tick_at_);
  root::logmsg("Robot Alive %d Robot Fails  %d  Robot is %d\n", counter1_.load(), misses_.load(), lost_.load());
}

void KukaRobot::reset() {
  // First, and outside the lock: a running exchange would write into the fields cleared below, and
  // joining under m_ could wait on a thread that itself waits for m_.
  stop_thread();
  misses_.store(0);
  // The robot counts as lost until it answers, so one that has not spoken yet gives no loss
  // message when misses add up.
  lost_.store(1);
  first_.store(1);
  counter1_.store(0);
  counter2_.store(0);
  last_receive_.store(0);
  flag_.store(0);
  mount_offset_.store(0.0f);
  for (auto& a : axis_on_) a.store(0);
  debug_.store(false);
  std::lock_guard<std::mutex> lock(m_);
  slot_ = {};
  initial_ = {};
  reported_ = {};
  reported_mask_ = 0;
  fresh_ = false;
  follow_pending_ = false;
  demand_ = {};
  demand_mask_ = 0;
  ipoc_ = {};
  telegram_ring_ = {};
  tick_ring_ = {};
  telegram_at_ = 0;
  tick_at_ = 0;
  last_echo_ = 0;
  stop_sent_ = false;
}

// Never destroyed: the exchange thread may still run while the process ends.
KukaRobot& kuka_robot() {
  static KukaRobot* k = new KukaRobot(device_ports(), rtk::system_clock());
  return *k;
}

}  // namespace tavix::hw
