// The picture at a spin-rig position through the still camera's client,
// against a camera program on 127.0.0.1 that records every request: with
// focus stacking over three images the focus goes to the start of the
// range, and each image is a trigger with one focus step between them; the
// next position starts by going back over the whole travel. Without
// stacking one trigger; with pictures off, nothing is asked.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "operator/remote/digicam_client.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/tools/spinrig.h"
#include "operator/tools/spinrig_shoot/spinrig_shoot.h"
#include "platform/net/tcp.h"

namespace tavix::tools {
namespace {

// A camera program: answers every request on its connection with status 0
// and notes "major/minor value".
class CameraProgram {
 public:
  CameraProgram() {
    std::string error;
    listener_ = net::TcpListener::open("127.0.0.1", 0, error);
    thread_ = std::thread([this] { serve(); });
  }
  ~CameraProgram() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return listener_.port(); }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

 private:
  void serve() {
    while (!stop_) {
      std::string error;
      net::TcpStream s = listener_.accept(100, error);
      while (s.is_open() && !stop_) {
        std::array<std::uint8_t, remote::kDigicamBlockBytes> block{};
        std::size_t got = 0;
        const net::IoStatus io = s.receive_exact(block.data(), block.size(), got, 100);
        if (io == net::IoStatus::Timeout) continue;
        if (io != net::IoStatus::Ok) break;
        remote::DigicamPacket p = remote::DigicamPacket::decode(block.data());
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(std::to_string(p.major) + "/" + std::to_string(p.minor) + " " +
                              std::to_string(p.value));
        }
        p.status = 0;
        const auto out = p.encode();
        if (s.send_all(out.data(), out.size(), 1000) != net::IoStatus::Ok) break;
      }
    }
  }
  net::TcpListener listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

class SpinRigTake : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_spin_rig();
    reset_spinrig_shoot();
    shell::install_message_windows(&messages_);
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().DigicamControl = true;
    storage::main_settings().DigicamAddress = "127.0.0.1";
    storage::main_settings().DigicamPort = camera_.port();
  }
  void TearDown() override {
    remote::digicam_close();
    shell::install_message_windows(nullptr);
    storage::main_settings() = storage::MainSettings{};
    reset_spin_rig();
    reset_spinrig_shoot();
  }
  // Advances the take as the run monitor's ticks do until it is done.
  int take(const std::function<SpinRigFocusRange()>& focus) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      const int r = spinrig_take_still(focus);
      if (r != 0) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  CameraProgram camera_;
  shell::HeadlessMessages messages_;
};

TEST_F(SpinRigTake, FocusStackingTakesAnImageAtEachFocusStepAndGoesBackForTheNext) {
  spin_rig().settings.FocusStacking = 1;
  const auto range = [] { return SpinRigFocusRange{3, 100}; };
  ASSERT_EQ(take(range), 1);
  EXPECT_EQ(camera_.requests(), (std::vector<std::string>{"1/10 0", "2/0 0", "1/10 50", "2/0 0", "1/10 50", "2/0 0"}));
  camera_.clear();
  ASSERT_EQ(take(range), 1);
  EXPECT_EQ(camera_.requests(),
            (std::vector<std::string>{"1/10 -100", "2/0 0", "1/10 50", "2/0 0", "1/10 50", "2/0 0"}));
}

TEST_F(SpinRigTake, WithoutStackingOneTriggerAndWithPicturesOffNone) {
  ASSERT_EQ(take({}), 1);
  EXPECT_EQ(camera_.requests(), std::vector<std::string>{"2/1 0"});
  camera_.clear();
  spin_rig().settings.FocusStacking = 1;  // a range of one image: no stacking
  ASSERT_EQ(take([] { return SpinRigFocusRange{1, 100}; }), 1);
  EXPECT_EQ(camera_.requests(), std::vector<std::string>{"2/1 0"});
  camera_.clear();
  spin_rig().record_images = 0;
  ASSERT_EQ(take({}), 1);
  EXPECT_TRUE(camera_.requests().empty());
}

}  // namespace
}  // namespace tavix::tools
