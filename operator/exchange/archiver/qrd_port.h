#pragma once
// The serial port of the move archiver: opened by port number with a mode
// text ("38400,n,8,1"), bytes written in one call, single bytes read with
// the archiver's 110 ms wait, and the pause between output chunks. The
// program's port is a real serial port (platform/devices); tests pace the
// output on a virtual clock.
//
// Worker thread of the archiver dialog (one operation at a time).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tavix::exchange::archiver {

// How long one single-byte read waits when nothing arrives: 100 ms a byte
// plus 10 ms.
inline constexpr int kReadWaitMs = 110;

class QrdPort {
 public:
  virtual ~QrdPort() = default;
  // Opens "Com n" with the mode text; false (and closed) when it cannot be
  // opened or set up.
  virtual bool open(int port, const std::string& mode) = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // One write call; the bytes written (0 on failure).
  virtual std::size_t write(const std::uint8_t* data, std::size_t n) = 0;
  // One single-byte read, waiting at most kReadWaitMs; false when nothing came.
  virtual bool read_byte(std::uint8_t& byte) = 0;
  // Whether "Com n" exists and can be opened by this program now.
  virtual bool probe(int port) = 0;
  // The pause before each output chunk.
  virtual void pause_ms(int ms) = 0;
  // The line speed of the open port (-1 when closed or unreadable).
  virtual int baud() const = 0;
};

// Parses "38400,n,8,1": true with the speed; only no parity, 8 data bits
// and one stop bit are taken.
bool parse_mode(const std::string& mode, int& baud);

// The program's archiver port on the serial ports of platform/devices.
std::unique_ptr<QrdPort> make_serial_qrd_port();

}  // namespace tavix::exchange::archiver
