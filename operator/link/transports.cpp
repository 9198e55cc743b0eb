#include "operator/link/transports.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "common/log.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"

namespace tavix::link {

namespace {

// How long a write may wait for room before it counts as failed.
constexpr int kWriteTimeoutMs = 5000;

class FileTransport final : public LinkTransport {
 public:
  explicit FileTransport(devices::DeviceFile d) : dev_(std::move(d)) {}
  LinkType type() const override { return LINK_FILE; }
  int write(const std::uint8_t* b, std::size_t n) override { return dev_.write(b, n) == n ? 0 : 1; }
  ReadStatus read_frame(int timeout_ms) override {
    dev_.set_timeout_ms(timeout_ms);
    return reader_.read(
        [this](std::uint8_t* dst, std::size_t want, std::size_t, std::size_t& got, int t) {
          dev_.set_timeout_ms(t);
          got = dev_.read(dst, want);
          return got > 0 ? ReadStatus::Ok : ReadStatus::Timeout;
        },
        timeout_ms);
  }
  const FrameReader& reader() const override { return reader_; }
  int write_raw(const std::uint8_t* b, std::size_t n, std::size_t& written) override {
    written = dev_.write(b, n);
    return written == n ? 1 : 0;
  }
  int close() override {
    dev_.close();
    return 1;
  }
  int reset_device() override { return dev_.reset() ? 1 : 0; }
  bool apply_timeout(int ms) override {
    if (!dev_.is_open()) return false;
    dev_.set_timeout_ms(ms);
    return true;
  }

 private:
  devices::DeviceFile dev_;
  FrameReader reader_;
};

class UsbTransport final : public LinkTransport {
 public:
  UsbTransport(std::unique_ptr<devices::FtDevice> r, std::unique_ptr<devices::FtDevice> w)
      : rd_(std::move(r)), wr_(std::move(w)) {}
  LinkType type() const override { return LINK_USB; }
  int write(const std::uint8_t* b, std::size_t n) override {
    std::size_t written = 0;
    return wr_ && wr_->write(b, n, written) == devices::FtStatus::Ok && written == n ? 0 : 1;
  }
  ReadStatus read_frame(int timeout_ms) override {
    return reader_.read(
        [this](std::uint8_t* dst, std::size_t want, std::size_t, std::size_t& got, int t) {
          got = 0;
          if (!rd_) return ReadStatus::Closed;
          rd_->set_timeouts(t, t);
          if (rd_->read(dst, want, got) != devices::FtStatus::Ok) return ReadStatus::Error;
          return got > 0 ? ReadStatus::Ok : ReadStatus::Timeout;
        },
        timeout_ms);
  }
  const FrameReader& reader() const override { return reader_; }
  int write_raw(const std::uint8_t* b, std::size_t n, std::size_t& written) override {
    written = 0;
    return wr_ && wr_->write(b, n, written) == devices::FtStatus::Ok ? 1 : 0;
  }
  int close() override {
    rd_.reset();
    wr_.reset();
    return 1;
  }
  int reset_device() override {
    // The box's reset line: high, a quarter of a second, low again.
    for (std::uint8_t level : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
      std::size_t written = 0;
      const devices::FtStatus s = rd_ ? rd_->write(&level, 1, written) : devices::FtStatus::InvalidHandle;
      if (s != devices::FtStatus::Ok && s != devices::FtStatus::IoError) {
        log_error("Failed to write the reset bit high %d\n", static_cast<int>(s));
      }
      if (level == 0xFF) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return 1;
  }
  bool apply_timeout(int ms) override {
    if (!rd_ || !wr_) return false;
    rd_->set_timeouts(ms, ms);
    wr_->set_timeouts(ms, ms);
    return true;
  }

 private:
  std::unique_ptr<devices::FtDevice> rd_, wr_;
  FrameReader reader_;
};

class TcpTransport final : public LinkTransport {
 public:
  TcpTransport(net::TcpStream s, bool remote) : s_(std::move(s)), remote_(remote) {}
  LinkType type() const override { return LINK_TCP; }
  int write(const std::uint8_t* b, std::size_t n) override {
    return s_.send_all(b, n, kWriteTimeoutMs) == net::IoStatus::Ok ? 0 : 1;
  }
  ReadStatus read_frame(int timeout_ms) override {
    return reader_.read(
        [this](std::uint8_t* dst, std::size_t, std::size_t room, std::size_t& got, int t) {
          switch (s_.receive_some(dst, room, got, t)) {
            case net::IoStatus::Ok: return ReadStatus::Ok;
            case net::IoStatus::Timeout: return ReadStatus::Timeout;
            case net::IoStatus::Closed: return ReadStatus::Closed;
            case net::IoStatus::Error: break;
          }
          return ReadStatus::Error;
        },
        timeout_ms);
  }
  const FrameReader& reader() const override { return reader_; }
  int write_raw(const std::uint8_t* b, std::size_t n, std::size_t& written) override {
    written = s_.send_all(b, n, kWriteTimeoutMs) == net::IoStatus::Ok ? n : 0;
    return written == n ? 1 : 0;
  }
  int close() override {
    if (remote_ && s_.is_open()) {
      // A frame of length 2 with command 0 and parameter 0: the box's quit.
      const std::uint8_t quit[4] = {2, 0, 0, 0};
      (void)s_.send_all(quit, sizeof quit, 1000);
    }
    s_.close();
    return 1;
  }

 private:
  net::TcpStream s_;
  bool remote_;
  FrameReader reader_{true};
};

class RtxTransport final : public LinkTransport {
 public:
  RtxTransport(std::unique_ptr<rtk::DataMailbox> w, std::unique_ptr<rtk::DataMailbox> r)
      : write_(std::move(w)), read_(std::move(r)) {}
  LinkType type() const override { return LINK_RTX; }
  int write(const std::uint8_t* b, std::size_t n) override {
    return write_ ? HostWritePacket(*write_, b, n, kWriteTimeoutMs) : 1;
  }
  ReadStatus read_frame(int timeout_ms) override {
    return reader_.read(
        [this](std::uint8_t* dst, std::size_t, std::size_t room, std::size_t& got, int t) {
          got = 0;
          if (!read_) return ReadStatus::Closed;
          const unsigned n = ntx::receive_data(*read_, dst, std::min(room, rtk::kMaxPiece), t);
          if (n == ntx::kReceiveFailed) {
            return ntx::last_error() == ntx::NTX_TIME_OUT ? ReadStatus::Timeout : ReadStatus::Error;
          }
          got = n;
          return ReadStatus::Ok;
        },
        timeout_ms);
  }
  const FrameReader& reader() const override { return reader_; }
  int write_raw(const std::uint8_t*, std::size_t, std::size_t& written) override {
    written = 0;
    return 0;
  }
  int close() override { return 1; }

 private:
  std::unique_ptr<rtk::DataMailbox> write_, read_;
  FrameReader reader_;
};

}  // namespace

std::unique_ptr<LinkTransport> make_file_transport(devices::DeviceFile device) {
  return std::make_unique<FileTransport>(std::move(device));
}
std::unique_ptr<LinkTransport> make_usb_transport(std::unique_ptr<devices::FtDevice> reader,
                                                  std::unique_ptr<devices::FtDevice> writer) {
  return std::make_unique<UsbTransport>(std::move(reader), std::move(writer));
}
std::unique_ptr<LinkTransport> make_tcp_transport(net::TcpStream stream, bool remote_box) {
  return std::make_unique<TcpTransport>(std::move(stream), remote_box);
}
std::unique_ptr<LinkTransport> make_rtx_transport(std::unique_ptr<rtk::DataMailbox> rootwrite,
                                                  std::unique_ptr<rtk::DataMailbox> rootread) {
  return std::make_unique<RtxTransport>(std::move(rootwrite), std::move(rootread));
}

int HostWritePacket(rtk::DataMailbox& mbx, const std::uint8_t* bytes, std::size_t count, int timeout_ms) {
  if (count > static_cast<std::size_t>(kMailboxFrameLimit)) {
    log_error("Trying to send %d bytes over Intime NTX system not allowed FATAL. > %d\n", static_cast<int>(count),
              kMailboxFrameLimit);
    return 1;
  }
  // The pieces go as many to a system call as the receiver's queue takes.
  const int rc = ntx::send_pieces(mbx, bytes, count, timeout_ms);
  if (rc != 0) {
    log_level(-1, "HostWritePacket TimeFail Failed %d %d\n", rc, ntx::last_error());
    return 1;
  }
  return 0;
}

std::unique_ptr<LinkTransport> ftdi_open(devices::FtBus& bus, int timeout_secs) {
  std::vector<std::string> serials;
  const devices::FtStatus s = bus.list(serials);
  if (s == devices::FtStatus::DeviceNotFound) {
    link_host().message_box("Error", "No USB FT232 type Devices connected");
    return nullptr;
  }
  if (s != devices::FtStatus::Ok || serials.size() < 2) {
    link_host().message_box("Listings USB Devices failed",
                            devices::ft_status_text(s == devices::FtStatus::Ok ? devices::FtStatus::DeviceNotFound : s));
    return nullptr;
  }
  log_info("Devices are %s and %s numdev is %d\n", serials[0].c_str(), serials[1].c_str(),
           static_cast<int>(serials.size()));
  devices::FtStatus st = devices::FtStatus::Ok;
  auto reader = bus.open(serials[0], st);
  if (!reader) {
    link_host().message_box("Could not open Reset USB Device", devices::ft_status_text(st));
    return nullptr;
  }
  log_info("Opened device for Reset %d OK\n", static_cast<int>(st));
  auto writer = bus.open(serials[1], st);
  if (!writer) {
    log_error("Could not open USB device %s for Write: %s\n", serials[1].c_str(), devices::ft_status_text(st).c_str());
    return nullptr;
  }
  const int ms = timeout_secs * 1000;
  const auto rs = reader->set_timeouts(ms, ms);
  const auto ws = writer->set_timeouts(ms, ms);
  log_info("Opened USB device for Read %d OK  Write %d OK\n", static_cast<int>(rs), static_cast<int>(ws));
  return make_usb_transport(std::move(reader), std::move(writer));
}

std::unique_ptr<LinkTransport> tcp_connect(int port, const std::string& host, bool remote_box) {
  log_info("This machine is %s\n", net::local_host_name().c_str());
  log_info("Connecting to port %d host %s\n", port, host.c_str());
  std::string error;
  net::TcpStream s = net::tcp_connect(host, port, link_state().receive_timeout_ms, error);
  if (!s.is_open()) {
    log_error("Host name %s., port %d could not be connected, \n%s\n", host.c_str(), port, error.c_str());
    return nullptr;
  }
  log_info("Host is %s\n", s.peer().c_str());
  return make_tcp_transport(std::move(s), remote_box);
}

}  // namespace tavix::link
