#pragma once
// The Staubli robot arm over EtherCAT: six CiA 402 joint drives in cyclic
// position mode behind an EtherCAT master (platform/ethercat).
//
// Every robot cycle (4 ms) "RTC Timer" writes each joint's control word and
// target into the output image and, on the first cycle of a controller
// tick, reads each joint's status word and actual position from the input
// image. "Alarm Thread" reads the input image and releases the timer's
// semaphore for each good one, so the cycles run in step with the bus. The
// tick thread spreads each tick's joint demands over the tick's cycles (a
// curve through the last tick targets) and takes the robot's positions into
// the joint axes' readings.
//
// The threads meet only here, under one lock: the timer leaves what the
// drives reported, the tick leaves the cycle targets of the next tick, each
// whole. A bus that stops answering makes the semaphore wait time out after
// two cycles: a miss. Five misses in a row make the robot lost: the joint
// axes' demands follow the positions it last reported, the axes read as
// not driven, and a run in progress is stopped under control. A card that
// loses its channel ends the robot for the rest of the run.
//
// Threads: rtc_loop on "RTC Timer", alarm_loop on "Alarm Thread";
// staubli_tick, robot_axis_switch on the tick thread; ethercat_init,
// robot_data and set_robot_mount on the host-link thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/ethercat/ethercat.h"
#include "platform/rtk/clock.h"
#include "platform/rtk/semaphore.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::rtk {
class RtThread;
}

namespace tavix::hw {

// The robot type the tick timing names while the Staubli robot drives the rig.
inline constexpr int kRobotStaubli = 1;

inline constexpr int kStaubliJoints = 6;
inline constexpr int kRobotCycleMs = 4;
inline constexpr std::size_t kStaubliOutputs = 48;
inline constexpr std::size_t kStaubliInputs = 66;
inline constexpr int kStaubliLostAfter = 5;   // missed cycles in a row that make the robot lost
inline constexpr int kStaubliOffCycles = 60;  // cycles a joint may be off before operation is disabled
inline constexpr std::uint32_t kStaubliStation = 256;  // the robot's first drive on the bus
inline constexpr int kEthercatFailed = 79;

// Robot cycles in a tick of tick_ms: its whole milliseconds over 4 (at least
// one). A tick that is no whole number of cycles logs the error line.
int robot_cycles_per_tick(float tick_ms, bool log);

class StaubliRobot {
 public:
  explicit StaubliRobot(rtk::Clock& clock);
  ~StaubliRobot();

  // The master to use (none: the open fails as with no card).
  void set_master(std::unique_ptr<ecat::Master> master);
  bool has_master() const { return master_ != nullptr; }

  // ---- Host-link thread. ----
  // Opens the driver and channel 0 of the last board found and sends the
  // start request: 0, or 79 with the failure logged.
  int ethercat_init();
  // The hardware command's robot selection 1: the open, the robot type,
  // the cycles started. 0 or 79.
  int start(float tick_ms);
  // The robot data command: 1 enable operation, 2 disable, 3 fault reset,
  // 5 the drives' scaling, 6 and 7 their diagnosis messages; the reply block
  // in every case. 0, or 2 for a code above 7.
  std::int16_t robot_data(int code, std::span<std::uint8_t, 160> out);
  void set_robot_mount(std::int32_t mount);

  // ---- Mailbox (host-link thread). ----
  // Puts a request and waits for its confirmation, which replaces it: 0, or
  // the driver's error or the confirmation's state.
  // `get_timeout_ms` waits for each try's confirmation; `refused` (when
  // given) is set when the confirmation came with a non-zero state.
  static constexpr std::uint32_t kMailboxGetTimeoutMs = 8;
  std::uint32_t SendRecv(ecat::Packet& p, std::uint32_t get_timeout_ms = kMailboxGetTimeoutMs, bool* refused = nullptr);
  // Reads an object of a drive: *len in is the room, out the bytes read.
  std::uint32_t sdo_upload(std::uint32_t station, std::uint32_t index, std::uint32_t sub, std::uint32_t* len,
                           std::uint8_t* data);
  std::uint32_t sdo_download(std::uint32_t station, std::uint32_t index, std::uint32_t sub, std::uint32_t len,
                             const std::uint8_t* data);
  std::uint32_t sdo_upload_byte(std::uint32_t station, std::uint32_t index, std::uint32_t sub, std::uint8_t& v);
  std::uint32_t sdo_download_byte(std::uint32_t station, std::uint32_t index, std::uint32_t sub, std::uint8_t v);
  std::uint32_t sdo_upload_int(std::uint32_t station, std::uint32_t index, std::uint32_t sub, std::int32_t& v);
  // Revolutions over encoder increments of joint j's drive; 0 when not read.
  double robot_axis_scaling(int joint);
  void robot_diag_messages(bool only_new);
  void robot_diag_message(int n);
  // The master's diagnostics, run after a good open above log level 4: the
  // bus state, then each slave's diagnosis. The slaves' handles: 0, or
  // 0x800A0009 for a confirmation that is no list, 0x800A0007 when it holds
  // more than `max`, or the transfer's failure.
  std::uint32_t slave_handles(std::vector<std::uint32_t>& handles, std::size_t max = 64);
  // Logs one slave's diagnosis (handle, addresses, state, last error, name,
  // emergency).
  std::uint32_t getSlaveDiag(std::uint32_t handle);
  // Logs the bus state.
  std::uint32_t test_channel();
  // Logs the positions last sent beside those last read, per joint, in
  // counts (decimal and hexadecimal) and joint values, and the drives'
  // status: printed when the robot is lost.
  void position_dump();
  // The controller's log level (the move record's), for the lines kept for
  // a debugging level; set by the tick and the hardware command.
  void set_log_level(int level) { log_level_.store(level); }

  // ---- "RTC Timer" and "Alarm Thread". ----
  // The timer's body: waits for the robot's start, then runs the cycles
  // until the robot ends or the process does.
  void rtc_loop();
  void alarm_loop();
  // Reads the input image (up to 10 tries); true when a good one came.
  bool robot_io_read();
  // Cycle c (1 to 5) of the tick: each joint's command value.
  void robot_cycle_targets(int c);
  // One cyclic exchange, c the cycle within the tick.
  void ReadWriteIOData(int c);

  // ---- Tick thread. ----
  // The tick's robot step: the robot's positions into the joint axes, the
  // cycle targets of the next tick, and the controlled stop of a run whose
  // robot is lost.
  void staubli_tick(root::CoreState& s);
  // True once after each tick's last cycle (the tick loop's tick due).
  bool take_tick_due() { return tick_due_.exchange(false); }
  int robot_axis_switch(const root::CoreState& s, int on, int axis);

  // ---- State (any thread). ----
  int type() const { return type_.load(); }
  bool lost() const { return lost_.load() != 0; }
  int misses() const { return misses_.load(); }
  std::uint16_t control_word(int j) const { return cw_[static_cast<std::size_t>(j)].load(); }
  double scale(int j) const;
  // The process's end or a test: threads stopped, channel and driver closed.
  void reset();
  // Ends the cycles (the process's end): the timer's body returns.
  void stop();

  // Called by the tick step when a run must stop (the composition root
  // installs the planner's controlled stop).
  std::function<void()> stop_move;

 private:
  void miss();
  void run_cycles();
  std::uint32_t io_error(const char* what, std::uint32_t e);

  rtk::Clock& clock_;
  std::unique_ptr<ecat::Master> master_;
  std::string board_;
  std::atomic<ecat::Channel> channel_{0};
  std::uint32_t packet_id_ = 0;
  std::mutex mailbox_;  // one mailbox transfer at a time

  std::atomic<int> type_{0};  // 0 off, 1 running, -1 ended
  std::atomic<int> log_level_{0};
  std::atomic<std::uint32_t> bus_state_{0};  // as the last channel test read it
  std::atomic<bool> stop_{false};
  std::atomic<bool> started_{false};
  std::atomic<float> tick_ms_{20.0f};
  std::atomic<bool> tick_due_{false};
  std::atomic<int> lost_{1};
  std::atomic<int> misses_{0};
  std::atomic<bool> link_error_{false};
  std::atomic<bool> enable_req_{false}, disable_req_{false}, fault_req_{false};
  std::array<std::atomic<int>, kStaubliJoints> axis_on_{};
  std::array<std::atomic<std::uint16_t>, kStaubliJoints> cw_{};
  std::atomic<float> mount_offset_{0.0f};
  rtk::Semaphore sem_{0, 1};
  std::shared_ptr<rtk::RtThread> alarm_;
  int wake_fd_ = -1;

  // Under m_.
  mutable std::mutex m_;
  std::array<std::uint8_t, kStaubliInputs> in_{};  // the last good input image
  std::array<double, kStaubliJoints> scale_{};
  std::array<float, kStaubliJoints> gain_{1, 1, 1, 1, 1, 1};
  std::array<float, kStaubliJoints> command_{};    // the joint value to reach (rig units)
  std::array<float, kStaubliJoints> sent_{};       // joint value sent (or read on cycle 0)
  std::array<float, kStaubliJoints> axis_read_{};  // axis value read
  std::array<std::int32_t, kStaubliJoints> target_sent_{};  // counts last written
  std::array<std::int32_t, kStaubliJoints> actual_read_{};  // counts last read
  std::array<std::uint16_t, kStaubliJoints> status_{};
  std::array<std::uint16_t, kStaubliJoints> counter_{};
  std::array<bool, kStaubliJoints> following_{};
  std::array<bool, kStaubliJoints> limit_{};
  bool fresh_ = false;             // positions read since the last tick
  int off_cycles_ = 0;
  // The cycle targets of a tick: cycles 1 to 5, per joint; `driven` marks
  // the joints with an axis.
  std::array<std::array<float, 5>, kStaubliJoints> cycle_target_{};
  unsigned driven_ = 0;

  // Tick thread only.
  std::array<std::array<float, 4>, kStaubliJoints> history_{};  // newest first
  bool primed_ = false;
  bool stop_sent_ = false;
};

// The process's Staubli robot (over the system clock).
StaubliRobot& staubli_robot();


}  // namespace tavix::hw
