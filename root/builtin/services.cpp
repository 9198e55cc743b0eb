/*
 * Carries out the core's clock, thread, socket and serial calls with POSIX calls and the rtk
 * clock. Socket failures are turned from errno into a 10000-based code, which then picks a text
 * from a table. Serial calls work on the descriptor in the device record's handle, and a failure
 * that ends the port closes it and leaves -1 there, so later reads and writes on that record
 * transfer nothing. Messages go out through win_print_message.
 */
#include "root/builtin/services.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/rtk/clock.h"
#include "root/builtin/root_out.h"
#include "root/builtin/threads.h"

namespace tavix::builtin {

namespace {

struct SocketText {
  int code;
  const char* text;
};

// Searched from the top by code, so the order doesn't matter, but each text ends in a newline
// since it closes the printed line.
constexpr SocketText kSocketTexts[] = {
    {10004, "The (blocking) Windows Socket 1.1 call was canceled through WSACancelBlockingCall.\n"},
    {10013, "Attempt to connect datagram socket to broadcast address failed because setsockopt option SO_BROADCAST is "
            "not enabled.\n"},
    {10014, "The name or the namelen parameter is not a valid part of the user address space, the namelen parameter "
            "is too small, or the name parameter contains incorrect address format for the associated address "
            "family.\n"},
    {10022, "The parameter s is a listening socket, or the destination address specified is not consistent with that "
            "of the constrained group the socket belongs to.\n"},
    {10035, "The socket is marked as nonblocking and the connection cannot be completed immediately.\n"},
    {10036, "A blocking Windows Sockets 1.1 call is in progress, or the service provider is still processing a "
            "callback function.\n"},
    {10037, "A nonblocking connect call is in progress on the specified socket.\n"},
    {10038, "The descriptor is not a socket.\n"},
    {10040, "Message bigger than buffer provided.\n"},
    {10047, "Addresses in the specified family cannot be used with this socket.\n"},
    {10048, "The socket's local address is already in use and the socket was not marked to allow address reuse with "
            "SO_REUSEADDR. This error usually occurs during execution of the bind function, but could be delayed "
            "until this function if the bind was to a partially wildcard address.\n"},
    {10049, "The remote address is not a valid address (such as ADDR_ANY)\n"},
    {10050, "The network subsystem has failed.\n"},
    {10051, "The network cannot be reached from this host at this time.\n"},
    {10055, "No buffer space is available. The socket cannot be connected.\n"},
    {10056, "The socket is already connected (connection-oriented sockets only).\n"},
    {10057, "A request to send or receive data was disallowed because the socket is not connected and (when sending "
            "on a datagram socket using sendto) no address was supplied.\n"},
    {10060, "Attempt to connect timed out without establishing a connection.\n"},
    {10061, "The attempt to connect was forcefully rejected.\n"},
    {10093, "A successful WSAStartup must occur before using this function.\n"},
};

// Failures after which a serial port is gone for good: it is closed.
bool port_gone(int err) { return err == EIO || err == EBADF || err == ENXIO || err == EACCES || err == EPERM || err == ENODEV; }

// Sorts a failure by errno: one that port_gone() names closes the port and gives 55, another is
// only logged and gives back transferred, which the callers here pass as 0. Writing -1 to the
// handle keeps a reused descriptor number from being written to or closed by mistake.
int serial_failure(Serialdata& d, int transferred, int err) {
  if (port_gone(err)) {
    const int closed = d.handle;
    (void)::close(d.handle);
    d.handle = -1;
    win_print_message("Z: Serial Port %d closed due to error %d\n", closed, err);
    return kSerialPortClosed;
  }
  win_print_message("Z: Serial Port error %d\n", err);
  return transferred;
}

}  // namespace

int win_sleep(int ms) {
  // Zero or a negative time returns at once; the test also keeps a negative number from turning
  // into a huge unsigned one.
  if (ms > 0) rtk::system_clock().sleep_ticks(static_cast<std::uint64_t>(ms) * rtk::kTicksPerMs);
  return 1;
}

void win_exit(int code) { std::exit(code); }

std::int64_t win_clock_ms() { return static_cast<std::int64_t>(rtk::system_clock().now() / rtk::kTicksPerMs); }
std::int64_t win_clock_scaled() { return win_clock_ms() * 1000; }
// The division comes first, so the value moves in steps of whole seconds: 2345 ms gives 2000000,
// where win_clock_scaled() gives 2345000.
std::int64_t win_clock_us() { return win_clock_ms() / 1000 * 1000000; }

int win_socket_startup() { return 0; }
void win_socket_close(int socket) {
  if (socket >= 0) (void)::close(socket);
}

int socket_error_code(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return 10004;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    // A number without its own case is shifted by 10000, so errno 32 gives 10032, which has no
    // table text.
    default: return 10000 + e;
  }
}

int win_socket_last_error() { return socket_error_code(errno); }

// The result points either into the table or into the caller's buffer, so it must not outlive that
// buffer.
const char* socket_error_text(int code, char* buffer, std::size_t size) {
  for (const SocketText& t : kSocketTexts)
    if (t.code == code) return t.text;
  std::snprintf(buffer, size, "Unknown WSA error %ld\n", static_cast<long>(code));
  return buffer;
}

int win_socket_error(const char* fmt, ...) {
  // Read first, because the formatting and printing below may change errno.
  const int code = win_socket_last_error();
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  (void)std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  char unknown[64];
  // The formatted line goes in as an argument, so a percent sign in it is not read as a format
  // again.
  win_print_message("%s%s", line, socket_error_text(code, unknown, sizeof unknown));
  return code;
}

int win_serial_write(Serialdata& d, int count, const std::uint8_t* bytes) {
  if (d.handle < 0) {
    win_print_message("Z: Serial Write - Bad Port number %d on Device Id %d\n", d.port, d.function);
    return 0;
  }
  if (count <= 0) return 0;
  const ssize_t n = ::write(d.handle, bytes, static_cast<std::size_t>(count));
  if (n < 0) return serial_failure(d, 0, errno);
  // A short write is reported but not retried; the caller sees the smaller count.
  if (n != count) win_print_message("Z: Tried to write %d bytes to port %d, wrote %d\n", count, d.port, static_cast<int>(n));
  return static_cast<int>(n);
}

int win_serial_read(Serialdata& d, int count, std::uint8_t* buffer) {
  if (d.handle < 0 || count <= 0) return 0;
  // A serial read returns what is waiting, never blocks the caller's thread.
  pollfd p{d.handle, POLLIN, 0};
  const int ready = ::poll(&p, 1, 0);
  if (ready == 0) return 0;
  if (ready < 0) return serial_failure(d, 0, errno);
  // Bytes that arrived before a hang-up are still read, since this fails only when no input is
  // waiting. Passing EIO makes serial_failure() close the port.
  if ((p.revents & POLLIN) == 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return serial_failure(d, 0, EIO);
  const ssize_t n = ::read(d.handle, buffer, static_cast<std::size_t>(count));
  // The bytes may be gone between poll and read; on a non-blocking descriptor that is EAGAIN and
  // counts as nothing waiting.
  if (n < 0) return errno == EAGAIN ? 0 : serial_failure(d, 0, errno);
  return static_cast<int>(n);
}

void win_serial_flush(Serialdata& d) {
  std::uint8_t byte = 0;
  // Ends on 0 and also on 55, when the read has closed the port.
  while (d.handle >= 0 && win_serial_read(d, 1, &byte) == 1) {
  }
}

void win_serial_init() { win_print_message("Z: Init the Serial Port - no code here !\n"); }

void win_begin_thread(std::function<void()> body) { begin_core_thread(std::move(body)); }

}  // namespace tavix::builtin
