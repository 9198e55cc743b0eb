#pragma once
// The kernel services the controller core expects, as the built-in core gets
// them inside the operator program: sleeps and clocks, thread starts, socket
// start-up and readable socket errors, and serial ports on file descriptors.
// Every thread of the core may call these.

#include <cstdint>
#include <functional>

#include "common/serialdata.h"

namespace tavix::builtin {

// Sleeps for ms milliseconds on the process's clock; returns 1.
int win_sleep(int ms);
// Ends the process with the code.
[[noreturn]] void win_exit(int code);

// Milliseconds of processor-independent time since an arbitrary start, and
// the two scaled forms the core reads.
std::int64_t win_clock_ms();
std::int64_t win_clock_scaled();
std::int64_t win_clock_us();
inline std::int64_t tick_diff(std::int64_t a, std::int64_t b) { return a - b; }

// Starts the function on a new thread of its own (kept until the core stops).
void win_begin_thread(std::function<void()> body);

// ---- Sockets ----
// Nothing to start on this platform: 0.
int win_socket_startup();
void win_socket_close(int socket);
// The last socket error of the calling thread in the controller's numbering
// (the socket error codes the core's texts are keyed by).
int win_socket_last_error();
// The controller's socket error code for a system error number.
int socket_error_code(int system_errno);
// The text for a socket error code ("Unknown WSA error %ld\n" for others,
// formatted into the caller's buffer).
const char* socket_error_text(int code, char* buffer, std::size_t size);
// Formats the message, appends the text of the last socket error and prints
// it with win_print_message; returns the error code.
int win_socket_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- Serial ports (the device record's handle word is the descriptor) ----
// Status of a port that failed for good (closed by the failure).
inline constexpr int kSerialPortClosed = 55;
// Bytes written; 0 for a closed port; 55 when the port failed and was closed.
int win_serial_write(Serialdata& device, int count, const std::uint8_t* bytes);
// Bytes read (0 when none are waiting or the port is closed); 55 as above.
int win_serial_read(Serialdata& device, int count, std::uint8_t* buffer);
// Reads and drops bytes until none are waiting.
void win_serial_flush(Serialdata& device);
void win_serial_init();

}  // namespace tavix::builtin
