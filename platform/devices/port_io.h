#pragma once
// Programmed I/O on 16-bit ports, for the PC/104 board-link card. The host
// form uses the processor's I/O instructions once the process has been given
// the port range (ioperm: root or CAP_SYS_RAWIO, x86 only); where that is not
// allowed it says so and touches nothing. The simulated card stands in for
// the card in tests and wherever there is none.

#include <cstdint>
#include <string>

namespace tavix::devices {

class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual std::uint16_t inw(std::uint16_t port) = 0;
  virtual void outw(std::uint16_t port, std::uint16_t value) = 0;
};

// The real ports. open() asks for `count` ports from `base`; false with the
// reason when the process may not have them. Until open() succeeds every
// read answers 0xFFFF (no card) and every write is dropped.
class HostPortIo final : public PortIo {
 public:
  bool open(std::uint16_t base, std::uint16_t count, std::string& error);
  bool is_open() const { return open_; }
  std::uint16_t inw(std::uint16_t port) override;
  void outw(std::uint16_t port, std::uint16_t value) override;

 private:
  bool open_ = false;
  std::uint16_t base_ = 0;
  std::uint16_t count_ = 0;
};

}  // namespace tavix::devices
