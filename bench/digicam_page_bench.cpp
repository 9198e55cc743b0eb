// Building the "Digicam Settings" page (eleven exchanges with the camera
// program) against a camera program on 127.0.0.1 that answers at once, and
// against one that accepts the connection and never answers: the page is
// built on the window thread, so a silent program must cost one time-out.
// Goals: under 50 ms answered, under 1.5 s silent.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "bench/goals.h"
#include "common/log.h"
#include "operator/remote/digicam_client.h"
#include "operator/setup/camera/digicam_page.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "platform/net/tcp.h"
#include "platform/ui/app.h"

namespace {

class QuietLog : public tavix::LogSink {
 public:
  void write(tavix::LogClass, std::string_view) override {}
};

// Answers every request with a three-choice list, or (silent) reads and
// answers nothing.
class Peer {
 public:
  explicit Peer(bool silent) : silent_(silent) {
    std::string error;
    listener_ = tavix::net::TcpListener::open("127.0.0.1", 0, error);
    thread_ = std::thread([this] { serve(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return listener_.port(); }

 private:
  void serve() {
    tavix::net::TcpStream held;
    while (!stop_) {
      std::string error;
      tavix::net::TcpStream s = listener_.accept(20, error);
      if (!s.is_open()) continue;
      std::array<std::uint8_t, tavix::remote::kDigicamBlockBytes> in{};
      std::size_t got = 0;
      while (!stop_ && s.receive_exact(in.data(), in.size(), got, 20) == tavix::net::IoStatus::Ok) {
        if (silent_) continue;
        tavix::remote::DigicamPacket r = tavix::remote::DigicamPacket::decode(in.data());
        r.text = {};
        std::memcpy(r.text.data(), "one\ntwo\nthree", 13);
        const auto out = r.encode();
        if (s.send_all(out.data(), out.size(), 1000) != tavix::net::IoStatus::Ok) break;
      }
      held = std::move(s);
    }
  }
  bool silent_;
  tavix::net::TcpListener listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

void build_page(benchmark::State& state, bool silent) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tavix::ui::ensure_application();
  QuietLog quiet;
  tavix::LogSink* prev = tavix::set_log_sink(&quiet);
  tavix::shell::HeadlessMessages headless;
  tavix::shell::install_message_windows(&headless);
  Peer peer(silent);
  tavix::storage::MainSettings& s = tavix::storage::main_settings();
  s.DigicamControl = true;
  s.DigicamAddress = "127.0.0.1";
  s.DigicamPort = peer.port();
  for (auto _ : state) {
    tavix::setup::show_digicam_settings();
    tavix::ui::process_events();
  }
  tavix::setup::reset_digicam_page();
  tavix::ui::process_events();
  tavix::shell::install_message_windows(nullptr);
  tavix::set_log_sink(prev);
}

void BM_DigicamPageAnswered(benchmark::State& state) { build_page(state, false); }
void BM_DigicamPageSilent(benchmark::State& state) { build_page(state, true); }
BENCHMARK(BM_DigicamPageAnswered)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DigicamPageSilent)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("page built, camera program answering", "BM_DigicamPageAnswered/iterations:20", "time", 50.0, "ms");
  goals.at_most("page built, camera program silent", "BM_DigicamPageSilent/iterations:3", "time", 1500.0, "ms");
  return goals.run(argc, argv);
}
