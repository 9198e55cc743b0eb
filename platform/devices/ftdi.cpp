/*
 * Reaches FT232 converters through libftdi. Listing and opening each create a fresh library
 * context; a successful open moves that context into the returned device, which owns it until it
 * is destroyed, and on other paths it is freed on return. Library failures come back as a status,
 * not as an exception.
 */
#include "platform/devices/ftdi.h"

#include <ftdi.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace tavix::devices {

namespace {

// FTDI's vendor id and the FT232 product ids (FT232AM/BM/R and FT232H).
constexpr int kVendor = 0x0403;
constexpr int kProducts[] = {0x6001, 0x6014};

// Frees the context on every way out of a function, early error returns included.
struct CtxDeleter {
  void operator()(ftdi_context* c) const { ftdi_free(c); }
};
using Ctx = std::unique_ptr<ftdi_context, CtxDeleter>;

class LibFtDevice final : public FtDevice {
 public:
  explicit LibFtDevice(Ctx ctx) : ctx_(std::move(ctx)) {}
  // This body runs before ctx_ is destroyed, so the USB handle is closed while its context still
  // exists.
  ~LibFtDevice() override { ftdi_usb_close(ctx_.get()); }

  // A negative result is a library error and leaves written at 0; otherwise it is the number of
  // bytes taken.
  FtStatus write(const void* data, std::size_t n, std::size_t& written) override {
    written = 0;
    const int rc = ftdi_write_data(ctx_.get(), static_cast<const unsigned char*>(data), static_cast<int>(n));
    if (rc < 0) return FtStatus::IoError;
    written = static_cast<std::size_t>(rc);
    return FtStatus::Ok;
  }

  // Collects bytes over several library reads until n have come or the time is up. The deadline is
  // tested after a read, so even a time-out of 0 looks once. On an error got still counts the
  // bytes that arrived before it.
  FtStatus read(void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    auto* p = static_cast<unsigned char*>(buf);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(read_ms_);
    while (got < n) {
      const int rc = ftdi_read_data(ctx_.get(), p + got, static_cast<int>(n - got));
      if (rc < 0) return FtStatus::IoError;
      got += static_cast<std::size_t>(rc);
      if (got >= n || std::chrono::steady_clock::now() >= deadline) break;
      // The chip holds bytes back for its latency time: look again shortly.
      if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return FtStatus::Ok;
  }

  // The library's own limits apply to single USB transfers, so read_ms_ is kept as well to bound
  // the whole loop in read.
  FtStatus set_timeouts(int read_ms, int write_ms) override {
    read_ms_ = read_ms;
    ctx_->usb_read_timeout = read_ms;
    ctx_->usb_write_timeout = write_ms;
    return FtStatus::Ok;
  }

  FtStatus reset() override { return ftdi_usb_reset(ctx_.get()) == 0 ? FtStatus::Ok : FtStatus::IoError; }

 private:
  Ctx ctx_;
  int read_ms_ = 3000;
};

class LibFtBus final : public FtBus {
 public:
  FtStatus list(std::vector<std::string>& serials) override {
    serials.clear();
    Ctx ctx(ftdi_new());
    if (!ctx) return FtStatus::OtherError;
    for (int product : kProducts) {
      ftdi_device_list* devs = nullptr;
      const int n = ftdi_usb_find_all(ctx.get(), &devs, kVendor, product);
      if (n < 0) return FtStatus::OtherError;
      for (ftdi_device_list* d = devs; d != nullptr; d = d->next) {
        char serial[128] = {};
        // Only the serial number is asked for; the null pointers skip maker and description. A
        // device whose strings cannot be read is left out and the listing goes on.
        if (ftdi_usb_get_strings(ctx.get(), d->dev, nullptr, 0, nullptr, 0, serial, sizeof serial) == 0) {
          serials.emplace_back(serial);
        }
      }
      // The library allocated this list, and it must be freed before the next product id fills a
      // new one.
      ftdi_list_free(&devs);
    }
    return serials.empty() ? FtStatus::DeviceNotFound : FtStatus::Ok;
  }

  std::unique_ptr<FtDevice> open(const std::string& serial, FtStatus& status) override {
    Ctx ctx(ftdi_new());
    if (!ctx) {
      status = FtStatus::OtherError;
      return nullptr;
    }
    for (int product : kProducts) {
      // The null description matches any device, so the serial number alone decides. A failed try
      // leaves the context usable for the next product id.
      if (ftdi_usb_open_desc(ctx.get(), kVendor, product, nullptr, serial.c_str()) == 0) {
        status = FtStatus::Ok;
        return std::make_unique<LibFtDevice>(std::move(ctx));
      }
    }
    // A serial number that is absent and a device that refuses to open both end here.
    status = FtStatus::DeviceNotOpened;
    return nullptr;
  }
};

}  // namespace

std::string ft_status_text(FtStatus s) {
  switch (s) {
    case FtStatus::Ok: return "The operation completed successfully.";
    case FtStatus::InvalidHandle: return "The handle is invalid.";
    case FtStatus::DeviceNotFound: return "The device is not connected.";
    case FtStatus::DeviceNotOpened: return "The device could not be opened.";
    case FtStatus::IoError: return "The device did not respond (input/output error).";
    case FtStatus::OtherError: return "The USB devices could not be listed.";
  }
  // Reached only by a number that is none of the enum's named values.
  return "Unknown USB device error.";
}

// The bus is built on the first call and shared by all callers, who must not delete it.
FtBus& ftdi_bus() {
  static LibFtBus bus;
  return bus;
}

}  // namespace tavix::devices
