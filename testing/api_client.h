#pragma once
// A command API client for tests: one TCP connection to the operator
// program's API server, raw bytes out (so a test can split, merge or lead
// packets with junk) and whole 85-byte replies in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavix::testing {

inline constexpr std::size_t kApiBytes = 85;
using ApiBytes = std::array<std::uint8_t, kApiBytes>;

// A request block: magic, major, minor, index, the first data values.
ApiBytes api_request(int major, int minor, int index = 0, const std::vector<float>& data = {});
// The same with the write flag set (settings written, not read).
ApiBytes api_write_request(int major, int minor, int index, const std::vector<float>& data);
// Fields of a reply.
int api_index(const ApiBytes& b);
int api_error(const ApiBytes& b);
int api_socket(const ApiBytes& b);
float api_data(const ApiBytes& b, int i);

class ApiClient {
 public:
  // Connects to addr:port; ok() says whether it did.
  ApiClient(const std::string& addr, int port);
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;
  ApiClient(ApiClient&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

  bool ok() const { return fd_ >= 0; }
  // Sends the bytes in one write.
  bool send(const std::uint8_t* bytes, std::size_t n);
  bool send(const ApiBytes& b) { return send(b.data(), b.size()); }
  // The next whole reply within timeout_ms; none when it did not come.
  std::optional<ApiBytes> reply(int timeout_ms);
  void close();

 private:
  int fd_ = -1;
};

}  // namespace tavix::testing
