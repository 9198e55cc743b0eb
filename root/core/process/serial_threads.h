#pragma once
// The controller's serial threads and the robot timer's poll loop. SerialWrite
// owns every write to the devices' serial ports: other threads post a 4-byte
// header (the device number in its first int16) and then the data to its
// mailbox "ToSerial". SerialRead serves the "FromSerial" mailbox.

#include <cstdint>

#include "platform/rtk/catalogue.h"
#include "platform/rtk/semaphore.h"
#include "root/core/state/device_count.h"

namespace tavix::root {

// The device layer's port access: bytes written, or -1 when the device's port
// is not open. Installed by the device code; until then every port is closed.
using SerialPortWrite = int (*)(int device, const std::uint8_t* data, int n);
using SerialPortRead = int (*)(int device, std::uint8_t* data, int n);
void set_serial_ports(SerialPortWrite write, SerialPortRead read);

// The robot layer's test for a good robot packet and the timer semaphore it
// releases. Until installed the robot timer only waits for the process's end.
using RobotPacketRead = bool (*)();
void set_robot_poll(RobotPacketRead read, rtk::Semaphore* rtc_semaphore);
// The robot layer's own timer body: once installed, the robot timer thread
// runs it (it returns when the process ends) instead of the poll above.
using RobotTimerBody = void (*)();
void set_robot_timer(RobotTimerBody body);

void serialwrite_thread(rtk::ProcessDirectory& dir);
void serialread_thread(rtk::ProcessDirectory& dir);
void rtc_poll_loop();

// Posts one write for SerialWrite: the 4-byte header, then length bytes of
// data, kept together against other writers. Returns 0.
int serial_write(const std::uint8_t header4[4], int length, const std::uint8_t* data);

// Starts the SpaceMouse reader once; later calls return at once.
void spacemouse_start(void (*reader)());

// True once SerialWrite has its mailbox (writes before that are dropped).
bool serial_writer_ready();

// Last write error per device (the kernel's last error, sign-extended 16 bits).
std::int32_t serial_last_write_error(int device);
void reset_serial_threads();

}  // namespace tavix::root
