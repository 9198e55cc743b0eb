#include "root/core/process/serial_threads.h"

#include <poll.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "root/core/state/controller_log.h"
#include "root/core/process/shell.h"

namespace tavix::root {

namespace {

std::atomic<SerialPortWrite> g_port_write{nullptr};
std::atomic<SerialPortRead> g_port_read{nullptr};
std::atomic<RobotPacketRead> g_robot_read{nullptr};
std::atomic<rtk::Semaphore*> g_rtc_semaphore{nullptr};
std::atomic<RobotTimerBody> g_robot_timer{nullptr};
std::array<std::atomic<std::int32_t>, kDevices> g_write_error{};

std::mutex g_writers;  // keeps a header and its data together
std::shared_ptr<rtk::DataMailbox> g_toserial;
std::mutex g_toserial_mutex;

std::shared_ptr<rtk::DataMailbox> toserial() {
  std::lock_guard<std::mutex> lock(g_toserial_mutex);
  return g_toserial;
}

}  // namespace

void set_serial_ports(SerialPortWrite write, SerialPortRead read) {
  g_port_write.store(write);
  g_port_read.store(read);
}

void set_robot_poll(RobotPacketRead read, rtk::Semaphore* rtc_semaphore) {
  g_rtc_semaphore.store(rtc_semaphore);
  g_robot_read.store(read);
}

bool serial_writer_ready() { return toserial() != nullptr; }

std::int32_t serial_last_write_error(int device) {
  return device >= 0 && device < kDevices ? g_write_error[static_cast<std::size_t>(device)].load() : 0;
}

void reset_serial_threads() {
  for (auto& e : g_write_error) e.store(0);
  std::lock_guard<std::mutex> lock(g_toserial_mutex);
  g_toserial.reset();
}

void serialwrite_thread(rtk::ProcessDirectory& dir) {
  std::string error;
  std::shared_ptr<rtk::DataMailbox> mbx = dir.create_mailbox("ToSerial", error);
  if (!mbx) {
    fatalerror("Cannot create toserial data mailbox (%s)", error.c_str());
    return;
  }
  {
    std::lock_guard<std::mutex> lock(g_toserial_mutex);
    g_toserial = mbx;
  }
  std::uint8_t header[rtk::kMaxPiece];
  std::uint8_t data[rtk::kMaxPiece];
  for (;;) {
    std::size_t got = 0;
    rtk::MbxStatus s = mbx->receive(header, sizeof header, got, -1);
    if (s == rtk::MbxStatus::Stopped) break;
    if (s != rtk::MbxStatus::Ok) continue;
    if (got != 4) {
      logmsg("Serial Flush %d \n", static_cast<int>(got));
      std::size_t dropped = 0;
      (void)mbx->receive(data, sizeof data, dropped, 0);
      continue;
    }
    std::size_t n = 0;
    s = mbx->receive(data, sizeof data, n, -1);
    if (s == rtk::MbxStatus::Stopped) break;
    std::int16_t device = 0;
    std::memcpy(&device, header, sizeof device);
    const SerialPortWrite write = g_port_write.load();
    if (s != rtk::MbxStatus::Ok || n == 0 || device < 0 || device >= kDevices || write == nullptr) {
      logmsg("Failed to read in data?\n");
      continue;
    }
    const int written = write(device, data, static_cast<int>(n));
    if (written < 0) {
      logmsg("Failed to read in data?\n");
    } else if (written < static_cast<int>(n)) {
      const auto err = static_cast<std::int32_t>(static_cast<std::int16_t>(errno));
      // Kept before the line goes out, so whoever reads the line sees the code.
      g_write_error[static_cast<std::size_t>(device)].store(err);
      logmsg("Ser Write fail %d \n", static_cast<int>(err));
    }
  }
  std::lock_guard<std::mutex> lock(g_toserial_mutex);
  g_toserial.reset();
}

void serialread_thread(rtk::ProcessDirectory& dir) {
  std::string error;
  std::shared_ptr<rtk::DataMailbox> mbx = dir.create_mailbox("FromSerial", error);
  if (!mbx) {
    fatalerror("Cannot create fromserial data mailbox (%s)", error.c_str());
    return;
  }
  std::uint8_t msg[rtk::kMaxPiece];
  for (;;) {
    std::size_t got = 0;
    const rtk::MbxStatus s = mbx->receive(msg, sizeof msg, got, -1);
    if (s == rtk::MbxStatus::Stopped) return;
    if (s != rtk::MbxStatus::Ok) continue;
    if (got != 12) {
      logmsg("Serial Flush %d \n", static_cast<int>(got));
      std::size_t dropped = 0;
      (void)mbx->receive(msg, sizeof msg, dropped, 0);
      continue;
    }
    // No part of the system sends read requests here; they are noted only.
    logmsg("Serialread Code removed for now...\n");
  }
}

int serial_write(const std::uint8_t header4[4], int length, const std::uint8_t* data) {
  const std::shared_ptr<rtk::DataMailbox> mbx = toserial();
  if (!mbx) return 0;
  const auto n = static_cast<std::size_t>(static_cast<std::uint16_t>(length));
  // Data that cannot go as one piece is refused before its header is queued:
  // a header left alone would make the writer take the next write's header
  // for its data and send it to the device.
  if (n > rtk::kMaxPiece) {
    logmsg("Send RT Data failed 2\n");
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_writers);
  // The tick writes here: a writer so far behind that its queue is full
  // loses this line rather than hold the tick. Once the header is queued its
  // data must follow it (the writer pairs them), so that send may wait. Both
  // go in one call: the writer wakes once a line, not once a piece.
  int queued = 0;
  if (mbx->send_pair(header4, 4, data, n, 0, -1, queued) != rtk::MbxStatus::Ok) {
    logmsg(queued == 0 ? "Send RT Data failed 1\n" : "Send RT Data failed 2\n");
  }
  return 0;
}

void set_robot_timer(RobotTimerBody body) { g_robot_timer.store(body); }

void rtc_poll_loop() {
  rtk::Clock& clock = rtk::system_clock();
  while (!rtk::stop_requested()) {
    if (const RobotTimerBody body = g_robot_timer.load()) {
      body();
      continue;
    }
    const RobotPacketRead read = g_robot_read.load();
    if (read == nullptr) {
      // No robot: nothing to poll until the process ends.
      (void)clock.wait_fd(rtk::stop_event_fd(), POLLIN, clock.now() + 1000 * rtk::kTicksPerMs);
      continue;
    }
    if (read()) {
      if (rtk::Semaphore* s = g_rtc_semaphore.load()) (void)s->release(1);
    }
    clock.sleep_ticks(5);
  }
}

void spacemouse_start(void (*reader)()) {
  ShellState& sh = shell();
  if (sh.spacemouse_started.exchange(true) || !sh.dir) return;
  std::string error;
  std::unique_ptr<rtk::RtThread> t = rtk::RtThread::create(kSpaceMouseSpec.name, kSpaceMouseSpec.priority,
                                                           kSpaceMouseSpec.stack_bytes, reader, error);
  if (!t) return;
  sh.spacemouse = std::move(t);
  if (!sh.dir->catalog(kSpaceMouseSpec.name, sh.spacemouse)) {
    fatalerror("%s", kSpaceMouseSpec.catalog_failure);
    return;
  }
  logmsg("I: Cataloged SpaceMouse Process\n");
}

}  // namespace tavix::root
