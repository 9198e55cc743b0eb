// The move archiver's replies: the input is what the device sends after a
// read request ('.' and '/' replies, the recorded block), run through the
// link's transfer states and decoded into a session; the same bytes are
// also read as a move file. Nothing may crash, and a block that fails its
// checksum is never decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "common/log.h"
#include "operator/exchange/archiver/session_manager.h"

using namespace tavix::exchange::archiver;

namespace {

struct FedPort final : QrdPort {
  std::deque<std::uint8_t> input;
  bool open(int, const std::string&) override { return true; }
  void close() override {}
  bool is_open() const override { return true; }
  std::size_t write(const std::uint8_t*, std::size_t n) override { return n; }
  bool read_byte(std::uint8_t& b) override {
    if (input.empty()) return false;
    b = input.front();
    input.pop_front();
    return true;
  }
  bool probe(int) override { return false; }
  void pause_ms(int) override {}
  int baud() const override { return 38400; }
};

struct Quiet : tavix::LogSink {
  void write(tavix::LogClass, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Quiet quiet;
  static tavix::LogSink* previous = tavix::set_log_sink(&quiet);
  (void)previous;
  // The buffers are large: one manager, reset for every input.
  static FedPort* port = nullptr;
  static CSessionManager* manager = [] {
    auto p = std::make_unique<FedPort>();
    port = p.get();
    return new CSessionManager(std::move(p), "/nonexistent-qrd-archive");
  }();
  manager->Open();
  port->input.assign(data, data + size);
  std::int32_t length = 0;
  if (manager->ReadFromDevice(length)) {
    std::int32_t progress = 0;
    for (int i = 0; i < 64 && !manager->WaitMoves(progress, false); ++i) {
    }
    const bool decoded = manager->ExtractSession();
    if (decoded && !manager->IsBlockGood()) std::abort();
    manager->FreeCurrentSession();
  }
  QrdMove move;
  std::string why;
  if (parse_move_file(std::string(reinterpret_cast<const char*>(data), size), move, why)) {
    classify_channels(move);
    for (const auto& v : move.values) {
      if (v.size() != static_cast<std::size_t>(move.frames)) std::abort();
    }
  }
  return 0;
}
