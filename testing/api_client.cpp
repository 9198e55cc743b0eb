/*
 * Packs test requests into fixed 85-byte blocks, reads reply fields back from the same layout, and
 * carries bytes over one TCP connection. The packing functions hold no state, so a test may alter
 * or cut a block before sending it. A descriptor of -1 marks the client closed, and send and reply
 * then fail at once.
 */
#include "testing/api_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "common/le_bytes.h"

namespace tavix::testing {

ApiBytes api_request(int major, int minor, int index, const std::vector<float>& data) {
  ApiBytes b{};
  b[0] = 0xCF;
  b[1] = 0xAB;
  store_u16le(&b[2], static_cast<std::uint16_t>(major));
  store_u16le(&b[4], static_cast<std::uint16_t>(minor));
  store_u16le(&b[6], static_cast<std::uint16_t>(data.size()));
  store_i16le(&b[9], static_cast<std::int16_t>(index));
  // Sixteen values fill the block exactly: value 15 starts at byte 21 + 4 * 15 = 81 and ends at
  // byte 84, the last one.
  for (std::size_t i = 0; i < data.size() && i < 16; ++i) store_f32le(&b[21 + 4 * i], data[i]);
  return b;
}

ApiBytes api_write_request(int major, int minor, int index, const std::vector<float>& data) {
  ApiBytes b = api_request(major, minor, index, data);
  b[8] = 1;
  return b;
}

int api_index(const ApiBytes& b) { return load_i16le(&b[9]); }
int api_error(const ApiBytes& b) { return load_i16le(&b[11]); }
int api_socket(const ApiBytes& b) { return load_i32le(&b[17]); }
float api_data(const ApiBytes& b, int i) { return load_f32le(&b[21 + 4 * static_cast<std::size_t>(i)]); }

ApiClient::ApiClient(const std::string& addr, int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1 ||
      ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    close();
    return;
  }
  int one = 1;
  (void)::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

ApiClient::~ApiClient() { close(); }

void ApiClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ApiClient::send(const std::uint8_t* bytes, std::size_t n) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < n) {
    // The socket may accept only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
    // connection into a false return instead of a SIGPIPE.
    const ssize_t w = ::send(fd_, bytes + done, n - done, MSG_NOSIGNAL);
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

std::optional<ApiBytes> ApiClient::reply(int timeout_ms) {
  if (fd_ < 0) return std::nullopt;
  ApiBytes b{};
  std::size_t have = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (have < b.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    // A timeout or interrupted wait goes back to the deadline check, so all retries share one
    // timeout_ms.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    // Asks only for the missing bytes, leaving the start of a following reply in the socket.
    const ssize_t r = ::recv(fd_, b.data() + have, b.size() - have, 0);
    if (r <= 0) return std::nullopt;
    have += static_cast<std::size_t>(r);
  }
  return b;
}

}  // namespace tavix::testing
