/*
 * Connects the KUKA and Staubli robots to the controller by filling the planning, command and
 * download seams and, when a board set is already installed, its start and axis-switch hooks.
 * install_robot_link wires the KUKA alone; install_staubli_robot replaces the shared entries with
 * versions that serve both. The KUKA's start hook and stop callback come only from
 * install_robot_link, so having both robots needs that call first. The start hooks later write
 * timing.robot_type, which decides who answers the data command.
 */
#include "root/hardware/host/hardware_install.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "common/engine_error.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "platform/rtk/catalogue.h"
#include "platform/rtk/thread.h"
#include "root/core/commands/device_commands.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/commands/run_commands.h"
#include "root/core/plan/core_planner.h"
#include "root/core/process/serial_threads.h"
#include "root/core/process/shell.h"
#include "root/core/state/controller_log.h"
#include "root/curves/cseg.h"
#include "root/curves/mimic_state.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/host/board_host.h"
#include "root/hardware/host/device_run.h"
#include "root/hardware/robots/kuka_robot.h"
#include "root/hardware/robots/staubli_robot.h"

namespace tavix::hw {

namespace {

// The tick's robot role over the KUKA link.
class KukaRobotLink final : public root::RobotLink {
 public:
  int kuka_tickwait() override {
    KukaRobot& k = kuka_robot();
    // The robot's step runs only after the wait has ended, and the wait's own result is what the
    // caller gets back.
    const int n = k.kuka_tickwait();
    k.tick_step(root::core_state());
    return n;
  }
  bool isrobotaxis(int axis) override {
    return root::isrobotaxis(static_cast<std::int16_t>(axis), root::core_state().rec.rig) != 0;
  }
};

}  // namespace

void install_robot_link(DeviceProcess process) {
  static KukaRobotLink* link = new KukaRobotLink;
  root::planning_seams().run.robot = link;
  KukaRobot& k = kuka_robot();
  k.stop_move = [] {
    // Planning is looked up at the moment of the stop, not at installation, so the callback can be
    // set before planning exists; with none present it does nothing.
    if (root::RunPlanning* planning = root::planning_seams().run.planning) {
      planning->stopmove(root::core_state().timing.engaged);
    }
  };
  const bool with_thread = process == DeviceProcess::Keldrun;
  if (BoardSet* set = installed_board_set()) {
    // Bit 9 of the selection value goes to open as a flag: 0x0200 gives true, 0x0001 gives false.
    // The results of open and start_thread do not affect the answer: the selection returns 0 and
    // marks the KUKA as the robot.
    set->kuka_start = [with_thread](std::int16_t value) -> std::int16_t {
      KukaRobot& r = kuka_robot();
      (void)r.open(root::device_state().robot_device, ((value >> 9) & 1) != 0);
      // The built-in core answers no telegrams: its robot stays lost.
      if (with_thread) (void)r.start_thread();
      root::core_state().timing.robot_type = kRobotKuka;
      return 0;
    };
    set->boards.robot_axis_switch = [](const root::CoreState& s, int on, int axis) {
      return kuka_robot().robot_axis_switch(s, on, axis);
    };
  }
  root::command_seams().robot_data = [](int code, std::span<std::uint8_t, 160> out) -> std::int16_t {
    kuka_robot().robot_data(code, out, root::core_state().timing);
    return E_OK;
  };
  root::installable_download_seams().robot_mount = [](std::int32_t mount) { kuka_robot().set_robot_mount(mount); };
}

namespace {

// The tick's robot roles over both robot links.
class RobotLinks final : public root::RobotLink {
 public:
  int kuka_tickwait() override {
    KukaRobot& k = kuka_robot();
    const int n = k.kuka_tickwait();
    k.tick_step(root::core_state());
    return n;
  }
  void staubli_tick() override { staubli_robot().staubli_tick(root::core_state()); }
  bool staubli_tick_due() override {
    StaubliRobot& r = staubli_robot();
    // A robot that ended (its channel lost) no longer paces the ticks: the
    // controller's own timing takes over at once.
    if (r.type() == -1) {
      root::core_state().timing.robot_type = -1;
      return true;
    }
    return r.take_tick_due();
  }
  bool isrobotaxis(int axis) override {
    return root::isrobotaxis(static_cast<std::int16_t>(axis), root::core_state().rec.rig) != 0;
  }
};

void staubli_timer_body() { staubli_robot().rtc_loop(); }

}  // namespace

// Takes ownership of the master. In the built-in core it is not handed on but destroyed with the
// parameter, and the robot is given null.
void install_staubli_robot(DeviceProcess process, std::unique_ptr<ecat::Master> master) {
  StaubliRobot& r = staubli_robot();
  // The built-in core drives no robot over EtherCAT: its open fails.
  r.set_master(process == DeviceProcess::Keldrun ? std::move(master) : nullptr);
  static RobotLinks* links = new RobotLinks;
  root::planning_seams().run.robot = links;
  r.stop_move = [] {
    if (root::RunPlanning* planning = root::planning_seams().run.planning) {
      planning->stopmove(root::core_state().timing.engaged);
    }
  };
  if (process == DeviceProcess::Keldrun) root::set_robot_timer(&staubli_timer_body);
  if (BoardSet* set = installed_board_set()) {
    set->staubli_start = [](std::int16_t value) -> std::int16_t {
      root::CoreState& s = root::core_state();
      // The log level from the move record is set before the start, so the start itself already
      // runs with it.
      staubli_robot().set_log_level(s.rec.move.i32(mvd::log_level));
      const int started = staubli_robot().start(s.timing.tick_ms);
      // On failure robot_type keeps its earlier value, so the data command is not switched to a
      // robot that did not start.
      if (started != 0) {
        root::logmsg("I: FAILED to Connect to Staubli Robot over EtherCat Profi or Hilscher %d\n", value);
        return kEthercatFailed;
      }
      root::logmsg("I: Connect to Staubli Robot over EtherCat Profi or Hilscher %d\n", value);
      s.timing.robot_type = kRobotStaubli;
      return 0;
    };
    // Takes the place of the KUKA-only hook: both robots get the switch, and the KUKA's result is
    // the one returned.
    set->boards.robot_axis_switch = [](const root::CoreState& s, int on, int axis) {
      (void)staubli_robot().robot_axis_switch(s, on, axis);
      return kuka_robot().robot_axis_switch(s, on, axis);
    };
  }
  root::command_seams().robot_data = [](int code, std::span<std::uint8_t, 160> out) -> std::int16_t {
    // Any type other than Staubli, including the -1 set when that robot has ended, falls through
    // to the KUKA.
    if (root::core_state().timing.robot_type == kRobotStaubli) return staubli_robot().robot_data(code, out);
    kuka_robot().robot_data(code, out, root::core_state().timing);
    return E_OK;
  };
  // Both robots get the mounting whichever is selected, so one chosen later already has it.
  root::installable_download_seams().robot_mount = [](std::int32_t mount) {
    kuka_robot().set_robot_mount(mount);
    staubli_robot().set_robot_mount(mount);
  };
}

}  // namespace tavix::hw
