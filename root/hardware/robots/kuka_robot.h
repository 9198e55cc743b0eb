#pragma once
// The KUKA robot arm over UDP and what the robot links share.
//
// The robot's sensor interface sends a telegram every 4 ms with its six axis
// angles and a counter (the IPOC); the controller answers each with six axis
// corrections (the angle each joint's axis demand stands for, less the angle
// the robot had at the first telegram) and the counter echoed. The "Kuka
// Timer" thread does the exchanges (kuka_exchange); the tick thread waits at
// the start of each tick for the exchanges done since the last one
// (kuka_tickwait), which paces the ticks by the robot.
//
// The two threads meet only here, under one lock: the exchange thread leaves
// the angles it was sent, and the tick thread takes them into the joint axes'
// readings (robot_position_in) and leaves the axis demands (as joint angles)
// that the next replies carry. Neither touches the other's tables.
//
// A robot that falls silent (5 exchanges or tick waits in a row without a
// telegram) is lost: the joint axes' demands follow the angles it last sent,
// the axes read as not driven, and a run in progress is stopped under
// control. The next telegram starts again from the robot's angles there.
//
// Threads: kuka_exchange on "Kuka Timer"; kuka_tickwait, tick_step,
// robot_axis_switch and set_robot_mount on the tick thread (or the host-link
// thread for the mount, a single word); robot_data on the host-link thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "common/serialdata.h"
#include "platform/rtk/clock.h"
#include "root/core/state/run_vars_core.h"
#include "root/hardware/robots/kuka_telegram.h"

namespace tavix::rtk {
class RtThread;
}

namespace tavix::hw {

// The robot type the tick timing names while the KUKA link drives the rig.
inline constexpr int kRobotKuka = 2;

class DevicePorts;

inline constexpr int kRobotSlot = 14;        // the device slot of the robot link's socket
inline constexpr int kRobotDebugSlot = 13;   // the debug echo of the telegrams
inline constexpr int kRobotDebugPort = 5151;
inline constexpr int kKukaLostAfter = 5;     // misses in a row that make the robot lost
inline constexpr int kKukaHistory = 200;     // telegram history entries
inline constexpr int kKukaTickHistory = 120; // tick-wait history entries
// Kernel ticks (0.1 ms) an exchange waits for a telegram, its poll pause, the
// tick's wait for an exchange and its poll pause.
inline constexpr std::uint64_t kKukaReceiveWait = 40;
inline constexpr std::uint64_t kKukaReceivePause = 10;
inline constexpr std::uint64_t kKukaTickWait = 60;
inline constexpr std::uint64_t kKukaTickPause = 5;

// The robot's joint constants (degrees, sign), joints 1 to 6: its zero
// angles differ from the rig's on the elbow and the wrist tilt, and four of
// its joints turn the other way.
inline constexpr std::array<float, kKukaJoints> kKukaOffset{0.0f, 0.0f, 90.0f, 0.0f, -90.0f, 0.0f};
inline constexpr std::array<float, kKukaJoints> kKukaSign{-1.0f, -1.0f, -1.0f, 1.0f, -1.0f, 1.0f};

// The six joint axes of a robot rig (rig model 11), joint order; -1 none.
std::array<int, kKukaJoints> robot_joint_axes(const Rigdata& rig);

// Turns the robot joint that drives `axis` on or off (`axis_on` in joint
// order): `on` when a joint drives it, else -1.
int switch_robot_joint(const root::CoreState& s, std::span<std::atomic<int>, kKukaJoints> axis_on, int on, int axis);

// A run whose robot (named in the log line) is lost stops under control,
// once each time the robot is lost, when the robot drives any of the rig's
// axes; `stop_sent` keeps the once.
void stop_run_of_lost_robot(const root::CoreState& s, const char* robot, bool lost, bool drives, bool& stop_sent,
                            const std::function<void()>& stop_move);

// What the robot data command's reply holds, by 32-bit entry.
namespace kukadata {
inline constexpr std::size_t kJointSlots = 19;  // 19..24 floats: the corrections last sent
inline constexpr std::size_t kTickGap = 28;     // kernel ticks between the two latest tick waits
inline constexpr std::size_t kTelegramGap = 29; // kernel ticks between the two latest telegrams
inline constexpr std::size_t kCounter1 = 30;
inline constexpr std::size_t kCounter2 = 31;
inline constexpr std::size_t kMisses = 32;
inline constexpr std::size_t kLastReceive = 33;
}  // namespace kukadata

class KukaRobot {
 public:
  KukaRobot(DevicePorts& ports, rtk::Clock& clock) : ports_(ports), clock_(clock) {}
  ~KukaRobot();

  // ---- Start (host-link thread, the hardware command). ----
  // Opens the robot link's socket from its record (and the debug echo when
  // asked); the status of the socket set-up (logged, not fatal).
  std::int16_t open(const Serialdata& record, bool debug);
  // Starts the "Kuka Timer" thread once; a second start keeps the running one.
  bool start_thread();
  void stop_thread();

  // ---- Exchange thread. ----
  // One exchange: waits up to 4 ms for a telegram and answers it. True when
  // a reply went out.
  bool kuka_exchange();
  // Reads a telegram and takes what it holds.
  void kuka_parse_telegram(const char* text, std::size_t n);
  // A telegram came: it is read, and the robot is there (not lost, no
  // misses, counted).
  void kuka_take_telegram(const char* text, std::size_t n);
  // Writes the reply for the last telegram; its length.
  std::size_t kuka_build_reply(char* out, std::size_t size);

  // ---- Tick thread. ----
  // Waits up to 6 ms for exchanges since the last call; their count (0: none
  // came, which is a miss).
  int kuka_tickwait();
  // The tick's side of the link: the robot's angles into the joint axes
  // (robot_position_in), this tick's demands out for the replies, and the
  // controlled stop of a run whose robot is lost.
  void tick_step(root::CoreState& s);
  // Enabling or disabling an axis: a robot rig's joint follows its axis only
  // while the axis is on. -1 when the axis is no joint of a robot rig.
  int robot_axis_switch(const root::CoreState& s, int on, int axis);
  // The robot's mounting (0 upright, 1 and 2 on a side): joint 1's offset.
  void set_robot_mount(std::int32_t mount);
  float mount_offset() const { return mount_offset_.load(); }

  // ---- Host-link thread. ----
  // The robot data command: code 1 clears the counters, 2 and 3 print the
  // histories, 4 the timing counters; the reply block in every case.
  void robot_data(int code, std::span<std::uint8_t, 160> out, const root::TickTiming& timing);
  void kuka_debug_dump(int which, int test_ticks);
  // The UDP robot's dumps (robot type 2); for any other robot type the
  // packet-time dump: each telegram's ask time and the gap before it.
  void robot_debug_dump(int which, int robot_type, int test_ticks);

  // ---- State (any thread). ----
  bool lost() const { return lost_.load() != 0; }
  int misses() const { return misses_.load(); }
  int telegrams() const { return counter1_.load(); }
  bool running() const { return thread_ != nullptr; }

  // The process's end or a test: thread stopped, socket left to the ports.
  void reset();

  // Called by the tick step when a run must stop (the composition root
  // installs the planner's controlled stop).
  void (*stop_move)() = nullptr;

 private:
  void miss();
  void record_telegram(float bytes, std::uint64_t ask, std::uint64_t get);

  DevicePorts& ports_;
  rtk::Clock& clock_;
  std::shared_ptr<rtk::RtThread> thread_;
  std::atomic<bool> stop_{false};

  // Shared by both threads without the lock: single words.
  std::atomic<int> misses_{0};
  std::atomic<int> lost_{1};
  std::atomic<int> first_{1};
  std::atomic<int> counter1_{0};
  std::atomic<int> counter2_{0};
  std::atomic<int> last_receive_{0};
  std::atomic<int> flag_{0};
  std::atomic<float> mount_offset_{0.0f};
  std::array<std::atomic<int>, kKukaJoints> axis_on_{};
  std::atomic<bool> debug_{false};

  // Under m_.
  mutable std::mutex m_;
  std::array<float, kKukaJoints> slot_{};     // robot angle read, then the correction sent
  std::array<float, kKukaJoints> initial_{};  // robot angle at the first telegram
  std::array<float, kKukaJoints> reported_{}; // rig angles of the last telegram
  unsigned reported_mask_ = 0;                // joints the last telegrams gave
  bool fresh_ = false;                        // a telegram came since the last tick
  bool follow_pending_ = false;               // a telegram came while the robot was lost
  std::array<float, kKukaJoints> demand_{};   // this tick's demands as rig angles
  unsigned demand_mask_ = 0;
  std::array<char, kKukaIpocMax + 1> ipoc_{};
  struct TelegramEntry { float bytes; std::uint64_t ask, get; };
  struct TickEntry { int count; std::uint64_t start, empty; };
  std::array<TelegramEntry, kKukaHistory> telegram_ring_{};
  std::array<TickEntry, kKukaTickHistory> tick_ring_{};
  int telegram_at_ = 0;
  int tick_at_ = 0;
  std::uint64_t last_echo_ = 0;

  // Tick thread only.
  bool stop_sent_ = false;
};

// The process's KUKA robot link (over device_ports() and the system clock).
KukaRobot& kuka_robot();


}  // namespace tavix::hw
