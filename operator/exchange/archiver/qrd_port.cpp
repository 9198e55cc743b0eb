/*
 * Puts the archiver's port interface on a real serial port and parses its mode text. Opening
 * checks the text first, then opens the device and sets the line, and a failure at any step leaves
 * the port closed.
 */
#include "operator/exchange/archiver/qrd_port.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/devices/serial_line.h"
#include "platform/devices/serial_port.h"

namespace tavix::exchange::archiver {

bool parse_mode(const std::string& mode, int& baud) {
  char* end = nullptr;
  const long rate = std::strtol(mode.c_str(), &end, 10);
  // No digits, a rate of zero or less, or one above 4,000,000 is refused before the rest of the
  // text is looked at.
  if (end == mode.c_str() || rate <= 0 || rate > 4000000) return false;
  std::string rest(end);
  // Only ASCII capitals are folded, so "38400,N,8,1" passes too.
  for (char& c : rest) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (rest != ",n,8,1") return false;
  baud = static_cast<int>(rate);
  return true;
}

namespace {

class SerialQrdPort final : public QrdPort {
 public:
  bool open(int port, const std::string& mode) override {
    close();
    int rate = 0;
    if (!parse_mode(mode, rate)) return false;
    std::string error;
    if (!port_.open(devices::com_port_path(port), error)) return false;
    if (!devices::set_serial_line(port_.fd(), rate, error)) {
      port_.close();
      return false;
    }
    return true;
  }
  void close() override { port_.close(); }
  bool is_open() const override { return port_.is_open(); }
  std::size_t write(const std::uint8_t* data, std::size_t n) override {
    // The time limit grows with the data: 16 bytes get 1610 ms.
    const devices::SerialResult r = port_.write(data, n, 100 * static_cast<int>(n) + 10);
    return r.count;
  }
  bool read_byte(std::uint8_t& byte) override {
    const devices::SerialResult r = port_.read(&byte, 1, kReadWaitMs);
    return r.ok() && r.count == 1;
  }
  bool probe(int port) override {
    // A port object of its own is used, so the probe leaves the member port as it is.
    devices::SerialPort p;
    std::string error;
    const bool ok = p.open(devices::com_port_path(port), error);
    p.close();
    return ok;
  }
  void pause_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  int baud() const override { return port_.is_open() ? devices::serial_line_baud(port_.fd()) : -1; }

 private:
  devices::SerialPort port_;
};

}  // namespace

std::unique_ptr<QrdPort> make_serial_qrd_port() { return std::make_unique<SerialQrdPort>(); }

}  // namespace tavix::exchange::archiver
