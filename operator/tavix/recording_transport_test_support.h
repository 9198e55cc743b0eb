#pragma once
// The link's transport with every request the program writes kept: its
// command byte, and the whole frame (16-bit length, command, parameter,
// command again, then the value or block).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "operator/link/link_state.h"
#include "operator/link/transport.h"

namespace tavix::testing {

class RecordingTransport final : public link::LinkTransport {
 public:
  RecordingTransport(std::unique_ptr<link::LinkTransport> inner, std::vector<int>& sent,
                     std::vector<std::vector<std::uint8_t>>& frames)
      : inner_(std::move(inner)), sent_(sent), frames_(frames) {}
  link::LinkType type() const override { return inner_->type(); }
  int write(const std::uint8_t* bytes, std::size_t n) override {
    if (n >= 3) sent_.push_back(bytes[2]);
    frames_.emplace_back(bytes, bytes + n);
    return inner_->write(bytes, n);
  }
  link::ReadStatus read_frame(int timeout_ms) override { return inner_->read_frame(timeout_ms); }
  const link::FrameReader& reader() const override { return inner_->reader(); }
  int write_raw(const std::uint8_t* bytes, std::size_t n, std::size_t& written) override {
    return inner_->write_raw(bytes, n, written);
  }
  int close() override { return inner_->close(); }
  int reset_device() override { return inner_->reset_device(); }
  bool apply_timeout(int ms) override { return inner_->apply_timeout(ms); }

 private:
  std::unique_ptr<link::LinkTransport> inner_;
  std::vector<int>& sent_;
  std::vector<std::vector<std::uint8_t>>& frames_;
};

// Puts a recorder in front of the open link's transport.
inline void record_link_requests(std::vector<int>& sent, std::vector<std::vector<std::uint8_t>>& frames) {
  link::LinkState& s = link::link_state();
  s.transport = std::make_unique<RecordingTransport>(std::move(s.transport), sent, frames);
}

// The command bytes, for failure messages.
inline std::string commands_text(const std::vector<int>& sent) {
  std::string t;
  for (int c : sent) t += std::to_string(c) + " ";
  return t;
}

}  // namespace tavix::testing
