#pragma once
// What puts the controller's hardware into a process: each installer fills
// the core's seams and the installed board set's hooks with its room's parts.
// A composition root (the Keldrun process, the built-in core) calls them once
// the board set is installed, before the controller's threads start.

#include <memory>

#include "platform/ethercat/ethercat.h"
#include "root/hardware/devices/device_ports.h"

namespace tavix::hw {

struct BoardSet;

// Installs the process's device ports: the core's device seams and the
// serial threads' port access (port paths from TAVIX_SERIAL_PORTS), and the
// devices of the tick: the timecode reader, the video sync on the installed
// boards, and their figures in the run-information reply.
void install_device_ports(DeviceProcess process);

// Installs the robot link: the hardware command's robot selection, the
// robot data command, the joint switch on enable and disable, the mounting
// from the rig record, and the tick's robot step. In the built-in core the
// link opens its socket but runs no exchange thread.
void install_robot_link(DeviceProcess process);

// Installs the robot: the hardware command's robot selection 1, the timer
// thread's body (Keldrun), the robot data command and the joint switch for
// both robot links, and the tick's robot step. `master` is the EtherCAT
// master to drive (null: none, the selection fails as with no card).
void install_staubli_robot(DeviceProcess process, std::unique_ptr<ecat::Master> master);

// Installs live control and the box over the installed board set: the tick's
// live role and key step, the position evaluators' hand-held positions, the
// box's host commands, the stick reads of the tick messages and the box's
// start at system start. Null uninstalls.
void install_live_control(BoardSet* set);

}  // namespace tavix::hw
