// The DMX output tick for a full universe (512 channels of 20 keys each, a
// fade on every other key) against writing its one 518-byte frame alone, on
// a pseudo-terminal widget that drains what it is sent.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <vector>

#include "bench/goals.h"
#include "operator/jobs/job_state.h"
#include "operator/remote/dmx_output.h"
#include "operator/storage/config_keys.h"
#include "platform/devices/dmx_device.h"
#include "testing/dmx_peer.h"
#include "testing/held_pty.h"

namespace {

using namespace tavix;

testing::HeldPty& pty() {
  static testing::HeldPty p;
  return p;
}
testing::DmxPeer& widget() {
  static testing::DmxPeer w(::dup(pty().master));
  return w;
}

void fill_universe() {
  std::vector<jobs::DmxChannel>& list = jobs::job_state().dmx.channels;
  list.clear();
  for (int c = 1; c <= 512; ++c) {
    jobs::DmxChannel ch;
    ch.number = c;
    ch.repeat = c % 3 == 0 ? 400 : 0;
    for (int k = 0; k < 20; ++k) {
      ch.keys.push_back(jobs::DmxKey{k * 20, (k * 37 + c) % 256, static_cast<std::uint8_t>(k % 2)});
    }
    list.push_back(std::move(ch));
  }
}

void BM_DmxTick512x20(benchmark::State& state) {
  (void)widget();
  storage::main_settings().DmxControl = true;
  storage::main_settings().DmxDevice = pty().slave;
  remote::reset_dmx_output_state();
  if (remote::load_dmx_library() != 0) {
    state.SkipWithError("no widget");
    return;
  }
  fill_universe();
  remote::DmxTickInputs in;
  in.run_state = 7;
  in.move_frames = 400;
  float t = 0;
  for (auto _ : state) {
    in.move_time = t;
    t = t > 0.99f ? 0.0f : t + 0.013f;
    remote::dmx_output_levels(in);
  }
  remote::dmx_stop_device();
}
BENCHMARK(BM_DmxTick512x20)->Unit(benchmark::kMicrosecond);

void BM_DmxFrameAlone(benchmark::State& state) {
  (void)widget();
  devices::DmxSerialDevice dev(pty().slave);
  std::string error;
  if (!dev.start(error)) {
    state.SkipWithError("no widget");
    return;
  }
  dev.set_channel_count(512);
  int level = 0;
  for (auto _ : state) {
    dev.set(512, level);
    level = (level + 1) & 0xFF;
    dev.flush();
  }
  dev.stop();
}
BENCHMARK(BM_DmxFrameAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("DMX tick, 512 channels of 20 keys", "BM_DmxTick512x20", "time", 1.0, "ms");
  goals.ratio_at_most("DMX tick against its frame alone", "BM_DmxTick512x20", "time", "BM_DmxFrameAlone", "time", 2.0);
  return goals.run(argc, argv);
}
