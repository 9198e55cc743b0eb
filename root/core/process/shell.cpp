#include "root/core/process/shell.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/rtk/console.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/curve_hooks.h"
#include "root/core/process/host_link.h"
#include "root/core/state/memory.h"
#include "root/core/state/run_vars.h"
#include "root/core/process/serial_threads.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/process/tick_loop_body.h"
#include "root/core/handoff/ticktock_thread.h"
#include "root/curves/curve_memory.h"

namespace tavix::root {

namespace {

ShellState g_shell;
std::atomic<ProcessEnd> g_process_end{nullptr};

// Asks the main thread, through the exit mailbox, to end the process; false
// when there is no mailbox (yet, or any more).
bool send_exit_request() {
  const std::lock_guard<std::mutex> lock(g_shell.dir_mutex);
  if (!g_shell.dir) return false;
  const std::int32_t request = rtk::kExitRequest;
  (void)g_shell.dir->exit_mailbox().send(&request, sizeof request, 5000);
  return true;
}

[[noreturn]] void end_process(int status) {
  if (const ProcessEnd fn = g_process_end.load()) fn(status);
  rtk::console_flush();  // the lines still waiting for the console thread
  ::_exit(status);
}

bool on_main_thread() {
  return g_shell.main_thread_known.load() && std::this_thread::get_id() == g_shell.main_thread.load();
}

// Creates one thread of the table and catalogues it; false after a fatal error.
bool start_thread(const ThreadSpec& spec, std::function<void()> body, std::shared_ptr<rtk::RtThread>& slot) {
  std::string error;
  std::unique_ptr<rtk::RtThread> t = rtk::RtThread::create(spec.name, spec.priority, spec.stack_bytes,
                                                           std::move(body), error);
  if (!t) {
    fatalerror("%s (%s)", spec.create_failure, error.c_str());
    return false;
  }
  slot = std::move(t);
  if (!g_shell.dir->catalog(spec.name, slot)) {
    fatalerror("%s", spec.catalog_failure);
    return false;
  }
  return true;
}

bool cleaned_up() { return g_shell.exit_code.load() >= 0; }

// Longest wait for a moving rig to come to rest before the process ends.
constexpr std::uint64_t kRestWaitMs = 60000;

// The process ends with the rig at rest: a run still moving (its host asked
// the controller to end, or went away after asking) is stopped under control
// by the tick thread, which says when nothing moves any more. Main thread,
// before the threads stop.
void bring_rig_to_rest() {
  const std::int16_t st = run_vars().r_runstate.load();
  if (!g_shell.ticktock || run_state_idle()) return;
  logmsg("R: Ending in run state %d: the rig comes to rest first\n", static_cast<int>(st));
  run_vars().stop_for_end.store(true);
  rtk::Clock& clock = rtk::system_clock();
  const rtk::KernelTime until = clock.now() + kRestWaitMs * rtk::kTicksPerMs;
  while (!run_vars().at_rest.load() && clock.now() < until && !rtk::stop_requested()) {
    clock.sleep_ticks(10 * rtk::kTicksPerMs);
  }
  if (run_vars().at_rest.load()) {
    logmsg("R: The rig is at rest (run state %d): ending\n", static_cast<int>(run_vars().r_runstate.load()));
  } else {
    logmsg("R: The rig did not come to rest (run state %d): ending\n", static_cast<int>(run_vars().r_runstate.load()));
  }
}

// The notify loop: waits for the exit request; anything else is ignored.
void wait_for_exit() {
  rtk::DataMailbox& exits = g_shell.dir->exit_mailbox();
  for (;;) {
    std::uint8_t buf[rtk::kMaxPiece];
    std::size_t got = 0;
    const rtk::MbxStatus s = exits.receive(buf, sizeof buf, got, -1);
    if (s == rtk::MbxStatus::Stopped) {
      // A stop signal or a worker's request ends the process like 255.
      cleanup(g_shell.requested_exit.load());
      return;
    }
    if (s != rtk::MbxStatus::Ok) {
      fatalerror("Notify failed");
      cleanup(1);
      return;
    }
    std::int32_t code = 0;
    if (got == sizeof code) {
      std::memcpy(&code, buf, sizeof code);
      if (code == rtk::kExitRequest) {
        cleanup(g_shell.requested_exit.load());
        return;
      }
    }
  }
}

}  // namespace

void ShellState::reset() {
  start_phase.store(0);
  blankvalue_bits.store(0x7F800010);
  kernel_tick_us = rtk::kKernelTickUs;
  set_kernel_tick_us(rtk::kKernelTickUs);
  rootmain.reset();
  serialwrite.reset();
  serialread.reset();
  rtctimer.reset();
  ticktock.reset();
  spacemouse.reset();
  rootinfo.reset();
  comms_semaphore.reset();
  {
    const std::lock_guard<std::mutex> lock(dir_mutex);
    dir.reset();
  }
  spacemouse_started.store(false);
  exit_code.store(-1);
  requested_exit.store(0);
  main_thread_known.store(false);
}

ShellState& shell() { return g_shell; }

void set_process_end(ProcessEnd fn) { g_process_end.store(fn); }

std::string kernel_tick_check(std::uint32_t ticks_per_10ms, std::uint32_t& tick_us) {
  tick_us = ticks_per_10ms == 0 ? 0 : 10000 / ticks_per_10ms;
  if (tick_us == 0) return "Invalid low level tick length";
  if (tick_us > 100) return "Kernel Speed too low to support Tavix";
  return {};
}

void fatalerror(const char* fmt, ...) {
  const int last_error = errno;
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  char tail[48];
  std::snprintf(tail, sizeof tail, "\nError nr=%x\n", static_cast<unsigned>(last_error));
  rtk::console_write(std::string(buf) + tail);

  const int phase = g_shell.start_phase.load();
  if (phase == 0) end_process(1);  // nothing started yet: nothing to clean up
  if (on_main_thread()) {
    if (phase == 1) cleanup(1);
    return;
  }
  // A worker thread: the main thread ends the process in order.
  g_shell.requested_exit.store(1);
  (void)send_exit_request();
  rtk::Clock& clock = rtk::system_clock();
  while (!rtk::stop_requested()) (void)clock.wait_fd(rtk::stop_event_fd(), POLLIN, clock.now() + 1000 * rtk::kTicksPerMs);
}

void cleanup(int exit_code) {
  if (!on_main_thread()) {
    g_shell.requested_exit.store(exit_code);
    if (!send_exit_request()) rtk::request_stop();
    return;
  }
  if (cleaned_up()) return;
  if (g_shell.start_phase.load() == 2) bring_rig_to_rest();
  g_shell.start_phase.store(3);
  // Every wait in the kernel layer ends, so each thread returns from its body.
  rtk::request_stop();
  for (auto* t : {&g_shell.rootmain, &g_shell.ticktock, &g_shell.rtctimer, &g_shell.serialread,
                  &g_shell.serialwrite, &g_shell.spacemouse}) {
    if (*t) (*t)->join();
  }
  // Removing the directory removes the process's name and mailbox sockets.
  g_shell.rootinfo.reset();
  g_shell.rootmain.reset();
  g_shell.ticktock.reset();
  g_shell.rtctimer.reset();
  g_shell.serialread.reset();
  g_shell.serialwrite.reset();
  g_shell.spacemouse.reset();
  g_shell.comms_semaphore.reset();
  {
    const std::lock_guard<std::mutex> lock(g_shell.dir_mutex);
    g_shell.dir.reset();
  }
  reset_curve_hooks();
  rtk::console_write("KELDRUN finished cleaning up\n");
  g_shell.exit_code.store(exit_code);
}

bool catalogname(rtk::ProcessDirectory& dir, std::shared_ptr<rtk::Object> object, const std::string& name) {
  if (dir.catalog(name, object)) return true;
  const std::shared_ptr<rtk::Object> old = dir.lookup(name);
  if (!old) return false;
  // Only a plain process entry may be replaced; live kernel objects stay.
  if (old->kind() != rtk::ObjectKind::Process) return false;
  if (!dir.uncatalog(name)) return false;
  return dir.catalog(name, std::move(object));
}

int controller_main(const ShellConfig& config) {
  g_shell.reset();
  g_shell.main_thread.store(std::this_thread::get_id());
  g_shell.main_thread_known.store(true);
  rtk::reset_stop();
  host_link().reset();
  run_vars().reset();
  memory_account().reset();
  tick_handoff().reset();
  // A tick message nobody takes for 20 seconds ends the process.
  tick_handoff().set_timeout_action([](int code) { cleanup(code); });
  msgring().reset();

  // The process's name in the catalogue, and its exit mailbox.
  std::string error;
  {
    std::unique_ptr<rtk::ProcessDirectory> dir = rtk::ProcessDirectory::open(config.folder, config.process_name, error);
    const std::lock_guard<std::mutex> lock(g_shell.dir_mutex);
    g_shell.dir = std::move(dir);
  }
  if (!g_shell.dir) {
    fatalerror("Cannot catalog process name (%s)", error.c_str());
    return 1;
  }
  g_shell.rootinfo = g_shell.dir->create_mailbox("RootInfo", error);
  if (!g_shell.rootinfo) rtk::console_write("Cannot create data mailbox Rootinfo");

  std::uint32_t tick_us = 0;
  const std::string tick_fault = kernel_tick_check(10000 / rtk::kKernelTickUs, tick_us);
  if (!tick_fault.empty()) {
    if (tick_us > 100) hprintf("I: System Tick is %d uS\n", static_cast<int>(tick_us));
    fatalerror("%s", tick_fault.c_str());
    return 1;
  }
  g_shell.kernel_tick_us = tick_us;
  set_kernel_tick_us(tick_us);

  rtk::set_max_priority(kProcessMaxPriority);
  g_shell.start_phase.store(1);

  install_core_curve_hooks();

  rtk::ProcessDirectory& dir = *g_shell.dir;
  if (!start_thread(kRootMainSpec, [&dir] { rootmain(dir); }, g_shell.rootmain) || cleaned_up()) {
    return g_shell.exit_code.load();
  }
  if (!start_thread(kSerialWriteSpec, [&dir] { serialwrite_thread(dir); }, g_shell.serialwrite) ||
      cleaned_up()) {
    return g_shell.exit_code.load();
  }
  if (!start_thread(kSerialReadSpec, [&dir] { serialread_thread(dir); }, g_shell.serialread) || cleaned_up()) {
    return g_shell.exit_code.load();
  }
  if (!start_thread(kRtcTimerSpec, [] { rtc_poll_loop(); }, g_shell.rtctimer) || cleaned_up()) {
    return g_shell.exit_code.load();
  }
  install_tick_loop();
  if (!start_thread(kTickTockSpec, [] { ticktock_thread(tick_handoff(), rtk::system_clock()); },
                    g_shell.ticktock) ||
      cleaned_up()) {
    return g_shell.exit_code.load();
  }

  g_shell.comms_semaphore = std::make_shared<rtk::Semaphore>(0, 1);
  (void)g_shell.dir->catalog("Comms Semaphore", g_shell.comms_semaphore);

  g_shell.start_phase.store(2);
  g_shell.blankvalue_bits.store(0x7F800000);

  wait_for_exit();
  return g_shell.exit_code.load() < 0 ? 0 : g_shell.exit_code.load();
}

}  // namespace tavix::root
