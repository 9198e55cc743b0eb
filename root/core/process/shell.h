#pragma once
// The controller process's shell: start-up (directory, information mailbox,
// maximum priority, the threads in their order with their names and
// priorities, the Comms Semaphore), the wait for the exit request, the fatal
// error path and the orderly end. Also the time base every controller part
// uses (kernel ticks of 100 microseconds) and the float buffer helpers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rtk/catalogue.h"
#include "platform/rtk/clock.h"
#include "platform/rtk/semaphore.h"
#include "platform/rtk/thread.h"
#include "root/core/state/time_base.h"

namespace tavix::root {

inline constexpr const char* kProcessName = "Keldrun";
inline constexpr int kProcessMaxPriority = 150;

// One thread of the controller as the shell creates it.
struct ThreadSpec {
  const char* name;
  int priority;
  std::size_t stack_bytes;
  const char* create_failure;
  const char* catalog_failure;
};

// The threads in creation order.
inline constexpr ThreadSpec kRootMainSpec{"RootMain", 168, 16238, "Cannot create thread for Vornmain",
                                          "Cannot catalog thread RootMain"};
inline constexpr ThreadSpec kSerialWriteSpec{"SerialWrite", 180, 4096, "Cannot create thread for serialwrite",
                                             "Cannot catalog thread SerialWrite"};
inline constexpr ThreadSpec kSerialReadSpec{"SerialRead", 180, 4096, "Cannot create thread for serialread",
                                            "Cannot catalog thread SerialRead"};
inline constexpr ThreadSpec kRtcTimerSpec{"RTC Timer", 140, 2048, "Cannot create RTC timer process",
                                          "Cannot catalog thread RTC Timer"};
inline constexpr ThreadSpec kTickTockSpec{"TickTock", 160, 16238, "Cannot create main tick process",
                                          "Cannot catalog thread TickTock"};
inline constexpr ThreadSpec kSpaceMouseSpec{"SpaceMouseComms", 180, 4096, "Cannot create SpaceMouse thread",
                                            "Cannot catalog thread SpaceMouse"};

struct ShellConfig {
  std::string folder;                      // mailbox folder
  std::string process_name = kProcessName;
};

// The shell's process state.
struct ShellState {
  std::atomic<std::int32_t> start_phase{0};  // 0 starting, 1 priority set, 2 running, 3 cleaning up
  std::atomic<std::uint32_t> blankvalue_bits{0x7F800010};  // 0x7F800000 once started
  std::uint32_t kernel_tick_us = rtk::kKernelTickUs;
  std::unique_ptr<rtk::ProcessDirectory> dir;
  // Guards `dir` being made or dropped (main thread) against a send to its
  // exit mailbox from another thread (a worker's fatal error, the signal thread).
  std::mutex dir_mutex;
  std::shared_ptr<rtk::DataMailbox> rootinfo;
  std::shared_ptr<rtk::Semaphore> comms_semaphore;
  std::shared_ptr<rtk::RtThread> rootmain, serialwrite, serialread, rtctimer, ticktock, spacemouse;
  std::atomic<bool> spacemouse_started{false};
  std::atomic<int> exit_code{-1};            // set once cleanup has run
  std::atomic<int> requested_exit{0};        // exit status a worker asked for
  std::atomic<bool> main_thread_known{false};  // read by the signal thread and workers
  std::atomic<std::thread::id> main_thread{};

  void reset();
};

ShellState& shell();

// Runs the controller: starts everything, waits for the exit request, ends in
// order. Returns the process's exit status.
int controller_main(const ShellConfig& config);

// Prints the message and "\nError nr=%x\n". Before the maximum priority is set
// the process ends at once (status 1); on the main thread while the threads
// are being created it runs cleanup; on any other thread it asks the process
// to end through the exit mailbox and waits until it does.
void fatalerror(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The orderly end: on the main thread, stops and joins the threads (RootMain
// first), removes the process's names and prints "KELDRUN finished cleaning
// up"; controller_main then returns exit_code. On any other thread it asks the
// main thread to do so (through the exit mailbox) and returns.
void cleanup(int exit_code);

// Catalogues an object in the process's directory, replacing an existing
// entry of the same name only when that entry is a plain object (not a
// mailbox, thread or semaphore). False when it cannot.
bool catalogname(rtk::ProcessDirectory& dir, std::shared_ptr<rtk::Object> object, const std::string& name);

// Start-up check of the kernel tick: "" when it passes, else the fatal text.
std::string kernel_tick_check(std::uint32_t ticks_per_10ms, std::uint32_t& tick_us);

// The end of the process once the shell is done (standard: _exit). Tests
// replace it to see what status a path would end with.
using ProcessEnd = void (*)(int status);
void set_process_end(ProcessEnd fn);


}  // namespace tavix::root
